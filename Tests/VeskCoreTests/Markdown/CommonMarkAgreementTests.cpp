// Every feature that reads a note's Markdown reads it as the cmark-gfm program does: over the CommonMark
// examples and the cases users met, the note scan's tasks, headings and links, the list keys' items and lists,
// and the export's blocks agree with the program's tree (its XML, read apart from the library adapter the
// features share).

#include "CmarkXmlOracle.h"

#include "Editor/ListReading.h"
#include "Export/MarkupParser.h"
#include "Markdown/MarkdownScanner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace vesk {
namespace {

namespace oracle = test::cmarkXml;

struct Sample {
    QString name;
    QString markdown;
};

// The cases the six old readings disagreed on, and a few neighbours of each.
std::vector<Sample> userCases()
{
    return {
        {u"ordered 2 after a paragraph"_qs, u"Intro:\n2. [ ] buy milk\n"_qs},
        {u"year after a paragraph"_qs, u"Intro:\n2024. It was fun.\n"_qs},
        {u"task in an HTML block"_qs, u"<div>\n- [ ] x\n</div>\n"_qs},
        {u"link on an item's continuation"_qs, u"10. Step ten.\n    Then see [[y]] and [z](z.md).\n"_qs},
        {u"setext headings"_qs, u"Title\n=====\n\nSub\n---\n"_qs},
        {u"link in a comment"_qs, u"a <!-- [x](y.md) --> b\n"_qs},
        {u"list in fenced code"_qs, u"```\n1. y\n- x\n```\n"_qs},
        {u"indented list is code"_qs, u"text\n\n    1. x\n"_qs},
        {u"fourteen doors"_qs, u"The number of windows is\n14.  The number of doors is 6.\n"_qs},
        {u"two bullet lists"_qs, u"- a\n+ b\n"_qs},
        {u"nested under outer"_qs, u"1. outer\n   - inner\n   - inner 2\n2. next\n"_qs},
        {u"empty nested item"_qs, u"- a\n  - b\n  - \n- c\n"_qs},
        {u"loose list with a paragraph"_qs, u"1. a\n\n   more\n2. b\n"_qs},
        {u"wide marker"_qs, u"-   a\n      - b\n   - c\n"_qs},
        {u"item with an HTML block"_qs, u"- a\n\n  <div>\n  x\n  </div>\n- b\n"_qs},
        {u"tasks of every kind"_qs, u"- [ ] open\n- [x] done\n- [X] done too\n* [ ]\n1) [x] numbered\n"_qs},
        {u"table in a quote"_qs, u"> | a | b |\n> |---|---|\n> | 1 | 2 |\n"_qs},
        {u"links of every kind"_qs,
         u"[a](b.md \"t\") [c][ref] <https://x.y> ![i](p.png) [d](<e f.md>) [g](h(1).md)\n\n[ref]: r.md\n"_qs},
    };
}

std::vector<Sample> specExamples()
{
    std::vector<Sample> out;
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/commonmark-examples.json"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).object().value(u"examples").toArray();
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        out.push_back({u"example "_qs + QString::number(example.value(u"number").toInt()),
                       example.value(u"markdown").toString()});
    }
    return out;
}

std::vector<Sample> allSamples()
{
    std::vector<Sample> samples = userCases();
    for (Sample& example : specExamples())
        samples.push_back(std::move(example));
    return samples;
}

// A text that begins with a frontmatter fence is read by the features from after its frontmatter: those
// are left out here, as the program reads them whole.
bool beginsWithFence(const QString& markdown) { return markdown.startsWith(u"---"_qs); }

TEST(CommonMarkAgreement, TheFixturesAreThere)
{
    ASSERT_FALSE(oracle::program().isEmpty()) << "cmark-gfm is not installed (scripts/setup installs it)";
    EXPECT_GE(specExamples().size(), 650u);
}

TEST(CommonMarkAgreement, TheNoteScanFindsTheTasksAndHeadingsCmarkGfmReads)
{
    for (const Sample& sample : allSamples()) {
        if (beginsWithFence(sample.markdown))
            continue;
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree) << "cmark-gfm failed on " << sample.name.toStdString();
        std::vector<std::pair<qint64, bool>> tasks;
        std::vector<std::pair<qint64, qint64>> headings;
        oracle::walk(*tree, [&](const oracle::Node& node, int) {
            if (node.name == u"tasklist")
                tasks.emplace_back(node.firstLine, node.attribute("completed") == u"true");
            if (node.name == u"heading")
                headings.emplace_back(node.attribute("level").toInt(), node.firstLine);
        });
        const NoteScan scan = MarkdownScanner::scan(sample.markdown, true);
        std::vector<std::pair<qint64, bool>> scannedTasks;
        for (const NoteScan::TaskItem& task : scan.tasks)
            scannedTasks.emplace_back(task.line, task.done);
        std::vector<std::pair<qint64, qint64>> scannedHeadings;
        for (const NoteScan::Heading& heading : scan.headings)
            scannedHeadings.emplace_back(heading.level, heading.line);
        EXPECT_EQ(scannedTasks, tasks) << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
        EXPECT_EQ(scannedHeadings, headings) << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
    }
}

TEST(CommonMarkAgreement, TheNoteScanFindsTheLinksCmarkGfmReads)
{
    for (const Sample& sample : allSamples()) {
        if (beginsWithFence(sample.markdown))
            continue;
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree);
        // Links written with brackets and images; autolinks are addresses, not links between notes, and a
        // heading's links are not the scan's (a heading gives the note its headings and title only).
        const QList<QByteArray> lines = sample.markdown.toUtf8().split('\n');
        const auto isAutolink = [&](const oracle::Node& link) {
            if (link.name != u"link" || link.children.size() != 1 || link.children[0].name != u"text")
                return false;
            // An autolink shows its address (an email's without "mailto:", a "www." one without "http://").
            const QString shown = link.children[0].text;
            const QString destination = link.attribute("destination");
            if (shown != destination && u"mailto:"_qs + shown != destination && u"http://"_qs + shown != destination
                && !destination.endsWith(shown))
                return false;
            if (link.firstLine >= 0 && link.firstLine < lines.size()) {
                const QByteArray& line = lines[link.firstLine];
                if (link.firstColumn >= 1 && link.firstColumn <= line.size() && line[link.firstColumn - 1] == '[')
                    return false;
            }
            return true;
        };
        QStringList destinations;
        std::function<void(const oracle::Node&, bool)> collect = [&](const oracle::Node& node, bool inHeading) {
            for (const oracle::Node& child : node.children) {
                const bool heading = inHeading || child.name == u"heading";
                if ((child.name == u"link" || child.name == u"image") && !heading && !isAutolink(child)) {
                    const QString destination = child.attribute("destination");
                    if (!destination.isEmpty())
                        destinations << destination;
                }
                collect(child, heading);
            }
        };
        collect(*tree, false);
        // cmark-gfm places the inlines of a paragraph that began with a link reference definition on the
        // definition's lines, so a link there is read on the wrong line (example 216: its "===" line).
        if (sample.name == u"example 216")
            continue;
        QStringList scanned;
        for (const NoteScan::MarkdownLink& link : MarkdownScanner::scan(sample.markdown, true).markdownLinks)
            scanned << link.url;
        // The destinations as CommonMark reads them (backslash escapes and references resolved), in order.
        EXPECT_EQ(scanned, destinations)
            << sample.name.toStdString() << "\n" << sample.markdown.toStdString() << "\nscan: "
            << scanned.join(u" | "_qs).toStdString() << "\ncmark-gfm: " << destinations.join(u" | "_qs).toStdString();
    }
}

TEST(CommonMarkAgreement, TheListKeysReadTheItemsAndListsCmarkGfmReads)
{
    for (const Sample& sample : allSamples()) {
        if (beginsWithFence(sample.markdown))
            continue;
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree);
        // Each item by the line of its marker, and each list as the lines of its items.
        std::set<std::vector<qsizetype>> lists;
        oracle::walk(*tree, [&](const oracle::Node& node, int) {
            if (node.name != u"list")
                return;
            std::vector<qsizetype> lines;
            for (const oracle::Node& item : node.children)
                lines.push_back(item.firstLine);
            lists.insert(lines);
        });
        const BlockModel::ListReading reading = BlockModel::readLists(sample.markdown);
        std::set<std::vector<qsizetype>> read;
        for (const BlockModel::ListReading::List& list : reading.lists) {
            std::vector<qsizetype> lines;
            for (int item : list.items)
                lines.push_back(reading.items[size_t(item)].line);
            read.insert(lines);
        }
        EXPECT_EQ(read, lists) << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
    }
}

QString exportKind(const MarkupBlock& block)
{
    switch (block.kind) {
    case MarkupBlock::Kind::heading: return u"heading"_qs;
    case MarkupBlock::Kind::paragraph: return u"paragraph"_qs;
    case MarkupBlock::Kind::code: return u"code_block"_qs;
    case MarkupBlock::Kind::list: return u"list"_qs;
    case MarkupBlock::Kind::quote: return u"block_quote"_qs;
    case MarkupBlock::Kind::table: return u"table"_qs;
    case MarkupBlock::Kind::rule: return u"thematic_break"_qs;
    case MarkupBlock::Kind::html: return u"html_block"_qs;
    default: return u"other"_qs;
    }
}

TEST(CommonMarkAgreement, TheExportReadsTheBlocksCmarkGfmReads)
{
    for (const Sample& sample : allSamples()) {
        if (beginsWithFence(sample.markdown))
            continue;
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree);
        QStringList expected;
        for (const oracle::Node& node : tree->children)
            expected << node.name;
        QStringList exported;
        for (const MarkupBlock& block : MarkupParser::blocks(sample.markdown))
            exported << exportKind(block);
        EXPECT_EQ(exported, expected) << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
    }
}

} // namespace
} // namespace vesk

#include "Editor/BlockRoles.h"
#include "Editor/MarkdownSpanPasses.h"
#include "Editor/MarkdownTable.h"

namespace vesk {
namespace {

namespace oracle = test::cmarkXml;

// What a line is, in the terms the editor styles by: its leaf (code, HTML, heading, table, paragraph, break
// or nothing), whether a block quote holds it and whether a list item begins on it.
struct EditorLine {
    QString leaf;
    bool quoted = false;
    bool itemStarts = false;

    friend bool operator==(const EditorLine&, const EditorLine&) = default;
};

QString describe(const std::vector<EditorLine>& lines)
{
    QStringList out;
    for (const EditorLine& line : lines)
        out << (line.quoted ? u">"_qs : QString()) + (line.itemStarts ? u"*"_qs : QString())
                   + (line.leaf.isEmpty() ? u"-"_qs : line.leaf);
    return out.join(u' ');
}

// The lines as the program's XML places its nodes. Where the program's positions are known to be off, the
// node's own text decides: an HTML block covers as many lines as its literal holds, fenced code its opening
// fence, its literal's lines and, when the program ends it after them, the closing fence; a table's header
// (placed by the program where the paragraph it grew out of begins) is the line above the delimiter row,
// which is the line above the first body row, and the lines above the header stay paragraph text.
std::vector<EditorLine> oracleLines(const QString& markdown, const oracle::Node& document)
{
    const QList<QByteArray> lines = markdown.toUtf8().split('\n');
    std::vector<EditorLine> out(size_t(lines.size()));
    const auto mark = [&](int first, int last, const QString& leaf) {
        for (int line = std::max(first, 0); line <= last && line < int(out.size()); ++line)
            out[size_t(line)].leaf = leaf;
    };
    oracle::walk(document, [&](const oracle::Node& node, int) {
        if (node.firstLine < 0)
            return;
        const int first = node.firstLine;
        const int last = node.lastLine;
        if (node.name == u"block_quote") {
            for (int line = first; line <= last && line < int(out.size()); ++line)
                out[size_t(line)].quoted = true;
        } else if (oracle::isItem(node)) {
            out[size_t(first)].itemStarts = true;
        } else if (node.name == u"paragraph") {
            mark(first, last, u"paragraph"_qs);
        } else if (node.name == u"heading") {
            mark(first, last, u"heading"_qs);
        } else if (node.name == u"thematic_break") {
            mark(first, last, u"break"_qs);
        } else if (node.name == u"html_block") {
            const int count = int(node.text.count(u'\n')) + (node.text.endsWith(u'\n') ? 0 : 1);
            mark(first, first + std::max(count, 1) - 1, u"html"_qs);
        } else if (node.name == u"code_block") {
            const QByteArray opening = lines[first].mid(node.firstColumn - 1).trimmed();
            if (opening.startsWith("```") || opening.startsWith("~~~"))
                mark(first, std::min(last, first + int(node.text.count(u'\n')) + 1), u"code"_qs);
            else
                mark(first, last, u"code"_qs);
        } else if (node.name == u"table") {
            int header = last - 1;
            for (const oracle::Node& row : node.children) {
                if (row.name == u"table_row" && row.firstLine >= 0) {
                    header = row.firstLine - 2;
                    break;
                }
            }
            header = std::max(header, first);
            mark(first, header - 1, u"paragraph"_qs);
            mark(header, last, u"table"_qs);
        }
    });
    return out;
}

std::vector<EditorLine> editorLines(const QString& markdown)
{
    std::vector<EditorLine> out;
    for (const LineRole& role : BlockRoles::readWhole(markdown, std::nullopt)) {
        EditorLine line;
        using Leaf = LineRole::Leaf;
        switch (role.leaf) {
        case Leaf::paragraph: line.leaf = u"paragraph"_qs; break;
        case Leaf::heading:
        case Leaf::setextText:
        case Leaf::setextUnderline: line.leaf = u"heading"_qs; break;
        case Leaf::fence:
        case Leaf::code: line.leaf = u"code"_qs; break;
        case Leaf::html: line.leaf = u"html"_qs; break;
        case Leaf::tableHeader:
        case Leaf::tableDelimiter:
        case Leaf::tableRow: line.leaf = u"table"_qs; break;
        case Leaf::thematicBreak: line.leaf = u"break"_qs; break;
        default: break;
        }
        line.quoted = role.quoteDepth > 0;
        line.itemStarts = role.item != LineRole::Item::none;
        out.push_back(line);
    }
    return out;
}

TEST(CommonMarkAgreement, TheEditorStylesEachLineAsCmarkGfmReadsIt)
{
    for (const Sample& sample : allSamples()) {
        if (beginsWithFence(sample.markdown))
            continue;
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree);
        EXPECT_EQ(describe(editorLines(sample.markdown)).toStdString(),
                  describe(oracleLines(sample.markdown, *tree)).toStdString())
            << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
    }
}

// What the span pass draws each line as: code (a fence or a line of code), a heading, a break, or text (a
// paragraph, raw HTML or nothing, which the pass tells apart only by their inlines; table rows are the grid
// test's).
QString drawnDescription(const QString& markdown)
{
    const std::vector<MarkdownTable::Table> tables = MarkdownTable::tables(markdown, std::nullopt, std::nullopt);
    const QList<MarkdownSpans::Span> spans = MarkdownSpans::spans(markdown, std::nullopt, std::nullopt, tables);
    QStringList lines(markdown.count(u'\n') + 1);
    const auto lineOf = [&](qsizetype offset) { return int(QStringView(markdown).first(offset).count(u'\n')); };
    for (const MarkdownSpans::Span& span : spans) {
        using K = MarkdownSpans::Style::Kind;
        QString leaf;
        switch (span.style.kind) {
        case K::fence:
        case K::codeBlock: leaf = u"code"_qs; break;
        case K::heading: leaf = u"heading"_qs; break;
        case K::divider: leaf = u"break"_qs; break;
        default: continue;
        }
        const int line = lineOf(span.range.location);
        if (line < lines.size())
            lines[line] = leaf;
    }
    for (QString& line : lines)
        if (line.isEmpty())
            line = u"-"_qs;
    return lines.join(u' ');
}

QString oracleDrawnDescription(const QString& markdown, const oracle::Node& document)
{
    QStringList out;
    for (const EditorLine& line : oracleLines(markdown, document)) {
        const bool drawn = line.leaf == u"code" || line.leaf == u"heading" || line.leaf == u"break";
        out << (drawn ? line.leaf : u"-"_qs);
    }
    return out.join(u' ');
}

TEST(CommonMarkAgreement, TheSpanPassDrawsEachLineAsCmarkGfmReadsIt)
{
    for (const Sample& sample : allSamples()) {
        if (beginsWithFence(sample.markdown))
            continue;
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree);
        EXPECT_EQ(drawnDescription(sample.markdown).toStdString(), oracleDrawnDescription(sample.markdown, *tree).toStdString())
            << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
    }
}

} // namespace
} // namespace vesk

#include "Editor/MarkdownTable.h"

namespace vesk {
namespace {

// Where a table of the program's XML stands: its header line (the line above its delimiter row, as the
// editor's lines place it) through its last line.
struct OracleTable {
    int header = -1;
    int last = -1;
};

std::vector<OracleTable> oracleTables(const oracle::Node& document)
{
    std::vector<OracleTable> out;
    oracle::walk(document, [&](const oracle::Node& node, int) {
        if (node.name != u"table" || node.firstLine < 0)
            return;
        int header = node.lastLine - 1;
        for (const oracle::Node& row : node.children) {
            if (row.name == u"table_row" && row.firstLine >= 0) {
                header = row.firstLine - 2;
                break;
            }
        }
        out.push_back(OracleTable{std::max(header, node.firstLine), node.lastLine});
    });
    return out;
}

TEST(CommonMarkAgreement, TheTableGridReadsTheTablesCmarkGfmReads)
{
    // Besides the examples: pipe lines that a reading of fences and lines of its own took for a table.
    std::vector<Sample> samples = allSamples();
    for (const char* markdown : {"<div>\n| a | b |\n|---|---|\n</div>\n", "<!--\n| a |\n|---|\n-->\n",
                                 "````\n```\n| a |\n|---|\n````\n", "~~~\n```\n~~~\n| a |\n|---|\n| 1 |\n",
                                 "``` a ` b\n\n| a |\n|---|\n", "text\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n"})
        samples.push_back({QString::fromUtf8(markdown), QString::fromUtf8(markdown)});
    for (const Sample& sample : samples) {
        if (beginsWithFence(sample.markdown) || !sample.markdown.contains(u'|'))
            continue;
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree);
        const std::vector<OracleTable> expected = oracleTables(*tree);
        const QStringList lines = sample.markdown.split(u'\n');
        const auto lineOf = [&](qsizetype offset) { return int(QStringView(sample.markdown).first(offset).count(u'\n')); };
        // Every table the grid would draw is one of the program's, its rows consecutive lines from its header.
        std::set<int> found;
        for (const MarkdownTable::Table& table : MarkdownTable::tables(sample.markdown, std::nullopt, std::nullopt)) {
            const int header = lineOf(table.range.location);
            found.insert(header);
            const auto match = std::find_if(expected.begin(), expected.end(),
                                            [&](const OracleTable& t) { return t.header == header; });
            ASSERT_NE(match, expected.end()) << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
            EXPECT_LE(header + int(table.rows.size()) - 1, match->last) << sample.name.toStdString();
        }
        // And every table of the program's that stands alone on whole lines, each holding an unescaped-looking
        // pipe and not indented, is drawn.
        for (const OracleTable& table : expected) {
            bool plain = true;
            for (int line = table.header; line <= table.last && line < lines.size(); ++line) {
                const QString& text = lines[line];
                plain = plain && !text.isEmpty() && text.contains(u'|') && !text.contains(u"\\|") && !text.startsWith(u' ')
                        && !text.startsWith(u'\t') && !text.startsWith(u'>') && !text.startsWith(u'-')
                        && !text.startsWith(u'*') && !text.startsWith(u'+') && !text.front().isDigit()
                        && text.size() < 5000;
            }
            if (plain)
                EXPECT_TRUE(found.count(table.header)) << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
        }
    }
}

} // namespace
} // namespace vesk

#include "Editor/MarkdownSpanPasses.h"

namespace vesk {
namespace {

namespace oracle = test::cmarkXml;
using MarkdownSpans::Span;
using MarkdownSpans::Style;

// The CommonMark examples of the sections about inlines.
std::vector<Sample> inlineExamples()
{
    static const QStringList sections{u"Backslash escapes"_qs, u"Code spans"_qs,  u"Emphasis and strong emphasis"_qs,
                                      u"Links"_qs,             u"Images"_qs,      u"Autolinks"_qs,
                                      u"Raw HTML"_qs,          u"Hard line breaks"_qs};
    std::vector<Sample> out;
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/commonmark-examples.json"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).object().value(u"examples").toArray();
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        if (sections.contains(example.value(u"section").toString()))
            out.push_back({u"example "_qs + QString::number(example.value(u"number").toInt()),
                           example.value(u"markdown").toString()});
    }
    return out;
}

// One inline as "kind@offset": where its syntax begins (a code span where its text begins, after the
// backticks, as cmark-gfm places it; a link or an image at its "[" or "<"). A bare address has no place:
// cmark-gfm gives it none.
using Inlines = std::multiset<QString>;

QString key(const QString& kind, qsizetype at)
{
    return kind + u'@' + (at < 0 ? u"?"_qs : QString::number(at));
}

std::string describe(const Inlines& inlines)
{
    QStringList out(inlines.begin(), inlines.end());
    return out.join(u' ').toStdString();
}

Inlines oracleInlines(const QString& markdown, const oracle::Node& document)
{
    const QList<QByteArray> lines = markdown.toUtf8().split('\n');
    std::vector<qsizetype> starts;
    qsizetype at = 0;
    for (const QByteArray& line : lines) {
        starts.push_back(at);
        at += QString::fromUtf8(line).size() + 1;
    }
    const auto offset = [&](const oracle::Node& node) -> qsizetype {
        if (node.firstLine < 0 || node.firstLine >= lines.size())
            return -1;
        return starts[size_t(node.firstLine)]
               + QString::fromUtf8(lines[node.firstLine].left(std::max(node.firstColumn - 1, 0))).size();
    };
    static const std::map<QString, QString> kinds{{u"code"_qs, u"code"_qs},     {u"emph"_qs, u"italic"_qs},
                                                  {u"strong"_qs, u"bold"_qs},   {u"strikethrough"_qs, u"strike"_qs},
                                                  {u"link"_qs, u"link"_qs},     {u"image"_qs, u"link"_qs},
                                                  {u"html_inline"_qs, u"html"_qs}};
    Inlines out;
    // cmark-gfm places an emphasis that opens right where the one around it opens at the outer one's start:
    // it begins after the outer one's delimiters.
    const auto width = [&](const oracle::Node& node, qsizetype start) -> qsizetype {
        if (node.name == u"emph")
            return 1;
        if (node.name == u"strong")
            return 2;
        qsizetype n = 0;
        while (node.name == u"strikethrough" && start + n < markdown.size() && markdown[start + n] == u'~' && n < 2)
            ++n;
        return n;
    };
    const auto record = [&](const oracle::Node& node, const QString& kind, qsizetype start) {
        if (node.name == u"image")
            ++start;
        if (node.name == u"link" && start >= 0 && start < markdown.size() && markdown[start] != u'['
            && markdown[start] != u'<')
            start = -1;
        out.insert(key(kind, start));
    };
    std::function<void(const oracle::Node&, qsizetype, qsizetype, qsizetype)> visit =
        [&](const oracle::Node& parent, qsizetype parentPlaced, qsizetype parentStart, qsizetype parentWidth) {
        for (const oracle::Node& node : parent.children) {
            const qsizetype placed = offset(node);
            qsizetype start = placed;
            if (parentWidth > 0 && placed == parentPlaced)
                start = parentStart + parentWidth;
            const qsizetype own = (node.name == u"emph" || node.name == u"strong" || node.name == u"strikethrough")
                                      ? width(node, start)
                                      : 0;
            // It also places an emphasis whose delimiter run is only partly used ("**foo*": a literal "*",
            // then "*foo*") at the run's start: it begins its own width before its first child.
            if ((node.name == u"emph" || node.name == u"strong") && !node.children.empty() && start >= 0) {
                const qsizetype child = offset(node.children.front());
                const qsizetype inner = child - own;
                bool delimiters = inner > start && child <= markdown.size();
                for (qsizetype i = start; delimiters && i < inner; ++i)
                    delimiters = markdown[i] == markdown[inner];
                if (delimiters && (markdown[inner] == u'*' || markdown[inner] == u'_'))
                    start = inner;
            }
            const auto kind = kinds.find(node.name);
            if (kind != kinds.end())
                record(node, kind->second, start);
            visit(node, placed, start, own);
        }
    };
    visit(document, -1, -1, 0);
    return out;
}

// The inlines of the span pass over the whole text: the spans of each line, where each inline's syntax
// begins (a span cut at a line's end counts on the line where it opens).
Inlines editorInlines(const QString& markdown)
{
    const std::vector<MarkdownTable::Table> tables = MarkdownTable::tables(markdown, std::nullopt, std::nullopt);
    const QList<Span> spans = MarkdownSpans::spans(markdown, std::nullopt, std::nullopt, tables);
    const auto charAt = [&](qsizetype at) { return at >= 0 && at < markdown.size() ? markdown[at] : QChar(); };
    Inlines out;
    std::vector<TextRange> html;
    QList<TextRange> codeRuns;
    for (const Span& span : spans) {
        using K = Style::Kind;
        switch (span.style.kind) {
        case K::code:
            codeRuns.append(span.markers);
            break;
        case K::bold:
        case K::italic:
        case K::strikethrough:
            for (const TextRange& m : span.markers) {
                if (m.end() <= span.range.location)
                    out.insert(key(span.style.kind == K::bold ? u"bold"_qs
                                                                : (span.style.kind == K::italic ? u"italic"_qs : u"strike"_qs),
                                   m.location));
            }
            break;
        case K::link:
            if (span.markers.isEmpty()) {
                out.insert(key(u"link"_qs, -1));
            } else if (span.markers.front().length == 1
                       && (charAt(span.markers.front().location) == u'[' || charAt(span.markers.front().location) == u'<')) {
                out.insert(key(u"link"_qs, span.markers.front().location));
            }
            break;
        case K::htmlMarkup:
        case K::htmlStyled:
            for (const TextRange& m : span.markers) {
                // Not a line's whole markup: its tags count.
                const bool wholeLine = (m.location == 0 || charAt(m.location - 1) == u'\n')
                                       && (m.end() == markdown.size() || charAt(m.end() - 1) == u'\n');
                if (!wholeLine)
                    html.push_back(m);
            }
            break;
        case K::htmlInert:
            html.push_back(span.range);
            break;
        default:
            break;
        }
    }
    // Code spans neither nest nor overlap: their backtick runs open and close in turn.
    std::sort(codeRuns.begin(), codeRuns.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    for (qsizetype i = 0; i < codeRuns.size(); i += 2)
        out.insert(key(u"code"_qs, codeRuns[i].end()));
    std::sort(html.begin(), html.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    qsizetype lastEnd = -2;
    for (const TextRange& r : html) {
        // A raw HTML node over several lines is one node.
        if (!(r.location == lastEnd + 1 && charAt(lastEnd) == u'\n'))
            out.insert(key(u"html"_qs, r.location));
        lastEnd = std::max(lastEnd, r.end());
    }
    return out;
}

TEST(CommonMarkAgreement, TheEditorStylesTheInlinesCmarkGfmReads)
{
    const std::vector<Sample> samples = inlineExamples();
    ASSERT_GE(samples.size(), 300u);
    for (const Sample& sample : samples) {
        const std::optional<oracle::Node> tree = oracle::read(sample.markdown);
        ASSERT_TRUE(tree);
        EXPECT_EQ(describe(editorInlines(sample.markdown)), describe(oracleInlines(sample.markdown, *tree)))
            << sample.name.toStdString() << "\n" << sample.markdown.toStdString();
    }
}

} // namespace
} // namespace vesk
