/*
 * Checks how a page of HTML is reduced to plain text, a list of headings and a title, in a form
 * the Markdown scanner can read back without finding headings or fences the page does not have.
 * Tables of small inputs pin down references, block breaks, hidden content, escaping and line
 * wrapping. After them, installed documentation pages and random token sequences are checked for
 * properties of the result instead of exact text. The tests share no state, so their order does
 * not matter.
 */
#include "Markdown/HTMLText.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/PageDecoding.h"
#include "Markdown/UnicodeText.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QMap>
#include <QFile>

using namespace vesk;

namespace {

// Drops headings and title. Scripting is on by default, so noscript content is left out unless a
// test turns it off.
QString textOf(const QString& html, bool scripting = true) { return HTMLText::extract(html, scripting).text; }

} // namespace

TEST(HTMLText, CharacterReferencesInAndOutsidePre)
{
    struct Case { const char* name; QString html; QString expected; };
    // A name without a semicolon is looked up as the whole run of letters: amp followed by a space
    // is decoded, ampb is not. Number 150 follows the windows-1252 table to U+2013, and a number
    // beyond Unicode becomes U+FFFD. A reference to a control character becomes a space, while the
    // same character written raw is dropped.
    const Case cases[] = {
        {"named with semicolon", "a&amp;b", "a&b"},
        {"legacy name without semicolon", "a&amp b", "a& b"},
        {"legacy name at the end", "x &copy", "x \u00A9"},
        {"run longer than a legacy name stays literal", "a&ampb", "a&ampb"},
        {"unknown name with semicolon stays literal", "&ampx; &nosuch;", "&ampx; &nosuch;"},
        {"non-legacy name needs its semicolon", "&eacute &eacute;", "&eacute \u00E9"},
        {"hex and decimal", "&#x41;&#65", "AA"},
        {"upper-case X", "&#X42;", "B"},
        {"numeric without digits stays literal", "&#; &#x; &#", "&#; &#x; &#"},
        {"huge numeric becomes replacement", "&#99999999999;", "\uFFFD"},
        {"windows-1252 remap of numeric", "&#150;", "\u2013"},
        {"control reference is a space", "a&#1;b", "a b"},
        {"escaped markup is text", "&lt;b&gt;", "<b>"},
        {"no-break spaces collapse outside pre", "a&nbsp;&nbsp;b", "a b"},
        {"no-break spaces stay inside pre", "<pre>a&nbsp;&nbsp;b</pre>", "a  b"},
        {"references inside pre", "<pre>&lt;tag&gt; &amp;x</pre>", "<tag> &x"},
        {"references skipped in hidden content", "<div hidden>&amp;</div>ok", "ok"},
        {"attribute references decoded", "<img alt='a&amp;b'>", "a&b"},
        {"lone ampersand", "fish & chips &", "fish & chips &"},
        {"32-letter cap on names", "&" + QString(40, u'a') + ";", "&" + QString(40, u'a') + ";"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.html), c.expected) << c.name;
}

TEST(HTMLText, BlocksBreaksListsAndTables)
{
    struct Case { const char* name; QString html; QString expected; };
    // Paragraphs are set apart by a blank line, br, list items and table rows by a single line
    // break, and longer runs shrink to one blank line. Nested items keep the same marker with no
    // indent. Alt text is separated from the text after it by a space, but inline tags add none.
    // Missing end tags are implied: a new th, td or tr closes the one before it.
    const Case cases[] = {
        {"paragraphs", "<p>one</p><p>two</p>", "one\n\ntwo"},
        {"br is one line break", "a<br>b<br/>c", "a\nb\nc"},
        {"whitespace collapses", "  a \n\t b  ", "a b"},
        {"unclosed p closed by a block", "<p>a<div>b</div>", "a\n\nb"},
        {"empty list items dropped", "<ul><li></li><li>x</li></ul>", "- x"},
        {"nested lists", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>after", "- a\n- b\n- c\n\nafter"},
        {"table cells", "<table><tr><td>a</td><td>b</td></tr></table>", "a | b"},
        {"table rows", "<table><tr><th>h1<th>h2<tr><td>1<td>2</table>", "h1 | h2\n1 | 2"},
        {"definition list", "<dl><dt>term<dd>meaning</dl>", "term\nmeaning"},
        {"pre keeps lines and skips the first line feed", "<pre>\nline1\n  line2\r\n</pre>after",
         "line1\n  line2\n\nafter"},
        {"blank lines collapse to one", "a<br><br><br><br>b", "a\n\nb"},
        {"inline tags are not breaks", "a<b>b</b><i>c</i> <span>d</span>", "abc d"},
        {"image alt text", "<img alt='logo'>text", "logo text"},
        {"empty alt ignored", "<img alt='  '>text", "text"},
        {"textarea text", "<textarea>a &lt;b&gt;\nc</textarea>d", "a <b> c\nd"},
        {"plaintext swallows the rest", "a<plaintext><b>x</b>", "a<b>x</b>"},
        {"trailing spaces removed", "<pre>a   \nb</pre>", "a\nb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.html), c.expected) << c.name;
}

TEST(HTMLText, HiddenRawAndMalformedMarkup)
{
    struct Case { const char* name; QString html; QString expected; bool scripting = true; };
    // A hidden element ends where HTML ends it: a div start closes an open p, so the div is shown,
    // and nested divs are counted, so the first end tag does not reveal y. A hidden img has no end
    // tag and must not swallow what follows. In the control character case the length 7 is passed
    // because the NUL would end the string early, and the literal is split because \x01c would be
    // read as one escape.
    const Case cases[] = {
        {"hidden attribute", "<div hidden>x</div>y", "y"},
        {"display none with spaces", "<div style='display: none'>x</div>y", "y"},
        {"visibility hidden in capitals", "<div style='VISIBILITY : Hidden'>x</div>y", "y"},
        {"template", "<template>x</template>y", "y"},
        {"hidden until found is shown", "<div hidden='until-found'>x</div>", "x"},
        {"closed dialog hidden, open shown", "<dialog>a</dialog><dialog open>b</dialog>", "b"},
        {"hidden p ended by a div start", "<p hidden>x<div>y</div>", "y"},
        {"hidden li ended by the next li", "<ul><li hidden>x<li>y</ul>", "- y"},
        {"nested hidden same name", "<div hidden><div>x</div>y</div>z", "z"},
        {"hidden void element skips nothing", "<img hidden alt=a>b", "a b"},
        {"script with markup inside", "<script>if (a<b) {}</script>z", "z"},
        {"script end tag in capitals with space", "<SCRIPT>x</SCRIPT >z", "z"},
        {"unterminated script drops the rest", "a<script>x<p>y", "a"},
        {"style", "<style>p{color:red}</style>t", "t"},
        {"noscript dropped with scripting", "<noscript>n</noscript>t", "t"},
        {"noscript kept without scripting", "<noscript>n</noscript>t", "nt", false},
        {"comment", "a<!-- x -->b", "ab"},
        {"abrupt comments", "a<!-->b<!--->c", "abc"},
        {"comment closed by --!>", "a<!-- x --!>b", "ab"},
        {"unterminated comment", "a<!-- x", "a"},
        {"processing instruction and doctype", "<?xml version='1.0'?><!DOCTYPE html>a", "a"},
        {"cdata dropped", "a<![CDATA[x<y]]>b", "ab"},
        {"less-than that starts no tag", "a < b <3 x<", "a < b <3 x<"},
        {"end tag without letter", "a</ >b", "ab"},
        {"unterminated tag", "a<div class='x", "a"},
        {"NUL and control bytes dropped", QString::fromLatin1("a\0b\x01" "c\x7F" "d", 7), "abcd"},
        {"svg title ignored as text", "<svg><title>t</title><text>s</text></svg>x", "sx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.html, c.scripting), c.expected) << c.name;
}

TEST(HTMLText, HeadingsAndTitle)
{
    const HTMLExtract h2 = HTMLText::extract(u"<h2>Title</h2>text", true);
    EXPECT_EQ(h2.text, "## Title\n\ntext");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(h2.headings, (QList<HTMLExtract::Heading>{{2, "Title"}}));
    EXPECT_FALSE(h2.title);

    const HTMLExtract empty = HTMLText::extract(u"a<h3></h3><h4> <br> </h4>b", true);
    // Empty headings are not listed and get no marks, but they still break the block around them.
    EXPECT_EQ(empty.text, "a\n\nb");
    EXPECT_TRUE(empty.headings.isEmpty());

    const HTMLExtract inner = HTMLText::extract(u"<h1>One<br>two <b>bold</b></h1><h1>Second</h1>", true);
    // A heading must stay on one line, so the br inside it turns into a space.
    EXPECT_EQ(inner.text, "# One two bold\n\n# Second");
    EXPECT_EQ(inner.title, "One two bold");
    EXPECT_EQ(inner.headings.size(), 2);

    // The title element wins over the first h1, and is collapsed across lines.
    const HTMLExtract titled = HTMLText::extract(u"<title>\n  A  &amp;\n B </title><h1>Heading</h1>", true);
    EXPECT_EQ(titled.title, "A & B");
    EXPECT_EQ(HTMLText::extract(u"<svg><title>Icon</title></svg><h1>Real</h1>", true).title, "Real");
    EXPECT_EQ(HTMLText::extract(u"<title>  </title><h1></h1><h1>Later</h1>", true).title, "Later");
    EXPECT_EQ(HTMLText::extract(u"<title>unterminated", true).title, std::nullopt);
    // Hidden content gives no text, yet a title in it is still read.
    EXPECT_EQ(HTMLText::extract(u"<div hidden><title>Kept</title></div>", true).title, "Kept");

    // A heading's own text keeps its marks; a heading after text on the same line starts a new block.
    const HTMLExtract marks = HTMLText::extract(u"x<h2># y</h2>", true);
    EXPECT_EQ(marks.text, "x\n\n## # y");
    EXPECT_EQ(marks.headings, (QList<HTMLExtract::Heading>{{2, "# y"}}));
}

TEST(HTMLText, LinesThatWouldReadAsMarkdownAreEscaped)
{
    struct Case { const char* name; QString html; QString expected; };
    // A line is escaped if it could open a heading (one to six hashes, then a blank or the line
    // end), a rule or a fence. The backslash goes in front of the indent, so the blanks of pre
    // survive. List markers are left alone.
    const Case cases[] = {
        {"hash and space", "<p># not a heading</p>", "\\# not a heading"},
        {"lone hash", "<p>#</p>", "\\#"},
        {"six hashes", "<p>###### x</p>", "\\###### x"},
        {"seven hashes stay", "<p>####### x</p>", "####### x"},
        {"tag stays", "<p>#tag</p>", "#tag"},
        {"rule", "<p>---</p>", "\\---"},
        {"two dashes stay", "<p>--</p>", "--"},
        {"backtick fence", "<p>```</p>", "\\```"},
        {"tilde fence", "<p>~~~ js</p>", "\\~~~ js"},
        {"indented in pre keeps its blanks", "<pre>  # x\n\t---</pre>", "\\  # x\n\\\t---"},
        {"list marker text stays", "<p>- item</p>", "- item"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.html), c.expected) << c.name;
}

TEST(HTMLText, NoBreakSpacesDoNotHideMarkdownFromTheEscape)
{
    // The note scan trims every space separator, the no-break space of saved pages included: the escape
    // must see the same lines, or the index reads a fence that hides the rest of the page, or a heading
    // the page does not have.
    const QString nbsp(QChar(0x00A0));
    const QString pages[] = {
        u"<pre>"_qs + nbsp + u"```\n</pre><h1>Real</h1>"_qs,
        u"<p>"_qs + nbsp + u"~~~</p><h1>Real</h1>"_qs,
        u"<p>"_qs + nbsp + u"# fake</p><h1>Real</h1>"_qs,
        u"<p>#"_qs + nbsp + u"</p><h1>Real</h1>"_qs,
        u"<pre>\u2003## fake</pre><h1>Real</h1>"_qs,
    };
    for (const QString& page : pages) {
        const QString text = HTMLText::extract(page, true).text;
        const NoteScan scan = MarkdownScanner::scan(text, true);
        // An escape that misses a line shows in the count: none if a fence swallowed the real
        // heading, two if the fake one was read as well. The check also guards the index below.
        ASSERT_EQ(scan.headings.size(), 1u) << text.toStdString();
        EXPECT_EQ(scan.headings[0].text, u"Real"_qs) << text.toStdString();
    }
}

TEST(HTMLText, LongLinesWrapAtTheLimit)
{
    const QStringList solid = HTMLText::wrapEscaped(QString(2500, u'x'), 1000, false);
    ASSERT_EQ(solid.size(), 3);
    EXPECT_EQ(solid[0].size(), 1000);
    EXPECT_EQ(solid[1].size(), 1000);
    EXPECT_EQ(solid[2].size(), 500);

    // With spaces: at the last space before each limit, continuation spaces dropped.
    QString words;
    while (words.size() < 2500)
        words += QStringLiteral("abcdefghi ");
    // Each word takes 10 units with its space, so the last space within the limit is at index 999.
    // The pieces are 999, 999 and 499 long, and the two dropped spaces bring the total back to
    // 2499.
    const QStringList spaced = HTMLText::wrapEscaped(words.trimmed(), 1000, false);
    ASSERT_EQ(spaced.size(), 3);
    EXPECT_EQ(spaced[0].size(), 999);
    EXPECT_FALSE(spaced[1].startsWith(u' '));
    EXPECT_EQ(spaced.join(u' '), words.trimmed());

    // Limits count characters, not UTF-16 units.
    const QString decomposed = QString(QStringLiteral("e\u0301")).repeated(1500);
    // Each e with its accent is one character in two units, so 1000 characters are 2000 units.
    const QStringList clusters = HTMLText::wrapEscaped(decomposed, 1000, false);
    ASSERT_EQ(clusters.size(), 2);
    EXPECT_EQ(clusters[0].size(), 2000);

    // An escaped piece that would pass the limit is cut one character earlier.
    const QStringList fence = HTMLText::wrapEscaped(QStringLiteral("```") + QString(1500, u'a'), 1000, false);
    // The backslash counts towards the limit: 1 + 3 + 996 = 1000, which leaves 1500 - 996 = 504
    // for the second piece.
    ASSERT_EQ(fence.size(), 2);
    EXPECT_EQ(fence[0], u'\\' + QStringLiteral("```") + QString(996, u'a'));
    EXPECT_EQ(fence[1].size(), 504);

    // A heading keeps its first piece; the continuation is escaped.
    const QStringList heading = HTMLText::wrapEscaped(QStringLiteral("# ") + QString(998, u'a') + QStringLiteral(" # b"), 1000, true);
    EXPECT_EQ(heading, QStringList({QStringLiteral("# ") + QString(998, u'a'), "\\# b"}));

    // Boundaries: 1000 characters is one line, 1001 is two.
    EXPECT_EQ(HTMLText::wrapEscaped(QString(1000, u'y'), 1000, false).size(), 1);
    EXPECT_EQ(HTMLText::wrapEscaped(QString(1001, u'y'), 1000, false).size(), 2);
    EXPECT_TRUE(HTMLText::wrapEscaped(u"", 1000, false).isEmpty());
    EXPECT_EQ(HTMLText::wrap(u"a b c", 0), QStringList({"a b c"}));
    // At a limit of 1 each piece still takes a character, so the cutting moves forward.
    EXPECT_EQ(HTMLText::wrapEscaped(u"abc", 1, false), QStringList({"a", "b", "c"}));
    EXPECT_EQ(HTMLText::cut(u"   abcdef", 5), 5); // no non-space before the space: cut at the limit

    // Through extraction, every line keeps to the limit.
    const QString page = QStringLiteral("<p>") + QString(3000, u'z') + QStringLiteral("</p>");
    for (const QString& line : textOf(page).split(u'\n'))
        EXPECT_LE(line.size(), 1000);
}

TEST(HTMLText, CollapseRemovesControlsAndJoinsWords)
{
    // A run of blanks becomes one space, but control characters vanish without leaving one, so d
    // and e join.
    EXPECT_EQ(HTMLText::collapse(u"  a\u00A0\u00A0b\t\nc\r\n d\u0001e\u007F "), "a b c de");
    EXPECT_EQ(HTMLText::collapse(u"\u2003wide\u3000space"), "wide space");
    EXPECT_EQ(HTMLText::collapse(u""), "");
    EXPECT_EQ(HTMLText::removingControlCharacters(QStringLiteral("a\u0000b\tc\nd\re\u001Ff\u007F")), "ab\tc\nd\ref");
}

// The document is read up to 16 MiB of UTF-8; what lies beyond is ignored.
TEST(HTMLText, ScanStopsAtSixteenMebibytes)
{
    // A long comment keeps the scan itself quick.
    auto padded = [](qsizetype before) {
        QString page;
        page.reserve(before + 8);
        // The comment marks take 4 + 3 = 7 units, so the letters start exactly at the offset
        // given. The page is ASCII, one byte per unit in UTF-8, which lets units stand for bytes.
        page.append(QStringLiteral("<!--"));
        page.append(QString(before - 7, u'x'));
        page.append(QStringLiteral("-->abcdefgh"));
        return page;
    };
    // Four bytes are left before the limit, so four letters are read; below, all eight just fit.
    EXPECT_EQ(textOf(padded(HTMLText::maxScanBytes - 4)), "abcd");
    EXPECT_EQ(textOf(padded(HTMLText::maxScanBytes - 8)), "abcdefgh");
}

// HTML files Debian installed under /usr/share/doc: no crash, sensible titles, and the text keeps the promises the
// note scan relies on. Every package's pages are represented, at most 40 of each spread over its sorted list: one
// manual's hundreds of pages (SQLite's, 766) are written alike and would only lengthen the run.
TEST(HTMLText, RealWorldPagesFromDebianDocs)
{
    QMap<QString, QStringList> pagesByPackage;
    const QString docs = QStringLiteral("/usr/share/doc");
    QDirIterator it(docs, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Strips the root and its slash, then takes the first folder:
        // /usr/share/doc/pkg/html/a.html belongs to pkg.
        pagesByPackage[path.mid(docs.size() + 1).section(u'/', 0, 0)].append(path);
    }
    QStringList files;
    constexpr qsizetype perPackage = 40;
    for (QStringList& pages : pagesByPackage) {
        // The iterator gives no fixed order, so sorting keeps the sample the same from run to run.
        pages.sort();
        // Rounds up so that the cap holds: 766 pages give (766 + 39) / 40 = 20, hence 39 files,
        // and 40 or fewer give a step of 1.
        const qsizetype step = (pages.size() + perPackage - 1) / perPackage;
        for (qsizetype i = 0; i < pages.size(); i += step)
            files.append(pages[i]);
    }
    if (files.isEmpty())
        GTEST_SKIP() << "no HTML documentation installed";

    int titled = 0;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        SCOPED_TRACE(path.toStdString());
        // The index extracts no text from larger pages, only their title.
        if (bytes.size() > HTMLText::maxRawBytes) {
            // A missing title is accepted only when the prefix searched holds no title tag.
            EXPECT_TRUE(HTMLText::title(bytes).has_value() || !bytes.left(HTMLText::titlePrefixBytes).contains("<title"));
            continue;
        }
        const HTMLExtract extract = HTMLText::extract(HTMLText::decode(bytes), true);

        // Looks for the tag in the raw bytes and in these two spellings only. Pages that write it
        // otherwise skip the title checks but not the text checks.
        if (bytes.contains("<title>") || bytes.contains("<TITLE>")) {
            ASSERT_TRUE(extract.title.has_value());
            const QString& title = *extract.title;
            EXPECT_FALSE(title.isEmpty());
            EXPECT_EQ(unicode::trimmedWhitespaceAndNewlines(title), title);
            EXPECT_FALSE(title.contains(u'\n'));
            EXPECT_FALSE(title.contains(u"  "));
            EXPECT_FALSE(title.contains(u"&amp;") || title.contains(u"&lt;") || title.contains(u"<title"));
            EXPECT_LT(title.size(), 400);
            ++titled;
        }
        // Only real headings read as headings, in order; no line passes the limit; no stray control characters.
        qsizetype nextHeading = 0;
        for (const QString& line : extract.text.split(u'\n')) {
            // size() counts UTF-16 units, and a line never has more characters than units, so the
            // slower count is needed only when the units exceed the limit.
            if (line.size() > HTMLText::maxLineCharacters) {
                EXPECT_LE(unicode::graphemeCount(line), HTMLText::maxLineCharacters);
            }
            QString withoutFormFeeds = line; // a form feed inside pre is kept as written
            withoutFormFeeds.remove(u'\f');
            EXPECT_EQ(HTMLText::removingControlCharacters(withoutFormFeeds), withoutFormFeeds);
            if (HTMLText::looksLikeHeading(line)) {
                // Headings are matched to lines in order. A line that reads as a heading when no
                // entry is left came from ordinary text, and the stop keeps the index in range.
                ASSERT_LT(nextHeading, extract.headings.size()) << line.toStdString();
                const HTMLExtract::Heading& heading = extract.headings[nextHeading++];
                EXPECT_TRUE(line.startsWith(QString(heading.level, u'#') + u' ')) << line.toStdString();
            }
        }
        // Catches the opposite case, a listed heading that no line shows.
        EXPECT_EQ(nextHeading, extract.headings.size());
    }
    // Keeps the run from passing when no page had a title to check.
    EXPECT_GT(titled, 0);
}

// Token soup from a fixed seed: malformed, unterminated and nested markup must neither crash (the test
// build runs under the sanitizers) nor break the promises of the text.
TEST(HTMLText, TokenSoupKeepsTheTextShape)
{
    // Openers and closers are drawn apart from each other, and pieces such as &# or < can join
    // with the next token into new markup. One emoji comes both as a reference and as raw UTF-8.
    const char* tokens[] = {
        "<p>", "</p>", "<div hidden>", "</div>", "<h1>", "</h1>", "<h3>", "</h3>", "<ul>", "<li>", "</ul>",
        "<pre>", "</pre>", "<table><tr><td>", "<td>", "</tr>", "<br>", "<br/>", "<svg>", "</svg>", "<math/>",
        "<script>", "</script>", "<style>", "<!--", "-->", "<![CDATA[", "]]>", "<title>", "</title>", "<textarea>",
        "&amp;", "&#x1F600;", "&#", "&", "<", ">", "\"", "'", "=", " ", "\n", "\r\n", "\t", "# ", "---", "```",
        "word", "é", "\xF0\x9F\x98\x80", "<img alt='a b'>", "<dialog>", "<template>", "<p hidden>", "<li hidden>",
        "<a href='x&amp;y'>", "</a>", "<x y=\"1\" z='2' w=3 />", "</ x>", "<?pi?>", "<!DOCTYPE html>", "\x01",
    };
    // The generator is a xorshift, which would stay at 0 forever if seeded with 0. A fixed seed
    // makes a failing round repeatable.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 400; ++round) {
        QByteArray soup;
        const int count = 1 + int(next() % 120);
        for (int k = 0; k < count; ++k)
            soup += tokens[next() % std::size(tokens)];
        const HTMLExtract extract = HTMLText::extract(QString::fromUtf8(soup), true);
        SCOPED_TRACE(soup.toStdString());
        EXPECT_FALSE(extract.text.startsWith(u'\n'));
        EXPECT_FALSE(extract.text.endsWith(u'\n'));
        EXPECT_FALSE(extract.text.contains(QStringLiteral("\n\n\n")));
        EXPECT_FALSE(extract.text.contains(QChar(1)));
        for (const HTMLExtract::Heading& heading : extract.headings) {
            EXPECT_GE(heading.level, 1);
            EXPECT_LE(heading.level, 6);
            EXPECT_FALSE(heading.text.isEmpty());
        }
        if (extract.title) {
            // Collapsing again must change nothing, so the title is already trimmed and on one
            // line.
            EXPECT_EQ(HTMLText::collapse(*extract.title), *extract.title);
        }
    }
}
