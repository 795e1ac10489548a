// Whole-vault Markdown exports of a small fixture vault (wikilinks, embeds, callouts, tables, tasks,
// frontmatter) read back by pandoc: every link target leads to an exported file, and with nothing to
// rewrite the files equal their sources.

#include "Export/Exporter.h"

#include "ExportTestVault.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

// Writes a small vault of linked notes into a temporary folder, exports it with a real Exporter
// into the Out folder beside it, and examines the files on disk. SetUp fills the vault before a
// test runs, and the test bodies rely on its exact names and links for their counts and path
// tables. Link targets are taken from pandoc's JSON syntax tree, so the exported Markdown is
// judged by a second parser. A missing pandoc skips the link test, while a missing cmp falls back
// to comparing bytes in memory.
class ExportAcceptanceTest : public ExportVaultTest {
protected:
    void SetUp() override
    {
        // The base step creates the Vault and Out folders, so it has to come before the first put.
        ExportVaultTest::SetUp();
        put(QStringLiteral("Home.md"),
            "---\ntitle: Home\ntags: [start, index]\n---\n# Home\n\n"
            "See [[Projects/Plan|the plan]], [[Ideas#Open questions]] and [[Daily log]].\n"
            "![[diagram.png]] ![[Plan]] [[Missing note]]\n\n"
            "> [!tip] Remember\n> Links to [[Report: Q1]] too.\n\n"
            "| Task | Done |\n|:-----|:----:|\n| Write | [[Ideas]] |\n\n- [ ] open\n- [x] closed\n\n"
            "[standard](Projects/Plan.md#Goals) [web](https://example.com)\n");
        put(QStringLiteral("Projects/Plan.md"), "# Plan\n## Goals\nBack to [[Home]]. ![img](../Attachments/diagram.png)\n");
        put(QStringLiteral("Ideas.markdown"), "# Ideas\n## Open questions\n- [[Home#Home]]\n");
        put(QStringLiteral("Daily log.txt"), "Plain text note linking [[Ideas]].\n");
        // The colon does not survive in the exported name (this becomes "Report- Q1.md"), so the
        // link to it in Home.md must follow the new name.
        put(QStringLiteral("Report: Q1.md"), "Quarter [[Projects/Plan#Goals]]\n");
        put(QStringLiteral("Attachments/diagram.png"), "PNG-BYTES");
    }

    // Every Link and Image target pandoc finds in a Markdown file.
    QStringList pandocTargets(const QString& pandoc, const QString& file) const
    {
        const ToolRun run = runTool(pandoc, {QStringLiteral("-f"), QStringLiteral("commonmark_x"), QStringLiteral("-t"),
                                             QStringLiteral("json"), file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList targets;
        // A std::function, because the lambda calls itself through the captured name.
        std::function<void(const QJsonValue&)> walk = [&](const QJsonValue& value) {
            if (value.isArray()) {
                for (const QJsonValue& item : value.toArray())
                    walk(item);
                return;
            }
            if (!value.isObject())
                return;
            const QJsonObject object = value.toObject();
            const QString type = object.value(QStringLiteral("t")).toString();
            if (type == u"Link" || type == u"Image") {
                const QJsonArray content = object.value(QStringLiteral("c")).toArray();
                // Pandoc writes both kinds as c = [attributes, text, [address, title]], so the
                // address is the first entry of the last array.
                targets.append(content.last().toArray().first().toString());
            }
            // The walk goes on below a link as well, so an image used as link text is found too.
            for (const QJsonValue& child : object)
                walk(child);
        };
        walk(QJsonDocument::fromJson(run.out).object().value(QStringLiteral("blocks")));
        return targets;
    }
};

TEST_F(ExportAcceptanceTest, RewrittenLinksLeadToExportedFiles)
{
    const auto pandoc = findTool(QStringLiteral("pandoc"));
    if (!pandoc)
        GTEST_SKIP() << "pandoc is not installed";
    ExportOptions options;
    options.resolveWikilinks = true;
    const QString made = Exporter(vault(), options).exportVault(ExportFormat::markdown, out());
    int checked = 0;
    QDirIterator it(made, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        for (const QString& target : pandocTargets(*pandoc, file)) {
            if (target.startsWith(QStringLiteral("https:")))
                continue;
            // Cuts the heading off: "Projects/Plan.md#Goals" gives "Projects/Plan.md", and a
            // target without "#" keeps its full length.
            QString path = target.left(target.indexOf(u'#') < 0 ? target.size() : target.indexOf(u'#'));
            if (path.isEmpty())
                continue; // a heading of the same note
            // Decoded after the cut, so that an encoded "#" in a file name is not taken for the
            // start of a heading.
            path = QUrl::fromPercentEncoding(path.toUtf8());
            // cleanPath folds "Projects/../Attachments" into "Attachments"; without it the prefix
            // test below would accept a path that climbs out of the export.
            const QString resolved = QDir::cleanPath(QFileInfo(file).path() + u'/' + path);
            EXPECT_TRUE(QFileInfo(resolved).isFile()) << file.toStdString() << " -> " << target.toStdString();
            EXPECT_TRUE(resolved.startsWith(made + u'/')) << target.toStdString();
            ++checked;
        }
    }
    // Guards against a run that finds no targets and so passes without checking anything. The
    // notes hold thirteen links and embeds that name a vault file: eight in Home, two in Plan and
    // one in each of the other three.
    EXPECT_GE(checked, 10);
    // The unresolvable wikilink stays as written.
    EXPECT_TRUE(testsupport::readFile(made + QStringLiteral("/Home.md")).contains("[[Missing note]]"));
}

TEST_F(ExportAcceptanceTest, WithoutRewritingFilesEqualTheirSources)
{
    ExportOptions options;
    options.resolveWikilinks = false;
    options.includeFrontmatter = true;
    const QString made = Exporter(vault(), options).exportVault(ExportFormat::markdown, out());
    const auto cmp = findTool(QStringLiteral("cmp"));
    // Source name, then exported name: ".markdown" and ".txt" turn into ".md" and a colon into a
    // hyphen, while the content must stay the same.
    const QList<std::pair<const char*, const char*>> pairs{
        {"Home.md", "Home.md"}, {"Projects/Plan.md", "Projects/Plan.md"}, {"Ideas.markdown", "Ideas.md"},
        {"Daily log.txt", "Daily log.md"}, {"Report: Q1.md", "Report- Q1.md"}, {"Attachments/diagram.png", "Attachments/diagram.png"}};
    for (const auto& [source, exported] : pairs) {
        const QString a = vaultPath(QString::fromUtf8(source));
        const QString b = made + u'/' + QString::fromUtf8(exported);
        if (cmp)
            EXPECT_EQ(runTool(*cmp, {a, b}).exitCode, 0) << source;
        else
            EXPECT_EQ(testsupport::readFile(a), testsupport::readFile(b)) << source;
    }
}

TEST_F(ExportAcceptanceTest, AttacksLeaveNoOutsideBytesAndEveryFormatFinishes)
{
    testsupport::writeFile(temp.path() + QStringLiteral("/outside/secret.png"), "OUTSIDE-SECRET");
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/outside/secret.png")), qPrintable(vaultPath(QStringLiteral("Attachments/pic.png")))), 0);
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/outside")), qPrintable(vaultPath(QStringLiteral("Out")))), 0);
    // Opening a pipe that has no writer blocks, so an export that tried to read it would hang
    // here.
    ASSERT_EQ(::mkfifo(qPrintable(vaultPath(QStringLiteral("Attachments/fifo.png"))), 0644), 0);
    // Mixes references that lead out of the vault with control characters, noncharacters and
    // 100000 quote marks, which ask the parser for extremely deep nesting.
    put(QStringLiteral("Attack.md"),
        QByteArray("![[pic.png]] ![x](Out/secret.png) [folder](Out) [home](.) [x](javascript:alert(1)) ![f](Attachments/fifo.png) ![[fifo.png]]\n"
                   "control \x01\x1f\x7f and \xEF\xBF\xBE \xEF\xBF\xBF\n")
            + QByteArray(100000, '>') + "\n");
    for (ExportFormat format : ExportFormats::allCases()) {
        if (format == ExportFormat::pdf)
            continue; // laid out by the application's web engine
        ExportOptions options;
        options.resolveWikilinks = true;
        const QString made = Exporter(vault(), options).exportVault(format, out());
        // A JSON export is one file, for which the iterator finds nothing, so the made path itself
        // heads the list. For the other formats it is a folder and the loop below passes over it.
        QStringList files{made};
        QDirIterator it(made, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        for (const QString& file : files) {
            // Also keeps readFile away from a pipe, where it would block.
            if (!QFileInfo(file).isFile())
                continue;
            const QByteArray bytes = testsupport::readFile(file);
            EXPECT_FALSE(bytes.contains("OUTSIDE-SECRET")) << file.toStdString();
            // Inlined files are written as Base64, where the plain marker would not be seen.
            EXPECT_FALSE(bytes.contains(QByteArray("OUTSIDE-SECRET").toBase64())) << file.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(made + QStringLiteral("/Out"))) << ExportFormats::rawValue(format).toStdString();
    }
}

} // namespace
