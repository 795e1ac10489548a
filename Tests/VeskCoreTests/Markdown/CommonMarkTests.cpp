// The shared CommonMark reading: where each node stands in the text, in UTF-16 units, including the places
// where cmark-gfm's own positions are off (later lines of a paragraph inside quotes and items, lazy lines,
// spans over lines, the autolink extension's links) and the characters it reads differently (CR, NUL).

#include "Markdown/CommonMark.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using Kind = CommonMarkTree::Kind;

// The text of every node of `kind`, in document order.
QStringList textsOf(const QString& text, Kind kind)
{
    // Node ranges count UTF-16 units of the very string the tree was made from, so mid() can cut
    // each node's source straight out of `text`.
    const CommonMarkTree tree(text);
    QStringList out;
    tree.walk([&](cmark_node* node) {
        if (CommonMarkTree::kind(node) == kind) {
            // The range is one unbroken stretch. For a node over several lines it therefore takes
            // in the quote markers and indentation that stand between its lines.
            const TextRange r = tree.range(node);
            out << text.mid(r.location, r.length);
        }
        return true;
    });
    return out;
}

// Checks inline nodes through the source text their ranges cut out. In the second row, line one is
// 14 units and its line feed one more, so line two starts at 15 and `b2` at 21, after "> two ". A
// range that left out the quote marker would cut the wrong four units.
TEST(CommonMarkTests, InlineRangesCoverTheirSourceOnEveryLine)
{
    // The expected lists hold every node of the kind in document order, so a missing or extra node
    // fails a row as well as a shifted one. The wide characters row keeps bytes and units apart:
    // its `x` span starts at UTF-8 byte 13 but at UTF-16 unit 9, since é and ç take two bytes for
    // one unit and the emoji four bytes for two.
    const struct {
        const char* name;
        QString text;
        Kind kind;
        QStringList expected;
    } rows[] = {
        {"first line", u"a `x` b"_qs, Kind::code, {u"`x`"_qs}},
        {"quote, later line", u"> para `a` one\n> two `b2`"_qs, Kind::code, {u"`a`"_qs, u"`b2`"_qs}},
        {"quote, lazy line", u"> para\nlazy `c3` x"_qs, Kind::code, {u"`c3`"_qs}},
        {"task item, later line", u"- [x] task `a`\n  more `b`"_qs, Kind::code, {u"`a`"_qs, u"`b`"_qs}},
        {"nested quote and item", u"> - a\n>   b `c`\n>     d `e`"_qs, Kind::code, {u"`c`"_qs, u"`e`"_qs}},
        {"code over lines", u"> a `x\n> yy` b `z`"_qs, Kind::code, {u"`x\n> yy`"_qs, u"`z`"_qs}},
        {"raw HTML over lines", u"> a <span\n> x=\"1\">z</span>"_qs, Kind::htmlInline,
         {u"<span\n> x=\"1\">"_qs, u"</span>"_qs}},
        {"comment", u"a <!-- x [[y]] --> b"_qs, Kind::htmlInline, {u"<!-- x [[y]] -->"_qs}},
        {"double backticks", u"x `` `a` `` y"_qs, Kind::code, {u"`` `a` ``"_qs}},
        {"table cell in a quote", u"> | a | b |\n> |---|---|\n> | `c` | d |"_qs, Kind::code, {u"`c`"_qs}},
        {"heading", u"## T `x`"_qs, Kind::code, {u"`x`"_qs}},
        {"setext heading, later line", u"S `q`\n  li `r`\n==="_qs, Kind::code, {u"`q`"_qs, u"`r`"_qs}},
        {"wide characters", u"é `ç` 😀 `x` 中"_qs, Kind::code, {u"`ç`"_qs, u"`x`"_qs}},
        {"NUL before", u"a"_qs + QChar(0) + u"b `c`"_qs, Kind::code, {u"`c`"_qs}},
        {"lone CR", u"a\rb `c`"_qs, Kind::code, {u"`c`"_qs}},
        {"link with title", u"x [l](<a b> \"t\") [r][ref]\n\n[ref]: /u"_qs, Kind::link,
         {u"[l](<a b> \"t\")"_qs, u"[r][ref]"_qs}},
        {"autolinks", u"see <https://a.b> and https://x.com and www.y.org."_qs, Kind::link,
         {u"<https://a.b>"_qs, u"https://x.com"_qs, u"www.y.org"_qs}},
        {"autolinks in a heading, an item and a quote", u"## a https://x/P <https://y/P>\n- b <c@d.e>\n> <https://z>"_qs,
         Kind::link, {u"https://x/P"_qs, u"<https://y/P>"_qs, u"<c@d.e>"_qs, u"<https://z>"_qs}},
        {"link over lines in an item", u"- a [x\n  y](z) b"_qs, Kind::link, {u"[x\n  y](z)"_qs}},
        {"link and emphasis over lines", u"a [x\ny](z) b *c\nd* e"_qs, Kind::link, {u"[x\ny](z)"_qs}},
        {"emphasis over lines", u"> a *c\n> d* e"_qs, Kind::emphasis, {u"*c\n> d*"_qs}},
    };
    // EXPECT lets the other rows run after a failure, and the row's name tells which construct was
    // read wrongly.
    for (const auto& row : rows)
        EXPECT_EQ(textsOf(row.text, row.kind), row.expected) << row.name;
}

// Blocks of several kinds follow one another in a single text, so an end that runs too far would
// take in a blank line or part of the next block.
TEST(CommonMarkTests, BlockRangesAndLines)
{
    // The text has fifteen lines, counted from 0: the items are on 0 and 3, the fence on 5 to 7,
    // the div on 9 to 11, and the heading with its underline on 13 and 14.
    const QString text = u"- a\n\n\n- b\n\n```js\nx\n```\n\n<div>\n*x*\n</div>\n\nT\n==\n"_qs;
    const CommonMarkTree tree(text);
    // The two blank lines after the first item separate the items and belong to neither range.
    EXPECT_EQ(textsOf(text, Kind::item), (QStringList{u"- a"_qs, u"- b"_qs}));
    EXPECT_EQ(textsOf(text, Kind::codeBlock), QStringList{u"```js\nx\n```"_qs});
    EXPECT_EQ(textsOf(text, Kind::htmlBlock), QStringList{u"<div>\n*x*\n</div>"_qs});
    // A setext heading's range includes its underline but not the line feed after it.
    EXPECT_EQ(textsOf(text, Kind::heading), QStringList{u"T\n=="_qs});
    tree.walk([&](cmark_node* node) {
        if (CommonMarkTree::kind(node) == Kind::heading) {
            EXPECT_TRUE(CommonMarkTree::isSetextHeading(tree, node));
            EXPECT_EQ(tree.firstLine(node), 13);
            EXPECT_EQ(tree.lastLine(node), 14);
        }
        if (CommonMarkTree::kind(node) == Kind::codeBlock) {
            EXPECT_TRUE(CommonMarkTree::isFenced(node));
            // The info string is what follows the opening backticks, without them.
            EXPECT_EQ(CommonMarkTree::fenceInfo(node), u"js"_qs);
        }
        return true;
    });
}

TEST(CommonMarkTests, BlocksThatEndOnAConditionEndOnTheirLastLine)
{
    // cmark-gfm gives these blocks the end it finds when it reads the next line: that line, a line of the
    // next block, or none at all.
    const struct {
        // A link definition can't be heading text, so in `[j]:a` followed by `=` lines the first
        // `=` becomes the text and the second underlines it. The expected range still starts at
        // the definition, and the third `=` stays outside. The div row runs on to `y` because that
        // kind of HTML block ends at a blank line, not at its closing tag.
        const char* name;
        QString text;
        Kind kind;
        QStringList expected;
    } rows[] = {
        {"comment on one line", u"<!-- [[x]] -->\nafter"_qs, Kind::htmlBlock, {u"<!-- [[x]] -->"_qs}},
        {"comment over lines", u"<!--\nfoo\n-->\nafter"_qs, Kind::htmlBlock, {u"<!--\nfoo\n-->"_qs}},
        {"pre ends at its close", u"<pre>\na\n</pre> tail\nx"_qs, Kind::htmlBlock, {u"<pre>\na\n</pre> tail"_qs}},
        {"processing instruction", u"<?php x ?>\nz"_qs, Kind::htmlBlock, {u"<?php x ?>"_qs}},
        {"comment in an item", u"- <!-- a -->\n- b"_qs, Kind::htmlBlock, {u"<!-- a -->"_qs}},
        {"comment in a quote", u"> <!-- a\n> b -->\n> c"_qs, Kind::htmlBlock, {u"<!-- a\n> b -->"_qs}},
        {"div to the blank line", u"x\n<div>\na\n</div>\ny\n\nz"_qs, Kind::htmlBlock, {u"<div>\na\n</div>\ny"_qs}},
        {"setext before a paragraph", u"Title\n===\nBody"_qs, Kind::heading, {u"Title\n==="_qs}},
        {"setext over lines", u"a\nb\n---\nc"_qs, Kind::heading, {u"a\nb\n---"_qs}},
        {"setext in a quote", u"> T\n> ==\n> x"_qs, Kind::heading, {u"T\n> =="_qs}},
        {"ATX headings keep their end", u"   # H #\nBody\n#\nx"_qs, Kind::heading, {u"# H #"_qs, u"#"_qs}},
        {"setext after definitions, its underline repeated", u"[j]:a\n=\n=\n="_qs, Kind::heading, {u"[j]:a\n=\n="_qs}},
        {"setext whose underline is the last line", u"[j]:a\n=\n=\n"_qs, Kind::heading, {u"[j]:a\n=\n="_qs}},
        {"setext whose text starts with a hash", u"- [ ] #\n\t="_qs, Kind::heading, {u"#\n\t="_qs}},
        {"fence cut short by the next item", u"- ```\n  [[a]]\n- [ ] b"_qs, Kind::codeBlock, {u"```\n  [[a]]"_qs}},
        {"closed fence", u"```\nx\n```\ny"_qs, Kind::codeBlock, {u"```\nx\n```"_qs}},
        {"unclosed fence", u"~~~\nx\n\ny"_qs, Kind::codeBlock, {u"~~~\nx\n\ny"_qs}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(textsOf(row.text, row.kind), row.expected) << row.name;
}

// One text covers an ordered list with a checked and an open task, and a bullet list whose item is
// no task.
TEST(CommonMarkTests, ListsItemsAndTasks)
{
    // The change of marker from `4)` to `*` starts a new list, so three items make two lists.
    const QString text = u"3) [x] done\n4) [ ] open\n\n* b\n"_qs;
    const CommonMarkTree tree(text);
    // The vectors hold bare node pointers into `tree`, which is declared before them and so
    // outlives them.
    std::vector<cmark_node*> lists;
    std::vector<cmark_node*> items;
    tree.walk([&](cmark_node* node) {
        if (CommonMarkTree::kind(node) == Kind::list)
            lists.push_back(node);
        if (CommonMarkTree::kind(node) == Kind::item)
            items.push_back(node);
        return true;
    });
    // The sizes are asserted, not just expected, because the lines below index into both vectors.
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(CommonMarkTree::isOrderedList(lists[0]));
    EXPECT_EQ(CommonMarkTree::listStart(lists[0]), 3);
    EXPECT_EQ(CommonMarkTree::listDelimiter(lists[0]), u')');
    EXPECT_EQ(tree.bulletCharacter(lists[1]), u'*');
    EXPECT_TRUE(CommonMarkTree::isTaskChecked(items[0]));
    // An open task is still a task: isTask() tells that there is a checkbox, isTaskChecked() that
    // it is ticked.
    EXPECT_TRUE(CommonMarkTree::isTask(items[1]));
    EXPECT_FALSE(CommonMarkTree::isTaskChecked(items[1]));
    EXPECT_FALSE(CommonMarkTree::isTask(items[2]));
    // The marker `3)` is location 0, length 2. Content starts at 3, after the space, so the
    // checkbox `[x]` counts as content.
    EXPECT_EQ(tree.itemMarker(items[0]), (TextRange{0, 2}));
    EXPECT_EQ(tree.itemContentStart(items[0]), 3);
}

TEST(CommonMarkTests, CodeAndHTMLAreMaskedAsCommonMarkReadsThem)
{
    // A fence inside an HTML block is no fence; an indented "```" is code; a list marker in fenced code is code.
    const QString text = u"<div>\n```\n</div>\n\n    ```\nx `a` <b>y</b> <https://q.r>\n\n```\n1. y\n```\n"_qs;
    const CommonMarkTree tree(text);
    QStringList masked;
    for (const TextRange& r : tree.codeAndHTML())
        masked << text.mid(r.location, r.length);
    // Only the tags around `y` are masked, not the letter itself, and an autolink is masked with
    // its angle brackets. The indented code's range leaves out its four leading spaces, while the
    // fenced block's range includes both fences.
    EXPECT_EQ(masked, (QStringList{u"<div>\n```\n</div>"_qs, u"```"_qs, u"`a`"_qs, u"<b>"_qs, u"</b>"_qs,
                                   u"<https://q.r>"_qs, u"```\n1. y\n```"_qs}));
}

// cmark-gfm marks the characters its extensions read (':', 'w', '~') in tables shared by the whole process.
// Trees made on several threads at once (the full reindex scans notes in parallel) must still each see every
// autolink and strikethrough, whatever the other threads' documents hold: links only, both, or neither.
TEST(CommonMarkTests, TreesMadeOnManyThreadsAtOnceReadEveryExtension)
{
    // Each line has two bare links and one struck word, so forty lines make 80 links and 40
    // strikethroughs.
    const QString withExtensions = QStringLiteral("see www.example.com and ~~gone~~ and https://x.y/z\n").repeated(40);
    const QString linksOnly = QStringLiteral("see www.example.com and https://x.y/z\n").repeated(40);
    const QString plain = QStringLiteral("nothing special in this paragraph at all\n").repeated(40);
    // Each call makes and walks its own tree on the calling thread, so the calls share no state of
    // the test's own.
    const auto counts = [](const QString& text) {
        const CommonMarkTree tree(text);
        int links = 0;
        int struck = 0;
        tree.walk([&](cmark_node* node) {
            // The comparison adds 0 or 1 to the count.
            links += CommonMarkTree::kind(node) == Kind::link;
            struck += CommonMarkTree::kind(node) == Kind::strikethrough;
            return true;
        });
        return std::pair{links, struck};
    };
    // The counts are first taken on one thread and held against fixed numbers. Otherwise the
    // threads might be compared with a baseline that was already wrong.
    const std::pair<int, int> expected = counts(withExtensions);
    ASSERT_EQ(expected, (std::pair{80, 40}));
    ASSERT_EQ(counts(linksOnly), (std::pair{80, 0}));

    // Several threads add to this, so it must be atomic. They only count misreadings, and the
    // check comes after the join.
    std::atomic<int> misread{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Adding `t` staggers the threads: on the first turn they take cases 0, 1, 2, 0,
                // 1, 2, so different kinds of document are read side by side. In 300 turns each
                // thread takes each case 100 times.
                switch ((i + t) % 3) {
                // The result is dropped, as this case is here to have a document without links or
                // strikethrough parsed beside the others.
                case 0:
                    (void)counts(plain);
                    break;
                case 1:
                    misread += counts(withExtensions) != expected;
                    break;
                default:
                    misread += counts(linksOnly) != std::pair{80, 0};
                }
            }
        });
    }
    // All threads must have ended before the total is read and before the captured locals go.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(misread.load(), 0);
}

} // namespace

// A bare link the autolink extension makes carries no position of its own, and a setext heading's end is
// mended from its last child: a heading that ends with such a link still gives every node a range.
TEST(CommonMarkTests, ASetextHeadingEndingInABareLinkGivesEveryNodeARange)
{
    const QByteArray found = QByteArray::fromHex(
        "2d2d6674703a2f2fefbf3aff0a2d0affffbd2d2020ff6f740aff3aff0a2d0affffbd2d202d20");
    // The first two texts end a heading with a bare link, the second one after an earlier link on
    // the line above.
    for (const QString& text : {QStringLiteral("see ftp://example.com\n-\n"),
                                QStringLiteral("Title www.example.com\nmore www.example.org\n===\nafter\n"),
                                QString::fromUtf8(found)}) {
        // The checks below run once per node, so the trace is what names the text in a failure.
        SCOPED_TRACE(text.toStdString());
        const CommonMarkTree tree(text);
        int headings = 0;
        // Every node is visited, not only links and headings, and each range must lie within the
        // text.
        tree.walk([&](cmark_node* node) {
            const TextRange r = tree.range(node);
            EXPECT_GE(r.location, 0);
            EXPECT_LE(r.end(), text.size());
            headings += CommonMarkTree::kind(node) == Kind::heading;
            return true;
        });
        // Without a heading in the text, the range checks would pass without reaching the case
        // meant here.
        EXPECT_GE(headings, 1);
    }
}

} // namespace vesk
