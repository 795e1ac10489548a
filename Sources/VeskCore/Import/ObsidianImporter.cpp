/*
 * Brings an Obsidian vault, or a plain folder of Markdown, into Vesk in two steps. plan() reads
 * the settings, walks the folder and gathers items, issues and counts without writing to the
 * source. run() then works from that plan: it either copies the items one by one into the
 * destination folder, or, for a vault opened in place, checks that the current vault is the
 * planned folder and fills in the report. The mode and time given to the constructor shape the
 * plan, and the settings member keeps what the last plan read. A blocking issue in the plan makes
 * run() throw before it copies anything.
 */
#include "Import/ObsidianImporter.h"

#include "Import/CalloutSyntax.h"
#include "Import/ImportDestination.h"
#include "Import/ImportFolders.h"
#include "Import/UnreadableNames.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"
#include "Vault/WriteBackFlusher.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

QString obsidianQuoted(const QString& text)
{
    return u'"' + text + u'"';
}

// Cleaning first drops a trailing slash, so "/home/Notes/" gives "Notes" and not an empty name in
// the messages.
QString obsidianLastComponent(const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    return slash < 0 ? cleaned : cleaned.mid(slash + 1);
}

// The whole file parsed as JSON (an object or an array at the top); null when unreadable or malformed.
QJsonDocument obsidianJson(const QString& path)
{
    QByteArray bytes;
    try {
        bytes = FileSystem::readAll(path);
    } catch (const std::exception&) {
        return {};
    }
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A null document is neither an object nor an array, so callers treat a missing, unreadable or
    // malformed file alike and fall back to nothing set.
    return error.error == QJsonParseError::NoError ? document : QJsonDocument();
}

std::optional<QJsonObject> obsidianObject(const QString& path)
{
    const QJsonDocument document = obsidianJson(path);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// With allowEmpty an empty string counts as a value of its own, distinct from a missing key;
// without it the two are the same. A value of another JSON type is treated as missing.
std::optional<QString> obsidianJsonString(const QJsonObject& object, const QString& key, bool allowEmpty)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || (!allowEmpty && value.toString().isEmpty()))
        return std::nullopt;
    return value.toString();
}

std::optional<bool> obsidianJsonBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

// A JSON number with an integral value that fits 64 bits.
std::optional<qint64> obsidianJsonInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // The JSON reader keeps an integer that fits 64 bits as an integer: it never passes through a double,
    // which holds only 53 bits exactly.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value.toDouble();
    // Reached when the value was not held as a 64-bit integer. Fractions such as 2.5 are refused,
    // and the bounds lie just inside 2^63 (about 9.223e18), because casting a double beyond the
    // range of qint64 is undefined.
    if (!std::isfinite(number) || std::floor(number) != number || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return qint64(number);
}

// Ascending by Unicode code point (UTF-16 order differs above the surrogates).
void obsidianSortByCodePoint(QStringList& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
}

// Accepts two shapes: an array of ids, kept in the file's order, or an object of id to boolean, of
// which the enabled ids are kept and sorted. {"graph": true, "backlink": false} gives just
// "graph". One entry of the wrong type discards the whole list rather than returning part of it.
QStringList obsidianPluginList(const QString& path)
{
    const QJsonDocument document = obsidianJson(path);
    QStringList list;
    if (document.isArray()) {
        for (const QJsonValue& value : document.array()) {
            if (!value.isString())
                return {};
            list.append(value.toString());
        }
        return list;
    }
    if (document.isObject()) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isBool())
                return {};
            if (it.value().toBool())
                list.append(it.key());
        }
        obsidianSortByCodePoint(list);
        return list;
    }
    return {};
}

// The suffix is lowercased before the lookup, so "Plan.MD" is judged as "md". A name without a dot
// is not a note, and plan() copies it as an attachment.
bool obsidianIsNoteFile(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && Vault::noteExtensions().contains(name.mid(dot + 1).toLower());
}

// A dot in first place does not start an extension, so the title is never cut down to nothing:
// "a.b.md" gives "a.b" and ".md" stays ".md".
QString obsidianTitleOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A path as the plan compares it: absolute with "." and ".." resolved, no trailing "/".
QString obsidianStandardised(const QString& path)
{
    // Cleaning works on the text of the path alone and does not resolve symbolic links;
    // obsidianCanonicalFolder does that.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// Where a folder really is, links resolved; the obsidianStandardised path when it does not exist.
QString obsidianCanonicalFolder(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? obsidianStandardised(path) : canonical;
}

// Gives an entry's path below the folder, without a leading slash: "/v/Daily/a.md" under "/v"
// gives "Daily/a.md". The folder itself has no such path and gives nothing. plan() uses the result
// as the item's id and as the tail of its destination.
std::optional<QString> obsidianRelativePath(const QString& entry, const QString& folder)
{
    const QString path = obsidianStandardised(entry);
    const QString root = obsidianStandardised(folder);
    if (!path.startsWith(root))
        return std::nullopt;
    QString rest = path.mid(root.size());
    if (rest.startsWith(u'/'))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

QDateTime obsidianTime(const struct statx_timestamp& time)
{
    // Kept to the millisecond, with the rest cut off: 10 s and 250,900,000 ns give 10250 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000, QTimeZone::utc());
}

// Every callout opens with "[!": a note without it needs no decoding at all.
bool obsidianMayHoldCallouts(QByteArrayView bytes)
{
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    // memchr jumps from bracket to bracket, and its null result ends the loop. The pointer moves
    // one byte past a bracket before the test, so in "[[!" the second bracket is still examined as
    // an opener of its own.
    while (at < end && (at = static_cast<const char*>(std::memchr(at, '[', size_t(end - at))))) {
        if (++at < end && *at == '!')
            return true;
    }
    return false;
}

// A note's bytes for the plan's look at them, read with the size the walk saw: one read brings them all, and a
// read that comes back short has met the end. Absent when the note cannot be opened or read.
std::optional<QByteArray> obsidianNoteBytes(const QByteArray& path, qint64 size)
{
    // The file may have been replaced since the walk saw it: O_NOFOLLOW refuses a link put in its
    // place, and O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // One byte more than the expected size, so that a complete read still comes back short. A note
    // of 100 bytes gets a buffer of 101: the read returns 100, and no second call is needed to
    // find the end. The extra byte also keeps the buffer from being empty for a note of size 0.
    QByteArray bytes(qsizetype(std::max<qint64>(size, 0)) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        // A signal interrupted the read before any byte arrived, so the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        filled += got;
        if (filled < bytes.size())
            break;
        bytes.resize(bytes.size() * 2); // grown since the walk looked
    }
    ::close(fd);
    // Cuts off the spare bytes, which were never initialised and must not reach the caller.
    bytes.truncate(filled);
    return bytes;
}

// Chooses the word alone; callers put the number in front. Zero takes the plural, and the words
// must be Latin-1.
QString obsidianPlural(qsizetype count, const char* one, const char* many)
{
    return QString::fromLatin1(count == 1 ? one : many);
}

} // namespace

// These strings are read back by modeFromRawValue, so a change to one has to be made in both.
QString ObsidianImporter::rawValue(Mode mode)
{
    return mode == Mode::openInPlace ? QStringLiteral("openInPlace") : QStringLiteral("copyIntoVault");
}

// The match is exact, case included. An unknown string gives nothing rather than a default mode,
// so the caller has to choose.
std::optional<ObsidianImporter::Mode> ObsidianImporter::modeFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("openInPlace"))
        return Mode::openInPlace;
    if (raw == QLatin1String("copyIntoVault"))
        return Mode::copyIntoVault;
    return std::nullopt;
}

ObsidianImporter::ObsidianImporter(Mode mode, QDateTime now)
    : mode(mode)
    , now(std::move(now))
{
}

QString ObsidianImporter::displayName() const
{
    return QStringLiteral("Obsidian");
}

QString ObsidianImporter::sourceHint() const
{
    return QStringLiteral("Choose your Obsidian vault folder \u2014 the one containing the .obsidian folder.");
}

// Stricter than plan(), which also takes a folder without .obsidian and treats it as plain
// Markdown.
bool ObsidianImporter::matches(const QString& path) const
{
    return QFileInfo(path).isDir() && FileSystem::itemExists(path + QStringLiteral("/.obsidian"));
}

// The files are read independently: a broken app.json leaves its own fields unset while the
// appearance and the plugin lists still come through. A key that is missing or of the wrong type
// leaves its field unset too.
ObsidianSettings ObsidianImporter::readSettings(const QString& obsidianFolder)
{
    ObsidianSettings settings;
    if (const std::optional<QJsonObject> app = obsidianObject(obsidianFolder + QStringLiteral("/app.json"))) {
        settings.attachmentFolderPath = obsidianJsonString(*app, QStringLiteral("attachmentFolderPath"), true);
        settings.newLinkFormat = obsidianJsonString(*app, QStringLiteral("newLinkFormat"), true);
        settings.useMarkdownLinks = obsidianJsonBool(*app, QStringLiteral("useMarkdownLinks"));
        settings.strictLineBreaks = obsidianJsonBool(*app, QStringLiteral("strictLineBreaks"));
        settings.readableLineLength = obsidianJsonBool(*app, QStringLiteral("readableLineLength"));
        settings.tabSize = obsidianJsonInteger(*app, QStringLiteral("tabSize"));
        settings.spellcheck = obsidianJsonBool(*app, QStringLiteral("spellcheck"));
    }
    if (const std::optional<QJsonObject> look = obsidianObject(obsidianFolder + QStringLiteral("/appearance.json"))) {
        settings.theme = obsidianJsonString(*look, QStringLiteral("theme"), true);
        // Here, as for cssTheme, an empty string counts as not set, while an empty theme or
        // attachment folder above is kept as a value.
        settings.accentColor = obsidianJsonString(*look, QStringLiteral("accentColor"), false);
        settings.baseFontSize = obsidianJsonInteger(*look, QStringLiteral("baseFontSize"));
        settings.cssTheme = obsidianJsonString(*look, QStringLiteral("cssTheme"), false);
    }
    settings.corePlugins = obsidianPluginList(obsidianFolder + QStringLiteral("/core-plugins.json"));
    settings.communityPlugins = obsidianPluginList(obsidianFolder + QStringLiteral("/community-plugins.json"));
    return settings;
}

// The keys are compared exactly, case included, with the ids found in community-plugins.json. The
// table is built on the first call and shared afterwards. A plugin missing here is reported by
// pluginNotes as having no equivalent.
const QHash<QString, QString>& ObsidianImporter::pluginCoverage()
{
    static const QHash<QString, QString> coverage{
        {QStringLiteral("dataview"),
         QStringLiteral("Vesk doesn't run Dataview queries. The frontmatter they read comes across untouched, so the "
                        "data is there \u2014 the views are not.")},
        {QStringLiteral("obsidian-tasks-plugin"),
         QStringLiteral("Vesk indexes checkbox tasks across the vault natively, including due dates in frontmatter.")},
        {QStringLiteral("templater"),
         QStringLiteral("Vesk has templates with date and title placeholders. Templater's JavaScript execution has "
                        "no equivalent.")},
        {QStringLiteral("obsidian-git"),
         QStringLiteral("Vesk leaves the folder alone, so an existing Git setup keeps working exactly as it does now.")},
        {QStringLiteral("calendar"), QStringLiteral("Vesk has a daily-notes calendar built in.")},
        {QStringLiteral("periodic-notes"), QStringLiteral("Daily and weekly notes are built in; monthly and quarterly are not.")},
        {QStringLiteral("recent-files-obsidian"), QStringLiteral("Recently opened notes are built into Vesk's sidebar.")},
        {QStringLiteral("omnisearch"),
         QStringLiteral("Vesk's search is full-text and adds on-device semantic search, so this should be covered.")},
        {QStringLiteral("obsidian-style-settings"),
         QStringLiteral("Vesk has its own appearance settings; community CSS themes don't carry across.")},
        {QStringLiteral("obsidian-excalidraw-plugin"),
         QStringLiteral("Excalidraw drawings import as files but Vesk can't open or edit them.")},
        {QStringLiteral("obsidian-kanban"),
         QStringLiteral("Kanban boards are Markdown and import fine, but Vesk renders them as plain lists.")},
        {QStringLiteral("table-editor-obsidian"),
         QStringLiteral("Vesk draws Markdown tables as grids and never rewrites them; edit the pipes directly.")},
        {QStringLiteral("obsidian-linter"),
         QStringLiteral("No equivalent yet. Your notes are unaffected; the automatic tidying won't follow.")},
        {QStringLiteral("obsidian-outliner"), QStringLiteral("No equivalent yet. Lists import unchanged.")},
        {QStringLiteral("quickadd"),
         QStringLiteral("No equivalent yet. Vesk has quick capture, but not scripted capture flows.")},
        {QStringLiteral("smart-connections"),
         QStringLiteral("Vesk has on-device semantic related-notes built in, with no API key needed.")},
    };
    return coverage;
}

// Sorts the plugins into those with a note in the coverage table and those without, and gives at
// most one issue for each group; an empty list gives none. The covered ones keep the order they
// came in, one per line, and the others are sorted by code point.
std::vector<ImportIssue> ObsidianImporter::pluginNotes(const QStringList& communityPlugins)
{
    std::vector<ImportIssue> issues;
    QStringList covered;
    QStringList uncovered;
    const QHash<QString, QString>& coverage = pluginCoverage();
    for (const QString& id : communityPlugins) {
        const auto note = coverage.constFind(id);
        if (note != coverage.constEnd())
            covered.append(id + QStringLiteral(": ") + *note);
        else
            uncovered.append(id);
    }
    if (!covered.isEmpty()) {
        // The words stay obsidianPlural for one plugin.
        issues.emplace_back(ImportIssue::Severity::info,
                            QString::number(covered.size()) + QStringLiteral(" of your plugins have a built-in equivalent"),
                            covered.join(u'\n'));
    }
    if (!uncovered.isEmpty()) {
        obsidianSortByCodePoint(uncovered);
        issues.emplace_back(ImportIssue::Severity::info,
                            QString::number(uncovered.size())
                                + (uncovered.size() == 1 ? QStringLiteral(" community plugin has no equivalent in Vesk")
                                                         : QStringLiteral(" community plugins have no equivalent in Vesk")),
                            uncovered.join(QStringLiteral(", "))
                                + QStringLiteral(".\nYour notes still open normally \u2014 only the extra behaviour these "
                                                 "added is missing."));
    }
    return issues;
}

// Throws when the source is not a folder or cannot be walked. A folder without notes still returns
// a plan, but one with a blocking issue that run() refuses. Besides the returned plan, the call
// replaces the settings member.
ImportPlan ObsidianImporter::plan(const QString& source)
{
    const QString name = obsidianLastComponent(source);
    const QString root = obsidianStandardised(source);
    if (!QFileInfo(root).isDir()) {
        throw ImportError::unreadableSource(
            obsidianQuoted(name) + QStringLiteral(" isn't a folder. Choose the vault folder itself, not a note inside it."));
    }
    const bool hasSettings = FileSystem::itemExists(root + QStringLiteral("/.obsidian"));
    // Without .obsidian the settings go back to their defaults, so an earlier plan of another
    // vault leaves nothing behind.
    settings = hasSettings ? readSettings(root + QStringLiteral("/.obsidian")) : ObsidianSettings();

    ImportPlan plan;
    plan.id = QUuid::createUuid();
    plan.importerName = displayName();
    plan.detectedFormat = !hasSettings            ? QStringLiteral("Folder of Markdown (no Obsidian settings)")
        : mode == Mode::openInPlace ? QStringLiteral("Obsidian vault \u2014 opened in place, nothing copied")
                                    : QStringLiteral("Obsidian vault \u2014 copied into Vesk");
    plan.source = source;
    plan.copiesFiles = mode == Mode::copyIntoVault;
    // In place, the destination is the source folder itself and the items keep their relative
    // paths. For a copy, each path is put below a folder name made from the importer's name and
    // the time given to the constructor.
    plan.destinationFolder = plan.copiesFiles ? ImportDestination::folderName(displayName(), now) : root;

    qsizetype unreadableNotes = 0;
    qsizetype notesWithCallouts = 0;
    qsizetype callouts = 0;
    const QStringList& ignored = Vault::ignoredDirectories();
    // For a file, skip just means there is nothing to enter; it does not undo the item added to
    // the plan. Directories are the one case that returns enter.
    const bool listed = FolderWalk::walk(root, [&](const FolderWalk::Entry& entry) {
        if (!entry.typeKnown || entry.isSymLink)
            return FolderWalk::Next::skip; // links are never followed: a linked file is not the vault's own
        if (entry.isDirectory) {
            // Hidden folders are left out as well, .obsidian among them, so the settings are read
            // above but their files are not part of the copy.
            if (ignored.contains(entry.name) || entry.name.startsWith(u'.'))
                return FolderWalk::Next::skip;
            return FolderWalk::Next::enter;
        }
        if (entry.name.startsWith(u'.'))
            return FolderWalk::Next::skip;
        // The same relative path serves as the item's id, which names it in the report's failures,
        // and as its place below the destination, so subfolders keep their layout.
        const std::optional<QString> relative = obsidianRelativePath(entry.path, root);
        if (!relative)
            return FolderWalk::Next::skip;
        // One look gives the kind, the size and both dates; a link is not followed.
        const QByteArray native = QFile::encodeName(entry.path);
        struct statx info {};
        if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info)
                != 0
            || !S_ISREG(info.stx_mode))
            return FolderWalk::Next::skip; // gone meanwhile, or a pipe or device: nothing to copy

        ImportItem item;
        item.sourceID = *relative;
        item.sourceURL = entry.path;
        item.title = obsidianTitleOf(entry.name);
        item.destinationPath = plan.copiesFiles ? plan.destinationFolder + u'/' + *relative : *relative;
        item.kind = obsidianIsNoteFile(entry.name) ? ImportItem::Kind::note : ImportItem::Kind::attachment;
        // The creation date as FileSystem::creationDate gives it: the stored one, else the birth time, else
        // the modification time.
        item.modified = obsidianTime(info.stx_mtime);
        // A date stored as an attribute on the file comes first, because it can be older than the
        // file system's own birth time, for instance on a file that was itself copied here.
        std::optional<QDateTime> stored;
        if (const std::optional<QByteArray> value = FileSystem::attribute(entry.path, FileSystem::createdAttribute))
            stored = FileSystem::decodeCreationDate(*value);
        // The kernel sets this bit in stx_mask when the file system supplied a birth time. Without
        // the test, an absent one would be taken from a field that holds no date.
        item.created = stored ? stored : (info.stx_mask & STATX_BTIME) ? obsidianTime(info.stx_btime) : item.modified;
        item.byteSize = qint64(info.stx_size);
        // Notes are opened here to check their encoding and count callouts; for attachments, the
        // content is not read until the copy.
        if (item.kind == ImportItem::Kind::note) {
            const std::optional<QByteArray> bytes = obsidianNoteBytes(native, item.byteSize);
            // Counts a note that could not be opened together with one that is not valid UTF-8. It
            // stays in the plan either way, since the copy works on bytes and needs no decoding.
            if (!bytes || !QByteArrayView(*bytes).isValidUtf8()) {
                ++unreadableNotes;
            } else if (obsidianMayHoldCallouts(*bytes)) {
                // The byte search above can match "[!" anywhere in a text, so the real count
                // decides. A note where it comes to zero adds to neither total.
                if (const int found = CalloutSyntax::count(QString::fromUtf8(*bytes)); found > 0) {
                    ++notesWithCallouts;
                    callouts += found;
                }
            }
        }
        plan.items.push_back(std::move(item));
        return FolderWalk::Next::skip;
    }, [&](const QString& folder, const QByteArray& raw) { UnreadableNames::recordPassedOver(plan, root, folder, raw); });
    if (!listed) {
        throw ImportError::unreadableSource(QStringLiteral("Couldn't read ") + obsidianQuoted(name)
                                            + QStringLiteral(". Check that you have permission to open it."));
    }

    // Attachments alone are not enough: the blocking issue stops run(), whichever mode the plan
    // was made for.
    if (plan.noteCount() == 0) {
        plan.issues.emplace_back(ImportIssue::Severity::blocking, QStringLiteral("No notes found"),
                                 QStringLiteral("There are no Markdown files in ") + obsidianQuoted(name)
                                     + QStringLiteral(". If your vault is elsewhere, choose the folder that contains the "
                                                      ".obsidian folder."));
    }
    if (!hasSettings) {
        plan.issues.emplace_back(ImportIssue::Severity::info, QStringLiteral("No Obsidian settings found"),
                                 QStringLiteral("This folder has no .obsidian folder, so it's being treated as a plain "
                                                "folder of Markdown. Everything still imports; there are just no "
                                                "settings to carry across."));
    }
    if (callouts > 0) {
        const QString where = QStringLiteral("Callouts like > [!note] appear in ") + QString::number(notesWithCallouts)
            + u' ' + obsidianPlural(notesWithCallouts, "note", "notes");
        // The wording depends on what the renderer is known to support, but neither case blocks
        // the import. Both name the callouts in the title and the notes holding them in the
        // detail, such as 7 callouts in 3 notes.
        if (CalloutSyntax::rendererSupport() == CalloutSyntax::Support::supported) {
            plan.issues.emplace_back(ImportIssue::Severity::info, QString::number(callouts) + QStringLiteral(" callouts found"),
                                     where + QStringLiteral(" and will render as callouts in Vesk."));
        } else {
            plan.issues.emplace_back(
                ImportIssue::Severity::warning, QString::number(callouts) + QStringLiteral(" callouts may render as plain quotes"),
                where
                    + QStringLiteral(". Vesk's Markdown renderer hasn't confirmed it draws them, so they may show as "
                                     "ordinary blockquotes. The text itself is never altered \u2014 nothing is lost, only "
                                     "styled differently."));
        }
    }
    // The list is empty when no settings were read, so a plain folder adds no plugin issues.
    for (ImportIssue& issue : pluginNotes(settings.communityPlugins))
        plan.issues.push_back(std::move(issue));
    if (plan.copiesFiles) {
        plan.issues.emplace_back(ImportIssue::Severity::info, QStringLiteral("Your Obsidian vault is left untouched"),
                                 QStringLiteral("Vesk copies into ") + plan.destinationFolder
                                     + QStringLiteral(". The original folder isn't modified, moved or deleted. You can "
                                                      "keep using Obsidian on it while you try Vesk."));
    }
    // Kept apart from the plan's issues but added to the same list in the report by run(). It is a
    // warning, so the import goes on with these files included.
    if (unreadableNotes > 0) {
        const QString count = QString::number(unreadableNotes);
        plan.unconvertible.emplace_back(
            ImportIssue::Severity::warning,
            count + u' ' + obsidianPlural(unreadableNotes, "note isn't", "notes aren't") + QStringLiteral(" readable as text"),
            count + QStringLiteral(" Markdown ") + obsidianPlural(unreadableNotes, "file", "files")
                + QStringLiteral(" couldn't be read as UTF-8. ")
                + (plan.copiesFiles ? QStringLiteral("They'll still be copied byte-for-byte.")
                                    : QStringLiteral("They're left exactly as they are.")));
    }
    return plan;
}

// Follows plan.copiesFiles and not the importer's own mode, so the plan the user saw decides what
// happens. A single failed copy is listed in the report and the run continues; a blocked plan, or
// an in-place plan for another vault, throws.
ImportReport ObsidianImporter::run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress)
{
    QElapsedTimer clock;
    clock.start();
    ImportReport report(displayName(), plan.destinationFolder);
    report.issues = plan.issues;
    report.issues.insert(report.issues.end(), plan.unconvertible.begin(), plan.unconvertible.end());

    if (const ImportIssue* blocking = plan.firstBlockingIssue())
        throw ImportError::unreadableSource(blocking->detail);

    if (plan.copiesFiles) {
        ImportDestination::requireFree(plan.destinationFolder, vault);
        // Declared before the folders and the flusher, so it is destroyed after them: when an
        // exception leaves this block, both are gone before the batch ends.
        AtomicWrite::SyncBatch batch;
        // The run's folders, each opened once: the new files are made relative to them.
        ImportFolders folders(vault);
        // The copies' write-back starts while later ones are made: the sync at the end finds little left.
        WriteBackFlusher flusher(vault.root());
        const int total = int(plan.items.size());
        for (int i = 0; i < total; ++i) {
            const ImportItem& item = plan.items[size_t(i)];
            // Called before the copy, with a count starting at 1, so the last call says total of
            // total while that file is still to be made. Items that are skipped or fail count as
            // steps too.
            if (progress)
                progress(ImportProgress{i + 1, total, item.title, QStringLiteral("Copying")});
            if (!item.sourceURL)
                continue;
            try {
                // Notes take the same path as attachments: the bytes are copied as they are, with
                // no decoding or link rewriting, which is why a note that is not UTF-8 can still
                // be brought over.
                ImportWriter::copyAttachment(*item.sourceURL, item.destinationPath, vault);
            } catch (const std::exception& error) {
                report.failures.emplace_back(item.sourceID, describeError(error));
                continue;
            }
            // Uses the size seen while planning; a file that has changed since then makes this
            // figure approximate. A failed copy never gets here, so it adds neither bytes nor a
            // count.
            flusher.wrote(item.byteSize);
            if (item.kind == ImportItem::Kind::note)
                ++report.notesWritten;
            else
                ++report.attachmentsCopied;
        }
        // The copies bypass the atomic writes; one sync of the destination's file system covers them all.
        AtomicWrite::joinBatch(vault.url(plan.destinationFolder));
        // Comes before the batch's sync, and its failure is swallowed so that the sync is still
        // reached.
        try {
            flusher.finish();
        } catch (const std::exception&) {
            // Only brought the write-back forward; the sync below still runs.
        }
        try {
            batch.finish();
        } catch (const std::exception&) {
            // Every copy is in place; a sync that failed leaves them as the system keeps them.
        }
    } else {
        // Compared where both really are, so a link to the vault or a path written another way still matches.
        if (obsidianCanonicalFolder(vault.root()) != obsidianCanonicalFolder(plan.source)) {
            throw ImportError::unreadableSource(QStringLiteral("To open ") + obsidianQuoted(obsidianLastComponent(plan.source))
                                                + QStringLiteral(" in place, choose it as your Vesk vault. Vesk is "
                                                                 "currently using ")
                                                + obsidianLastComponent(vault.root()) + u'.');
        }
        // Nothing is written in place: the number of notes is taken from the plan so that the
        // report can show it, and the attachment count is left alone.
        report.openedInPlace = true;
        report.notesWritten = int(plan.noteCount());
    }
    // Files the plan could not take for their names: not imported (nor shown in place).
    report.failures.insert(report.failures.end(), plan.leftOut.begin(), plan.leftOut.end());
    // Nanoseconds turned into seconds as a fraction, so 1,500,000,000 gives 1.5. The time covers
    // the final sync as well as the copies.
    report.duration = double(clock.nsecsElapsed()) / 1e9;
    return report;
}

} // namespace vesk
