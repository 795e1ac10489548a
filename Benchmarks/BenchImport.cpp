// The importers' converters and unpacker, each beside an anchor timed in the same run:
//   - a 1 MB generated web page to Markdown, beside one grapheme-cluster walk over the same text, the floor
//     of a converter that reads user-perceived characters (counter "vs_graphemes");
//   - every page of a real HTML manual to Markdown (the Python manual Debian installs under /usr/share/doc,
//     or the folder named by VESK_BENCH_HTML; skipped when neither is there), beside the grapheme walk of the
//     same pages ("vs_graphemes");
//   - 50 KB and 200 KB of text holding only unmatched "<": the time must grow about 4 times, not 16
//     ("growth", the 200 KB time over the 50 KB time of the same run);
//   - a 5 MB generated Word document part to Markdown, beside a bare QXmlStreamReader walk of it
//     ("vs_walk");
//   - unpacking a 200 MB zip of 200 files, beside `bsdtar -xf` of the same archive ("vs_bsdtar");
//   - unpacking a zip of 100,000 small notes in 1,000 folders, beside `bsdtar -xf` of it ("vs_bsdtar");
//   - 1,000 notes of a folder read and written into a vault as an import writes them, each write synced
//     ("vs_cp_each") and in one sync batch ("vs_cp"), beside `cp -r` of the folder;
//   - 5,000 attachments saved under one stem (as an import saves pictures: one naming run, one sync batch),
//     beside `cp -r` of the 5,000 files they became ("vs_cp");
//   - a web page holding 5,000 embedded (data-URI) pictures imported as a OneNote export's page (converted,
//     every picture decoded and saved, the note written, one sync), beside plain open-write-close of the same
//     decoded pictures under the same names ("vs_plain") and `cp -r` of the pictures the import wrote ("vs_cp");
//   - a database CSV of 5,000 rows parsed and each row written as a note (frontmatter of its properties, names
//     reserved, one sync batch, the run's folders opened once), beside a plain open-write-close loop of the same bytes under the same names
//     ("vs_plain") and `cp -r` of the notes written ("vs_cp").
//
// Files live under /var/tmp and are removed afterwards.

#include "Generators/BenchData.h"
#include "Import/CSVTable.h"
#include "Import/DocxReader.h"
#include "Import/HTMLToMarkdown.h"
#include "Import/ImportDestination.h"
#include "Import/ImportFolders.h"
#include "Import/OneNoteImporter.h"
#include "Import/Unarchive.h"
#include "Markdown/UnicodeText.h"
#include "Vault/AtomicWrite.h"
#include "Vault/AttachmentNaming.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace {

using namespace vesk;
using bench::secondsPerCall;

// About 1 MB of the HTML a note exporter writes: headings, paragraphs with inline markup, links and
// references, lists, checklists, tables and preformatted blocks.
QString generatedPage(qsizetype size)
{
    // The seed is a constant, so that the page does not change from run to run and figures can be
    // compared.
    bench::Random random(7);
    QString html = QStringLiteral("<html><head><title>Export</title><style>p { margin: 0 }</style></head><body>");
    // A space follows each word, the last included, so the text inside an element ends in a space
    // before its closing tag.
    const auto words = [&random](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += bench::word(random) + u' ';
        return text;
    };
    // The size is checked only between blocks. The last block is therefore whole, and the page
    // ends slightly above the requested size instead of inside a tag.
    while (html.size() < size) {
        switch (random.below(6)) {
        case 0: html += QStringLiteral("<h2>") + words(4) + QStringLiteral("</h2>"); break;
        case 1:
            // The two bold elements touch. A converter that turned each into its own pair of
            // markers would put four asterisks in a row between them.
            html += QStringLiteral("<p>") + words(20) + QStringLiteral("<b>") + words(2) + QStringLiteral("</b><b>") + words(1)
                + QStringLiteral("</b> &amp; <a href=\"https://example.org/") + bench::word(random) + QStringLiteral("\">")
                + words(3) + QStringLiteral("</a> &mdash; ") + words(10) + QStringLiteral("</p>");
            break;
        case 2:
            // The second item carries no "checked" class and holds a nested list, so one block
            // exercises both item states and a deeper level.
            html += QStringLiteral("<ul class=\"checklist\"><li class=\"checked\">") + words(5) + QStringLiteral("</li><li>")
                + words(6) + QStringLiteral("<ul><li>") + words(4) + QStringLiteral("</li></ul></li></ul>");
            break;
        case 3:
            html += QStringLiteral("<table><tr><th>") + words(2) + QStringLiteral("</th><th>") + words(2)
                + QStringLiteral("</th></tr><tr><td>") + words(3) + QStringLiteral("</td><td>") + words(3) + QStringLiteral("</td></tr></table>");
            break;
        // The line break and the two spaces after it are content here: whitespace inside a pre
        // element is kept, unlike in the paragraphs above.
        case 4: html += QStringLiteral("<pre><code>") + words(12) + QStringLiteral("\n  ") + words(8) + QStringLiteral("</code></pre>"); break;
        default: html += QStringLiteral("<div><span style=\"color: red\">") + words(15) + QStringLiteral("</span><br></div>"); break;
        }
    }
    return html + QStringLiteral("</body></html>");
}

// Converter and anchor are timed separately inside the one iteration. The time the library itself
// prints covers both together, so the counters are the figures to read.
void BM_PageToMarkdown1MB(benchmark::State& state)
{
    const QString page = generatedPage(1024 * 1024);
    double vesk = 0;
    double walk = 0;
    for (auto _ : state) {
        vesk = secondsPerCall([&] { benchmark::DoNotOptimize(HTMLToMarkdown::convertDetailed(page).markdown.size()); });
        walk = secondsPerCall([&] {
            // The walk counts the clusters and hands the count to DoNotOptimize, which gives the
            // anchor a result that must be computed.
            qsizetype clusters = 0;
            unicode::forEachGrapheme(page, [&clusters](TextRange) { ++clusters; });
            benchmark::DoNotOptimize(clusters);
        });
    }
    state.counters["page_kb"] = double(page.size()) / 1024;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["graphemes_ms"] = walk * 1e3;
    // The ratio is the converter's time over the walk's: 50 ms against 10 ms gives 5.
    state.counters["vs_graphemes"] = vesk / walk;
}
// The iteration count is fixed at one because the function does its own timing; otherwise the
// library would choose a count and repeat the whole comparison.
BENCHMARK(BM_PageToMarkdown1MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pages of a real manual: VESK_BENCH_HTML, or the Python manual's HTML when its documentation is installed.
QStringList manualPages()
{
    // The environment variable wins. Only when it is unset or empty are the installed manuals
    // looked at.
    QString folder = qEnvironmentVariable("VESK_BENCH_HTML");
    if (folder.isEmpty()) {
        // The folders come in name order and the loop does not stop at a match, so when several
        // hold an html/index.html the last in that order is used.
        const QStringList docs = QDir(QStringLiteral("/usr/share/doc")).entryList({QStringLiteral("python3*")}, QDir::Dirs, QDir::Name);
        for (const QString& doc : docs)
            if (QFileInfo(QStringLiteral("/usr/share/doc/") + doc + QStringLiteral("/html/index.html")).exists())
                folder = QStringLiteral("/usr/share/doc/") + doc + QStringLiteral("/html");
    }
    QStringList pages;
    // An empty list tells the caller that there is no manual, and the benchmark is then skipped.
    if (folder.isEmpty())
        return pages;
    // Subfolders are searched too, and symbolic links are followed, so a manual whose folders are
    // links is still read.
    QDirIterator it(folder, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    // QDirIterator promises no particular order; sorting makes the pages come in the same sequence
    // on each run.
    paths.sort();
    for (const QString& path : paths) {
        QFile file(path);
        // A page that cannot be opened is left out, so the "pages" counter gives the number read,
        // not the number found.
        if (file.open(QIODevice::ReadOnly))
            pages << QString::fromUtf8(file.readAll());
    }
    return pages;
}

void BM_ManualToMarkdown(benchmark::State& state)
{
    const QStringList pages = manualPages();
    if (pages.isEmpty()) {
        state.SkipWithError("no HTML manual (install python3-doc or set VESK_BENCH_HTML)");
        return;
    }
    // The total is in UTF-16 code units, as QString counts them, and is reported in millions as
    // "units_M".
    qsizetype units = 0;
    for (const QString& page : pages)
        units += page.size();
    double vesk = 0;
    double walk = 0;
    for (auto _ : state) {
        // The pages are already in memory as strings, so neither measurement includes reading
        // files or decoding UTF-8.
        vesk = secondsPerCall([&] {
            for (const QString& page : pages)
                benchmark::DoNotOptimize(HTMLToMarkdown::convertDetailed(page).markdown.size());
        });
        walk = secondsPerCall([&] {
            qsizetype clusters = 0;
            for (const QString& page : pages)
                unicode::forEachGrapheme(page, [&clusters](TextRange) { ++clusters; });
            benchmark::DoNotOptimize(clusters);
        });
    }
    state.counters["pages"] = double(pages.size());
    state.counters["units_M"] = double(units) / 1e6;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["graphemes_ms"] = walk * 1e3;
    state.counters["vs_graphemes"] = vesk / walk;
}
BENCHMARK(BM_ManualToMarkdown)->Unit(benchmark::kMillisecond)->Iterations(1);

QString unmatchedOpenings(qsizetype size)
{
    QString text;
    // The unit is 6 characters long, so the loop overshoots by at most 5. The 8 spare places keep
    // the last append from reallocating.
    text.reserve(size + 8);
    while (text.size() < size)
        text += QStringLiteral("a < b ");
    // Cutting to the exact length keeps the two inputs at a ratio of 4. For 51,200 units the loop
    // stops at 51,204 and 4 are removed.
    text.truncate(size);
    return text;
}

void BM_UnmatchedLessThan(benchmark::State& state)
{
    const QString small = unmatchedOpenings(50 * 1024);
    const QString large = unmatchedOpenings(200 * 1024);
    double smallTime = 0;
    double largeTime = 0;
    for (auto _ : state) {
        smallTime = secondsPerCall([&] { benchmark::DoNotOptimize(HTMLToMarkdown::convert(small).size()); });
        largeTime = secondsPerCall([&] { benchmark::DoNotOptimize(HTMLToMarkdown::convert(large).size()); });
    }
    state.counters["kb50_ms"] = smallTime * 1e3;
    state.counters["kb200_ms"] = largeTime * 1e3;
    // Near 4 means time in proportion to length, since the input is 4 times as long; time growing
    // with the square of the length would give 16.
    state.counters["growth"] = largeTime / smallTime;
}
BENCHMARK(BM_UnmatchedLessThan)->Unit(benchmark::kMillisecond)->Iterations(1);

// About 5 MB of WordprocessingML: paragraphs of formatted runs, list items, headings, hyperlinks and tables.
QByteArray generatedDocumentXML(qsizetype size)
{
    bench::Random random(11);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                     "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
    // The argument is placed inside the run's property element, so "<w:b/>" makes a bold run and
    // an empty string a plain one. The words end in a space, which xml:space="preserve" marks as
    // content.
    const auto run = [&random](const char* properties) {
        QByteArray text;
        for (int i = 0; i < 8; ++i)
            text += bench::word(random).toUtf8() + ' ';
        return QByteArray("<w:r><w:rPr>") + properties + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
    };
    // As with the web page, the length is tested between blocks, so the body ends with a complete
    // element and the closing tags appended below keep the XML well formed.
    while (xml.size() < size) {
        switch (random.below(5)) {
        case 0: xml += "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>" + run("") + "</w:p>"; break;
        case 1: xml += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr><w:ind w:left=\"1440\"/></w:pPr>" + run("<w:b/>") + "</w:p>"; break;
        case 2: xml += "<w:p><w:hyperlink r:id=\"rId9\">" + run("<w:i/>") + "</w:hyperlink>" + run("") + "</w:p>"; break;
        case 3:
            xml += "<w:tbl><w:tr><w:tc><w:p>" + run("") + "</w:p></w:tc><w:tc><w:p>" + run("<w:b/>") + "</w:p></w:tc></w:tr></w:tbl>";
            break;
        default: xml += "<w:p>" + run("<w:b/><w:i/>") + run("<w:strike/>") + run("") + "</w:p>"; break;
        }
    }
    return xml + "</w:body></w:document>";
}

void BM_DocumentXML5MB(benchmark::State& state)
{
    const QByteArray xml = generatedDocumentXML(5 * 1024 * 1024);
    // The key has to equal the r:id written by generatedDocumentXML(), "rId9", for the hyperlinks
    // to find their target.
    const QHash<QString, QString> relationships{{"rId9", "https://example.org"}};
    double vesk = 0;
    double walk = 0;
    for (auto _ : state) {
        vesk = secondsPerCall([&] { benchmark::DoNotOptimize(DocxReader::markdownOfDocumentXML(xml, relationships)->size()); });
        walk = secondsPerCall([&] {
            QXmlStreamReader reader(xml);
            // Without namespace processing the reader leaves prefixes such as "w:" unresolved,
            // which keeps the anchor down to plain tokenising.
            reader.setNamespaceProcessing(false);
            qsizetype tokens = 0;
            // atEnd() turns true at the end of the document and also after a parse error, so the
            // walk cannot loop forever.
            while (!reader.atEnd()) {
                reader.readNext();
                ++tokens;
            }
            benchmark::DoNotOptimize(tokens);
        });
    }
    state.counters["xml_mb"] = double(xml.size()) / (1024 * 1024);
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["walk_ms"] = walk * 1e3;
    state.counters["vs_walk"] = vesk / walk;
}
BENCHMARK(BM_DocumentXML5MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// A zip of `files` deflated files of 1 MB each, written with libarchive's writer.
bool writeBenchZip(const QString& path, int files)
{
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    bench::Random random(3);
    // One buffer serves all the files: the loop below overwrites its full length for each, so
    // nothing of the previous file remains.
    QByteArray data(1024 * 1024, '\0');
    for (int f = 0; f < files; ++f) {
        // Text-like content: words with some randomness, so deflate has work to do both ways.
        qsizetype at = 0;
        while (at < data.size()) {
            const QByteArray w = bench::word(random).toUtf8() + ' ';
            // The last word is cut to the space left, which makes the content exactly 1 MB: with 3
            // bytes left, a 6-byte word gives only its first 3.
            const qsizetype n = std::min(w.size(), data.size() - at);
            std::memcpy(data.data() + at, w.constData(), size_t(n));
            at += n;
        }
        struct archive_entry* entry = archive_entry_new();
        // Integer division puts 20 files in a folder, so 200 files fill 10 folders and file 45
        // becomes "Export/Folder 2/Page 45.md".
        archive_entry_set_pathname(entry, QStringLiteral("Export/Folder %1/Page %2.md").arg(f / 20).arg(f).toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The header is written before the data, so the entry's size is set first and equals the
        // number of bytes that follow.
        archive_entry_set_size(entry, data.size());
        archive_write_header(writer, entry);
        archive_write_data(writer, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, the list of entries that readers look up, so it
    // has to happen before the archive is unpacked.
    archive_write_close(writer);
    archive_write_free(writer);
    return true;
}

void BM_Unpack200MB(benchmark::State& state)
{
    // The result is a ratio to bsdtar, so without that tool the benchmark is skipped before the
    // large archive is built.
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty()) {
        state.SkipWithError("bsdtar is not installed");
        return;
    }
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-unpack-XXXXXX"));
    const QString archive = dir.path() + QStringLiteral("/export.zip");
    if (!writeBenchZip(archive, 200)) {
        state.SkipWithError("the archive could not be written");
        return;
    }
    double vesk = 0;
    double tool = 0;
    for (auto _ : state) {
        const auto timeOnce = [](auto work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        // The starting value is larger than any real time here, so the first round replaces it.
        double bestVesk = 1e30;
        double bestTool = 1e30;
        // The best of three rounds is kept for either side, because other activity on the machine
        // can only lengthen a round.
        for (int round = 0; round < 3; ++round) {
            const QString ours = dir.path() + QStringLiteral("/ours");
            bestVesk = std::min(bestVesk, timeOnce([&] { Unarchive::extract(archive, ours); }));
            // The unpacked files are removed outside the timed call, so that the next round again
            // unpacks into a folder that does not exist.
            Unarchive::removeScratch(ours);
            const QString theirs = dir.path() + QStringLiteral("/theirs");
            // With -C bsdtar changes into the folder and does not create it, so it is made
            // beforehand, outside the timing.
            QDir().mkpath(theirs);
            bestTool = std::min(bestTool, timeOnce([&] {
                QProcess process;
                process.start(bsdtar, {QStringLiteral("-xf"), archive, QStringLiteral("-C"), theirs});
                // -1 waits without a limit. The default of 30 seconds could end the wait, and with
                // it the measurement, while the tool is still running.
                process.waitForFinished(-1);
            }));
            Unarchive::removeScratch(theirs);
        }
        vesk = bestVesk;
        tool = bestTool;
    }
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["bsdtar_ms"] = tool * 1e3;
    state.counters["vs_bsdtar"] = vesk / tool;
}
BENCHMARK(BM_Unpack200MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The steady clock is used because it does not jump when the system time is adjusted, as the wall
// clock can.
double timeOnce(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True only if the program started, ended without crashing and returned exit code 0. The wait has
// no time limit, so a long copy is measured to its end.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A zip of `files` deflated notes of about 500 bytes, 100 to a folder.
bool writeManyNotesZip(const QString& path, int files)
{
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    bench::Random random(5);
    for (int f = 0; f < files; ++f) {
        QByteArray data;
        // Words are added until the length reaches 500, so a note ends with a whole word and is
        // usually a few bytes longer than that.
        while (data.size() < 500)
            data += bench::word(random).toUtf8() + ' ';
        struct archive_entry* entry = archive_entry_new();
        // Dividing by 100 gives 1,000 folders for 100,000 notes: note 12,345 goes into "Folder
        // 123".
        archive_entry_set_pathname(entry, QStringLiteral("Export/Folder %1/Page %2.md").arg(f / 100).arg(f).toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, data.size());
        archive_write_header(writer, entry);
        archive_write_data(writer, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return true;
}

void BM_Unpack100kEntries(benchmark::State& state)
{
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty()) {
        state.SkipWithError("bsdtar is not installed");
        return;
    }
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-entries-XXXXXX"));
    const QString archive = dir.path() + QStringLiteral("/export.zip");
    if (!writeManyNotesZip(archive, 100'000)) {
        state.SkipWithError("the archive could not be written");
        return;
    }
    // The minima start high and live outside the loop, so they span all rounds; what is reported
    // is the fastest unpack of either side.
    double vesk = 1e30;
    double tool = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const QString ours = dir.path() + QStringLiteral("/ours");
            vesk = std::min(vesk, timeOnce([&] { Unarchive::extract(archive, ours); }));
            Unarchive::removeScratch(ours);
            const QString theirs = dir.path() + QStringLiteral("/theirs");
            QDir().mkpath(theirs);
            // Starting the bsdtar process is part of its time, a small fixed cost beside 100,000
            // files.
            tool = std::min(tool, timeOnce([&] { runTool(bsdtar, {QStringLiteral("-xf"), archive, QStringLiteral("-C"), theirs}); }));
            Unarchive::removeScratch(theirs);
        }
    }
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["bsdtar_ms"] = tool * 1e3;
    state.counters["vs_bsdtar"] = vesk / tool;
}
BENCHMARK(BM_Unpack100kEntries)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportNotesFromFolder(benchmark::State& state)
{
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-folder-XXXXXX"));
    const QString source = dir.path() + QStringLiteral("/source");
    bench::Random random(9);
    QStringList names;
    for (int n = 0; n < 1000; ++n) {
        QByteArray text;
        // On average one word in twelve is followed by a blank line, which splits the text into
        // paragraphs of varying length.
        while (text.size() < 2000)
            text += bench::word(random).toUtf8() + (random.below(12) == 0 ? "\n\n" : " ");
        // With 50 notes to a folder the set has 20 folders; note 137 is "Folder 2/Note 137.md".
        const QString name = QStringLiteral("Folder %1/Note %2.md").arg(n / 50).arg(n);
        // mkpath() also succeeds when the folder is already there, so it can be called for each
        // note without a check.
        QDir().mkpath(QFileInfo(source + u'/' + name).path());
        // The file object lives for one pass of the loop and is closed by its destructor, so the
        // note is complete on disk before the import reads it.
        QFile file(source + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            state.SkipWithError("the notes could not be written");
            return;
        }
        names.append(name);
    }
    const QString vaultRoot = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(vaultRoot);
    const Vault vault{vaultRoot, SyncProvider::none};
    // Reading the source note is part of the timed work, as it is for cp. The folder argument
    // keeps the two variants apart, and the subfolders of the source are kept below it.
    const auto importAll = [&](const QString& folder) {
        for (const QString& name : names)
            ImportWriter::writeNote(*AtomicWrite::read(source + u'/' + name), folder + u'/' + name, vault);
    };
    double each = 1e30;
    double batched = 1e30;
    double tool = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // No SyncBatch is alive during this call, which is what separates the variant from the
            // batched one below.
            each = std::min(each, timeOnce([&] { importAll(QStringLiteral("Each")); }));
            Unarchive::removeScratch(vaultRoot + QStringLiteral("/Each"));
            batched = std::min(batched, timeOnce([&] {
                // Neither object is passed to importAll(); they matter by being alive while it
                // runs, so both are created before the call.
                AtomicWrite::SyncBatch batch;
                ImportFolders folders(vault);
                importAll(QStringLiteral("Batch"));
                // Finishing inside the timed call counts the batch's closing sync as part of the
                // import.
                batch.finish();
            }));
            Unarchive::removeScratch(vaultRoot + QStringLiteral("/Batch"));
            // cp -r makes "Copy" a copy of the source only if "Copy" does not exist yet. If it
            // did, the source would be placed inside it, so the removal on the next line is needed
            // before another round.
            tool = std::min(tool, timeOnce([&] { runTool(cp, {QStringLiteral("-r"), source, vaultRoot + QStringLiteral("/Copy")}); }));
            Unarchive::removeScratch(vaultRoot + QStringLiteral("/Copy"));
        }
    }
    state.counters["each_sync_ms"] = each * 1e3;
    state.counters["batch_ms"] = batched * 1e3;
    state.counters["cp_ms"] = tool * 1e3;
    state.counters["vs_cp_each"] = each / tool;
    state.counters["vs_cp"] = batched / tool;
}
BENCHMARK(BM_ImportNotesFromFolder)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveAttachmentsOneStem(benchmark::State& state)
{
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-attach-XXXXXX"));
    const QString vaultRoot = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(vaultRoot);
    const Vault vault{vaultRoot, SyncProvider::none};
    // The content is 4 KB of one repeated byte, not a real picture; only the extension passed to
    // saveAttachment() says png.
    const QByteArray picture(4096, 'p');
    const QDateTime now = QDateTime::currentDateTime();
    double vesk = 0;
    double tool = 0;
    for (auto _ : state) {
        vesk = timeOnce([&] {
            AtomicWrite::SyncBatch batch;
            // The same naming object goes through all 5,000 calls, so they form one run. It is
            // created inside the timed call, which makes its cost part of the figure.
            AttachmentNaming run;
            for (int n = 0; n < 5000; ++n)
                vault.saveAttachment(picture, u"png", QStringLiteral("Plan image"), now, QStringLiteral("Import"), run);
            batch.finish();
        });
        // The copy takes the folder the import has just filled, so it has to run second.
        tool = timeOnce([&] { runTool(cp, {QStringLiteral("-r"), vaultRoot + QStringLiteral("/Attachments"), dir.path() + QStringLiteral("/Copy")}); });
    }
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["cp_ms"] = tool * 1e3;
    state.counters["vs_cp"] = vesk / tool;
}
// The single iteration matters here: nothing is removed in the loop, so a second pass would start
// with a vault that already has attachments, and cp would put its copy inside the existing "Copy".
BENCHMARK(BM_SaveAttachmentsOneStem)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WebPagePictures(benchmark::State& state)
{
    constexpr int pictureCount = 5000;
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-pictures-XXXXXX"));
    const QString source = dir.path() + QStringLiteral("/Export");
    QDir().mkpath(source);
    // Pictures of 1 to 3 KB, each different, without alt text: all take the page's title as their stem, as
    // pictures pasted into a page do.
    bench::Random random(17);
    // The raw bytes are kept besides the page because the plain-write anchor writes them without
    // decoding anything.
    std::vector<QByteArray> pictures;
    QByteArray html = "<html><head><title>Pictures</title></head><body><h1>Pictures</h1>";
    for (int n = 0; n < pictureCount; ++n) {
        // The size runs from 1,024 to 3,071 bytes, and the random content makes the pictures
        // differ from one another.
        QByteArray picture(1024 + random.below(2048), '\0');
        for (char& byte : picture)
            byte = char(random.below(256));
        // Base64 turns 3 bytes into 4 characters, so a 3,000-byte picture takes 4,000 in the page.
        // The encoding must come before the next statement, which moves the bytes out of the
        // variable.
        html += "<p>Picture " + QByteArray::number(n) + "</p><img src=\"data:image/png;base64," + picture.toBase64() + "\">";
        pictures.push_back(std::move(picture));
    }
    html += "</body></html>";
    QFile page(source + QStringLiteral("/Pictures.html"));
    if (!page.open(QIODevice::WriteOnly) || page.write(html) != html.size()) {
        state.SkipWithError("the page could not be written");
        return;
    }
    // Closing flushes what QFile still buffers. The object lives on to the end of the function, so
    // without this the importer could read a page with its end missing.
    page.close();

    double vesk = 1e30;
    double plain = 1e30;
    double tool = 1e30;
    double toolSynced = 1e30;
    const QString sync = QStandardPaths::findExecutable(QStringLiteral("sync"));
    int saved = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // The vault is built anew in each round and removed at its end, so no round meets
            // pictures saved by an earlier one.
            const QString vaultRoot = dir.path() + QStringLiteral("/vault");
            QDir().mkpath(vaultRoot);
            const Vault vault{vaultRoot, SyncProvider::none};
            OneNoteImporter importer(QDateTime::currentDateTime());
            // Planning stays outside the timing; only run() is measured. A new importer per round
            // keeps state from carrying over.
            const ImportPlan plan = importer.plan(source);
            // The count is overwritten in each round and reported as "saved", next to "pictures",
            // so a run that stored fewer than 5,000 shows in the counters.
            vesk = std::min(vesk, timeOnce([&] { saved = importer.run(plan, vault, {}).attachmentsCopied; }));
            const QString written = vaultRoot + u'/' + Vault::attachmentsFolder();
            const QString plainFolder = dir.path() + QStringLiteral("/plain");
            plain = std::min(plain, timeOnce([&] {
                // The folder is created inside the timed call, since cp also has to create its
                // target.
                QDir().mkpath(plainFolder);
                for (int n = 0; n < pictureCount; ++n) {
                    // Numbering starts at 1, so the first picture becomes "Pictures 1.png" and the
                    // last "Pictures 5000.png".
                    QFile file(plainFolder + QStringLiteral("/Pictures %1.png").arg(n + 1));
                    if (!file.open(QIODevice::WriteOnly) || file.write(pictures[size_t(n)]) != pictures[size_t(n)].size())
                        state.SkipWithError("the plain writes failed");
                }
            }));
            tool = std::min(tool, timeOnce([&] { runTool(cp, {QStringLiteral("-r"), written, dir.path() + QStringLiteral("/Copy")}); }));
            // The import ends with one sync of the vault's file system; the same copy made as durable.
            const QString synced = dir.path() + QStringLiteral("/Synced");
            // sync -f flushes the file system that holds the given path. With it the copy ends as
            // durable as the import, which gives "vs_cp_sync" a like-for-like base.
            toolSynced = std::min(toolSynced, timeOnce([&] {
                runTool(cp, {QStringLiteral("-r"), written, synced});
                runTool(sync, {QStringLiteral("-f"), synced});
            }));
            // All four folders go before the next round, for cp would otherwise nest its copies in
            // the existing targets. The removal is not timed.
            for (const QString& folder : {vaultRoot, plainFolder, dir.path() + QStringLiteral("/Copy"), synced})
                Unarchive::removeScratch(folder);
        }
    }
    state.counters["pictures"] = pictureCount;
    state.counters["saved"] = saved;
    state.counters["page_mb"] = double(html.size()) / (1024 * 1024);
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["plain_ms"] = plain * 1e3;
    state.counters["cp_ms"] = tool * 1e3;
    state.counters["vs_plain"] = vesk / plain;
    state.counters["vs_cp"] = vesk / tool;
    state.counters["cp_sync_ms"] = toolSynced * 1e3;
    state.counters["vs_cp_sync"] = vesk / toolSynced;
}
BENCHMARK(BM_WebPagePictures)->Unit(benchmark::kMillisecond)->Iterations(1);

// A database export of `rows` rows: a title, a status, tags, a date and a sentence or two of text per row.
QString generatedDatabaseCSV(int rows)
{
    bench::Random random(13);
    // The text opens with a byte order mark and ends its lines with CRLF. The mark stands before
    // the first header, "Name"; rowNote() takes the title by position and does not look that
    // header up.
    QString csv = QStringLiteral("\uFEFFName,Status,Tags,Due,Notes\r\n");
    for (int r = 0; r < rows; ++r) {
        QString notes;
        // A comma follows the words at positions 12, 25 and 38, so the notes field holds three
        // separators of the format and has to be quoted.
        for (int w = 0; w < 40; ++w)
            notes += bench::word(random) + (w % 13 == 12 ? QStringLiteral(", ") : QStringLiteral(" "));
        // The row number at the end makes the titles distinct even when the random words repeat.
        // The tags are quoted because they contain a comma, and the due date stays valid: the
        // month runs from 01 to 09 and the day from 10 to 19.
        csv += bench::word(random) + u' ' + bench::word(random) + u' ' + QString::number(r) + u','
            + (random.below(2) ? QStringLiteral("Done") : QStringLiteral("In progress")) + QStringLiteral(",\"")
            + bench::word(random) + QStringLiteral(", ") + bench::word(random) + QStringLiteral("\",2025-0")
            + QString::number(1 + random.below(9)) + QStringLiteral("-1") + QString::number(random.below(10))
            + QStringLiteral(",\"") + notes + QStringLiteral("\"\r\n");
    }
    return csv;
}

// The note a row becomes: its properties as frontmatter, its title as the heading.
QString rowNote(const CSVTable& table, const CSVTable::Row& row)
{
    QString text = QStringLiteral("---\n");
    // Column 0 is the title and becomes the heading, so the properties start at column 1. A header
    // such as "Status" turns into the key "status", and a cell without a value into an empty
    // string.
    for (qsizetype h = 1; h < table.headers.size(); ++h)
        text += table.headers[h].toLower() + QStringLiteral(": \"") + table.value(table.headers[h], row).value_or(QString())
            + QStringLiteral("\"\n");
    return text + QStringLiteral("---\n\n# ") + row[0] + u'\n';
}

void BM_CSVRowsAsNotes(benchmark::State& state)
{
    constexpr int rowCount = 5000;
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-csv-XXXXXX"));
    const QString vaultRoot = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(vaultRoot);
    const Vault vault{vaultRoot, SyncProvider::none};
    const QString csv = generatedDatabaseCSV(rowCount);

    // The run: parse, one note per row under a reserved name, written as an import writes them.
    const auto importRows = [&](const QString& folder) {
        const CSVTable table = CSVTable::parse(csv);
        // A new reserver per run means that names taken in an earlier round have no effect on this
        // one.
        NameReserver names;
        AtomicWrite::SyncBatch batch;
        ImportFolders folders(vault);
        // The row's first cell, the title, is the base of the file name; the reserver returns the
        // path below the given folder.
        for (size_t r = 0; r < table.rowCount(); ++r)
            ImportWriter::writeNote(rowNote(table, table.row(r)), names.reserve(table.row(r)[0], folder, QStringLiteral("md")), vault);
        batch.finish();
    };
    // The anchor: the same bytes under the same names, each a plain open, write and close.
    QList<std::pair<QString, QByteArray>> files;
    {
        // The files are prepared once, outside the timing, so the anchor pays for writing alone
        // and not for parsing, building notes or choosing names. Going through the rows in the
        // same order gives the names the import gets, apart from the folder.
        const CSVTable table = CSVTable::parse(csv);
        NameReserver names;
        for (size_t r = 0; r < table.rowCount(); ++r)
            files.append({names.reserve(table.row(r)[0], QStringLiteral("Plain"), QStringLiteral("md")), (rowNote(table, table.row(r))).toUtf8()});
    }
    const auto plainWrites = [&] {
        QDir().mkpath(vaultRoot + QStringLiteral("/Plain"));
        for (const auto& [name, bytes] : files) {
            // The reserved name already begins with "Plain/", so joining it to the vault's root
            // leads into the folder created above.
            QFile file(vaultRoot + u'/' + name);
            // A file that cannot be opened or is written short ends the loop with false, and the
            // caller then marks the benchmark as skipped with an error.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return false;
        }
        return true;
    };

    double vesk = 1e30;
    double plain = 1e30;
    double tool = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // The import has to come first in a round, because the cp below copies the "Rows"
            // folder it writes.
            vesk = std::min(vesk, timeOnce([&] { importRows(QStringLiteral("Rows")); }));
            plain = std::min(plain, timeOnce([&] {
                if (!plainWrites())
                    state.SkipWithError("the plain writes failed");
            }));
            tool = std::min(tool, timeOnce([&] { runTool(cp, {QStringLiteral("-r"), vaultRoot + QStringLiteral("/Rows"), vaultRoot + QStringLiteral("/Copy")}); }));
            // Removing the three folders lets the next round create its files afresh instead of
            // overwriting or renaming, and keeps cp from nesting its copy.
            for (const char* folder : {"/Rows", "/Plain", "/Copy"})
                Unarchive::removeScratch(vaultRoot + QString::fromLatin1(folder));
        }
    }
    state.counters["rows"] = rowCount;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["plain_ms"] = plain * 1e3;
    state.counters["cp_ms"] = tool * 1e3;
    state.counters["vs_plain"] = vesk / plain;
    state.counters["vs_cp"] = vesk / tool;
}
BENCHMARK(BM_CSVRowsAsNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
