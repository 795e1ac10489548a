// Real manuals imported as a folder of web pages: the HTML pages Debian installs under /usr/share/doc (every
// package's pages in one export) and the Python manual (pages in nested folders, names with dots such as
// "os.path.html", links up and across folders, indexes of thousands of links). Every href that names a page of
// the export must reach, through the index, the note of that page, and no link may be left to such a page.
//
// Only the pages are copied into the export. Two figures per manual, printed and required to be 0:
//   - links left to an ".html" page the export holds (a Markdown link in a note whose target, read from the
//     note's folder as the export's folders are, is one of the exported pages);
//   - hrefs reaching a wrong note: the index's resolved links of each note, as a multiset, less the notes of
//     the pages its page's hrefs name (a link the converter drops, such as one without text, is not counted)
//     and less the notes at the paths its other hrefs name ("voices.md" where "voices.html" was a page).
//
// By default each manual is cut to the first 15 pages of each package (of /usr/share/doc, the Python manual
// aside) or to its top pages (of its index, the first letter's page) and two of its folders (of the Python
// manual), which still hold every kind of name and link above; VESK_IMPORT_MANUALS (folders separated by
// ":") imports the whole of each folder named instead.

#include "Import/HTMLToMarkdown.h"
#include "Import/ImportModel.h"
#include "Import/OneNoteImporter.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "TestSupport/TestFiles.h"
#include "Vault/SyncProvider.h"
#include "Vault/Vault.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

bool isPage(const QString& path)
{
    return path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) || path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
}

// An address's path as a path of the export from a page's folder, or absent for an address elsewhere
// ("https:", "mailto:") or within the page ("#x").
std::optional<QString> exportPath(const QString& address, const QString& folder)
{
    if (address.isEmpty() || address.startsWith(u'#') || NoteIndex::hasURIScheme(address) || address.startsWith(QLatin1String("//")))
        return std::nullopt;
    QString path = address;
    for (const QChar mark : {u'#', u'?'})
        if (const qsizetype at = path.indexOf(mark); at >= 0)
            path.truncate(at);
    path = QUrl::fromPercentEncoding(path.toUtf8());
    if (path.isEmpty())
        return std::nullopt;
    QStringList parts = path.startsWith(u'/') || folder.isEmpty() ? QStringList() : folder.split(u'/');
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The exported page at a path: the page of exactly that path, else the one page whose path differs from it
// only in letter case (as a file system that ignores case reads the path).
std::optional<QString> pageAt(const QString& path, const QHash<QString, QString>& notes, const QHash<QString, QStringList>& byLowerCase)
{
    if (notes.contains(path))
        return path;
    const QStringList sameButCase = byLowerCase.value(path.toLower());
    return sameButCase.size() == 1 ? std::optional<QString>(sameButCase.front()) : std::nullopt;
}

// The exported page an href names from a page's folder: by its path; for a path from the site's root
// ("/license.html"), whose root may be the export's top or any folder holding the page, the page at the
// first of them that holds one, the top first and then the nearest.
std::optional<QString> pageOfHref(const QString& address, const QString& folder, const QHash<QString, QString>& notes,
                                  const QHash<QString, QStringList>& byLowerCase)
{
    const std::optional<QString> path = exportPath(address, folder);
    if (!path)
        return std::nullopt;
    if (std::optional<QString> page = pageAt(*path, notes, byLowerCase); page || !address.startsWith(u'/'))
        return page;
    for (QString root = folder; !root.isEmpty(); root = folderOf(root)) {
        if (std::optional<QString> page = pageAt(root + u'/' + *path, notes, byLowerCase))
            return page;
    }
    return std::nullopt;
}

struct Figures {
    qsizetype pages = 0;
    qsizetype hrefsToPages = 0;  // hrefs that name a page of the export
    qsizetype resolvedLinks = 0; // links the index resolves to an imported page's note
    qsizetype leftToPages = 0;
    qsizetype wrongNotes = 0;
    QStringList examples;
};

// Copies the pages under `root` that `take` accepts, asked in path order, into `source`, keeping their folders.
qsizetype copyPages(const QString& root, const QString& source, const std::function<bool(const QString&)>& take)
{
    QStringList pages;
    for (QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories); it.hasNext();) {
        const QString relative = it.next().mid(root.size() + 1);
        if (isPage(relative) && QFileInfo(it.filePath()).isReadable())
            pages.append(relative);
    }
    pages.sort();
    qsizetype copied = 0;
    for (const QString& relative : pages) {
        if (!take(relative))
            continue;
        writeFile(source + u'/' + relative, readFile(root + u'/' + relative));
        ++copied;
    }
    return copied;
}

Figures importAndMeasure(const QString& source)
{
    Figures figures;
    QTemporaryDir vaultDir(testsupport::diskTempTemplate(QStringLiteral("manual-vault")));
    EXPECT_TRUE(vaultDir.isValid());
    OneNoteImporter importer(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
    const ImportPlan plan = importer.plan(source);
    const ImportReport report = importer.run(plan, Vault(vaultDir.path()));
    EXPECT_TRUE(report.failures.empty());

    QHash<QString, QString> notes; // exported page → its note
    QHash<QString, QString> pageOf; // note → its page
    for (const ImportItem& item : plan.items) {
        if (item.kind == ImportItem::Kind::note && isPage(item.sourceID)) {
            notes.insert(item.sourceID, item.destinationPath);
            pageOf.insert(item.destinationPath, item.sourceID);
        }
    }
    figures.pages = notes.size();
    QHash<QString, QStringList> byLowerCase;
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it)
        byLowerCase[it.key().toLower()].append(it.key());

    const Vault indexed(vaultDir.path(), SyncProvider::none);
    NoteIndex index(indexed);
    index.fullReindex(indexed);

    static const QRegularExpression markdownLink(QStringLiteral("\\]\\(<([^>\\n]*)>\\)|\\]\\(((?:[^()\\s\\\\]|\\\\.|\\([^()\\s]*\\))*)\\)"));
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
        const QString& page = it.key();
        const QString folder = folderOf(page);
        // The notes the page's hrefs name.
        QHash<QString, int> expected;
        const QString html = QString::fromUtf8(readFile(source + u'/' + page));
        for (const HTMLToMarkdown::Token& token : HTMLToMarkdown::tokenize(html)) {
            if (token.kind != HTMLToMarkdown::Token::Kind::open || token.text != u"a")
                continue;
            const QString href = token.attributes.value(QStringLiteral("href")).trimmed();
            if (const std::optional<QString> path = pageOfHref(href, folder, notes, byLowerCase)) {
                ++expected[notes.value(*path)];
                ++figures.hrefsToPages;
            } else if (const std::optional<QString> named = exportPath(href, folder)) {
                // An href to a file that is no exported page ("voices.md" beside "voices.html") reaches the
                // note that lies at the path it names, if any.
                if (const QString atPath = plan.destinationFolder + u'/' + *named; pageOf.contains(atPath))
                    ++expected[atPath];
            }
        }
        for (const NoteIndex::OutgoingLink& link : index.outgoingLinks(it.value())) {
            if (!link.resolved || !pageOf.contains(*link.resolved))
                continue;
            ++figures.resolvedLinks;
            if (expected.value(*link.resolved) > 0) {
                --expected[*link.resolved];
            } else {
                ++figures.wrongNotes;
                if (figures.examples.size() < 20)
                    figures.examples.append(page + QStringLiteral(": ") + link.target + QStringLiteral(" -> ") + *link.resolved);
            }
        }
        // Links left to exported pages.
        const QString body = FrontmatterDoc(QString::fromUtf8(readFile(vaultDir.path() + u'/' + it.value()))).body;
        for (auto match = markdownLink.globalMatch(body); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            QString target = found.captured(1).isEmpty() ? found.captured(2) : found.captured(1);
            target.remove(QRegularExpression(QStringLiteral("\\\\(?=[[:punct:]])")));
            const std::optional<QString> path = pageOfHref(target, folder, notes, byLowerCase);
            if (path && isPage(*path)) {
                ++figures.leftToPages;
                if (figures.examples.size() < 20)
                    figures.examples.append(page + QStringLiteral(": left ") + found.captured(0));
            }
        }
    }
    return figures;
}

void expectEveryPageLinked(const QString& name, const Figures& figures)
{
    std::cout << "  " << name.toStdString() << ": " << figures.pages << " pages, " << figures.hrefsToPages << " hrefs to pages, "
              << figures.resolvedLinks << " links resolved to pages' notes; " << figures.leftToPages
              << " links left to an exported page, " << figures.wrongNotes << " reaching a wrong note\n";
    EXPECT_EQ(figures.leftToPages, 0) << figures.examples.join(u'\n').toStdString();
    EXPECT_EQ(figures.wrongNotes, 0) << figures.examples.join(u'\n').toStdString();
}

TEST(ImportManualsLinks, EveryHrefToAnExportedPageReachesItsNote)
{
    const QString chosen = qEnvironmentVariable("VESK_IMPORT_MANUALS");
    struct Manual {
        QString root;
        std::function<bool(const QString&)> take;
    };
    std::vector<Manual> manuals;
    if (!chosen.isEmpty()) {
        for (const QString& root : chosen.split(u':', Qt::SkipEmptyParts))
            manuals.push_back({QDir::cleanPath(root), [](const QString&) { return true; }});
    } else {
        // Debian's pages: the first 15 pages of each package, in path order; the Python manual is the next one.
        auto taken = std::make_shared<QHash<QString, int>>();
        manuals.push_back({QStringLiteral("/usr/share/doc"), [taken](const QString& relative) {
                               const QString package = relative.section(u'/', 0, 0);
                               return !package.startsWith(QLatin1String("python3")) && (*taken)[package]++ < 15;
                           }});
        // Python's manual: its top pages (of its index, the first letter's page) and two of its folders, which
        // link up, across and into each other.
        manuals.push_back({QStringLiteral("/usr/share/doc/python3.11/html"), [](const QString& relative) {
                               return (!relative.contains(u'/') && (!relative.startsWith(QLatin1String("genindex-"))
                                                                     || relative == u"genindex-A.html"))
                                   || relative.startsWith(QLatin1String("tutorial/")) || relative.startsWith(QLatin1String("howto/"));
                           }});
    }
    int measured = 0;
    for (const Manual& manual : manuals) {
        if (!QFileInfo(manual.root).isDir())
            continue;
        QTemporaryDir sourceDir(testsupport::diskTempTemplate(QStringLiteral("manual-src")));
        ASSERT_TRUE(sourceDir.isValid());
        const QString source = sourceDir.path() + u'/' + QFileInfo(manual.root).fileName();
        if (copyPages(manual.root, source, manual.take) == 0)
            continue;
        expectEveryPageLinked(manual.root, importAndMeasure(source));
        ++measured;
    }
    if (measured == 0)
        GTEST_SKIP() << "no manual's pages are installed";
}

} // namespace
