/*
 * Feeds single lines of Markdown with inline HTML to the scanner and compares exact UTF-16 ranges,
 * given as location and length. HTMLSpans::tokens finds tags and comments outside the code ranges
 * it is handed; scan returns styled spans, a mask of markup ranges and the markupOnly flag. A
 * span's range covers what is styled, while its markers are the pieces of markup to hide. The
 * later tests check the mask's overlap query, and then the range rules on generated lines.
 */
#include "Markdown/HTMLSpans.h"

#include <gtest/gtest.h>

using namespace vesk;
using HTMLSpans::LineScan;
using MarkdownSpans::Span;
using MarkdownSpans::Style;

namespace {

// Treats the whole string as content; tests that need a shorter content length call scan directly.
LineScan scanLine(const QString& line, const QList<TextRange>& code = {})
{
    return HTMLSpans::scan(line, line.size(), code);
}

// The range of the first occurrence of `part` in `line`.
TextRange rangeOf(const QString& line, const QString& part, qsizetype from = 0)
{
    // This check is non-fatal because googletest's ASSERT macros can't be used in a function that
    // returns a value. If the part is absent, the range comes back with location -1 and the test
    // goes on.
    const qsizetype at = line.indexOf(part, from);
    EXPECT_GE(at, 0) << part.toStdString();
    return TextRange{at, part.size()};
}

// Reduces tokens to their ranges, so comments and tags can be compared in one list.
QList<TextRange> tokenRanges(const QString& line, const QList<TextRange>& code = {})
{
    QList<TextRange> ranges;
    for (const auto& token : HTMLSpans::tokens(line, line.size(), code))
        ranges.append(token.range);
    return ranges;
}

} // namespace

TEST(HTMLSpansScan, LinesWithoutMarkupAreEmpty)
{
    const char16_t* cases[] = {u"a < b", u"a <b", u"", u"no tags", u"x > y", u"<!-- open", u"a <3 b>",
                               u"<1> <> < b>", u"<b!> <b=x>"};
    for (const char16_t* text : cases)
        EXPECT_EQ(scanLine(QString::fromUtf16(text)), LineScan::empty()) << QString::fromUtf16(text).toStdString();
    // Only the content counts: a tag in the line break region or past contentLength is not read.
    EXPECT_EQ(HTMLSpans::scan(u"ab<b>", 2, {}), LineScan::empty());
    // With a content length of 0 nothing is scanned, even though the text holds a complete pair.
    EXPECT_EQ(HTMLSpans::scan(u"<b>x</b>", 0, {}), LineScan::empty());
}

TEST(HTMLSpansScan, PairedInlineTag)
{
    for (const QString& line : {QStringLiteral("x <b>bold</b> y"), QStringLiteral("x <B>bold</B> y")}) {
        // In "x <b>bold</b> y" the opening tag takes units 2 to 4, the content 5 to 8 and the
        // closing tag 9 to 12. The upper-case variant must give the same result, since names pair
        // without regard to case.
        const LineScan result = scanLine(line);
        const TextRange open{2, 3};
        const TextRange close{9, 4};
        ASSERT_EQ(result.spans.size(), 1) << line.toStdString();
        EXPECT_EQ(result.spans[0], (Span{TextRange{5, 4}, Style::bold(), {open, close}}));
        EXPECT_EQ(result.mask, (QList<TextRange>{open, close}));
        EXPECT_FALSE(result.markupOnly);
    }
}

TEST(HTMLSpansScan, UnpairedAndCrossingTags)
{
    // An unclosed tag gives no span but stays in the mask.
    const LineScan open = scanLine(QStringLiteral("<b>open"));
    EXPECT_TRUE(open.spans.isEmpty());
    EXPECT_EQ(open.mask, (QList<TextRange>{{0, 3}}));
    EXPECT_FALSE(open.markupOnly);

    // Crossing tags: <b> pairs with </b> over "<i>x"; <i> and </i> stay unpaired.
    const QString crossing = QStringLiteral("<b><i>x</b></i>");
    const LineScan result = scanLine(crossing);
    ASSERT_EQ(result.spans.size(), 1);
    EXPECT_EQ(result.spans[0], (Span{TextRange{3, 4}, Style::bold(), {{0, 3}, {7, 4}}}));
    // The mask keeps all four tags in order of position, including the two that gave no span, so
    // unpaired markup is still protected.
    EXPECT_EQ(result.mask, (QList<TextRange>{{0, 3}, {3, 3}, {7, 4}, {11, 4}}));

    // The nearest open tag of the name pairs; tags above it are closed unpaired.
    const QString nested = QStringLiteral("<b>a<b>b</b>c</b>");
    const LineScan nestedResult = scanLine(nested);
    // The first closing tag, at 8, takes the inner opening tag at 4, leaving the outer one for the
    // tag at 13. Spans follow the order of opening tags, not of closing, so the outer span is
    // listed first although it is completed last.
    ASSERT_EQ(nestedResult.spans.size(), 2);
    EXPECT_EQ(nestedResult.spans[0].range, (TextRange{3, 10})); // outer, made at its opening tag
    EXPECT_EQ(nestedResult.spans[1].range, (TextRange{7, 1}));

    // A closing tag with no open tag of its name is unpaired; a close of an outer name drops inner ones.
    const LineScan stray = scanLine(QStringLiteral("</i><b><i>x</b>y</i>"));
    // The first closing i has nothing open. The closing b then discards the i opened inside it, so
    // the last closing i finds no partner and bold is the one span left.
    ASSERT_EQ(stray.spans.size(), 1);
    EXPECT_EQ(stray.spans[0].style, Style::bold());
}

TEST(HTMLSpansScan, MarkupOnlyLines)
{
    // The flag means that the line has nothing to show once its markup is hidden. Spaces and tabs
    // between tags don't count as visible, but a tag that stays on screen, such as an unknown one,
    // does.
    struct Case { const char16_t* name; const char16_t* line; bool markupOnly; };
    const Case cases[] = {
        {u"lone block tag", u"<div>", true},
        {u"comment", u"<!-- note -->", true},
        {u"comment and block tag with spaces", u"  <!-- a -->\t<div> ", true},
        {u"empty pair", u"<b></b>", true},
        {u"visible content", u"<b>x</b>", false},
        {u"line break tag sets the flag", u"<br>", false},
        {u"typed tag", u"<foo>", false},
        {u"inert table tag", u"<td>", false},
        {u"text after comment", u"<!-- a --> x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanLine(QString::fromUtf16(c.line)).markupOnly, c.markupOnly) << QString::fromUtf16(c.name).toStdString();

    const LineScan div = scanLine(QStringLiteral("<div>"));
    // A lone hidden tag is its own marker: the span and its single marker have the same range.
    EXPECT_EQ(div.spans, (QList<Span>{{TextRange{0, 5}, Style::htmlMarkup(), {{0, 5}}}}));
    const LineScan comment = scanLine(QStringLiteral("<!-- note -->"));
    EXPECT_EQ(comment.spans, (QList<Span>{{TextRange{0, 13}, Style::htmlMarkup(), {{0, 13}}}}));
}

TEST(HTMLSpansScan, LineBreakTags)
{
    // A br tag is hidden when nothing but whitespace follows it. In "a<br>b" it stays visible and
    // dimmed, since text comes after it.
    struct Case { const char16_t* line; Style style; };
    const Case cases[] = {
        {u"text<br>", Style::htmlMarkup()},   // nothing visible follows
        {u"text<br>  ", Style::htmlMarkup()},
        {u"a<br>b", Style::htmlInert()},
        {u"<br class=x>", Style::htmlInert()}, // attributes keep it shown
        {u"a<br/>", Style::htmlMarkup()},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        const LineScan result = scanLine(line);
        ASSERT_EQ(result.spans.size(), 1) << line.toStdString();
        EXPECT_EQ(result.spans[0].style, c.style) << line.toStdString();
        const bool hidden = c.style == Style::htmlMarkup();
        // Hidden and shown differ in the markers as well as the style: an inert span must carry
        // none, or its tag would be treated as markup to hide.
        EXPECT_EQ(result.spans[0].markers.isEmpty(), !hidden) << line.toStdString();
    }
}

TEST(HTMLSpansScan, BlockTags)
{
    // Without a declared style each block tag stands alone.
    const QString plain = QStringLiteral("<div>hi</div>");
    const LineScan alone = scanLine(plain);
    // The two tags aren't joined: units 0 to 4 and 7 to 12 each form a span, and "hi" between them
    // gets no style.
    EXPECT_EQ(alone.spans, (QList<Span>{{TextRange{0, 5}, Style::htmlMarkup(), {{0, 5}}},
                                        {TextRange{7, 6}, Style::htmlMarkup(), {{7, 6}}}}));
    EXPECT_FALSE(alone.markupOnly);

    // With one, both tags become markers of one styled span.
    const QString styled = QStringLiteral("<div style='color:red'>hi</div>");
    const LineScan pair = scanLine(styled);
    HTMLStyle red;
    red.color = CSSColor{1, 0, 0, 1};
    const TextRange open{0, 23};
    const TextRange close{25, 6};
    // The span covers just "hi" at 23, directly after the 23-unit opening tag. Both tags appear as
    // markers here and need no htmlMarkup spans of their own.
    EXPECT_EQ(pair.spans, (QList<Span>{{TextRange{23, 2}, Style::htmlStyled(red), {open, close}}}));

    // Visible text on both sides of a tag keeps it shown, dimmed.
    const LineScan shown = scanLine(QStringLiteral("a <div>b</div> c"));
    EXPECT_EQ(shown.spans, (QList<Span>{{TextRange{2, 5}, Style::htmlInert(), {}},
                                        {TextRange{8, 6}, Style::htmlInert(), {}}}));
    const QString styledInline = QStringLiteral("a <p style='font-weight:bold'>b</p>");
    const LineScan mixed = scanLine(styledInline);
    HTMLStyle bold;
    bold.bold = true;
    ASSERT_EQ(mixed.spans.size(), 2);
    // The two tags of one pair can differ. The opening p stands between "a" and "b", so it stays
    // shown as an inert span; nothing follows the closing p, so it becomes the styled span's only
    // marker.
    EXPECT_EQ(mixed.spans[0], (Span{rangeOf(styledInline, QStringLiteral("<p style='font-weight:bold'>")),
                                    Style::htmlInert(), {}}));
    // Searching for "b" alone would hit the "b" of "bold" in the style attribute, so the closing
    // tag is included in the search and the length is then cut to 1.
    EXPECT_EQ(mixed.spans[1], (Span{TextRange{rangeOf(styledInline, QStringLiteral("b</p>")).location, 1},
                                    Style::htmlStyled(bold), {rangeOf(styledInline, QStringLiteral("</p>"))}}));
}

TEST(HTMLSpansScan, DeclaredStyleAddsSecondSpan)
{
    const QString line = QStringLiteral("<b style='color: red'>x</b>");
    const LineScan result = scanLine(line);
    HTMLStyle red;
    red.color = CSSColor{1, 0, 0, 1};
    const TextRange content = rangeOf(line, QStringLiteral("x"));
    ASSERT_EQ(result.spans.size(), 2);
    EXPECT_EQ(result.spans[0].style, Style::bold());
    // The second span lies over the same content but has no markers, because the bold span already
    // lists the two tags.
    EXPECT_EQ(result.spans[1], (Span{content, Style::htmlStyled(red), {}}));

    // For span and font the declared style is already the pair's style: no second span.
    const LineScan span = scanLine(QStringLiteral("<span style='color: red'>x</span>"));
    ASSERT_EQ(span.spans.size(), 1);
    EXPECT_EQ(span.spans[0].style, Style::htmlStyled(red));
}

TEST(HTMLSpansScan, CodeTagsMaskTheirContent)
{
    const QString line = QStringLiteral("<code>**x**</code>");
    const LineScan result = scanLine(line);
    ASSERT_EQ(result.spans.size(), 1);
    EXPECT_EQ(result.spans[0].style, Style::code());
    // The content range 6 to 10 sits in the mask between the two tags, which keeps Markdown
    // markers inside code from being read as emphasis.
    EXPECT_EQ(result.mask, (QList<TextRange>{{0, 6}, {6, 5}, {11, 7}}));
    EXPECT_TRUE(result.masks({TextRange{6, 2}})); // the "**" of a would-be bold
    // An empty code pair adds nothing.
    EXPECT_EQ(scanLine(QStringLiteral("<kbd></kbd>")).mask, (QList<TextRange>{{0, 5}, {5, 6}}));
}

TEST(HTMLSpansScan, EmbeddedImages)
{
    const QString line = QStringLiteral("<img src='pic.png' alt='A cat'>");
    const LineScan result = scanLine(line);
    const TextRange alt = rangeOf(line, QStringLiteral("A cat"));
    const TextRange tag{0, line.size()};
    // The alt text stays visible inside the hidden tag. It takes units 24 to 28 of 31, so the
    // markers are 0 to 23 and 29 to 30, the pieces on either side of it.
    EXPECT_EQ(result.spans, (QList<Span>{{alt, Style::htmlInert(), {}},
                                         {tag, Style::htmlMarkup(),
                                          {TextRange::fromBounds(0, alt.location), TextRange::fromBounds(alt.end(), tag.end())}}}));
    EXPECT_FALSE(result.markupOnly); // an embedded image sets the flag

    // A marker count of 1 means a hidden tag, 0 a tag left on screen, and -1 no span at all. An
    // alt of only spaces behaves like a missing one, so the tag isn't split in two.
    struct Case { const char16_t* line; Style style; qsizetype markers; };
    const Case cases[] = {
        {u"<img src='pic.png'>", Style::htmlMarkup(), 1},
        {u"<img src='pic.png' alt='  '>", Style::htmlMarkup(), 1},
        {u"<img src='https://x/pic.png'>", Style::htmlInert(), 0},
        {u"<img src='notes.md'>", Style::htmlInert(), 0},
        {u"<img alt='x'>", Style::htmlInert(), 0},
        {u"</img>", Style::htmlInert(), -1}, // a closing img is no image: it gives no span
    };
    for (const auto& c : cases) {
        const LineScan scan = scanLine(QString::fromUtf16(c.line));
        // The sentinel has to be handled before spans[0] is read, because the list is empty in
        // that case.
        if (c.markers < 0) {
            EXPECT_TRUE(scan.spans.isEmpty()) << QString::fromUtf16(c.line).toStdString();
            continue;
        }
        ASSERT_EQ(scan.spans.size(), 1) << QString::fromUtf16(c.line).toStdString();
        EXPECT_EQ(scan.spans[0].style, c.style) << QString::fromUtf16(c.line).toStdString();
        EXPECT_EQ(scan.spans[0].markers.size(), c.markers) << QString::fromUtf16(c.line).toStdString();
    }
}

TEST(HTMLSpansTokens, SkippedOpenings)
{
    // The code field holds ranges to skip. The first case lists them last one first, so tokens
    // must not rely on the caller's order.
    struct Case { const char16_t* name; const char16_t* line; QList<TextRange> code; QList<TextRange> expected; };
    // Backslashes are judged in pairs: one escapes the "<", two leave it live, so that tag starts
    // at 2. For the dashes case, the "-->" formed by the opener's own dashes doesn't count, and
    // the comment runs to the second ">" group, 11 units in all. The emoji takes two UTF-16 units,
    // which puts the tag after it at 2.
    const Case cases[] = {
        {u"inside code spans", u"`<b>`x`</b>`", {{6, 6}, {0, 5}}, {}},
        {u"escaped", u"\\<b>x", {}, {}},
        {u"escaped backslash", u"\\\\<b>x", {}, {{2, 3}}},
        {u"link target", u"[a](<b>)", {}, {}},
        {u"link target after spaces", u"[a]( \t<b>)", {}, {}},
        {u"parenthesis without bracket", u"a(<b>)", {}, {{2, 3}}},
        {u"parenthesis first on the line", u"(<b>)", {}, {{1, 3}}},
        {u"unclosed comment stops", u"<b>x</b> <!-- open <i>y</i>", {}, {{0, 3}, {4, 4}}},
        {u"comment needs its own dashes", u"<!--><b>-->", {}, {{0, 11}}},
        {u"closing tag with attributes", u"</b class=x>", {}, {}},
        {u"self-closing closing tag", u"</b/>", {}, {{0, 5}}},
        {u"unquoted value with <", u"<a href=x<y>", {}, {{9, 3}}}, // only "<y>" reads as a tag
        {u"bad attribute name", u"<a 1x>", {}, {}},
        {u"unterminated quote", u"<a title='x>", {}, {}},
        {u"quoted >", u"<a title='>'>", {}, {{0, 13}}},
        {u"after the last >", u"<b> <i", {}, {{0, 3}}},
        // A prepended mark joins the "<" after it into its own character; other non-ASCII text does not.
        {u"joined to U+0600", u"\u0600<b>x</b>", {}, {{5, 4}}},
        {u"joined to U+110BD", u"\U000110BD<b>", {}, {}},
        {u"after a letter", u"\u00E9<b>", {}, {{1, 3}}},
        {u"after an emoji", u"\U0001F600<b>", {}, {{2, 3}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenRanges(QString::fromUtf16(c.line), c.code), c.expected) << QString::fromUtf16(c.name).toStdString();
}

TEST(HTMLSpansTokens, TagLengthLimit)
{
    // A tag's range may be 512 units, not 513.
    const auto tagOfLength = [](qsizetype length) {
        // The fixed text is 12 units, 10 before the filler and 2 after it, so the filler is the
        // wanted length less 12.
        return QStringLiteral("<a title='") + QString(length - 12, u'x') + QStringLiteral("'>");
    };
    ASSERT_EQ(tagOfLength(512).size(), 512);
    EXPECT_EQ(tokenRanges(tagOfLength(512) + QStringLiteral("x</a>")).size(), 2);
    // A tag over the limit is dropped whole, not cut to fit, so the list is empty.
    EXPECT_EQ(tokenRanges(tagOfLength(513)), QList<TextRange>{});
    EXPECT_EQ(tokenRanges(tagOfLength(600)), QList<TextRange>{});
    // Whitespace before the ">" counts too.
    EXPECT_EQ(tokenRanges(QStringLiteral("<b") + QString(509, u' ') + QStringLiteral(">")).size(), 1);
    // The "<b" and the ">" add 3 units: 509 spaces make 512, which passes, and 510 make 513, which
    // doesn't.
    EXPECT_EQ(tokenRanges(QStringLiteral("<b") + QString(510, u' ') + QStringLiteral(">")).size(), 0);
}

TEST(HTMLSpansTokens, TagFields)
{
    const QString line = QStringLiteral("<A HREF='x' href='y' Data-X = \"2\" checked c=3 @click=go>");
    const auto tokens = HTMLSpans::tokens(line, line.size(), {});
    ASSERT_EQ(tokens.size(), 1);
    ASSERT_TRUE(tokens[0].isTag());
    const HTMLSpans::Tag& tag = tokens[0].tag;
    // Tag and attribute names are stored in lower case, so lookups must use lower case too: "A" is
    // found as "a" and "HREF" as "href".
    EXPECT_EQ(tag.name, u"a");
    EXPECT_FALSE(tag.isClose);
    EXPECT_FALSE(tag.selfClosing);
    EXPECT_EQ(tag.raw(u"href"), QStringLiteral("x"));
    // The range covers the value without its quotes and points into the original line, at unit 9
    // here.
    EXPECT_EQ(tag.valueRange(u"href"), rangeOf(line, QStringLiteral("x")));
    EXPECT_EQ(tag.valueRanges.size(), 4); // every attribute written with "=", first occurrence only
    // Attributes keep their written order, and the second href leaves no entry.
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("href"), QStringLiteral("x")}, {QStringLiteral("data-x"), QStringLiteral("2")},
        {QStringLiteral("checked"), QString()},        {QStringLiteral("c"), QStringLiteral("3")},
        {QStringLiteral("@click"), QStringLiteral("go")},
    };
    EXPECT_EQ(tag.attributes, expected);
    // Qt treats a null string and an empty one as equal, so the list comparison above can't tell a
    // bare attribute from one with an empty value; the absent range does.
    EXPECT_FALSE(tag.valueRange(u"checked").has_value());
    EXPECT_FALSE(tag.raw(u"title").has_value());

    // The first occurrence wins however many attributes come before the repeat.
    const QString many = QStringLiteral("<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 i=x a=y k=11>");
    const auto manyTokens = HTMLSpans::tokens(many, many.size(), {});
    ASSERT_EQ(manyTokens.size(), 1);
    // Thirteen attributes are written, but the repeats of i and a are dropped, which leaves
    // eleven. The k after them shows that parsing goes on past a repeat.
    EXPECT_EQ(manyTokens[0].tag.attributes.size(), 11);
    EXPECT_EQ(manyTokens[0].tag.raw(u"i"), QStringLiteral("9"));
    EXPECT_EQ(manyTokens[0].tag.raw(u"a"), QStringLiteral("1"));
    EXPECT_EQ(manyTokens[0].tag.raw(u"k"), QStringLiteral("11"));

    const auto selfClosing = HTMLSpans::tokens(u"<b/>", 4, {});
    ASSERT_EQ(selfClosing.size(), 1);
    EXPECT_TRUE(selfClosing[0].tag.selfClosing);
    // Self-closing and void tags are never paired.
    EXPECT_TRUE(scanLine(QStringLiteral("<b/>x</b>")).spans.isEmpty());
    EXPECT_TRUE(scanLine(QStringLiteral("<wbr>x</wbr>")).spans.isEmpty());
}

TEST(HTMLSpansLineScan, MasksNeedAnOverlapOfOneUnit)
{
    LineScan scan;
    // The second range lies inside the first, so the mask is sorted by start but not by end. A
    // search that looked just at the nearest earlier start would miss unit 9: it would find the
    // range ending at 5 and overlook the one ending at 10.
    scan.mask = {{0, 10}, {2, 3}, {20, 5}};
    struct Case { QList<TextRange> ranges; bool expected; };
    // Ends are exclusive: 15 with length 5 stops before 20 and misses, while length 6 reaches unit
    // 20 and hits. An empty range overlaps nothing, even inside a masked one. In the last row the
    // query is unsorted and one hit, at 4, is enough.
    const Case cases[] = {
        {{}, false},
        {{{10, 10}}, false}, // touches the end only
        {{{9, 1}}, true},
        {{{15, 5}}, false},
        {{{15, 6}}, true},
        {{{24, 3}}, true},
        {{{25, 3}}, false},
        {{{5, 0}}, false},
        {{{30, 1}, {11, 2}, {4, 1}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan.masks(c.ranges), c.expected);
    EXPECT_FALSE(LineScan::empty().masks({{0, 100}}));
}

TEST(HTMLSpans, MarkupRangesIsTheMaskOfTheWholeText)
{
    const QString text = QStringLiteral("a <b>x</b> `<i>` <!-- c -->");
    const QList<TextRange> code{rangeOf(text, QStringLiteral("`<i>`"))};
    EXPECT_EQ(HTMLSpans::markupRanges(text, code), HTMLSpans::scan(text, text.size(), code).mask);
    // The b pair and the comment make three ranges; the i tag is missing because it lies in the
    // code range.
    EXPECT_EQ(HTMLSpans::markupRanges(text, code).size(), 3);
}

TEST(HTMLSpansScan, RandomLinesKeepTheirInvariants)
{
    // Lines stitched from HTML-ish fragments: every range stays inside the scanned content, the mask is
    // sorted, tokens do not overlap, and a shorter content length never reads past itself.
    const char16_t* fragments[] = {u"<",  u">",  u"</", u"/>", u"b",   u"div", u"img src='a.png' alt='x'",
                                   u"!--", u"--", u"'",  u"\"", u"=",  u" ",   u"\\",  u"`",  u"](",
                                   u"&amp;", u"style='color:red'", u"br", u"code", u"\u00E9", u"\U0001F600"};
    // A fixed seed gives the same lines on each run, so a failure can be repeated. It must not be
    // zero, because the xorshift steps below would then return zero for ever.
    quint64 state = 0x2545F4914F6CDD1Dull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 2000; ++round) {
        QString line;
        const int pieces = int(next() % 40);
        for (int p = 0; p < pieces; ++p)
            line += QString::fromUtf16(fragments[next() % std::size(fragments)]);
        // Adding 1 lets the end fall anywhere from 0 to the full size, so it can cut through a
        // tag, a comment or the emoji's surrogate pair.
        const qsizetype end = line.isEmpty() ? 0 : qsizetype(next() % (line.size() + 1));
        QList<TextRange> code;
        // The size check keeps the modulus positive, and the two-unit range always fits in the
        // line, though it may lie beyond the chosen end.
        if (line.size() > 4 && next() % 2)
            code.append(TextRange{qsizetype(next() % (line.size() - 2)), 2});

        const auto tokens = HTMLSpans::tokens(line, end, code);
        qsizetype previousEnd = 0;
        for (const auto& token : tokens) {
            // Comparing each start with the previous end proves both order and the absence of
            // overlap; tokens that merely touch are allowed.
            ASSERT_GE(token.range.location, previousEnd) << line.toStdString();
            ASSERT_LE(token.range.end(), end) << line.toStdString();
            previousEnd = token.range.end();
        }
        const LineScan result = HTMLSpans::scan(line, end, code);
        for (const auto& span : result.spans) {
            ASSERT_GE(span.range.location, 0);
            ASSERT_LE(span.range.end(), end) << line.toStdString();
            for (const auto& marker : span.markers)
                ASSERT_LE(marker.end(), end) << line.toStdString();
        }
        // Equal starts pass, and a mask with fewer than two entries skips the loop.
        for (qsizetype k = 1; k < result.mask.size(); ++k)
            ASSERT_LE(result.mask[k - 1].location, result.mask[k].location);
        // Tokens go into the mask and code content can add more, as with the code pair above that
        // has two tokens and three mask ranges, so the mask may be longer but never shorter.
        EXPECT_EQ(result.mask.size() >= tokens.size(), true);
    }
}
