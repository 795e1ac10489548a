// Filing a capture into its note, and notes made from templates.

#include "Model/Capture/CaptureController.h"

#include "Capture/CaptureEntry.h"
#include "Markdown/UnicodeText.h"
#include "Vault/CoordinatedIO.h"

#include <QDir>
#include <QFileInfo>

namespace vesk {

namespace {

// Only spaces and tabs count as blank here, so a line break at either end stays. "\t## Inbox  "
// gives "## Inbox". For text that is all blank, the first loop runs start up to end, the second
// does nothing, and the result is empty.
QString spacesAndTabsTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The title of a new note: its file name with every ".md" removed ("2026-03-05.md" gives "2026-03-05").
QString titleOf(const QString& relativePath)
{
    QString name = relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
    name.remove(QStringLiteral(".md"));
    return name;
}

// Names tried before giving up ("Plan.md" to "Plan 10000.md").
constexpr int maxNumberedNames = 10000;

bool isNoteFile(const QString& relativePath)
{
    const QString name = relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot must have something before it: a name without a dot gives -1 and a name such as ".md"
    // gives 0, and both are refused. The extension is looked up in lower case, so "Plan.MD" is
    // looked up as "md".
    return dot > 0 && Vault::noteExtensions().contains(name.mid(dot + 1).toLower());
}

} // namespace

// Works out where a capture goes in three steps: the destination setting gives a path relative to
// the vault, the path is checked and turned into a location on disk, and an existing file with an
// equivalent name takes its place. A failure comes back as a CaptureError value and is not thrown;
// file() throws it. No note is created here.
CaptureController::TargetResult CaptureController::resolveTarget() const
{
    const std::optional<Vault> vault = m_workspace ? m_workspace->vault() : std::nullopt;
    if (!vault)
        return CaptureError::noVault();

    // The stored text is compared as it is, so a missing or unknown value matches neither branch
    // below and ends up at the daily note.
    const QString destination = m_settings->string(QStringLiteral("destination"), QString());
    QString path;
    bool checked = false; // the daily path comes checked for unusable names
    if (destination == CaptureDestinations::rawValue(CaptureDestination::inbox)) {
        path = m_settings->inboxPath();
        // The getter's own default covers only a missing key. A stored empty text arrives here as
        // empty and needs this second default.
        if (path.isEmpty())
            path = QStringLiteral("Inbox.md");
        // The setting may leave out the extension: "Work/Log" becomes "Work/Log.md".
        if (!path.endsWith(QStringLiteral(".md")))
            path += QStringLiteral(".md");
    } else if (destination == CaptureDestinations::rawValue(CaptureDestination::chosenNote)) {
        path = m_settings->string(CaptureSettings::chosenNotePathKey(), QString());
        if (path.isEmpty())
            return CaptureError::noChosenNote();
        // Anything else (an image, a PDF) would be read as text and written back as text.
        if (!isNoteFile(path))
            return CaptureError::notANote(path);
    } else {
        const DailyNotes::PathResult daily = dailyNotes(*vault).path(now());
        if (!daily.isPath())
            return CaptureError::unusablePath(daily.text);
        path = daily.text;
        checked = true;
    }

    // Inbox and chosen-note paths come straight from the settings, so their names are checked
    // before a location is built from them.
    if (!checked) {
        if (const std::optional<QString> problem = CapturePath::problem(path))
            return CaptureError::unusablePath(*problem);
    }
    std::optional<QString> url = CapturePath::url(path, *vault);
    if (!url)
        return CaptureError::outsideVault(path);
    // A note already on disk under an equivalent spelling of the path (written decomposed by another
    // program) is that note: the capture goes into it rather than into a second file beside it.
    const QStringList spellings = CapturePath::existingSpellings(vault->root(), path);
    // When several spellings exist, the first is used. The path is derived again from the file
    // found, so that the title, the reload and the callback in file() name the file that is really
    // written. If no relative path can be derived, the earlier one is kept.
    if (!spellings.isEmpty() && spellings.first() != *url) {
        url = spellings.first();
        path = vault->relativePath(*url).value_or(path);
    }
    const bool willCreate = spellings.isEmpty();
    return CaptureTarget {path, *url, spacesAndTabsTrimmed(m_settings->captureHeading()), willCreate};
}

// Files the draft into its target: resolve, read the note or start one, append the entry, write.
// The draft is cleared only after the write, so a failure before that leaves the text in place and
// shows a message. A draft of nothing but whitespace just closes the panel.
void CaptureController::file()
{
    const QString text = unicode::trimmedWhitespaceAndNewlines(m_draft);
    if (text.isEmpty()) {
        hide(false);
        return;
    }
    // This must run before the note is read: the whole body is read, extended and written back, so
    // a save finished later would not be part of it.
    if (onFlushPendingSaves)
        onFlushPendingSaves();
    try {
        const TargetResult resolved = resolveTarget();
        // Throwing the returned error sends it through the same handler as failures from reading
        // and writing.
        if (const auto* error = std::get_if<CaptureError>(&resolved))
            throw *error;
        const CaptureTarget& target = std::get<CaptureTarget>(resolved);
        // Taken once, so a daily note created below and the entry put into it carry the same time.
        const QDateTime moment = now();

        // An absent body is taken to mean that the note does not exist yet.
        std::optional<QString> body = CoordinatedIO::readForSave(target.url);
        if (!body) {
            const QString destination = m_settings->string(QStringLiteral("destination"), QString());
            if (destination == CaptureDestinations::rawValue(CaptureDestination::inbox)
                || destination == CaptureDestinations::rawValue(CaptureDestination::chosenNote)) {
                // A new inbox or chosen note starts in memory only: "Work/Log.md" begins as "#
                // Log" and a blank line. It reaches the disk together with the entry, in the
                // single write below.
                body = QStringLiteral("# ") + titleOf(target.relativePath) + QStringLiteral("\n\n");
            } else {
                // A daily note is created on disk first and then read back, so the entry is added
                // to whatever the creation put there.
                createDailyNote(target.relativePath, moment);
                body = CoordinatedIO::read(target.url).value_or(QString());
            }
        }
        const QString entry = CaptureEntry::make(text, m_settings->captureFormat(), moment, m_zone);
        write(CaptureMarkdown::append(entry, target.heading, *body), target.url);

        m_draft.clear();
        m_errorMessage.reset();
        hide(false);
        if (m_workspace)
            m_workspace->reload({target.relativePath});
        if (onDidWriteNote)
            onDidWriteNote(target.relativePath);
        Q_EMIT stateChanged();
    } catch (const std::exception& error) {
        setErrorMessage(describeError(error));
    }
}

// Creates a note from an expanded template and returns its path. Unlike file(), it reports
// failures by throwing, so the caller has to handle them.
QString CaptureController::createNote(const QString& name, const ExpandedTemplate& expanded)
{
    const std::optional<Vault> vault = m_workspace ? m_workspace->vault() : std::nullopt;
    if (!vault)
        throw CaptureError::noVault();
    const QString stem = Vault::sanitiseFilename(name);
    QString relative;
    // The first name has no number and the next starts at 2: "Plan.md", "Plan 2.md", "Plan 3.md".
    for (int number = 1;; ++number) {
        if (number > maxNumberedNames)
            throw CaptureError::unusablePath(QStringLiteral("Every name from \"") + stem
                + QStringLiteral(".md\" on is taken. Choose another name."));
        relative = stem + (number == 1 ? QString() : u' ' + QString::number(number)) + QStringLiteral(".md");
        // The first name with nothing there; one taken while this note was being written is passed over.
        if (createIfAbsent(expanded.text, vault->url(relative), *vault))
            break;
    }
    // The reload comes before the selection, so the workspace has been told of the new file by the
    // time it is asked to select it.
    m_workspace->reload({relative});
    m_workspace->setSelection(relative);
    if (onDidWriteNote)
        onDidWriteNote(relative);
    return relative;
}

QString CaptureController::starterTemplateText()
{
    return QStringLiteral(
        "# {{title}}\n\nCreated {{date}} at {{time}}\n\n## Notes\n\n{{cursor}}\n\n## Tomorrow\n\n"
        "- [ ] Review {{date:EEEE d MMMM}}");
}

void CaptureController::createStarterTemplate(const QString& folderSetting)
{
    const std::optional<Vault> vault = m_workspace ? m_workspace->vault() : std::nullopt;
    if (!vault)
        throw CaptureError::noVault();
    const QString folder = folderSetting.isEmpty() ? QStringLiteral("Templates") : folderSetting;
    const QString path = folder + QStringLiteral("/Daily.md");
    if (const std::optional<QString> problem = CapturePath::problem(path))
        throw CaptureError::unusablePath(*problem);
    const std::optional<QString> url = CapturePath::url(path, *vault);
    if (!url)
        throw CaptureError::outsideVault(folder);
    // This check stands before mkpath so that a refused folder leaves no directories behind. It
    // has no result that is looked at, so only an exception stops the method here.
    vault->requireSafePath(folder, true);
    // mkpath also creates missing parent folders and succeeds when the folder is already there, so
    // false means a real failure.
    if (!QDir().mkpath(QFileInfo(*url).absolutePath()))
        throw CaptureError::unusablePath(
            QStringLiteral("The folder \"") + folder + QStringLiteral("\" couldn't be created."));
    // An existing starter (or a user's own Daily.md) is left as it is.
    if (createIfAbsent(starterTemplateText(), *url, *vault))
        m_workspace->reload({});
}

} // namespace vesk
