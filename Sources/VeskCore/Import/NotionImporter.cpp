// The planning side of the Notion importer: recognising and unpacking the export, the one walk over its
// files, the folder and file reservations, the databases and the link map. The run, the databases' step,
// the links and the page text live in the NotionImporter*.cpp files beside this one.

#include "Import/NotionImporter.h"

#include "Import/FinderOrder.h"
#include "Import/ImportDestination.h"
#include "Import/UnreadableNames.h"
#include "Import/Unarchive.h"
#include "Markdown/UnicodeText.h"
#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace vesk {

namespace {

const QString notionFormat = QStringLiteral("Notion Markdown & CSV export");

// The extension of a file name: after the last "." that is neither the first nor the last character.
qsizetype notionExtensionDot(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && dot < name.size() - 1 ? dot : -1;
}

QString notionExtension(QStringView name)
{
    const qsizetype dot = notionExtensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1).toString();
}

QString notionWithoutExtension(QStringView name)
{
    const qsizetype dot = notionExtensionDot(name);
    return (dot < 0 ? name : name.left(dot)).toString();
}

// A hexadecimal digit, ASCII or full-width, as its lower-case ASCII form; 0 for anything else.
char16_t notionHexDigit(char16_t c)
{
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))
        return c;
    if (c >= u'A' && c <= u'F')
        return char16_t(c - u'A' + u'a');
    if (c >= 0xFF10 && c <= 0xFF19)
        return char16_t(c - 0xFF10 + u'0');
    if (c >= 0xFF21 && c <= 0xFF26)
        return char16_t(c - 0xFF21 + u'a');
    if (c >= 0xFF41 && c <= 0xFF46)
        return char16_t(c - 0xFF41 + u'a');
    // 0 can stand for "no digit" because the digit "0" itself comes back as U+0030.
    return 0;
}

// Used for the UUID form, which takes ASCII digits alone; the 32-digit form goes through
// notionHexDigit and takes full-width ones as well.
bool notionASCIIHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The id a name suffix spells, or absent: 32 hexadecimal digits (full-width accepted) or a UUID.
std::optional<QString> notionIDOf(QStringView suffix)
{
    // Both forms end as the same 32 lower-case ASCII digits without dashes, so an id written as a
    // UUID equals the same id written plainly.
    if (suffix.size() == 32) {
        QString id(32, Qt::Uninitialized);
        for (qsizetype i = 0; i < 32; ++i) {
            const char16_t digit = notionHexDigit(suffix[i].unicode());
            if (digit == 0)
                return std::nullopt;
            id[i] = QChar(digit);
        }
        return id;
    }
    if (suffix.size() == 36) {
        QString id;
        id.reserve(32);
        for (qsizetype i = 0; i < 36; ++i) {
            const char16_t c = suffix[i].unicode();
            // The dashes of a UUID stand between groups of 8, 4, 4, 4 and 12 digits, hence these
            // indices. A dash anywhere else, or another character here, rejects the whole suffix.
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? c != u'-' : !notionASCIIHex(c))
                return std::nullopt;
            if (!dash)
                id += QChar(notionHexDigit(c));
        }
        return id;
    }
    return std::nullopt;
}

// Splits "Title <id>" at its last space. When there is no space, or what follows it is no id, the
// whole base is the title and the id stays absent; a name that is nothing but an id is therefore a
// title.
NotionImporter::SplitName notionSplitBase(const QString& base)
{
    const qsizetype space = base.lastIndexOf(u' ');
    if (space < 0)
        return {base, std::nullopt};
    std::optional<QString> id = notionIDOf(QStringView(base).mid(space + 1));
    if (!id)
        return {base, std::nullopt};
    QString title = unicode::trimmedSpaces(QStringView(base).left(space));
    // A base of a space and an id, as " <id>", leaves no title, and a file name has to come from
    // something.
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    return {title, std::move(id)};
}

QString notionParentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString notionLastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The key under which a destination path is reserved: files and folders alike, letter case and Unicode
// composition ignored.
QString notionPathKey(const QString& path)
{
    return unicode::lowercased(path.normalized(QString::NormalizationForm_C));
}

// Code-point order of the NFC forms (UTF-16 order differs above U+FFFF).
bool notionCodePointLess(const std::u32string& a, const std::u32string& b)
{
    return a < b;
}

// A file found by the scan. The path below its export root serves as its identity in the plan, and
// the full path is where it is read from; a date the file system can't give is absent.
struct ScannedFile {
    QString rel;
    QString path;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
};

std::optional<QDateTime> notionValidDate(const QDateTime& date)
{
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// The plan's reservations: one namespace for the files and folders of the destination.
class NotionReservations {
public:
    // The export's root, the empty path, stands for the destination folder. This entry also ends
    // the recursion in mappedFolder, since the parent of "A" is "".
    explicit NotionReservations(const QString& destination) { m_folders.insert(QString(), destination); }

    // Gives the destination of a source folder, reserving it and its parents on first use. For
    // "A/B" it first maps "A", then reserves B's title below the result. The answer is remembered,
    // so files from one source folder meet in one destination folder even when its title had to be
    // numbered.
    QString mappedFolder(const QString& sourceFolder)
    {
        if (const auto found = m_folders.constFind(sourceFolder); found != m_folders.constEnd())
            return *found;
        const QString parent = mappedFolder(notionParentPath(sourceFolder));
        const QString folder = reserveFolder(NotionImporter::splitFolderID(notionLastComponent(sourceFolder)).title, parent);
        m_folders.insert(sourceFolder, folder);
        return folder;
    }

    // Looks a folder up without reserving it, so that the caller can tell whether the export held
    // files in or below it.
    std::optional<QString> existingFolder(const QString& sourceFolder) const
    {
        if (const auto found = m_folders.constFind(sourceFolder); found != m_folders.constEnd())
            return *found;
        return std::nullopt;
    }

    // Takes the first free name: two sibling folders "Notes <id>" with different ids become
    // "Notes" and "Notes 2". The title is sanitised before the number is added, and the key is
    // stored here so that later files and folders keep off the path.
    QString reserveFolder(const QString& title, const QString& parent)
    {
        const QString stem = Vault::sanitiseFilename(title);
        for (int number = 1;; ++number) {
            const QString candidate = parent + u'/' + (number == 1 ? stem : stem + u' ' + QString::number(number));
            const QString key = notionPathKey(candidate);
            if (!m_taken.contains(key)) {
                m_taken.insert(key);
                return candidate;
            }
        }
    }

    QString reserveFile(const QString& wanted, const QString& folder, const QString& extension)
    {
        // The name reserver knows only files: a name it hands out that a folder already holds is passed
        // over, and the reserver's next call gives the next number.
        for (;;) {
            QString path = m_files.reserve(wanted, folder, extension);
            const QString key = notionPathKey(path);
            if (!m_taken.contains(key)) {
                // reserveFolder checks this set and not the name reserver, so a file missing from
                // it could have its path given to a folder later.
                m_taken.insert(key);
                return path;
            }
        }
    }

private:
    QHash<QString, QString> m_folders; // source folder → destination folder
    QSet<QString> m_taken;             // keys of every reserved file and folder
    NameReserver m_files;
};

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// The folder Notion wraps an export's pages in: "Export-" and the export's id (32 hexadecimal digits or a
// UUID), as the nested "…-Part-N" archives are named too. It names the download, not a page, so it is
// no destination level.
bool notionExportWrapper(const QString& name)
{
    // The anchors matter: "Export-<id>" and "ExportBlock-<id>-Part-2" match, while a page's folder
    // such as "Export-<id> notes" does not and keeps its place in the tree.
    static const QRegularExpression wrapper(QStringLiteral(
        "^Export(?:Block)?-(?:[0-9a-fA-F]{32}|[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"
        "(?:-Part-[0-9]+)?$"));
    return wrapper.match(name).hasMatch();
}

// The visible entries of a folder ("__MACOSX" and dot names aside) when every one is a folder named for
// the download rather than a page (`notionExportWrapper`), in the file manager's order; otherwise none.
QStringList notionWrapperChildren(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<QString> wrappers;
    for (const QString& name : names) {
        if (name.startsWith(u'.') || name == QLatin1String("__MACOSX"))
            continue;
        const QFileInfo child(folder + u'/' + name);
        // One other entry is enough to return none. The folder then stays a root itself, so that a
        // page lying beside a wrapper is still scanned instead of being lost when the wrappers
        // take the folder's place.
        if (!notionExportWrapper(name) || !child.isDir() || child.isSymLink())
            return {};
        wrappers.push_back(child.filePath());
    }
    // This order carries through to the roots, and so decides which part's file comes first when
    // two parts hold the same path.
    FinderOrder::sort(wrappers, [](const QString& path) { return path; });
    return QStringList(wrappers.begin(), wrappers.end());
}

// The folders whose contents form the export's one tree, below the folder a zip unpacked to: a folder
// holding only folders named for the download (Notion's "Export-<id>" wrapper, or the "…-Part-N" folders
// of the archives a large export is split into) is replaced by them, level after level. The wrappers add
// no destination level, and the parts' pages, a page's folder split across parts included, meet in one
// tree where their links and databases resolve as in an export of one part.
QStringList notionExportRoots(const QString& top)
{
    QStringList roots{top};
    // Each pass goes one level deeper for the roots that hold wrappers and keeps the others. A top
    // folder with "Export-<id>" inside, which holds two "-Part-N" folders, becomes that one folder
    // in the first pass and the two parts in the second; the third finds nothing to replace and
    // ends the loop.
    for (bool unwrapped = true; unwrapped;) {
        unwrapped = false;
        QStringList next;
        for (const QString& root : roots) {
            const QStringList wrappers = notionWrapperChildren(root);
            unwrapped = unwrapped || !wrappers.isEmpty();
            next << (wrappers.isEmpty() ? QStringList{root} : wrappers);
        }
        roots = std::move(next);
    }
    return roots;
}

// The key under which a row title and a page title are matched: lower-cased, runs of white space as one.
QString notionTitleKey(QStringView title)
{
    return unicode::lowercased(NotionImporter::collapsedSpaces(title));
}

} // namespace

NotionImporter::NotionImporter(QDateTime now)
    : m_now(std::move(now))
{
}

// The unpacked files of the last plan live as long as the importer, unless a later plan or a call
// of discardScratch removes them first.
NotionImporter::~NotionImporter()
{
    discardScratch();
}

QString NotionImporter::displayName() const
{
    return QStringLiteral("Notion");
}

QString NotionImporter::sourceHint() const
{
    return QStringLiteral("Choose the .zip you downloaded from Notion (Settings → Workspace → Export), or the folder "
                          "you unzipped it into.");
}

void NotionImporter::discardScratch()
{
    // The path is reset after the removal, so a second call does nothing. An export chosen as a
    // folder has no scratch path and is left alone.
    if (m_cache && m_cache->scratch) {
        Unarchive::removeScratch(*m_cache->scratch);
        m_cache->scratch.reset();
    }
}

NotionImporter::SplitName NotionImporter::splitID(const QString& name)
{
    // An extension holds no space: in "v1.2 notes <id>" or a link target followed by a quoted title, the
    // text after the dot is part of the name.
    const QString extension = notionExtension(name);
    // In "v1.2 notes <id>" the last dot is the one after "v1", so the extension reads "2 notes
    // <id>". It holds a space, and the whole name is split, giving the title "v1.2 notes" and the
    // id. In "Plan <id>.md" the "md" is dropped first.
    return notionSplitBase(extension.contains(u' ') ? name : notionWithoutExtension(name));
}

// Writes each run of spaces and tabs as one space, also at the ends, which are not trimmed: two
// spaces, "a", a tab and "b" become " a b".
QString NotionImporter::collapsedSpaces(QStringView title)
{
    QString collapsed;
    collapsed.reserve(title.size());
    bool space = false;
    for (qsizetype i = 0; i < title.size();) {
        qsizetype units = 1;
        // The title is read by whole characters, so one made of two UTF-16 units is tested and
        // copied as a pair; `units` is how far to step on.
        const char32_t c = unicode::scalarAt(title, i, &units);
        if (unicode::isSpaceOrTab(c)) {
            if (!space)
                collapsed += u' ';
            space = true;
        } else {
            collapsed += title.mid(i, units);
            space = false;
        }
        i += units;
    }
    return collapsed;
}

// A folder name has no extension to drop: "Site v2.0" stays whole here, where splitID would cut it
// to "Site v2".
NotionImporter::SplitName NotionImporter::splitFolderID(const QString& name)
{
    return notionSplitBase(name);
}

// The part of `path` below `root`, without a leading slash: "/a/b/c.md" under "/a/b" gives "c.md".
// Both are cleaned first, so a trailing slash or a ".." makes no difference to the comparison. The
// root itself has no relative path.
std::optional<QString> NotionImporter::relativePath(const QString& path, const QString& root)
{
    const QString item = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(root);
    if (!item.startsWith(base))
        return std::nullopt;
    QString rest = item.mid(base.size());
    // After the root "/" the rest has no slash in front, as "a/b" for "/a/b". That is why a rest
    // without one is accepted when the base ends with "/".
    if (rest.startsWith(u'/'))
        rest.remove(0, 1);
    else if (!rest.isEmpty() && !base.endsWith(u'/'))
        return std::nullopt; // "/a/bc" is not below "/a/b"
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

// Steps into the one folder an archive may hold. Dot names and "__MACOSX" are not counted; no
// visible entry, several of them, a file or a link give no answer, and the caller stays with the
// folder it has.
std::optional<QString> NotionImporter::singleChildDirectory(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList visible;
    for (const QString& name : names) {
        if (!name.startsWith(u'.') && name != QLatin1String("__MACOSX"))
            visible.append(name);
    }
    if (visible.size() != 1)
        return std::nullopt;
    const QFileInfo child(dir.filePath(visible.first()));
    if (!child.isDir() || child.isSymLink())
        return std::nullopt;
    return child.filePath();
}

// A quick guess from names alone. A folder matches when one of its direct entries carries an id,
// without looking deeper; an archive is judged by its file name and is not opened.
bool NotionImporter::matches(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (info.isDir()) {
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return std::any_of(names.begin(), names.end(), [](const QString& name) { return splitID(name).id.has_value(); });
    }
    const QString name = info.fileName();
    if (notionExtension(name).toLower() != QLatin1String("zip"))
        return false;
    // The pattern knows lower-case digits only and is not anchored, so the name is lower-cased
    // before the match and eight digits in a row anywhere in it are enough.
    static const QRegularExpression eightHex(QStringLiteral("[0-9a-f]{8}"));
    return name.toLower().contains(QLatin1String("export")) || eightHex.match(name).hasMatch();
}

// Finds the export's roots, scans them, then gives out destinations: pages and attachments first,
// databases after them, and last the link map and the items built from those results. The work
// goes into a local cache that replaces m_cache at the very end, so a call that throws leaves the
// earlier plan's cache and unpacked files in place.
ImportPlan NotionImporter::plan(const QString& source)
{
    const QFileInfo sourceInfo(source);
    const QString sourceName = sourceInfo.fileName();
    // exists() is also false for a link whose target is gone. Such a link is not reported as
    // missing here but goes on to the format checks.
    if (!sourceInfo.exists() && !sourceInfo.isSymLink())
        throw ImportError::unreadableSource(QStringLiteral("Couldn't find ") + quoted(sourceName) + u'.');

    Cache cache;
    QString detectedFormat = notionFormat;
    std::optional<Unarchive::ScratchFolder> scratch;
    if (sourceInfo.isDir()) {
        cache.roots = {QDir::cleanPath(sourceInfo.absoluteFilePath())};
    } else if (notionExtension(sourceName).toLower() == QLatin1String("zip")) {
        scratch.emplace();
        // One budget for the export and every archive inside it, so nesting cannot multiply the limits.
        Unarchive::Budget budget;
        Unarchive::extract(source, scratch->path(), budget);
        const int nested = Unarchive::extractNested(scratch->path(), 8, budget);
        if (nested >= 1)
            detectedFormat += QStringLiteral(" (%1 nested %2)").arg(nested).arg(nested == 1 ? QStringLiteral("archive") : QStringLiteral("archives"));
        // A lone top folder is entered whatever its name is; after that, only folders named for
        // the download are replaced by their contents. With several entries at the top, the
        // scratch folder itself is the starting point.
        cache.roots = notionExportRoots(singleChildDirectory(scratch->path()).value_or(scratch->path()));
        cache.skipped = std::move(budget.skipped);
    } else {
        throw ImportError::notThisFormat(quoted(sourceName)
                                         + QStringLiteral(" isn't a Notion export. Choose the .zip Notion emailed you, or the "
                                                          "folder you unzipped it into."));
    }

    // ---- Scan ----
    for (const QString& root : cache.roots) {
        // All roots are checked before any is walked, so one unreadable part ends the planning
        // instead of giving a plan that silently lacks its pages.
        if (!QFileInfo(root).isReadable() || !QDir(root).isReadable())
            throw ImportError::unreadableSource(QStringLiteral("Couldn't read the export folder. Check that you have permission to open it."));
    }
    std::vector<ScannedFile> files;
    // Files and folders whose names are not valid UTF-8: listed by name in the plan and the report.
    ImportPlan leftOut;
    // The parts of a split export are one tree: each file's path is taken below its own part, and the
    // parts are listed in their order, so that of two files with the same path the earlier part's comes
    // first (the sort below is stable).
    for (const QString& root : cache.roots) {
        // Dot names are hidden; links are neither listed nor followed, so nothing outside the export
        // is ever read.
        const FolderWalk::Unnamed unnamed = [&](const QString& folder, const QByteArray& name) {
            UnreadableNames::recordPassedOver(leftOut, root, folder, name);
        };
        // Held in a named std::function because the visitor passes itself on to the inner walk. It
        // and `unnamed` capture by reference, which holds as long as the walks end within this
        // pass of the loop.
        std::function<FolderWalk::Next(const FolderWalk::Entry&)> visit = [&](const FolderWalk::Entry& entry) {
            if (entry.name.startsWith(u'.') || entry.isSymLink || !entry.typeKnown)
                return FolderWalk::Next::skip;
            if (entry.isDirectory) {
                // Every folder of the export is read, also one the vault would show as a single file.
                if (FolderWalk::isPackageName(entry.name))
                    FolderWalk::walk(entry.path, visit, unnamed);
                return FolderWalk::Next::enter;
            }
            const QFileInfo info(entry.path);
            if (!info.isFile())
                return FolderWalk::Next::skip;
            // The path is taken from the export root, also for a file found by the inner walk of a
            // package folder, so it names the same place a link in the export would.
            if (std::optional<QString> rel = relativePath(entry.path, root))
                files.push_back({std::move(*rel), entry.path, notionValidDate(info.birthTime()), notionValidDate(info.lastModified())});
            return FolderWalk::Next::skip;
        };
        FolderWalk::walk(root, visit, unnamed);
    }
    // Names are reserved in this order. Of two pages that want the same path, the one sorted first
    // gets the plain name, whatever order the walk listed them in.
    FinderOrder::sort(files, [](const ScannedFile& file) { return file.rel; });

    // The name is built from the time given to the constructor, not from the clock at this moment.
    const QString destination = ImportDestination::folderName(QStringLiteral("Notion"), m_now);
    NotionReservations reservations(destination);
    std::vector<ImportIssue> unconvertible;
    struct CSVFile {
        QString rel;
        QString path;
    };
    std::vector<CSVFile> csvs;

    for (const ScannedFile& file : files) {
        const QString name = notionLastComponent(file.rel);
        // Called for every file, CSV files included: this is what puts a folder and its parents
        // into the map. The databases' step below relies on it to see whether a row folder was
        // part of the export.
        const QString folder = reservations.mappedFolder(notionParentPath(file.rel));
        const QString extension = notionExtension(name);
        const QString lower = extension.toLower();
        if (lower == QLatin1String("md")) {
            SplitName split = splitID(name);
            Page page;
            page.sourceRel = file.rel;
            page.url = file.path;
            // A page without an id is kept as well; its path in the export then takes the id's
            // place in the link map and the items.
            page.hash = std::move(split.id);
            page.title = std::move(split.title);
            page.destination = reservations.reserveFile(page.title, folder, QStringLiteral("md"));
            page.created = file.created;
            page.modified = file.modified;
            cache.pages.push_back(std::move(page));
        } else if (lower == QLatin1String("csv")) {
            // CSV files are only gathered here. Matching their rows needs the full list of pages
            // and their destinations, and new row notes must take their names after the pages have
            // theirs.
            csvs.push_back({file.rel, file.path});
        } else {
            // "Scan.PDF" gets the extension "pdf", while "Photo.JPG" keeps "JPG". The id is not
            // split from an attachment's name, so "Report <id>.html" is reserved with it.
            const bool document = lower == QLatin1String("html") || lower == QLatin1String("pdf");
            const QString path = reservations.reserveFile(notionWithoutExtension(name), folder, document ? lower : extension);
            cache.attachments.push_back({file.rel, file.path, path});
            if (document) {
                const QString kind = lower.toUpper();
                const QString detail = lower == QLatin1String("html")
                    ? QStringLiteral("This was exported as HTML, not Markdown. It'll be copied across and opens in Vesk as a "
                                     "read-only page, not a note you can edit. Re-export from Notion as \"Markdown & CSV\" "
                                     "if you want it converted.")
                    : QStringLiteral("This was exported as ") + kind
                        + QStringLiteral(", not Markdown. It'll be copied across as a file, but Vesk can't edit it as a "
                                         "note. Re-export from Notion as \"Markdown & CSV\" if you want it converted.");
                unconvertible.emplace_back(ImportIssue::Severity::info, name + QStringLiteral(" stays as ") + kind, detail, file.rel);
            }
        }
    }

    // ---- Databases ----
    const auto csvBase = [](const QString& rel) {
        QString base = notionWithoutExtension(notionLastComponent(rel));
        // "Tasks <id>.csv" and "Tasks <id>_all.csv" both give the base "Tasks <id>"; 4 is the
        // length of "_all".
        if (base.endsWith(QLatin1String("_all")))
            base.chop(4);
        return base;
    };
    const auto isAllFile = [](const QString& rel) { return notionWithoutExtension(notionLastComponent(rel)).endsWith(QLatin1String("_all")); };
    // The folder is part of the key, so databases of the same name in different folders stay
    // apart. Letter case is ignored.
    const auto csvKey = [&csvBase](const QString& rel) { return (notionParentPath(rel) + u'/' + csvBase(rel)).toLower(); };
    // Gathered before the main loop because a plain file may come ahead of its "_all" file there
    // and has to be passed over already then.
    QSet<QString> allKeys;
    for (const CSVFile& csv : csvs) {
        if (isAllFile(csv.rel))
            allKeys.insert(csvKey(csv.rel));
    }
    {
        // The sort key is worked out once for each file and kept beside it, so comparisons need no
        // conversion. The files are moved out and put back in order, which decides whose names are
        // reserved first and which of two files with one key is used.
        std::vector<std::pair<std::u32string, CSVFile>> keyed;
        keyed.reserve(csvs.size());
        for (CSVFile& csv : csvs) {
            const QList<uint> units = csv.rel.normalized(QString::NormalizationForm_C).toUcs4();
            keyed.emplace_back(std::u32string(units.begin(), units.end()), std::move(csv));
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return notionCodePointLess(a.first, b.first); });
        csvs.clear();
        for (auto& entry : keyed)
            csvs.push_back(std::move(entry.second));
    }

    // Pages by their folder and lower-cased title, built once for every database's row matching.
    QHash<QString, QHash<QString, std::vector<size_t>>> pagesByFolder;
    // Positions are stored rather than copies of the pages; they stay valid because no page is
    // added from here on. A title that occurs twice in a folder gets two positions, which marks
    // its rows as ambiguous below.
    for (size_t index = 0; index < cache.pages.size(); ++index) {
        const Page& page = cache.pages[index];
        pagesByFolder[notionParentPath(page.sourceRel)][notionTitleKey(page.title)].push_back(index);
    }

    std::vector<ImportIssue> unreadableCSVs;
    QSet<QString> seenKeys;
    for (const CSVFile& csv : csvs) {
        const QString key = csvKey(csv.rel);
        // Where both files of a database are present, the "_all" file is the one that is read.
        if (!isAllFile(csv.rel) && allKeys.contains(key))
            continue;
        // Two files can still share a key, for example when parts of a split export hold the same
        // path. The first in order is used.
        if (seenKeys.contains(key))
            continue;
        seenKeys.insert(key);

        const QString base = csvBase(csv.rel);
        const QString fileName = notionLastComponent(csv.rel);
        // The extension is put back so that splitID has one to remove. Given "Budget v1.2" alone
        // it would take "2" for the extension and return "Budget v1".
        SplitName split = splitID(base + QStringLiteral(".csv"));
        std::optional<CSVTable> table = CSVTable::parseFile(csv.path);
        if (!table) {
            unreadableCSVs.emplace_back(ImportIssue::Severity::warning, QStringLiteral("Couldn't read ") + fileName,
                                        QStringLiteral("This database file isn't valid UTF-8, so its rows can't be read. The row "
                                                       "pages themselves still import."),
                                        csv.rel);
            // Without a table there is no database entry, so no .base file and no row notes are
            // planned. Pages in the row folder were planned in the file loop and are not affected.
            continue;
        }
        Database database;
        database.table = std::move(*table);
        // The first header names the title column further down, so a table must have at least one.
        if (database.table.headers.isEmpty())
            continue;
        database.name = std::move(split.title);
        database.hash = std::move(split.id);
        database.csvURL = csv.path;
        database.sourceRel = csv.rel;
        const QString csvFolder = notionParentPath(csv.rel);
        // The row pages lie in a folder beside the CSV file, named like it with the id:
        // "Work/Tasks <id>.csv" has "Work/Tasks <id>". At the export's root there is no parent,
        // and a leading slash would miss the mapped path.
        const QString rowFolder = csvFolder.isEmpty() ? base : csvFolder + u'/' + base;
        const QString csvDestination = reservations.mappedFolder(csvFolder);
        // The folder is mapped only if the file loop met a file in or below it. In that case new
        // row notes join the pages there; otherwise a new folder is reserved under the database's
        // name.
        if (const std::optional<QString> existing = reservations.existingFolder(rowFolder)) {
            database.rowFolderDestination = *existing;
            database.exportedWithPages = true;
        } else {
            database.rowFolderDestination = reservations.reserveFolder(database.name, csvDestination);
        }
        // Gives the reference below something to bind to when the row folder has no pages, so the
        // map of titles is not copied in either case.
        const QHash<QString, std::vector<size_t>> noPages;
        const auto folderPages = pagesByFolder.constFind(rowFolder);
        const QHash<QString, std::vector<size_t>>& byTitle = folderPages == pagesByFolder.constEnd() ? noPages : *folderPages;
        const QString titleHeader = database.table.headers.first();
        database.rows.reserve(database.table.rowCount());
        for (size_t row = 0; row < database.table.rowCount(); ++row) {
            // The first column is taken as the row's title. A missing cell counts as an empty one.
            const QString title = unicode::trimmedSpaces(database.table.value(titleHeader, database.table.row(row)).value_or(QString()));
            if (title.isEmpty()) {
                // An untitled row gets an empty entry instead of being left out, so position n in
                // `rows` remains row n of the table.
                database.rows.emplace_back(std::nullopt);
                continue;
            }
            PlannedRow planned;
            planned.title = title;
            // No page with this title means a new note is reserved for the row. Exactly one lends
            // the row its destination. With two or more the row is marked ambiguous and gets no
            // destination, since the title can't tell which page is meant.
            const auto matching = byTitle.constFind(notionTitleKey(title));
            const size_t count = matching == byTitle.constEnd() ? 0 : matching->size();
            if (count == 0) {
                planned.destination = reservations.reserveFile(title, database.rowFolderDestination, QStringLiteral("md"));
            } else {
                planned.hasPage = true;
                planned.ambiguous = count > 1;
                if (count == 1)
                    planned.destination = cache.pages[matching->front()].destination;
            }
            database.rows.emplace_back(std::move(planned));
        }
        database.baseDestination = reservations.reserveFile(database.name, csvDestination, QStringLiteral("base"));
        cache.databases.push_back(std::move(database));
    }

    // ---- Link map ----
    for (const Page& page : cache.pages) {
        // A link can name a page by its id or by its path in the export. The page is registered
        // under the id with the path as an alias; without an id the path is the key itself and
        // needs no alias.
        const QString id = page.hash.value_or(page.sourceRel);
        cache.linkMap.registerPage(id, page.destination);
        if (page.hash)
            cache.linkMap.registerAlias(page.sourceRel, id);
    }
    for (const Database& database : cache.databases) {
        // The prefix keeps a database's key distinct from a page's key. The aliases let the bare
        // id and the CSV file's path lead to the .base file.
        const QString id = QStringLiteral("db:") + database.hash.value_or(database.sourceRel);
        cache.linkMap.registerPage(id, database.baseDestination);
        cache.linkMap.registerAlias(database.sourceRel, id);
        if (database.hash)
            cache.linkMap.registerAlias(*database.hash, id);
    }
    for (const Attachment& attachment : cache.attachments)
        cache.attachmentDestinations.insert(attachment.sourceRel, attachment.destination);

    // ---- Plan ----
    ImportPlan plan;
    plan.id = QUuid::createUuid();
    plan.importerName = displayName();
    plan.detectedFormat = detectedFormat;
    plan.source = source;
    plan.destinationFolder = destination;
    plan.copiesFiles = true;
    size_t rowNotes = 0;
    // This only sizes the list. It applies the same test as the loop that adds the row notes
    // further down, so the two should change together.
    for (const Database& database : cache.databases)
        rowNotes += size_t(std::count_if(database.rows.begin(), database.rows.end(),
                                         [](const std::optional<PlannedRow>& row) { return row && !row->hasPage && !row->ambiguous; }));
    plan.items.reserve(cache.pages.size() + cache.attachments.size() + cache.databases.size() + rowNotes);
    for (const Page& page : cache.pages) {
        ImportItem item;
        // The same key as in the link map, here and for the databases' "db:" ids.
        item.sourceID = page.hash.value_or(page.sourceRel);
        item.sourceURL = page.url;
        item.title = page.title;
        item.destinationPath = page.destination;
        item.kind = ImportItem::Kind::note;
        item.created = page.created;
        item.modified = page.modified;
        plan.items.push_back(std::move(item));
    }
    for (const Attachment& attachment : cache.attachments) {
        ImportItem item;
        item.sourceID = attachment.sourceRel;
        item.sourceURL = attachment.url;
        item.title = notionLastComponent(attachment.sourceRel);
        item.destinationPath = attachment.destination;
        item.kind = ImportItem::Kind::attachment;
        plan.items.push_back(std::move(item));
    }
    for (const Database& database : cache.databases) {
        ImportItem item;
        item.sourceID = QStringLiteral("db:") + database.hash.value_or(database.sourceRel);
        item.sourceURL = database.csvURL;
        item.title = database.name;
        item.destinationPath = database.baseDestination;
        item.kind = ImportItem::Kind::database;
        plan.items.push_back(std::move(item));
    }
    for (const Database& database : cache.databases) {
        for (const std::optional<PlannedRow>& row : database.rows) {
            // A row with one matching page is listed already as that page, and an ambiguous row
            // has no destination to list.
            if (!row || row->hasPage || row->ambiguous)
                continue;
            ImportItem item;
            // A row note has no file in the export, so no source path is set. Its reserved
            // destination is unique within the plan and serves as the id.
            item.sourceID = row->destination;
            item.title = row->title;
            item.destinationPath = row->destination;
            item.kind = ImportItem::Kind::note;
            plan.items.push_back(std::move(item));
        }
    }

    // Attachments alone do not make an export. A single page or a readable database is enough,
    // also when it carries no id.
    if (cache.pages.empty() && cache.databases.empty()) {
        plan.issues.emplace_back(ImportIssue::Severity::blocking, QStringLiteral("This doesn't look like a Notion export"),
                                 QStringLiteral("No pages with Notion's 32-character page IDs were found in ") + quoted(sourceName)
                                     + QStringLiteral(". In Notion, use Settings → Workspace → Export, and pick \"Markdown & CSV\" "
                                                      "with \"Include subpages\" turned on."));
    }
    if (!cache.databases.empty()) {
        const qsizetype count = qsizetype(cache.databases.size());
        plan.issues.emplace_back(ImportIssue::Severity::info,
                                 QString::number(count) + (count == 1 ? QStringLiteral(" database becomes") : QStringLiteral(" databases become"))
                                     + QStringLiteral(" notes with properties"),
                                 QStringLiteral("Each database's rows become notes with the database's columns in their frontmatter, "
                                                "so nothing in the table is lost. A .base file describing the table is written "
                                                "beside them for Obsidian and for later; Vesk doesn't render one yet, so for now "
                                                "the rows are ordinary notes."));
    }
    plan.issues.emplace_back(ImportIssue::Severity::warning, QStringLiteral("Some things don't survive Notion's own export"),
                             QStringLiteral("Notion's export flattens nested toggles into headings, freezes formulas and rollups to "
                                            "their last value, turns relations into plain text, copies synced blocks separately "
                                            "at each location, and drops board, calendar and gallery views. None of this is "
                                            "recoverable from the export — only re-creating it in Vesk is."));
    plan.unconvertible = std::move(unconvertible);
    // The order shown to the user is fixed here: documents copied as they are, then unreadable
    // databases, then entries with unreadable names.
    for (ImportIssue& issue : unreadableCSVs)
        plan.unconvertible.push_back(std::move(issue));
    for (ImportIssue& issue : leftOut.unconvertible)
        plan.unconvertible.push_back(std::move(issue));
    plan.leftOut = std::move(leftOut.leftOut);

    // Ties the cached pages, databases and links to the plan that is returned.
    cache.planID = plan.id;
    // The source paths of pages, attachments and databases point into the unpacked folder, so it
    // has to outlast this call. From here the cache holds its path until discardScratch removes
    // it.
    if (scratch)
        cache.scratch = scratch->release();
    // Must come before the assignment: m_cache still holds the previous plan's scratch path, and
    // once it is overwritten nothing here would know which folder to remove.
    discardScratch();
    m_cache = std::move(cache);
    return plan;
}

} // namespace vesk
