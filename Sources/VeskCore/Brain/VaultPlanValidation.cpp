// Validation of vault plans: previews, and the simulated vault each operation is judged against.

#include "Brain/VaultPlanExecutor.h"

#include "Brain/VaultPlanner.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Reminders/NoteReminder.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"

#include <algorithm>

namespace vesk {

namespace {

// Judges the operations of a plan in order against sets of note, document and folder paths built
// from one vault listing. For each operation, the steps numbered in validate() look for a first
// finding. Only an operation without one reaches the last step, which checks it against the sets
// and then updates them, so the next operation sees its effect. The sets hold paths only: note
// text is read from disk through the injected reader. The supporting functions further down decide
// which names are usable, word the counts and compute new frontmatter text; they keep no state and
// can be called on their own.
const QString validationDash = QStringLiteral(" \u2014 ");

// True for the folder itself and for what lies below it. The character after the prefix must be a
// slash, so "Work" covers "Work/a.md" but not "Workshop/a.md". The folder must come without a
// trailing slash: with "Work/" the character tested in "Work/a.md" would be the "a". The size
// comparison comes first and keeps the index in range.
bool planLiesUnder(const QString& path, const QString& folder)
{
    return path == folder || (path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/');
}

// Plain quotes mark where the path starts and ends inside a sentence. Nothing is escaped, so text
// with control characters has to go through visiblePlanText() first.
QString planQuotedPath(const QString& path)
{
    return u'"' + path + u'"';
}

// The extension without its dot, for lookup in the vault's lowercase extension sets. A name
// without a dot, or ending in one, gives an empty string.
QString planLowercaseExtension(QStringView name)
{
    // Only the last component counts, otherwise a dot in a folder name would pass for an
    // extension: "v1.2/readme" has none. Without a slash lastIndexOf() gives -1, and the whole
    // name is kept.
    const QStringView last = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1).toString().toLower();
}

// One definition serves paths, property keys and message text, so whatever gets a name refused is
// also made visible in the message about it. NEL (U+0085) falls in the C1 range.
bool isPlanControlCharacter(char32_t c)
{
    // C0, DEL and C1 controls, and the two Unicode line breaks that are not controls.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool holdsPlanControlCharacter(QStringView text)
{
    // Steps by whole code points: a character outside the BMP takes two UTF-16 units, and
    // scalarAt() reports through units how far to move on.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        if (isPlanControlCharacter(unicode::scalarAt(text, i, &units)))
            return true;
        i += units;
    }
    return false;
}

// The text as a message may quote it on one line: C0 controls and DEL as their control pictures (␊ for a
// line feed), other line breaks and controls as U+FFFD.
QString visiblePlanText(QStringView text)
{
    QString visible;
    // Each control character is a single UTF-16 unit and is replaced by a single one, so the
    // result is no longer than the input.
    visible.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, i, &units);
        if (c < 0x20)
            visible += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            visible += QChar(char16_t(0x2421));
        else if (isPlanControlCharacter(c))
            visible += QChar(char16_t(0xFFFD));
        else
            visible += text.mid(i, units);
        i += units;
    }
    return visible;
}

// The "remind" value as text, before any attempt to read it as a date. Absent when the key is
// missing or its value has no string form.
std::optional<QString> planReminderDateText(const QString& text)
{
    const FrontmatterDoc document(text);
    const std::optional<YAMLValue> value = document.value(NoteReminder::key);
    return value ? value->stringValue() : std::nullopt;
}

// The reminder date a note's "remind" value names, read as text; absent when the key is missing, not a
// scalar or unreadable.
std::optional<QDateTime> planNoteReminderDate(const QString& text, const ReminderCalendar& calendar)
{
    const std::optional<QString> value = planReminderDateText(text);
    return value ? NoteReminder::date(*value, calendar) : std::nullopt;
}

} // namespace

// ---- Preview ----

bool VaultPlanExecutor::Preview::isApplicable() const
{
    // A warning lets the operation through. validate() itself records blocking issues only.
    return !issue || issue->severity == PlanIssue::Severity::warning;
}

VaultPlanExecutor::Preview VaultPlanExecutor::Preview::switching(const VaultOperation& newOperation,
                                                                 const std::optional<PlanIssue>& newIssue) const
{
    // The sentence is built anew from the new operation, so wording that validate() added for the
    // old one, such as the count of notes moving with a folder, is not carried over.
    return Preview{id, newOperation, newOperation.describedForReview(), std::nullopt, std::nullopt, newIssue, annotation};
}

// ---- Executor ----

VaultPlanExecutor::VaultPlanExecutor() : VaultPlanExecutor(ReminderCalendar::current()) {}

VaultPlanExecutor::VaultPlanExecutor(ReminderCalendar calendar, FileAccess access)
    : m_calendar(std::move(calendar)), m_access(std::move(access))
{
    // Each reader is filled in separately, so a test may replace one and keep the default for the
    // other. beforeTaking is left as given and may be empty.
    if (!m_access.read)
        m_access.read = [](const QString& path) { return CoordinatedIO::read(path); };
    if (!m_access.readForSave)
        m_access.readForSave = [](const QString& path) { return CoordinatedIO::readForSave(path); };
}

// Goes through the plan once, in order. Each operation collects at most one issue, and a blocked
// one leaves the path sets as they were, so later operations are judged as if it were not in the
// plan.
std::vector<VaultPlanExecutor::Preview> VaultPlanExecutor::validate(const VaultPlan& plan, const Vault& vault,
                                                                    const std::optional<QString>& limitToNote,
                                                                    const QStringList& forbiddenFolders) const
{
    using Kind = VaultOperation::Kind;

    // planLiesUnder() compares exact text, so the folders are first brought into the planner's
    // normal form. Entries that come out empty name no folder and are dropped.
    QStringList forbidden;
    for (const QString& folder : forbiddenFolders) {
        QString normalised = VaultPlanner::normaliseFolder(folder);
        if (!normalised.isEmpty())
            forbidden.append(std::move(normalised));
    }

    // The simulation: what the vault holds as the operations so far would leave it.
    const Vault::NotesAndDocuments listing = vault.enumerateNotesAndDocuments();
    // Invariant for the rest of the loop: the folder of each note and document is in the folders
    // set. The checks for existing folders and for free destinations rely on it.
    QSet<QString> notes, documents, folders;
    notes.reserve(qsizetype(listing.notes.size()));
    for (const Note& note : listing.notes)
        notes.insert(note.relativePath);
    for (const VaultDocument& document : listing.documents)
        documents.insert(document.relativePath);
    // Folders with notes or documents are derived from those paths below. Empty ones appear in no
    // path and have to be added here, or an operation on one would be told that it doesn't exist.
    for (const QString& folder : vault.emptyFolderPaths())
        folders.insert(folder);
    // Most notes share their folder with others: a folder already in the set has its own parents there too.
    const auto addParents = [&folders](QStringView path) {
        // A path without a slash sits at the top of the vault and has no folder to add.
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash < 0 || folders.contains(path.left(slash).toString()))
            return;
        for (const QString& parent : parentChain(path))
            folders.insert(parent);
    };
    for (const QString& note : std::as_const(notes))
        addParents(note);
    for (const QString& document : std::as_const(documents))
        addParents(document);

    // A copy, because renaming the note in question moves the limit along with it.
    std::optional<QString> noteLimit = limitToNote;

    std::vector<Preview> previews;
    previews.reserve(plan.operations.size());
    for (size_t index = 0; index < plan.operations.size(); ++index) {
        const VaultOperation& operation = plan.operations[index];
        const int i = int(index);
        Preview preview{i, operation, operation.describedForReview(), std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt};
        // The first finding wins and later ones are dropped. The order of the steps below
        // therefore decides which sentence the user reads: a path outside the vault is reported as
        // that, not as a missing note.
        const auto record = [&preview, i](const QString& message) {
            if (!preview.issue)
                preview.issue = PlanIssue{PlanIssue::Severity::blocking, i, message};
        };
        // Set when a property change is refused for its value or because it would change nothing.
        // Such a preview keeps its texts at the end of the loop, while other blocked ones lose
        // them.
        bool propertyStepIssue = false;

        // 1. Paths that name no usable file, or lead out of the vault or into a hidden folder.
        QStringList examined{operation.targetPath()};
        // A rename has a second path, and its destination must pass the same checks as its source.
        if (operation.kind == Kind::renameNote || operation.kind == Kind::renameFolder)
            examined.append(operation.to);
        for (const QString& path : std::as_const(examined)) {
            // Control characters are tested first because the other messages quote the path as it
            // is, and a line break in it would split the sentence.
            if (const std::optional<QString> reason = unusablePathReason(path)) {
                record(*reason);
            } else if (Vault::leavesVault(path)) {
                record(planQuotedPath(path) + QStringLiteral(" is outside the vault."));
            } else {
                // One component with a leading dot anywhere is enough, the last one included:
                // "a/.trash/b.md" and "a/.b.md" are both refused.
                const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
                if (std::any_of(components.begin(), components.end(),
                                [](const QString& component) { return component.startsWith(u'.'); }))
                    record(planQuotedPath(path) + QStringLiteral(" is inside a hidden folder, where notes can't be seen."));
            }
        }

        // The key of a property change must stay one frontmatter key, whatever the model wrote.
        if (operation.kind == Kind::setProperty || operation.kind == Kind::removeProperty) {
            // The key is tested before any note is read, so setting() and removing() further down
            // only receive usable keys from here.
            if (const std::optional<QString> reason = unusableKeyReason(operation.key))
                record(*reason);
        }

        // 2. Saved web pages and stylesheets stay where they are.
        for (const QString& path : operation.notePaths()) {
            // The extension alone decides, so a page is refused here whether or not the vault
            // holds it.
            const QString extension = planLowercaseExtension(path);
            if (Vault::noteExtensions().contains(extension))
                continue;
            if (Vault::pageExtensions().contains(extension) || Vault::stylesheetExtensions().contains(extension)) {
                record(QStringLiteral("Vesk leaves web pages and stylesheets where they are. A page finds its styles "
                                      "and pictures by where it sits."));
                break;
            }
        }

        // 3. Forbidden folders.
        for (const QString& path : std::as_const(examined)) {
            for (const QString& folder : std::as_const(forbidden)) {
                // Both ends of a rename are tested, so nothing can be moved out of a forbidden
                // folder or into one.
                if (planLiesUnder(path, folder)) {
                    record(path + QStringLiteral(" is in ") + folder + QStringLiteral("/, which Vesk leaves alone."));
                    break;
                }
            }
        }

        // 4. Folder paths a folder operation may not act on.
        for (const QString& path : folderPaths(operation)) {
            // The reason is worded to follow the dash, as in: Vesk won't do that — ".trash" is one
            // of Vesk's own folders. A leading dot has normally been reported by step 1 already,
            // and that first message stays.
            if (const std::optional<QString> reason = unsafeFolderReason(path))
                record(QStringLiteral("Vesk won't do that") + validationDash + *reason);
        }

        // 5. A conversation about one note may change only that note.
        if (noteLimit && !preview.issue) {
            // Creating is allowed because it changes no existing note. There is no default case: a
            // new kind of operation has to be placed here, or it would pass without regard to the
            // limit.
            switch (operation.kind) {
            case Kind::createNote:
            case Kind::createFolder: break;
            case Kind::renameFolder:
            case Kind::trashFolder:
                record(QStringLiteral("Folder changes can affect notes this conversation never saw") + validationDash
                       + QStringLiteral("use Whole vault scope."));
                break;
            case Kind::updateNote:
            case Kind::renameNote:
            case Kind::setProperty:
            case Kind::removeProperty:
            case Kind::trashNote:
                // After the one note is renamed from "a.md" to "b.md", the limit is "b.md": a
                // later update of "b.md" passes and one of "a.md" is refused.
                if (operation.targetPath() != *noteLimit)
                    record(QStringLiteral("This conversation was about one note") + validationDash
                           + QStringLiteral("use Whole vault scope to change others."));
                else if (operation.kind == Kind::renameNote)
                    noteLimit = operation.to;
                break;
            }
        }

        // 6. The operation's own check against the simulation, and its effect on it.
        if (!preview.issue) {
            // Used by the kinds that act on one path; the two renames use from and to instead.
            const QString& path = operation.path;
            switch (operation.kind) {
            case Kind::createNote:
                // Earlier operations count here. A second create of the same path is refused even
                // though the disk holds neither, and a create after a trash of that path is
                // accepted.
                if (notes.contains(path)) {
                    record(path + QStringLiteral(" already exists") + validationDash
                           + QStringLiteral("Vesk won't overwrite it with a new note."));
                    break;
                }
                // From here on later operations may name the new note. There is no before text,
                // since nothing was there.
                notes.insert(path);
                addParents(path);
                preview.after = operation.content;
                break;
            case Kind::updateNote: {
                if (!notes.contains(path)) {
                    record(path + QStringLiteral(" doesn't exist."));
                    break;
                }
                std::optional<QString> text;
                // An update that can't be shown against the present text is blocked, because the
                // user would be approving a replacement unseen.
                try {
                    text = m_access.read(vault.url(path));
                } catch (const std::exception&) {
                    record(QStringLiteral("Vesk couldn't read ") + path + QStringLiteral(" to show what would change."));
                    break;
                }
                // An absent result from the reader is shown as empty text; only an exception
                // counts as a failure.
                preview.before = text.value_or(QString());
                preview.after = operation.content;
                break;
            }
            case Kind::renameNote:
                if (!notes.contains(operation.from)) {
                    record(operation.from + QStringLiteral(" doesn't exist."));
                    break;
                }
                // The source is still in the set at this point, so renaming a note to its own name
                // is refused here too.
                if (notes.contains(operation.to)) {
                    record(operation.to + QStringLiteral(" already exists."));
                    break;
                }
                // The old name becomes free for later operations, and the new name's folders now
                // count as existing, so a later create of one of them is refused.
                notes.remove(operation.from);
                notes.insert(operation.to);
                addParents(operation.to);
                break;
            case Kind::setProperty:
            case Kind::removeProperty: {
                if (!notes.contains(path)) {
                    record(path + QStringLiteral(" doesn't exist."));
                    break;
                }
                std::optional<QString> read;
                try {
                    read = m_access.read(vault.url(path));
                } catch (const std::exception&) {
                    // Application refuses a preview without `after` with its own message.
                    break;
                }
                const QString text = read.value_or(QString());
                // The before text is the parsed note written out again, not the raw file. The new
                // text is made by the same kind of round trip, so differences that come only from
                // rewriting the frontmatter neither show in the review nor count as a change.
                preview.before = FrontmatterDoc(text).serialized();
                QString changed;
                if (operation.kind == Kind::setProperty) {
                    auto result = setting(operation.key, operation.value, text, m_calendar);
                    // A refused value leaves the after text unset; only the note as it stands is
                    // shown beside the refusal.
                    if (const Refusal* refusal = std::get_if<Refusal>(&result)) {
                        record(refusal->message);
                        propertyStepIssue = true;
                        break;
                    }
                    changed = std::get<QString>(std::move(result));
                    // Setting the value a note already has is reported instead of being offered as
                    // a change. Both texts are still kept, and they are equal.
                    if (changed == preview.before) {
                        record(path + QStringLiteral(" already has ") + operation.key + QStringLiteral(" set to that."));
                        propertyStepIssue = true;
                    }
                } else {
                    changed = removing(operation.key, text, m_calendar);
                    // Equal text means that the key was not there to remove.
                    if (changed == preview.before) {
                        record(path + QStringLiteral(" has no ") + operation.key + QStringLiteral(" to remove."));
                        propertyStepIssue = true;
                    }
                }
                preview.after = std::move(changed);
                break;
            }
            case Kind::trashNote:
                if (!notes.contains(path)) {
                    record(path + QStringLiteral(" doesn't exist."));
                    break;
                }
                // Unlike an update, trashing stays possible when the note can't be read: the
                // operation doesn't depend on the text, so the review only goes without it.
                try {
                    preview.before = m_access.read(vault.url(path)).value_or(QString());
                } catch (const std::exception&) {
                    preview.before.reset();
                }
                notes.remove(path);
                break;
            case Kind::createFolder:
                // The folders set covers folders known only through the notes in them, so "a" is
                // refused as existing when "a/b.md" is listed.
                if (folders.contains(path)) {
                    record(QStringLiteral("The folder ") + path + QStringLiteral("/ already exists."));
                    break;
                }
                folders.insert(path);
                addParents(path);
                break;
            case Kind::renameFolder: {
                const QString& from = operation.from;
                const QString& to = operation.to;
                // The order matters. The source is itself in the folders set, so without the test
                // for equal paths a rename to the same name would be reported as a clash. The
                // slash in the next test lets "a" become "ab" while refusing "a/b".
                if (!folders.contains(from))
                    record(QStringLiteral("There's no folder called ") + from + QStringLiteral("/."));
                else if (from == to)
                    record(from + QStringLiteral("/ is already called that."));
                else if (to.startsWith(from + u'/'))
                    record(from + QStringLiteral("/ can't be moved inside itself."));
                else if (folders.contains(to))
                    record(QStringLiteral("The folder ") + to + QStringLiteral("/ already exists."));
                else if (notes.contains(to))
                    record(QStringLiteral("A note is already called ") + to + u'.');
                // Only a possible move may touch the sets; a refused one must leave them as they
                // are.
                if (preview.issue)
                    break;

                // The affected paths are collected first and moved afterwards, because the sets
                // can't be changed while they are being iterated.
                QStringList movingNotes, movingFolders;
                QSet<QString> movingDocuments;
                for (const QString& note : std::as_const(notes)) {
                    if (planLiesUnder(note, from))
                        movingNotes.append(note);
                }
                for (const QString& document : std::as_const(documents)) {
                    if (planLiesUnder(document, from))
                        movingDocuments.insert(document);
                }
                for (const QString& folder : std::as_const(folders)) {
                    if (planLiesUnder(folder, from))
                        movingFolders.append(folder);
                }
                // Counted from the simulation, so notes that earlier operations created in the
                // folder or moved into it are included.
                const QString phrase = counted(movingNotes.size(), movingDocuments);
                if (!phrase.isEmpty())
                    preview.description += QStringLiteral(" (") + phrase + QStringLiteral(" move with it)");
                // The new paths can't collide with existing ones: the destination was not in the
                // folders set, and by the invariant nothing known lies below it.
                for (const QString& note : std::as_const(movingNotes)) {
                    notes.remove(note);
                    notes.insert(remapped(note, from, to));
                }
                for (const QString& document : std::as_const(movingDocuments)) {
                    documents.remove(document);
                    documents.insert(remapped(document, from, to));
                }
                // The folder itself is among these, as planLiesUnder() also matches equal paths.
                // This is what puts the destination into the set.
                for (const QString& folder : std::as_const(movingFolders)) {
                    folders.remove(folder);
                    folders.insert(remapped(folder, from, to));
                }
                // Moving "a" to "x/y/a" also brings "x" and "x/y" into being. They are added so
                // that later operations find them.
                addParents(to);
                break;
            }
            case Kind::trashFolder: {
                if (!folders.contains(path)) {
                    record(QStringLiteral("There's no folder called ") + path + QStringLiteral("/."));
                    break;
                }
                // Besides documents inside the folder, this catches the companion folder of a
                // saved page, which would lose its pictures and styles. Once past this test no
                // known document lies below the folder, so the documents set needs no change.
                if (holdsDocuments(path, documents)) {
                    record(QStringLiteral("This folder holds web pages. Move it to the Trash from the sidebar if you "
                                          "mean to."));
                    break;
                }
                QStringList goingNotes;
                for (const QString& note : std::as_const(notes)) {
                    if (planLiesUnder(note, path))
                        goingNotes.append(note);
                }
                // Plain code-unit order, as a listing the user can scan; not locale-aware on purpose.
                std::sort(goingNotes.begin(), goingNotes.end());
                // The sets don't track images, PDFs and the like, so these are counted by walking
                // the folder on disk, while the notes above come from the simulation.
                const int others = nonNoteFileCount(path, vault);
                QStringList parts;
                const qsizetype n = goingNotes.size();
                if (n > 0)
                    parts.append(QString::number(n) + (n == 1 ? QStringLiteral(" note") : QStringLiteral(" notes")));
                if (others >= 1)
                    parts.append(QString::number(others)
                                 + (others == 1 ? QStringLiteral(" other file") : QStringLiteral(" other files")));
                // Empty here means no notes and no visible other files. Subfolders alone still
                // lead to this wording.
                if (parts.isEmpty()) {
                    preview.description =
                        QStringLiteral("Move the empty folder ") + path + QStringLiteral("/ to the vault's trash");
                    preview.before = QStringLiteral("(no notes in this folder)");
                } else {
                    // With 2 notes and 1 image in "a" this reads: Move the folder a/ and its 2
                    // notes and 1 other file to the vault's trash.
                    preview.description = QStringLiteral("Move the folder ") + path + QStringLiteral("/ and its ")
                                          + parts.join(QStringLiteral(" and ")) + QStringLiteral(" to the vault's trash");
                    QStringList lines = goingNotes;
                    if (others >= 1)
                        lines.append(QStringLiteral("(and ") + QString::number(others)
                                     + (others == 1 ? QStringLiteral(" non-note file") : QStringLiteral(" non-note files"))
                                     + validationDash + QStringLiteral("images, PDFs)"));
                    // One note path per line, with the count of other files as the last line, so
                    // the user sees what goes and not just how much.
                    preview.before = lines.join(u'\n');
                }
                preview.after = QStringLiteral("(moved to .trash)");
                for (const QString& note : std::as_const(goingNotes))
                    notes.remove(note);
                // Subfolders go with the folder, so a later operation may create the same path
                // again. Its parents stay, even if nothing is left in them.
                folders.removeIf([&path](const QString& folder) { return planLiesUnder(folder, path); });
                break;
            }
            }
        }

        // Texts of a change that can't happen would mislead in the review. Property refusals keep
        // theirs, as the note's present frontmatter shows why the change was refused.
        if (preview.issue && !propertyStepIssue) {
            preview.before.reset();
            preview.after.reset();
        }
        // Annotations are keyed by target path, so several operations on one path all get the same
        // one. Blocked previews get theirs too.
        if (const auto found = plan.annotations.constFind(operation.targetPath()); found != plan.annotations.constEnd())
            preview.annotation = *found;
        previews.push_back(std::move(preview));
    }
    return previews;
}

// ---- Supporting functions ----

QStringList VaultPlanExecutor::parentChain(QStringView path)
{
    QStringList chain;
    const qsizetype slash = path.lastIndexOf(u'/');
    // Nothing above the top level: the vault itself is never listed as a folder.
    if (slash < 0)
        return chain;
    QString prefix;
    for (QStringView component : path.left(slash).split(u'/', Qt::SkipEmptyParts)) {
        // Each step extends the previous prefix, which gives the outermost folder first. Doubled
        // slashes are skipped, so "a//b/c.md" gives "a" and "a/b", the form in which the folders
        // set holds them.
        prefix = prefix.isEmpty() ? component.toString() : prefix + u'/' + component.toString();
        chain.append(prefix);
    }
    return chain;
}

// Each returned reason starts in the middle of a sentence, because the caller puts its own opening
// and a dash in front.
std::optional<QString> VaultPlanExecutor::unsafeFolderReason(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("that names the whole vault, not a folder inside it.");
    // Empty components are kept by this split on purpose: "/a", "a/" and "a//b" each produce one
    // and are refused, as the path sets hold folders without such slashes.
    for (QStringView component : QStringView(path).split(u'/')) {
        if (component.isEmpty())
            return planQuotedPath(path) + QStringLiteral(" isn't a usable folder path.");
        // This covers "." and ".." as well as the vault's own dot folders.
        if (component.startsWith(u'.'))
            return planQuotedPath(path) + QStringLiteral(" is one of Vesk's own folders.");
    }
    return std::nullopt;
}

std::optional<QString> VaultPlanExecutor::unusablePathReason(const QString& path)
{
    if (!holdsPlanControlCharacter(path))
        return std::nullopt;
    // The path is made visible before it is quoted, so the message stays on one line and shows
    // where the character sits.
    return planQuotedPath(visiblePlanText(path)) + QStringLiteral(" holds a line break or another control character")
           + validationDash + QStringLiteral("Vesk won't put one in a file name.");
}

std::optional<QString> VaultPlanExecutor::unusableKeyReason(const QString& key)
{
    // Must come first: the tests below read the first and last character and need a key that has
    // them.
    if (key.isEmpty())
        return QStringLiteral("A property needs a name.");
    // Made visible up front, so that each message below can quote whatever the key holds.
    const QString quoted = u'\u201C' + visiblePlanText(key) + u'\u201D';
    if (holdsPlanControlCharacter(key))
        return QStringLiteral("The property name ") + quoted
               + QStringLiteral(" holds a line break or another control character.");
    // Only a colon followed by a space separates name and value, so "a:b" passes while "a: b" is
    // refused.
    if (key.contains(QStringLiteral(": ")))
        return QStringLiteral("The property name ") + quoted
               + QStringLiteral(" holds \u201C: \u201D, so it would read as a name and a value.");
    const char32_t first = unicode::scalarAt(key, 0);
    const char32_t last = unicode::scalarAt(key, key.size() - 1);
    if (unicode::isWhitespaceOrNewline(first) || unicode::isWhitespaceOrNewline(last))
        return QStringLiteral("The property name ") + quoted + QStringLiteral(" starts or ends with a space.");
    // YAML's indicator characters: a key starting with one reads as a list item, a comment, a flow collection,
    // an anchor, an alias, a tag, a block scalar, a quoted scalar or a directive.
    static const QString indicators = QStringLiteral("-?:,[]{}#&*!|>'\"%@`");
    // Only the first character matters here: "due-date" is a usable key, "-due" is not.
    if (indicators.contains(key[0]))
        return QStringLiteral("The property name ") + quoted + QStringLiteral(" starts with \u201C") + key[0]
               + QStringLiteral("\u201D, which frontmatter doesn't read as a name.");
    return std::nullopt;
}

// Tests two things in turn: whether a document lies inside the folder, and whether the folder is
// the companion that browsers save next to a page. The second holds even when no known document is
// inside, for instance when there are only pictures.
bool VaultPlanExecutor::holdsDocuments(const QString& folder, const QSet<QString>& documents)
{
    for (const QString& document : documents) {
        if (planLiesUnder(document, folder))
            return true;
    }
    const qsizetype slash = folder.lastIndexOf(u'/');
    const QString last = folder.mid(slash + 1);
    const QString lowerLast = unicode::lowercased(last);
    // The suffix has six characters, and a folder called just "_files" has no page name in front
    // of it, so it doesn't count.
    if (!lowerLast.endsWith(QStringLiteral("_files")) || lowerLast.size() <= 6)
        return false;
    const QString stem = last.chopped(6);
    // The page is looked for beside the folder and not in it: "web/Article_files" gives
    // "web/article", which matches "web/Article.html" and "web/article.HTM". Both sides are
    // lowercased, so differences in case don't hide the link between them.
    const QString candidate = unicode::lowercased(slash < 0 ? stem : folder.left(slash) + u'/' + stem);
    const QString html = candidate + QStringLiteral(".html");
    const QString htm = candidate + QStringLiteral(".htm");
    for (const QString& document : documents) {
        const QString lower = unicode::lowercased(document);
        if (lower == html || lower == htm)
            return true;
    }
    return false;
}

QString VaultPlanExecutor::counted(qsizetype notes, const QSet<QString>& documents)
{
    qsizetype pages = 0;
    for (const QString& document : documents) {
        if (Vault::indexedKind(document) == Vault::IndexedKind::page)
            ++pages;
    }
    // Whatever is not a page is counted as a stylesheet, so callers must pass a set that holds
    // only these two kinds.
    const qsizetype stylesheets = documents.size() - pages;
    QStringList items;
    // Zero counts are left out, and the plural is a plain "s", which suits the three nouns used
    // below.
    const auto item = [&items](qsizetype count, const QString& noun) {
        if (count > 0)
            items.append(QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s")));
    };
    item(notes, QStringLiteral("note"));
    item(pages, QStringLiteral("web page"));
    item(stylesheets, QStringLiteral("stylesheet"));
    // value(0) gives the only item, or an empty string when there is none; callers test for the
    // empty string to leave the phrase out.
    if (items.size() <= 1)
        return items.value(0);
    // The last item is set apart so that it follows "and", while commas join the ones before it.
    const QString lastItem = items.takeLast();
    return items.join(QStringLiteral(", ")) + QStringLiteral(" and ") + lastItem;
}

QString VaultPlanExecutor::remapped(const QString& path, const QString& from, const QString& to)
{
    // The rest of the path keeps its leading slash, so "a/b/c.md" with "a/b" becoming "x" gives
    // "x" plus "/c.md". For the folder itself the rest is empty and the result is the new path.
    return planLiesUnder(path, from) ? to + path.mid(from.size()) : path;
}

QStringList VaultPlanExecutor::folderPaths(const VaultOperation& operation)
{
    // A rename gives both ends, so validate() applies the folder rules to the destination as well.
    switch (operation.kind) {
    case VaultOperation::Kind::createFolder:
    case VaultOperation::Kind::trashFolder: return {operation.path};
    case VaultOperation::Kind::renameFolder: return {operation.from, operation.to};
    default: return {};
    }
}

// Works on text alone and touches no file. A refusal is returned as a value instead of thrown, so
// that validate() can use its message directly as the finding.
std::variant<QString, VaultPlanExecutor::Refusal> VaultPlanExecutor::setting(const QString& key, const QString& value,
                                                                             const QString& text,
                                                                             const ReminderCalendar& calendar)
{
    if (key == NoteReminder::key) {
        // The value is read as a date first and written from that date, so text that names no time
        // never reaches the note.
        const std::optional<QDateTime> date = NoteReminder::date(value, calendar);
        if (!date)
            return Refusal{u'\u201C' + value
                           + QStringLiteral("\u201D isn't a time Vesk can read for a reminder, such as 2026-09-18T09:00.")};
        return NoteReminder::setting(*date, text, calendar);
    }
    if (key == NoteReminder::repeatKey) {
        const std::optional<NoteReminder::Repeat> rule = NoteReminder::repeatFromValue(value);
        if (!rule)
            return Refusal{QStringLiteral("Vesk repeats daily, weekdays, weekly, monthly or yearly, not \u201C") + value
                           + QStringLiteral("\u201D.")};
        // A repeat rule only makes sense with a reminder, and the call that writes it takes both.
        // The date therefore comes from the note itself, and a note without a readable one is
        // refused.
        const std::optional<QDateTime> date = planNoteReminderDate(text, calendar);
        if (!date)
            return Refusal{QStringLiteral("That note has no reminder to repeat.")};
        return NoteReminder::setting(*date, *rule, text, calendar);
    }
    FrontmatterDoc document(text);
    // A list the plan gave (the reader writes a JSON array as "[work, q1]") becomes a YAML list: written as
    // quoted text, it would read back as text. Every other value is the text as given.
    YAMLValue written = YAMLScalar::parse(value);
    // For the text "true" or "12" the parsed form is discarded and the original string is written,
    // so the value isn't turned into another type on the way.
    if (written.kind() != YAMLValue::Kind::list)
        written = YAMLValue::string(value);
    document.set(key, written);
    return document.serialized();
}

// Always returns text. When the key isn't there, nothing is removed, and validate() notices this
// by comparing the result with the note as it was.
QString VaultPlanExecutor::removing(const QString& key, const QString& text, const ReminderCalendar& calendar)
{
    if (key == NoteReminder::key)
        return NoteReminder::setting(std::nullopt, std::nullopt, text, calendar);
    // With a readable date the reminder is written again without its rule. Without one there is no
    // reminder to keep, and the key is removed below like any other.
    if (key == NoteReminder::repeatKey) {
        if (const std::optional<QDateTime> date = planNoteReminderDate(text, calendar))
            return NoteReminder::setting(*date, std::nullopt, text, calendar);
    }
    FrontmatterDoc document(text);
    document.set(key, std::nullopt);
    return document.serialized();
}

int VaultPlanExecutor::nonNoteFileCount(const QString& folder, const Vault& vault)
{
    int count = 0;
    FolderWalk::walk(vault.url(folder), [&count](const FolderWalk::Entry& entry) {
        // Folders are entered whatever their name, hidden ones included. Only the names of files
        // are tested for a leading dot.
        if (entry.isDirectory)
            return FolderWalk::Next::enter;
        // Saved pages and stylesheets would count here as well, since only note extensions are
        // left out.
        if (!entry.name.startsWith(u'.') && !Vault::noteExtensions().contains(planLowercaseExtension(entry.name)))
            ++count;
        return FolderWalk::Next::skip;
    });
    return count;
}

} // namespace vesk
