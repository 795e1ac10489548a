// The export Markdown parser, through a compact written form of its trees: one table of note texts and the
// trees they give, then pathological inputs that must neither overflow the stack nor take quadratic time.

#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Declared ahead because it and describeInline call each other: a strong or a link holds further
// inlines.
QString describe(const MarkupInlines& inlines);

// Text is put in quotes and other kinds in a named pair of parentheses, so the written form shows
// where one text piece ends and the next begins, and spaces at the edges stay visible.
QString describeInline(const MarkupInline& element)
{
    using K = MarkupInline::Kind;
    switch (element.kind) {
    case K::text: return u'"' + element.text + u'"';
    case K::code: return QStringLiteral("code(") + element.text + u')';
    case K::strong: return QStringLiteral("strong(") + describe(element.children) + u')';
    case K::emphasis: return QStringLiteral("em(") + describe(element.children) + u')';
    case K::strike: return QStringLiteral("del(") + describe(element.children) + u')';
    case K::highlight: return QStringLiteral("mark(") + describe(element.children) + u')';
    case K::link:
        // The destination is held in the element's text and the words of the link in its children.
        // A title is written when there is one, so an empty title and a missing title look the
        // same.
        return QStringLiteral("link(") + describe(element.children) + QStringLiteral(" -> ") + element.text
            + (element.title().isEmpty() ? QString() : QStringLiteral(" \"") + element.title() + u'"') + u')';
    case K::image:
        // An image has its alt as plain text and no described children: "![a *b*](p.png)" gives "a
        // b" without the emphasis.
        return QStringLiteral("img(") + element.alt() + QStringLiteral(" -> ") + element.text
            + (element.title().isEmpty() ? QString() : QStringLiteral(" \"") + element.title() + u'"') + u')';
    case K::html: return QStringLiteral("html(") + element.text + u')';
    case K::wikilink:
        // Heading and alias appear when present. The block ID is not part of this form, so a case
        // can't check it here.
        return (element.isEmbed() ? QStringLiteral("embed(") : QStringLiteral("wiki(")) + element.wikilink().target
            + (element.wikilink().heading ? u'#' + *element.wikilink().heading : QString())
            + (element.wikilink().alias ? u'|' + *element.wikilink().alias : QString()) + u')';
    case K::softBreak: return QStringLiteral("soft");
    case K::hardBreak: return QStringLiteral("hard");
    }
    // Reached just for a kind that the switch doesn't name. There is no default, so compilers that
    // warn about unhandled enumerators can point out a new one.
    return {};
}

QString describe(const MarkupInlines& inlines)
{
    QStringList parts;
    for (const MarkupInline& element : inlines)
        parts.append(describeInline(element));
    return parts.join(u' ');
}

// Blocks are written in source order with a space between them. Lists and quotes call this
// function again for their contents, so nesting in the tree shows as nesting of braces.
QString describe(const std::vector<MarkupBlock>& blocks)
{
    QStringList parts;
    for (const MarkupBlock& block : blocks) {
        using K = MarkupBlock::Kind;
        switch (block.kind) {
        case K::heading:
            parts.append(QStringLiteral("h%1[").arg(block.level) + describe(block.inlines) + u']');
            break;
        case K::paragraph:
            parts.append(QStringLiteral("p[") + describe(block.inlines) + u']');
            break;
        case K::code:
            // Line breaks are written as a backslash and an n, so the expected trees fit on one
            // line. The text is copied first, because replace changes the string it is called on.
            // An indented block is marked as such; a fenced one shows its info text after a colon
            // if it has any.
            parts.append(QStringLiteral("code") + (block.fenced ? QString() : QStringLiteral("(indented)"))
                         + (block.language ? u':' + *block.language : QString()) + u'['
                         + QString(block.text).replace(u'\n', QStringLiteral("\\n")) + u']');
            break;
        case K::html:
            parts.append(QStringLiteral("html[") + QString(block.text).replace(u'\n', QStringLiteral("\\n")) + u']');
            break;
        case K::list: {
            QStringList items;
            // The state has three values: no value for an ordinary item, "x:" for a finished task
            // and "o:" for an open one.
            for (const MarkupListItem& item : block.items)
                items.append((item.done ? (*item.done ? QStringLiteral("x:") : QStringLiteral("o:")) : QString())
                             + describe(item.blocks));
            // The start number is written for ordered lists alone. Tight is the unmarked form, so
            // "(loose)" appears where blank lines separate the contents.
            parts.append((block.ordered ? QStringLiteral("ol%1").arg(block.start) : QStringLiteral("ul"))
                         + (block.tight ? QString() : QStringLiteral("(loose)")) + u'{'
                         + items.join(QStringLiteral(" | ")) + u'}');
            break;
        }
        case K::quote:
            // A callout is a quote with a kind and a title after "!", and its title line is not
            // part of the body. A callout without further lines ends in empty braces.
            parts.append(QStringLiteral("quote")
                         + (block.callout ? u'!' + block.callout->kind + u'/' + block.callout->title : QString()) + u'{'
                         + describe(block.blocks) + u'}');
            break;
        case K::table: {
            QStringList header;
            for (const auto& cell : block.header)
                header.append(describe(cell));
            QStringList aligns;
            for (MarkupAlign align : block.alignments)
                aligns.append(rawValue(align));
            QStringList rows;
            for (const auto& row : block.rows) {
                QStringList cells;
                for (const auto& cell : row)
                    cells.append(describe(cell));
                rows.append(cells.join(u','));
            }
            // Header, alignments and rows are separated by semicolons, cells by commas and rows by
            // slashes. A table without body rows therefore ends in a semicolon, as in
            // table["a","b";none,none;].
            parts.append(QStringLiteral("table[") + header.join(u',') + u';' + aligns.join(u',') + u';'
                         + rows.join(u'/') + u']');
            break;
        }
        case K::rule:
            parts.append(QStringLiteral("hr"));
            break;
        }
    }
    return parts.join(u' ');
}

// One row of the tables below: body is the note text in UTF-8, tree is what describe writes for
// it, and name identifies the case in test names and failure messages. Names must be unique within
// a suite's reading, as the message shows nothing else about the case.
struct ParseCase {
    const char* name;
    const char* body;
    const char* tree;
};

class MarkupParserCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkupParserCases, Tree)
{
    // Compared as standard strings so that a failure prints both trees as readable text.
    EXPECT_EQ(describe(MarkupParser::blocks(QString::fromUtf8(GetParam().body))).toStdString(), std::string(GetParam().tree))
        << GetParam().name;
}

// These cases settle which block a line belongs to. "Title" over "---" is a heading, not a
// paragraph and a rule, while "- - -" is a rule and not a list. In a table, cells beyond the
// header's columns are dropped: the third cell of "| 1 | 2 | 3 |" is gone from a table of two. A
// callout's kind is lowered, and without a title its capitalized kind stands in, so "[!TIP]" gives
// tip/Tip.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MarkupParserCases,
    ::testing::Values(
        ParseCase{"Empty", "", ""},
        ParseCase{"BlankLines", "\n  \n\t\n", ""},
        ParseCase{"CarriageReturns", "a\r\nb\r\n", "p[\"a\" soft \"b\"]"},
        ParseCase{"SetextNotRule", "Title\n---", "h2[\"Title\"]"},
        ParseCase{"SetextTakesParagraph", "A\nB\n---", "h2[\"A\" soft \"B\"]"},
        ParseCase{"SetextEquals", "T\n==", "h1[\"T\"]"},
        ParseCase{"SpacedDashRule", "- - -", "hr"},
        ParseCase{"SpacedStarRule", "* * *", "hr"},
        ParseCase{"TwoDashes", "--", "p[\"--\"]"},
        ParseCase{"StarsAroundWord", "***a***", "p[em(strong(\"a\"))]"},
        ParseCase{"TagIsNoHeading", "#tag", "p[\"#tag\"]"},
        ParseCase{"SevenMarks", "####### x", "p[\"####### x\"]"},
        ParseCase{"LoneMark", "#", "h1[]"},
        ParseCase{"ClosingMarks", "# Title #", "h1[\"Title\"]"},
        // A number sign that touches the text is the text's own; only a closing run standing apart goes.
        ParseCase{"HeadingTag", "# #tag", "h1[\"#tag\"]"},
        ParseCase{"HeadingEndsInNumberSign", "# Learning C#", "h1[\"Learning C#\"]"},
        ParseCase{"HeadingClosingRunOnly", "## ##", "h2[]"},
        ParseCase{"HeadingEscapedClosingMark", "# a \\#", "h1[\"a #\"]"},
        ParseCase{"FenceLanguage", "```json title\n{}\n```", "code:json title[{}\\n]"},
        ParseCase{"FenceUnclosed", "```\na\n\nb", "code[a\\n\\nb\\n]"},
        // A longer fence holds shorter fence lines: only a run at least as long closes it.
        ParseCase{"FenceFourHoldsThree", "````\nx\n```\nafter\n````\nend", "code[x\\n```\\nafter\\n] p[\"end\"]"},
        ParseCase{"FenceThreeClosedByFour", "```\nx\n````\nafter", "code[x\\n] p[\"after\"]"},
        ParseCase{"FenceNotClosedByTildes", "```\nx\n~~~\n", "code[x\\n~~~\\n]"},
        ParseCase{"FenceEndsParagraph", "text\n```\ncode\n```", "p[\"text\"] code[code\\n]"},
        ParseCase{"BacktickInInfoIsNoFence", "```a``` b\nnext", "p[code(a) \" b\" soft \"next\"]"},
        // A number that continues a paragraph line opens no list (only "1." may interrupt a paragraph).
        ParseCase{"NumberInsideParagraph", "The number of windows is\n14.  The number of doors is 6.",
                  "p[\"The number of windows is\" soft \"14.  The number of doors is 6.\"]"},
        ParseCase{"IndentedCode", "    code\n      more\n\ntext", "code(indented)[code\\n  more\\n] p[\"text\"]"},
        ParseCase{"BulletChangeStartsList", "- a\n+ b", "ul{p[\"a\"]} ul{p[\"b\"]}"},
        ParseCase{"OrderedLooseStart", "7. a\n\n8. b", "ol7(loose){p[\"a\"] | p[\"b\"]}"},
        ParseCase{"CalloutTitleWithMarkup", "> [!tip] Use **this**\n> body", "quote!tip/Use this{p[\"body\"]}"},
        ParseCase{"CalloutFolded", "> [!note]- Folded\n> body", "quote!note/Folded{p[\"body\"]}"},
        ParseCase{"CalloutEmptyTitle", "> [!TIP]", "quote!tip/Tip{}"},
        ParseCase{"CalloutWarning", "> [!WARNING]\n> careful", "quote!warning/Warning{p[\"careful\"]}"},
        ParseCase{"NoCalloutKind", "> [!] x", "quote{p[\"[!] x\"]}"},
        ParseCase{"QuoteLazyAndNested", "> a\nlazy\n> > inner\n\nafter",
                  "quote{p[\"a\" soft \"lazy\"] quote{p[\"inner\"]}} p[\"after\"]"},
        ParseCase{"QuoteEndsAtHeading", "> a\n# H", "quote{p[\"a\"]} h1[\"H\"]"},
        ParseCase{"Table", "| a | b |\n|:--|--:|\n| 1 | 2 | 3 |",
                  "table[\"a\",\"b\";left,right;\"1\",\"2\"]"},
        ParseCase{"TableEscapedBar", "a | b\n--|:-:\na \\| b | c", "table[\"a\",\"b\";none,center;\"a | b\",\"c\"]"},
        ParseCase{"TableInterruptsParagraph", "text\na | b\n--|--", "p[\"text\"] table[\"a\",\"b\";none,none;]"},
        ParseCase{"OrderedThenBullet", "1. a\n2. b\n- c", "ol1{p[\"a\"] | p[\"b\"]} ul{p[\"c\"]}"},
        ParseCase{"OrderedStart", "3. a\n4. b", "ol3{p[\"a\"] | p[\"b\"]}"},
        ParseCase{"Tasks", "- [ ] a\n- [x] b\n- [-] c\n- d", "ul{o:p[\"a\"] | x:p[\"b\"] | p[\"[-] c\"] | p[\"d\"]}"},
        ParseCase{"TaskWithoutSpace", "-[ ] a", "p[\"-[ ] a\"]"},
        // A bracketed letter at the start of an item is text ("[l]ist", as command summaries are written).
        ParseCase{"BracketedLetterIsNoTask", "- [l]ist all\n- [x]done\n- [x]\n- [x]\tb",
                  "ul{p[\"[l]ist all\"] | p[\"[x]done\"] | p[\"[x]\"] | x:p[\"b\"]}"},
        ParseCase{"Nesting", "- a\n  - b\n- c", "ul{p[\"a\"] ul{p[\"b\"]} | p[\"c\"]}"},
        ParseCase{"IndentedFirst", "  - a\n- b", "ul{p[\"a\"] | p[\"b\"]}"},
        ParseCase{"BlankThenParagraphEndsList", "- a\n\nafter", "ul{p[\"a\"]} p[\"after\"]"},
        ParseCase{"LooseItem", "- a\n\n  more\n- b", "ul(loose){p[\"a\"] p[\"more\"] | p[\"b\"]}"},
        ParseCase{"DashAlone", "-", "ul{}"},
        ParseCase{"DashTabIsItem", "-\ttext", "ul{p[\"text\"]}"},
        ParseCase{"DigitsAlone", "2024", "p[\"2024\"]"},
        ParseCase{"ListCodeFirst", "- ```\n  x\n  ```", "ul{code[x\\n]}"},
        ParseCase{"RuleAfterListAndBlank", "- a\n\n* * *", "ul{p[\"a\"]} hr"},
        ParseCase{"RuleEndsList", "- a\n- - -\nafter", "ul{p[\"a\"]} hr p[\"after\"]"},
        ParseCase{"IndentedRuleInItem", "- a\n\n  * * *", "ul(loose){p[\"a\"] hr}"},
        // A backslash ending the paragraph, or escaped by another, is text.
        ParseCase{"HardBreaks", "foo\\\nbar  \nbaz\nend\\", "p[\"foo\" hard \"bar\" hard \"baz\" soft \"end\\\"]"},
        ParseCase{"EscapedBackslashAtLineEnd", "C:\\\\\nnext\\\\\\\nlast", "p[\"C:\\\" soft \"next\\\" hard \"last\"]"}));

// These cases settle how marks pair up within a paragraph. A code span closes at a run of the same
// length, so "`a``b`" is one span around "a``b", and one space at both ends is dropped, so a span
// can hold a single backtick. Underscores inside a word open and close nothing. The size in
// "![[p.png|100]]" arrives as the alias. A tag alone on its line is a block, while "<b>x</b>"
// stays inline, with its tags as separate elements.
INSTANTIATE_TEST_SUITE_P(
    Inlines, MarkupParserCases,
    ::testing::Values(
        ParseCase{"CodeSpanDouble", "``a ` b``", "p[code(a ` b)]"},
        ParseCase{"CodeSpanSpaces", "`` ` ``", "p[code(`)]"},
        ParseCase{"CodeSpanUnclosed", "`a", "p[\"`a\"]"},
        ParseCase{"CodeSpanSkipsOtherRuns", "`a``b`", "p[code(a``b)]"},
        ParseCase{"Strong", "**bold** __init__", "p[strong(\"bold\") \" \" strong(\"init\")]"},
        ParseCase{"SnakeCase", "snake_case_name", "p[\"snake_case_name\"]"},
        ParseCase{"IntrawordUnderscoreNeverCloses", "_my_variable_ __a__b__", "p[em(\"my_variable\") \" \" strong(\"a__b\")]"},
        ParseCase{"SpacedStarsAreText", "a * b * c", "p[\"a * b * c\"]"},
        ParseCase{"AutolinkWeb", "<https://x.org/a>", "p[link(\"https://x.org/a\" -> https://x.org/a)]"},
        ParseCase{"AutolinkMail", "<me@x.org>", "p[link(\"me@x.org\" -> mailto:me@x.org)]"},
        // An address that already names its scheme gets no second one.
        ParseCase{"AutolinkMailWithScheme", "<MAILTO:me@x.org> <mailto:a@b.c>",
                  "p[link(\"MAILTO:me@x.org\" -> MAILTO:me@x.org) \" \" link(\"mailto:a@b.c\" -> mailto:a@b.c)]"},
        ParseCase{"AutolinkSpace", "<a b://c>", "p[\"<a b://c>\"]"},
        ParseCase{"HTMLBlock", "<span>", "html[<span>\\n]"},
        ParseCase{"EscapeStar", "\\*x\\*", "p[\"*x*\"]"},
        ParseCase{"EscapeLetter", "\\q", "p[\"\\q\"]"},
        ParseCase{"FourTildesAreText", "a~~~~b", "p[\"a~~~~b\"]"},
        ParseCase{"StrikeHighlight", "~~s~~ ==h==", "p[del(\"s\") \" \" mark(\"h\")]"},
        ParseCase{"Links", "[a *b*](u \"t\") ![alt](p.png)",
                  "p[link(\"a \" em(\"b\") -> u \"t\") \" \" img(alt -> p.png)]"},
        ParseCase{"Wikilinks", "[[A#H|al]] ![[p.png]] [[unclosed", "p[wiki(A#H|al) \" \" embed(p.png) \" [[unclosed\"]"},
        // The program's own syntax is read from text only, across the pieces cmark splits text into.
        ParseCase{"WikilinkAliasAndEmbedSize", "[[Note|alias]] ![[p.png|100]]", "p[wiki(Note|alias) \" \" embed(p.png|100)]"},
        ParseCase{"NoProgramSyntaxInCode", "`[[x]] ==y==` <span>==z==</span>",
                  "p[code([[x]] ==y==) \" \" html(<span>) mark(\"z\") html(</span>)]"},
        ParseCase{"HighlightAcrossEmphasis", "==a *b* c== and a == b == c", "p[mark(\"a \" em(\"b\") \" c\") \" and a == b == c\"]"},
        ParseCase{"Entities", "&copy; &amp; &#35; &nosuch;", "p[\"\u00a9 & # &nosuch;\"]"},
        ParseCase{"ImageTitle", "![a *b*](p.png \"T\")", "p[img(a b -> p.png \"T\")]"},
        ParseCase{"ReferenceLinkWithTitle", "[x][ref]\n\n[ref]: /u \"T\"", "p[link(\"x\" -> /u \"T\")]"},
        ParseCase{"BareAutolink", "see www.x.org", "p[\"see \" link(\"www.x.org\" -> http://www.x.org)]"},
        ParseCase{"InlineHTMLAndComment", "<small>s</small> <kbd>k</kbd> <!-- c -->",
                  "p[html(<small>) \"s\" html(</small>) \" \" html(<kbd>) \"k\" html(</kbd>) \" \" html(<!-- c -->)]"},
        ParseCase{"RawHTMLKept", "<b>x</b>", "p[html(<b>) \"x\" html(</b>)]"}));

TEST(MarkupParserTest, PlainText)
{
    const auto blocks = MarkupParser::blocks(u"# **A** `b` [c](u) ![d](e) [[F#G]] ~~h~~");
    // Asserted first, because the next line reads the first block.
    ASSERT_EQ(blocks.size(), 1u);
    // Marks and destinations fall away and the words remain. An image gives its alt text, and a
    // wikilink its display text, so "[[F#G]]" reads "F > G".
    EXPECT_EQ(MarkupParser::plainText(blocks[0].inlines), QStringLiteral("A b c d F > G h"));
}

TEST(MarkupParserTest, DeepNestingIsCappedAndLinear)
{
    // 100,000 quote marks on one line, and deep lists, emphasis and brackets: no stack overflow, and each
    // finishes (the sanitizer build would take minutes on a quadratic path).
    const QString quotes = QString(100000, u'>') + QStringLiteral(" x");
    const auto quoteBlocks = MarkupParser::blocks(quotes);
    ASSERT_EQ(quoteBlocks.size(), 1u);
    // Points into quoteBlocks, which must stay unchanged while the loop walks down.
    const MarkupBlock* block = &quoteBlocks[0];
    int depth = 0;
    // Follows the first child at each level. An empty quote also stops the walk, and the check for
    // a paragraph afterwards then fails, so text lost at the depth limit would be noticed.
    while (block->kind == MarkupBlock::Kind::quote && !block->blocks.empty()) {
        block = &block->blocks[0];
        ++depth;
    }
    // The 100,000 marks must nest exactly to the limit: fewer levels would cut real notes short,
    // and more would let recursion over the tree grow with the input.
    EXPECT_EQ(depth, MarkupParser::maximumDepth);
    EXPECT_EQ(block->kind, MarkupBlock::Kind::paragraph);

    QString lists;
    // Line i is indented by i spaces, which adds up to about 12.5 million characters. Scanning a
    // line's indentation again for each open level would multiply that.
    for (int i = 0; i < 5000; ++i)
        lists += QString(i, u' ') + QStringLiteral("- x\n");
    EXPECT_FALSE(MarkupParser::blocks(lists).empty());

    // Long runs of a mark without a matching closer tempt a parser to search ahead from each
    // position. These inputs assert no more than that something is returned; the point is that
    // they return, and soon.
    EXPECT_FALSE(MarkupParser::blocks(QString(50000, u'*') + u'x').empty());
    EXPECT_FALSE(MarkupParser::blocks(QString(50000, u'`') + u'x').empty());
    EXPECT_FALSE(MarkupParser::blocks(QString(20000, u'<')).empty());
    EXPECT_FALSE(MarkupParser::blocks(QString(20000, u'~')).empty());
    QString emphasis;
    // Two kinds of opener alternate and neither is ever closed, so a search back through all
    // earlier openers would grow with the square of the count.
    for (int i = 0; i < 2000; ++i)
        emphasis += QStringLiteral("*a _b ");
    EXPECT_FALSE(MarkupParser::blocks(emphasis).empty());
    QString links;
    // Five thousand opening brackets meet a single "](y)", so nearly all of them have to be given
    // up as text.
    for (int i = 0; i < 5000; ++i)
        links += QStringLiteral("[");
    links += QStringLiteral("x](y)");
    EXPECT_FALSE(MarkupParser::blocks(links).empty());
}

} // namespace

namespace {

// Every CommonMark example (npm commonmark-spec) goes through the parser and the HTML
// renderer: no crash, and no markup in the output but the renderer's own and the raw HTML its allowlist keeps.
TEST(MarkupParserTest, EveryCommonMarkExampleRendersOnlyOwnMarkup)
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/commonmark-examples.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("examples")).toArray();
    // Also guards the reading itself: if the JSON can't be parsed, the chain above yields an empty
    // array, and the loop would pass without checking an example.
    ASSERT_GT(examples.size(), 600);
    // The renderer needs a resolver but the examples need no files, so the vault names a folder
    // that isn't meant to exist.
    const Vault vault(QStringLiteral("/nonexistent-vesk-vault"), SyncProvider::none);
    const LinkResolver resolver(vault);
    // The elements the renderer writes by itself. A new one has to be added here, unless the
    // sanitizer's list already allows it.
    static const QSet<QString> ownTags{
        QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("p"), QStringLiteral("pre"), QStringLiteral("code"), QStringLiteral("ul"),
        QStringLiteral("ol"), QStringLiteral("li"), QStringLiteral("input"), QStringLiteral("blockquote"),
        QStringLiteral("div"), QStringLiteral("span"), QStringLiteral("table"), QStringLiteral("thead"),
        QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("th"), QStringLiteral("td"), QStringLiteral("hr"),
        QStringLiteral("strong"), QStringLiteral("em"), QStringLiteral("del"), QStringLiteral("mark"), QStringLiteral("a"),
        QStringLiteral("img"), QStringLiteral("br")};
    // The name may be empty, so a "<" that is followed by no letter or digit matches too. An
    // unescaped "<" in the text is thus checked like a tag instead of being passed over.
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z0-9]*)"));
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        // Made anew for each example, so that nothing one example leaves behind can affect the
        // next.
        AssetInliner assets(resolver);
        HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
        const QString html = renderer.render(MarkupParser::blocks(example.value(QStringLiteral("markdown")).toString()));
        for (auto it = tag.globalMatch(html); it.hasNext();) {
            const QString name = it.next().captured(2);
            // Tags come from either of two places: the renderer itself, or raw HTML that the
            // sanitizer lets through. Closing tags are held to the same rule, since the pattern
            // takes the slash separately from the name.
            EXPECT_TRUE(ownTags.contains(name) || HTMLSanitizer::isAllowedElement(name)) << "example " << example.value(QStringLiteral("number")).toInt() << ": <"
                                                << name.toStdString() << ">";
        }
    }
}

} // namespace
