/*
 * Plans the import of a folder of exported OneNote pages. The walk collects files, which are
 * sorted, have their folders mapped to destination folders, and are then split by extension into
 * pages to convert, attachments to copy and issues to report. One shared set of reserved names
 * hands out the destination paths, and it depends on folders being reserved before files. The
 * finished plan and the importer's cache carry the same id; the cache keeps the pages, attachments
 * and names, and replaces that of the plan before.
 */
#include "Import/OneNoteImporter.h"

#include "Import/FinderOrder.h"
#include "Import/ImportDestination.h"
#include "Import/UnreadableNames.h"
#include "Import/Unarchive.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"

#include <QDir>

namespace vesk {

namespace {

QString oneNoteQuoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString oneNoteLastComponent(const QString& path)
{
    // Cleaning drops a trailing slash, so "/home/Export/" gives "Export" and not an empty name.
    // Without any slash the index is -1 and the whole text is returned.
    const QString cleaned = QDir::cleanPath(path);
    return cleaned.mid(cleaned.lastIndexOf(u'/') + 1);
}

QString oneNoteStandardised(const QString& path)
{
    // Works on the text alone and resolves no links; a relative path is taken from the process's
    // current folder. Paths treated this way can be compared as prefixes.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// The extension after the last dot of a name (not a leading one), as written; empty without one.
QString oneNoteExtensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString oneNoteStemOf(const QString& name)
{
    // Splits at the same dot as the extension: "a.tar.gz" gives "a.tar", while ".profile", with
    // its only dot in front, stays whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString oneNoteParentOf(const QString& relative)
{
    // "Work/Plans/a.docx" gives "Work/Plans", and a bare "a.docx" gives the empty path, which
    // stands for the source folder itself.
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

// Names that differ only in case, or in composed against decomposed accents, share one key, so
// they count as a clash even where the file system would keep them apart.
QString oneNoteNameKey(const QString& path)
{
    return unicode::lowercased(path.normalized(QString::NormalizationForm_C));
}

// A name a link can reach: a link's target ends at a "#" (what follows names a heading of the note), so a
// note or folder whose name holds one is named with "-" in its place, as the vault names a note whose title
// holds a character a file name cannot.
QString oneNoteLinkableName(QString name)
{
    return name.replace(u'#', u'-');
}

QString oneNoteCounted(qsizetype count, const char* one, const char* many)
{
    // The words passed in bring their own leading space: 1 gives "1 OneNote file", 3 gives "3
    // OneNote files". Zero takes the plural.
    return QString::number(count) + QLatin1String(count == 1 ? one : many);
}

// One file found by the walk. The relative path is the sort key, decides the destination folder
// and becomes the item's source id; either date may be absent.
struct oneNoteScannedFile {
    QString relative;
    QString path;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
};

} // namespace

// ---- Names ----

OneNoteImporter::Names::Names()
    : m_files(std::make_unique<NameReserver>())
{
}

// Defaulted here, where NameReserver is a complete type, as destroying it through the unique_ptr
// requires. A moved-from Names holds no reserver, so reserveFile must not be called on it.
OneNoteImporter::Names::~Names() = default;
OneNoteImporter::Names::Names(Names&&) noexcept = default;
OneNoteImporter::Names& OneNoteImporter::Names::operator=(Names&&) noexcept = default;

// Tries the plain name, then adds " 2", " 3" and so on until the key is free: if "Work" is taken,
// a sibling "work" becomes "work 2". It checks against folders only and does not ask the file
// reserver, which is why every folder has to be reserved before the first file.
QString OneNoteImporter::Names::reserveFolder(const QString& parent, const QString& name)
{
    const QString base = Vault::sanitiseFilename(oneNoteLinkableName(name));
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? base : base + u' ' + QString::number(number);
        const QString path = parent + u'/' + candidate;
        const QString key = oneNoteNameKey(path);
        if (!m_folders.contains(key)) {
            m_folders.insert(key);
            return path;
        }
    }
}

QString OneNoteImporter::Names::reserveFile(const QString& wanted, const QString& folder, const QString& extension)
{
    // The reserver counts on with every call, so a name a folder holds is passed over like a taken one.
    for (;;) {
        const QString path = m_files->reserve(wanted, folder, extension);
        // Guards against a folder that looks like a file: if a folder is mapped to "Plan.md", a
        // note wanting that path has to take a later name.
        if (!m_folders.contains(oneNoteNameKey(path)))
            return path;
    }
}

// ---- The importer ----

QString OneNoteImporter::rawValue(PageFormat format)
{
    // Without a default case a compiler can point out a format added to the enum and not handled
    // here; until it is, such a format would come out as "pdf".
    switch (format) {
    case PageFormat::html:
        return QStringLiteral("html");
    case PageFormat::docx:
        return QStringLiteral("docx");
    case PageFormat::pdf:
        break;
    }
    return QStringLiteral("pdf");
}

std::optional<OneNoteImporter::PageFormat> OneNoteImporter::formatFromRawValue(const QString& raw)
{
    // Compares with rawValue's own texts, so the two directions cannot drift apart. The match is
    // exact, so "PDF" gives no format, and a new format must be added to this list to be
    // recognised.
    for (PageFormat format : {PageFormat::html, PageFormat::docx, PageFormat::pdf}) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

const QStringList& OneNoteImporter::refusedExtensions()
{
    // Kept in lower case and without the dot; callers lowercase an extension before looking it up,
    // or "ONE" would be missed.
    static const QStringList extensions{QStringLiteral("one"), QStringLiteral("onetoc2"), QStringLiteral("onepkg")};
    return extensions;
}

const QStringList& OneNoteImporter::mimeArchiveExtensions()
{
    static const QStringList extensions{QStringLiteral("mht"), QStringLiteral("mhtml")};
    return extensions;
}

OneNoteImporter::OneNoteImporter(QDateTime now)
    : now(std::move(now))
{
}

OneNoteImporter::~OneNoteImporter()
{
    // The scratch folder belongs to the cached plan, so it is removed along with the importer.
    if (m_cache && m_cache->scratch)
        Unarchive::removeScratch(*m_cache->scratch);
}

QString OneNoteImporter::displayName() const
{
    return QStringLiteral("OneNote");
}

QString OneNoteImporter::sourceHint() const
{
    return QStringLiteral("In OneNote choose File \u2192 Export, pick Word Document or PDF for each section, and choose the "
                          "folder you saved them in.");
}

bool OneNoteImporter::matches(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // A single file in OneNote's own format matches although plan() refuses it; the refusal
    // carries the export instructions. Any other single file does not match.
    if (!info.isDir())
        return refusedExtensions().contains(oneNoteExtensionOf(info.fileName()).toLower());
    return containsExportedPage(path, 2);
}

// `depth` is the number of levels still allowed below this folder. Starting at 2,
// "Export/Work/Plans/a.docx" is found from "Export" (2, then 1, then 0), but a page one folder
// deeper is not, since -1 ends the search. It stops at the first hit, so the listing order does
// not matter.
bool OneNoteImporter::containsExportedPage(const QString& folder, int depth)
{
    if (depth < 0)
        return false;
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.'))
            continue;
        const QString ext = oneNoteExtensionOf(name).toLower();
        // Exported html and pdf files do not count here, although plan() accepts them as pages: a
        // folder holding nothing else has to be chosen for this importer by other means than
        // matches().
        if (refusedExtensions().contains(ext) || ext == QLatin1String("docx"))
            return true;
        if (entry.isDir() && !entry.isSymLink() && containsExportedPage(entry.filePath(), depth - 1))
            return true;
    }
    return false;
}

QString OneNoteImporter::refusalMessage(const std::optional<QString>& fileName)
{
    // With a name the text speaks of the one file that was chosen; without one it speaks of the
    // formats in general, for the single issue that covers all refused files of a folder.
    const QString subject = fileName ? oneNoteQuoted(*fileName) : QStringLiteral("OneNote's own .one and .onepkg files");
    return subject
        + QStringLiteral(" can't be converted. OneNote stores pages in a revision-store binary format that only OneNote "
                         "itself reads reliably, and a partial reading would silently drop content.\n\nInstead: open the "
                         "notebook in OneNote, choose File \u2192 Export, set \"Export Current\" to Section or Notebook, "
                         "pick Word Document (.docx), and point Vesk at the folder you saved them in.");
}

std::optional<QString> OneNoteImporter::relativePath(const QString& path, const QString& folder)
{
    // Both sides are standardised so that a trailing slash or a "." does not spoil the prefix
    // test: "/v/Export/Work/a.docx" below "/v/Export/" gives "Work/a.docx".
    const QString entry = oneNoteStandardised(path);
    const QString root = oneNoteStandardised(folder);
    if (!entry.startsWith(root))
        return std::nullopt;
    QString rest = entry.mid(root.size());
    // The separator is removed only if present, because a root of "/" has already taken it. The
    // folder itself leaves nothing and gives no path.
    if (rest.startsWith(u'/'))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

// Throws for a missing or unlistable source and for a single file; a folder without pages still
// gives a plan, with a blocking issue. The cache is replaced only near the end, after the last of
// these throws, so a refused source leaves the earlier plan's cache as it was.
ImportPlan OneNoteImporter::plan(const QString& source)
{
    const QString name = oneNoteLastComponent(source);
    const QString root = oneNoteStandardised(source);
    const QFileInfo sourceInfo(root);
    if (!sourceInfo.exists())
        throw ImportError::unreadableSource(QStringLiteral("Couldn't find ") + oneNoteQuoted(name) + u'.');
    if (!sourceInfo.isDir()) {
        if (refusedExtensions().contains(oneNoteExtensionOf(sourceInfo.fileName()).toLower()))
            throw ImportError::notThisFormat(refusalMessage(sourceInfo.fileName()));
        throw ImportError::notThisFormat(
            QStringLiteral("Choose the folder holding your exported OneNote pages, not a single file."));
    }

    const QString destination = ImportDestination::folderName(displayName(), now);

    // The walk: hidden entries, links (never followed) and the inside of packages are passed over.
    std::vector<oneNoteScannedFile> files;
    // Files and folders whose names are not valid UTF-8: listed by name in the plan and the report.
    ImportPlan leftOut;
    const bool listed = FolderWalk::walk(root, [&](const FolderWalk::Entry& entry) {
        if (!entry.typeKnown || entry.isSymLink || entry.name.startsWith(u'.'))
            return FolderWalk::Next::skip;
        if (entry.isDirectory)
            return FolderWalk::Next::enter;
        const std::optional<QString> relative = relativePath(entry.path, root);
        if (!relative)
            return FolderWalk::Next::skip;
        // The file is recorded here; the skip that follows merely moves the walk on, as there is
        // nothing to enter below it.
        files.push_back({*relative, entry.path, FileSystem::creationDate(entry.path), FileSystem::modificationTime(entry.path)});
        return FolderWalk::Next::skip;
    }, [&](const QString& folder, const QByteArray& raw) { UnreadableNames::recordPassedOver(leftOut, root, folder, raw); });
    if (!listed) {
        throw ImportError::unreadableSource(QStringLiteral("Couldn't read ") + oneNoteQuoted(name)
                                            + QStringLiteral(". Check that you have permission to open it."));
    }
    // Order decides which of two clashing names stays plain and which gets a number, so sorting
    // keeps the result independent of how the file system lists its entries.
    FinderOrder::sort(files, [](const oneNoteScannedFile& file) -> const QString& { return file.relative; });

    // Folders are mapped first, in scan order, so that no file reserved before a folder was reached can
    // take the folder's path: files and folders share one namespace below the destination.
    auto names = std::make_shared<Names>();
    // The entry for the empty path ends the recursion below: the parent of the empty path is again
    // empty, so without it the lookup would never finish.
    QHash<QString, QString> folderMap{{QString(), destination}};
    // Maps the parent first, so a renamed folder carries its contents along: if "Work" became
    // "Work 2", then "Work/2024" lands in "Work 2/2024". The map remembers each answer; reserving
    // the same folder twice would give it a second, numbered name.
    std::function<QString(const QString&)> mappedFolder = [&](const QString& relative) -> QString {
        const auto known = folderMap.constFind(relative);
        if (known != folderMap.constEnd())
            return *known;
        const QString parent = mappedFolder(oneNoteParentOf(relative));
        const QString mapped = names->reserveFolder(parent, oneNoteLastComponent(relative));
        folderMap.insert(relative, mapped);
        return mapped;
    };
    // Goes by the files found, so a source folder with no listed file in or below it gets no
    // destination.
    for (const oneNoteScannedFile& file : files)
        mappedFolder(oneNoteParentOf(file.relative));

    std::vector<Page> pages;
    std::vector<Attachment> attachments;
    std::vector<ImportIssue> unconvertible;
    int refused = 0;
    for (const oneNoteScannedFile& file : files) {
        const QString fileName = oneNoteLastComponent(file.relative);
        const QString stem = oneNoteStemOf(fileName);
        const QString rawExt = oneNoteExtensionOf(fileName);
        const QString ext = rawExt.toLower();
        const QString folder = mappedFolder(oneNoteParentOf(file.relative));
        // Only counted: the file becomes neither page nor attachment, so it is not among the
        // plan's items, and one issue after the loop speaks for all of them.
        if (refusedExtensions().contains(ext)) {
            ++refused;
        } else if (stem.endsWith(QLatin1String("_files"))) {
            continue;
        } else if (mimeArchiveExtensions().contains(ext)) {
            unconvertible.emplace_back(
                ImportIssue::Severity::warning, fileName + QStringLiteral(" can't be converted"),
                QStringLiteral("\"Single File Web Page\" (.mht) is a mail archive wrapping the page, not the page itself, "
                               "and converting it would produce a note full of encoding headers. Re-export this section "
                               "from OneNote as a Word Document (.docx) instead. The file is copied across unchanged."),
                file.relative);
            attachments.push_back({file.relative, file.path, names->reserveFile(stem, folder, rawExt)});
        } else if (ext == QLatin1String("html") || ext == QLatin1String("htm") || ext == QLatin1String("docx")
                   || ext == QLatin1String("pdf")) {
            Page page;
            page.sourceRel = file.relative;
            page.url = file.path;
            page.title = stem;
            // The title keeps the source's spelling while the file name loses its "#": "C#
            // basics.docx" is titled "C# basics" but asks for "C- basics". "Plan.docx" and
            // "Plan.html" in one folder both ask for "Plan.md", which the reserver has to settle.
            page.destination = names->reserveFile(oneNoteLinkableName(stem), folder, QStringLiteral("md"));
            page.format = ext == QLatin1String("docx") ? PageFormat::docx
                : ext == QLatin1String("pdf")          ? PageFormat::pdf
                                                       : PageFormat::html;
            page.created = file.created;
            page.modified = file.modified;
            // Cutting two characters removes "md" and leaves the dot, so "Plan 2.md" is paired
            // with "Plan 2.pdf". This relies on the note having been reserved with exactly that
            // extension.
            if (page.format == PageFormat::pdf) {
                // The PDF itself stands beside its note under the note's own (reserved) name.
                attachments.push_back(
                    {file.relative, file.path, page.destination.left(page.destination.size() - 2) + QStringLiteral("pdf")});
            }
            // Moved last, because the PDF attachment above still reads the page's destination.
            pages.push_back(std::move(page));
        } else {
            // Reserved with the extension as written, so "JPG" is not turned into "jpg"; the
            // lowercased form serves only for the comparisons.
            attachments.push_back({file.relative, file.path, names->reserveFile(stem, folder, rawExt)});
        }
    }
    if (refused > 0) {
        unconvertible.emplace_back(ImportIssue::Severity::warning,
                                   oneNoteCounted(refused, " OneNote file", " OneNote files") + QStringLiteral(" can't be read"),
                                   refusalMessage(std::nullopt));
    }

    ImportPlan plan;
    const qsizetype pdfPages = std::count_if(pages.begin(), pages.end(), [](const Page& p) { return p.format == PageFormat::pdf; });
    const qsizetype wordPages = std::count_if(pages.begin(), pages.end(), [](const Page& p) { return p.format == PageFormat::docx; });
    // Attachments and refused files do not count as pages. A folder of images alone therefore gets
    // the blocking issue, though its files are still listed as items.
    if (pages.empty()) {
        plan.issues.emplace_back(ImportIssue::Severity::blocking, QStringLiteral("No exported pages found"),
                                 QStringLiteral("There are no .docx, .html or .pdf files in ") + oneNoteQuoted(name)
                                     + QStringLiteral(". In OneNote choose File \u2192 Export, set \"Export Current\" to "
                                                      "Section or Notebook, pick Word Document, and save into one folder."));
    } else {
        if (pdfPages > 0) {
            plan.issues.emplace_back(
                ImportIssue::Severity::warning, oneNoteCounted(pdfPages, " page is", " pages are") + QStringLiteral(" PDF"),
                QStringLiteral("A PDF has no headings, lists or links left in it \u2014 only positioned text. Vesk extracts "
                               "the words and keeps the original PDF beside the note, but the formatting can't be "
                               "recovered. Re-export those sections as Word Documents if you want structure."));
        }
        if (wordPages > 0) {
            plan.issues.emplace_back(
                ImportIssue::Severity::info,
                oneNoteCounted(wordPages, " Word document", " Word documents") + QStringLiteral(" will be converted"),
                QStringLiteral("Headings, bold and italic text, lists, links and tables come across. Any images inside them "
                               "are copied beside the notes rather than embedded, because Word's export doesn't record "
                               "where in the text they belong. How many there are is only known once each document has "
                               "been opened, so the count appears in the report rather than here."));
        }
    }

    for (const Page& page : pages) {
        ImportItem item;
        item.sourceID = page.sourceRel;
        item.sourceURL = page.url;
        item.title = page.title;
        item.destinationPath = page.destination;
        item.kind = ImportItem::Kind::note;
        item.created = page.created;
        item.modified = page.modified;
        plan.items.push_back(std::move(item));
    }
    // A PDF page's file appears a second time here with the same source id as its note; kind and
    // destination tell the two items apart.
    for (const Attachment& attachment : attachments) {
        ImportItem item;
        item.sourceID = attachment.sourceRel;
        item.sourceURL = attachment.url;
        item.title = oneNoteLastComponent(attachment.sourceRel);
        item.destinationPath = attachment.destination;
        item.kind = ImportItem::Kind::attachment;
        plan.items.push_back(std::move(item));
    }

    QStringList formats;
    for (const Page& page : pages) {
        if (!formats.contains(rawValue(page.format)))
            formats.append(rawValue(page.format));
    }
    // Sorted so that the text names the formats in a fixed order, such as "docx, pdf", whichever
    // file came first.
    std::sort(formats.begin(), formats.end());

    plan.id = QUuid::createUuid();
    // Has to come before the assignment below, which drops the old cache and with it the only path
    // to its scratch folder kept here.
    if (m_cache && m_cache->scratch)
        Unarchive::removeScratch(*m_cache->scratch);
    // Pages, attachments and names are moved out here, so nothing after this may read them or map
    // another folder. The new cache starts without a scratch folder.
    m_cache = Cache{plan.id, std::move(pages), std::move(attachments), std::move(names), std::nullopt};
    plan.importerName = displayName();
    plan.detectedFormat = QStringLiteral("Exported OneNote pages (")
        + (formats.isEmpty() ? QStringLiteral("none recognised") : formats.join(QStringLiteral(", "))) + u')';
    plan.source = source;
    plan.destinationFolder = destination;
    plan.unconvertible = std::move(unconvertible);
    // Appended after the archive and refused-file warnings, so entries with unreadable names close
    // the list.
    for (ImportIssue& issue : leftOut.unconvertible)
        plan.unconvertible.push_back(std::move(issue));
    plan.leftOut = std::move(leftOut.leftOut);
    plan.copiesFiles = true;
    return plan;
}

} // namespace vesk
