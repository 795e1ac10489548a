// The HTML renderer and page: block and inline markup, wikilinks in both modes, inlined assets within their
// budgets, the properties table, and pages that strict parsers accept whatever the note holds.

#include "Export/HTMLRenderer.h"

#include "ExportTestVault.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

// Feeds Markdown to the HTML renderer and compares the markup it gives, first as bare fragments,
// then as full pages and exported files. The fragment helper parses a body and renders it with a
// fresh resolver and asset inliner, so one case cannot use up another's budget. The loaded helper
// instead reads a note from the vault for tests that need the page head, title and properties.
// Most fragment tests are tables of input and exact output, where even a changed line break is a
// failure.
class HTMLExportTest : public ExportVaultTest {
protected:
    QString fragment(const QString& body, const QString& notePath = QStringLiteral("a.md"),
                     WikilinkRendering mode = WikilinkRendering::plain())
    {
        const LinkResolver resolver(vault());
        AssetInliner assets(resolver);
        HTMLRenderer renderer(notePath, resolver, assets, std::move(mode));
        return renderer.render(MarkupParser::blocks(body));
    }

    LoadedNote loaded(const QString& relative)
    {
        for (const Note& note : vault().enumerateNotes()) {
            if (note.relativePath == relative)
                return Exporter(vault(), {}).load(note);
        }
        ADD_FAILURE() << relative.toStdString();
        return {};
    }
};

TEST_F(HTMLExportTest, Blocks)
{
    // The first string is the note's body, the second the complete fragment it must give.
    struct Row {
        const char* body;
        const char* html;
    };
    // Heading ids are lower case with punctuation dropped and spaces as hyphens, and a repeated
    // heading repeats its id. A code block's class takes the first word after the fence. Items
    // separated by a blank line get paragraphs; others do not. A callout without a title shows its
    // type, "info" giving "Info", and a table cell beyond the header's columns is dropped. Some
    // literals are split because a hex escape in C++ would swallow the "be" of "ber" as further
    // digits.
    const Row rows[] = {
        {"# \xC3\x9C" "ber uns!", "<h1 id=\"\xC3\xBC" "ber-uns\">\xC3\x9C" "ber uns!</h1>"},
        {"## Notes\n## Notes", "<h2 id=\"notes\">Notes</h2>\n<h2 id=\"notes\">Notes</h2>"},
        {"a < b & \"c\" 'd' <span style=\"color: red\">", "<p>a &lt; b &amp; &quot;c&quot; &#39;d&#39; <span style=\"color: red\"></p>"},
        {"```\nx\n```", "<pre><code>x\n</code></pre>"},
        {"```sql title\nselect\n```", "<pre><code class=\"language-sql\">select\n</code></pre>"},
        {"- [ ] a\n- b", "<ul class=\"tasks\">\n<li class=\"task\"><input type=\"checkbox\" disabled> a</li>\n<li>b</li>\n</ul>"},
        {"3. [x] a", "<ol class=\"tasks\" start=\"3\">\n<li class=\"task done\"><input type=\"checkbox\" disabled checked> a</li>\n</ol>"},
        {"- a\n\n  b", "<ul>\n<li>\n<p>a</p>\n<p>b</p>\n</li>\n</ul>"},
        {"- a\n  - b\n\n    c", "<ul>\n<li>a\n<ul>\n<li>\n<p>b</p>\n<p>c</p>\n</li>\n</ul></li>\n</ul>"},
        {"> [!Bug] Crash\n> x", "<div class=\"callout callout-danger\">\n<div class=\"callout-title\"><span class=\"callout-icon\">&#128027;</span>Crash</div>\n<div class=\"callout-body\">\n<p>x</p>\n</div>\n</div>"},
        {"> [!info]", "<div class=\"callout callout-note\">\n<div class=\"callout-title\"><span class=\"callout-icon\">&#128221;</span>Info</div>\n<div class=\"callout-body\">\n\n</div>\n</div>"},
        {"> q", "<blockquote>\n<p>q</p>\n</blockquote>"},
        {"a|b\n:-|-:\n1|2|3", "<div class=\"table-scroll\"><table>\n<thead><tr><th style=\"text-align:left\">a</th><th style=\"text-align:right\">b</th></tr></thead>\n<tbody>\n<tr><td style=\"text-align:left\">1</td><td style=\"text-align:right\">2</td></tr>\n</tbody>\n</table></div>"},
        {"---", "<hr>"},
        {"a  \nb", "<p>a<br>\nb</p>"},
        {"`<x>` ~~d~~ ==m== *e* **s**", "<p><code>&lt;x&gt;</code> <del>d</del> <mark>m</mark> <em>e</em> <strong>s</strong></p>"},
        {"![r](https://example.com/r.png)", "<p><img src=\"https://example.com/r.png\" alt=\"r\" loading=\"lazy\"></p>"},
    };
    // Compared as std::string so that a failure prints readable text.
    for (const Row& row : rows)
        EXPECT_EQ(fragment(QString::fromUtf8(row.body)).toStdString(), std::string(row.html)) << row.body;
}

// Notes the export used to read unlike CommonMark, each as cmark-gfm reads it.
TEST_F(HTMLExportTest, ReadsAsCommonMark)
{
    struct Row {
        const char* body;
        const char* html;
    };
    // Destinations are percent-encoded first and escaped for the attribute after that: a space
    // gives "%20", a quote "%22", and "&" gives "&amp;". An ordered list keeps its first number in
    // "start". Markdown between the raw tags of a details block is still rendered, because the
    // blank lines end the raw HTML there.
    const Row rows[] = {
        // Only a list that starts at 1 may interrupt a paragraph.
        {"The number of windows is\n14.  The number of doors is 6.", "<p>The number of windows is\n14.  The number of doors is 6.</p>"},
        {"Intro\n\n    indented code\n    <b>", "<p>Intro</p>\n<pre><code>indented code\n&lt;b&gt;\n</code></pre>"},
        // A new bullet character starts a new list.
        {"- a\n+ b", "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>"},
        {"[a b](<my file.md>) [c](https://e.org/caf\u00e9?q=\"x\"&r=1)",
         "<p><a href=\"my%20file.md\">a b</a> <a href=\"https://e.org/caf%C3%A9?q=%22x%22&amp;r=1\">c</a></p>"},
        {"[x][ref] and [y](/y \"Why\")\n\n[ref]: https://e.org/r \"Title\"",
         "<p><a href=\"https://e.org/r\" title=\"Title\">x</a> and <a href=\"/y\" title=\"Why\">y</a></p>"},
        {"![i](p.png \"T\")", "<p><img src=\"p.png\" alt=\"i\" title=\"T\" loading=\"lazy\"></p>"},
        {"<small>s</small> <kbd>Ctrl</kbd> <!-- hidden --> <sub>2</sub><sup>3</sup><mark>m</mark>",
         "<p><small>s</small> <kbd>Ctrl</kbd>  <sub>2</sub><sup>3</sup><mark>m</mark></p>"},
        {"<details>\n<summary>More</summary>\n\nInside *this*\n\n</details>",
         "<details>\n<summary>More</summary>\n\n<p>Inside <em>this</em></p>\n</details>\n"},
        {"<!-- a comment\nover lines -->\n\ntext", "\n\n<p>text</p>"},
        {"a\\\nb &copy; &#35;", "<p>a<br>\nb \u00a9 #</p>"},
        {"5) x\n6) y", "<ol start=\"5\">\n<li>x</li>\n<li>y</li>\n</ol>"},
        // A byte order mark that starts a paragraph's text is a character of it.
        {" \xEF\xBB\xBF", "<p>\xEF\xBB\xBF</p>"},
        {"a\n\n\xEF\xBB\xBF*b*", "<p>a</p>\n<p>\xEF\xBB\xBF<em>b</em></p>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fragment(QString::fromUtf8(row.body)).toStdString(), std::string(row.html)) << row.body;
}

// What the allowlist takes out of a note's raw HTML, inline and in blocks.
TEST_F(HTMLExportTest, RawHTMLAllowlist)
{
    struct Row {
        const char* body;
        const char* html;
    };
    // Three outcomes are mixed here. Some elements vanish with their content, some lose the tag
    // and keep the text, and allowed ones stay but lose single attributes. Character references
    // are decoded before an address is judged, so "&#106;avascript:" counts as a script address.
    // An unclosed dropped element ends with its block or table cell: in the last row the script
    // hides the rest of its own cell, while the next cell still shows "y".
    const Row rows[] = {
        // Scripts and styles go with their content, in a block or inline, in any letter case.
        {"<script>alert(1)</script>\n\nafter", "\n\n<p>after</p>"},
        {"a <SCRIPT>alert(1)</SCRIPT> b <style>p{}</style> c", "<p>a  b  c</p>"},
        {"<style>\nbody { display: none }\n</style>", "\n"},
        // Frames and embedded objects go with their content; forms and their fields go, their text stays.
        {"<iframe src=\"https://e.org\">fallback</iframe> x", " x"},
        {"a <iframe src=\"https://e.org\">fallback</iframe> x", "<p>a  x</p>"},
        {"<form action=\"/x\"><input name=\"q\"><button>Go</button></form>", "Go"},
        // Event attributes, script and data addresses go; the element stays.
        {"<span onclick=\"alert(1)\" title=\"t\">s</span>", "<p><span title=\"t\">s</span></p>"},
        {"<a href=\"javascript:alert(1)\">x</a> <a href=\" JaVaScRiPt:x\">y</a> <a href=\"&#106;avascript:x\">z</a>",
         "<p><a>x</a> <a>y</a> <a>z</a></p>"},
        {"<img src=\"data:text/html,x\" alt=\"a\"> <img src=\"https://e.org/i.png\" onerror=\"x()\">",
         "<p><img alt=\"a\"> <img src=\"https://e.org/i.png\"></p>"},
        {"<a href=\"https://e.org\" target=\"_top\">e</a> <a href=\"notes/b.html#h\">b</a>",
         "<p><a href=\"https://e.org\">e</a> <a href=\"notes/b.html#h\">b</a></p>"},
        {"<span style=\"background:url(https://e.org/t)\">s</span>", "<p><span>s</span></p>"},
        // Vector graphics and formulas go with their content (links, scripts and all), inline and in blocks.
        {"a <svg><a href=\"https://e.org\">link</a><script>x()</script></svg> b", "<p>a  b</p>"},
        {"<svg onload=\"x()\">\n<text>t</text>\n</svg>\n\nafter", "\n\n<p>after</p>"},
        {"x <math><mi>y</mi><annotation-xml><svg>z</svg></annotation-xml></math> w", "<p>x  w</p>"},
        // Embedded objects go with their fallback; an embed holds nothing, so the text after it stays.
        {"a <embed src=\"https://e.org/f.swf\"> b", "<p>a  b</p>"},
        {"a <object data=\"https://e.org/o\"><embed src=\"https://e.org/e\">fallback</object> c", "<p>a  c</p>"},
        {"<embed src=\"https://e.org/f.swf\">\n\nafter", "\n\n<p>after</p>"},
        // Unknown elements go, their text stays; a "<" that begins no tag is text.
        {"<custom-tag x=\"1\">text</custom-tag> 1 <2", "<p>text 1 &lt;2</p>"},
        // An element whose content is dropped and never closed hides nothing after its block.
        {"<iframe>\nx\n\nafter", "\n<p>after</p>"},
        {"a <script>b\n\nc", "<p>a </p>\n<p>c</p>"},
        {"a|b\n-|-\nc <script>x|y", "<div class=\"table-scroll\"><table>\n<thead><tr><th>a</th><th>b</th></tr></thead>\n<tbody>\n<tr><td>c </td><td>y</td></tr>\n</tbody>\n</table></div>"},
    };
    for (const Row& row : rows) {
        const std::string html = fragment(QString::fromUtf8(row.body)).toStdString();
        // An expected text that starts with a tag or a line break is the whole output. The others,
        // such as " x" and "Go", are fragments to be found somewhere in it, because the
        // surrounding white space is not pinned down.
        if (QByteArray(row.html).startsWith('<') || QByteArray(row.html).isEmpty() || QByteArray(row.html).startsWith('\n'))
            EXPECT_EQ(html, std::string(row.html)) << row.body;
        else
            EXPECT_NE(html.find(row.html), std::string::npos) << row.body << " gives " << html;
        // Applied to each row, whichever comparison was used above, so a loose match cannot hide a
        // leftover tag, event attribute or address. The partial addresses belong to the embed and
        // object rows.
        for (const char* gone : {"<script", "<style", "<iframe", "<form", "<input", "<svg", "<math", "<embed", "<object",
                                 "onclick", "onerror", "onload", "javascript", "data:", "e.org/f", "e.org/e", "e.org/o"})
            EXPECT_EQ(html.find(gone), std::string::npos) << row.body << " gives " << html;
    }
}

// A style attribute stays only when it can load nothing: allowed properties, colour and arithmetic
// functions, no escapes, comments or at-rules. Anything else drops the whole attribute.
TEST_F(HTMLExportTest, StylesThatCouldLoadSomethingGo)
{
    // The flag says whether the attribute stays. The semicolon inside the quoted font name must
    // not split the declaration. "\75" is the CSS escape for "u", so that row spells "url" without
    // writing it, and "&#117;" does the same by a character reference. Properties are allowed by
    // name, so "cursor: pointer" goes although it loads nothing. An open quote or a missing colon
    // drops the attribute as well.
    const std::pair<const char*, bool> styles[] = {
        {"color: red", true},
        {"COLOR: Red; font-weight: bold;", true},
        {"color: rgb(1, 2, 3); width: calc(100% - 2em)", true},
        {"font-family: 'A; b', serif", true},
        {"background-image:image-set('https://e.org/t.png' 1x)", false},
        {"background: IMAGE-SET(&quot;https://e.org/t.png&quot; 1x)", false},
        {"background:-webkit-image-set(url(https://e.org/t.png) 1x)", false},
        {"background: image('https://e.org/t.png')", false},
        {"background: cross-fade(url(a.png), url(b.png), 50%)", false},
        {"background: element(#x)", false},
        {"color: red; background: \\75rl(https://e.org/t)", false},
        {"color: red; background: u\\rl(https://e.org/t)", false},
        {"color: red; background: &#117;rl(https://e.org/t)", false},
        {"color: red; background: src(https://e.org/t)", false},
        {"width: expression(alert(1))", false},
        {"@import 'https://e.org/s.css'", false},
        {"color: red; /* */ list-style: url(https://e.org/b.png)", false},
        {"list-style-image: none", false},
        {"border-image: none", false},
        {"cursor: pointer", false},
        {"color: 'red", false},
        {"color red", false},
    };
    for (const auto& [style, kept] : styles) {
        const QString body = QStringLiteral("<span style=\"%1\">s</span>").arg(QString::fromUtf8(style));
        const QString html = fragment(body);
        // One refused declaration takes the good ones with it: for "color: red; background:
        // src(...)" no style may be left at all.
        EXPECT_EQ(html.contains(u"style="), kept) << style << " gives " << html.toStdString();
        // The element itself has to stay; otherwise a missing style would prove nothing about the
        // style check.
        EXPECT_TRUE(html.contains(u"<span")) << style;
    }
}

TEST_F(HTMLExportTest, CalloutKinds)
{
    EXPECT_EQ(HTMLRenderer::calloutKind(u"todo").slug, QStringLiteral("tip"));
    EXPECT_EQ(HTMLRenderer::calloutKind(u"todo").icon, QStringLiteral("&#9744;"));
    EXPECT_EQ(HTMLRenderer::calloutKind(u"CAUTION").icon, QStringLiteral("&#9888;&#65039;"));
    EXPECT_EQ(HTMLRenderer::calloutKind(u"tldr").slug, QStringLiteral("abstract"));
    EXPECT_EQ(HTMLRenderer::calloutKind(u"whatever").slug, QStringLiteral("note"));
}

TEST_F(HTMLExportTest, DangerousDestinationsAreText)
{
    struct Row {
        const char* body;
        const char* html;
    };
    // A refused link leaves its text, a refused autolink leaves its address as text, and a refused
    // image leaves its alternative text. The scheme is compared without regard to letter case. The
    // last row shows that an ordinary web link still passes.
    const Row rows[] = {
        {"[x](javascript:alert(1))", "<p>x</p>"},
        {"[x](JaVaScRiPt:alert(1))", "<p>x</p>"},
        {"[x](vbscript:msgbox)", "<p>x</p>"},
        {"[x](file:///etc/passwd)", "<p>x</p>"},
        {"[x](data:text/html,hi)", "<p>x</p>"},
        {"<javascript://%0aalert(1)>", "<p>javascript://%0aalert(1)</p>"},
        {"<FILE:///etc/passwd>", "<p>FILE:///etc/passwd</p>"},
        {"![pic](file:///etc/hostname)", "<p>pic</p>"},
        {"[ok](https://example.com)", "<p><a href=\"https://example.com\">ok</a></p>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fragment(QString::fromUtf8(row.body)).toStdString(), std::string(row.html)) << row.body;
}

TEST_F(HTMLExportTest, ForbiddenCharactersAreDropped)
{
    // Control characters, noncharacters and half of a surrogate pair, none of which may reach the
    // page. The tab is the one control character here that has to survive.
    const QString text = QStringLiteral("a") + QChar(0x01) + QChar(0x0B) + QChar(0x0C) + QChar(0x7F) + QChar(0x85)
        + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xFDD0) + QChar(0xD800) + QStringLiteral("\tb");
    EXPECT_EQ(HTMLRenderer::escape(text), QStringLiteral("a\tb"));
    // Both characters take two UTF-16 units, so the filter has to judge the pair as one code
    // point: it drops the noncharacter U+1FFFE and keeps the emoji. A test of single units would
    // treat both alike.
    EXPECT_EQ(HTMLRenderer::escape(u"\U0001FFFE\U0001F600"), QStringLiteral("\U0001F600"));
}

// Wikilinks, embeds, highlights and callouts are read from the marks the author typed: a bracket, "!" or
// "=" written as a backslash escape or a character reference is text, as CommonMark reads it.
TEST_F(HTMLExportTest, EscapedVaultSyntaxIsText)
{
    // A doubled backslash in these literals is a single one in the note. One escaped mark is
    // enough to break the syntax it belongs to: "\[[a]]" is plain text. Where just the "!" is
    // escaped, the brackets still form a wikilink, but no longer an embed. Inside a highlight,
    // "\=\=" does not close it, so the mark runs on to the real "==".
    const std::pair<const char*, const char*> rows[] = {
        {"\\[\\[a]]", "<p>[[a]]</p>"},
        {"[&#91;b]]", "<p>[[b]]</p>"},
        {"&#91;&#x5B;c&#93;&rsqb;", "<p>[[c]]</p>"},
        {"\\[[a]]", "<p>[[a]]</p>"},
        {"[[a\\]\\]", "<p>[[a]]</p>"},
        {"!\\[\\[x.png]]", "<p>![[x.png]]</p>"},
        {"\\![[x]]", "<p>!<span class=\"wikilink\">x</span></p>"},
        {"&excl;[[x]]", "<p>!<span class=\"wikilink\">x</span></p>"},
        {"\\=\\=a\\=\\=", "<p>==a==</p>"},
        {"=&#61;a==", "<p>==a==</p>"},
        {"==a \\=\\= b==", "<p><mark>a == b</mark></p>"},
        {"[[a]] and ==b== stay", "<p><span class=\"wikilink\">a</span> and <mark>b</mark> stay</p>"},
        {"*\\[\\[a]]* [[b|c\\|d]]", "<p><em>[[a]]</em> <span class=\"wikilink\">c|d</span></p>"},
        // Where cmark-gfm places a text node off (after link reference definitions, in a table cell after an
        // escaped pipe), the escapes are still seen.
        {"[r]: /u\n[x\\[\\[a]] [r]", "<p>[x[[a]] <a href=\"/u\">r</a></p>"},
        {"- [o]:l\n \\\n]]\n[\\[]]", "<ul>\n<li> <br>\n]]\n[[]]</li>\n</ul>"},
        {"| h |\n|---|\n| [[y\\|A]] \\[\\[b]] |",
         "<div class=\"table-scroll\"><table>\n<thead><tr><th>h</th></tr></thead>\n<tbody>\n<tr><td><span class=\"wikilink\">A</span> [[b]]</td></tr>\n</tbody>\n</table></div>"},
        // In a cell cmark-gfm takes the backslash before a "|" away before it reads escapes: "\\|" is an escaped
        // "|", which does not hide the escapes after it.
        {"| h |\n|---|\n| a \\\\| b \\=\\=c\\=\\= |",
         "<div class=\"table-scroll\"><table>\n<thead><tr><th>h</th></tr></thead>\n<tbody>\n<tr><td>a | b ==c==</td></tr>\n</tbody>\n</table></div>"},
        {"| h |\n|---|\n| \\\\\\| \\=\\=c\\=\\= \\| |",
         "<div class=\"table-scroll\"><table>\n<thead><tr><th>h</th></tr></thead>\n<tbody>\n<tr><td>\\| ==c== |</td></tr>\n</tbody>\n</table></div>"},
        // The lines a table's header row splits off its paragraph are read the same way.
        {"a \\\\| b \\=\\=c\\=\\=\n| h |\n|---|",
         "<p>a | b ==c==</p>\n<div class=\"table-scroll\"><table>\n<thead><tr><th>h</th></tr></thead>\n</table></div>"},
        // A callout's mark too.
        {"> \\[!note] x", "<blockquote>\n<p>[!note] x</p>\n</blockquote>"},
        {"> &#91;!tip]\n> y", "<blockquote>\n<p>[!tip]\ny</p>\n</blockquote>"},
        // A note that holds a noncharacter the reading stands in with is read without stand-ins (its escapes
        // are then not seen): its own noncharacter never comes back as a bracket.
        {"\xEF\xB7\x90\\[\\[a]] b", "<p><span class=\"wikilink\">a</span> b</p>"},
    };
    for (const auto& [body, html] : rows)
        EXPECT_EQ(fragment(QString::fromUtf8(body)).toStdString(), std::string(html)) << body;
    // CommonMark reads U+0000 as U+FFFD: the escapes before it are still seen.
    EXPECT_EQ(fragment(u"!\\[\\[x"_qs + QChar(0) + u".png]]"_qs), u"<p>![[x\uFFFD.png]]</p>"_qs);
}

TEST_F(HTMLExportTest, Wikilinks)
{
    // The current note lies in "Notes" and its main target in "Other", so a correct relative
    // address has to climb out with "..".
    put(QStringLiteral("Notes/a.md"), "a");
    put(QStringLiteral("Other/b.md"), "# Part Two");
    put(QStringLiteral("Other Note.md"), "o");
    put(QStringLiteral("big.png"), QByteArray(64, 'x'));
    // Keys are source paths in lower case, values are the exported pages in their real spelling,
    // so a lookup has to lower the path first.
    const VaultPathMap map{{QStringLiteral("notes/a.md"), QStringLiteral("Notes/a.html")},
                           {QStringLiteral("other/b.md"), QStringLiteral("Other/b.html")},
                           {QStringLiteral("other note.md"), QStringLiteral("Other Note.html")}};
    const WikilinkRendering linked = WikilinkRendering::withMap(map);
    struct Row {
        const char* body;
        bool linked;
        const char* html;
    };
    // The flag chooses between the map and plain mode. In plain mode a wikilink to another note
    // becomes a span, while a heading of the same note stays a link because it needs no other
    // file. A wikilink's heading is turned into an id, "Part Two" giving "part-two", but a
    // standard link keeps its fragment as written. A block reference such as "#^blk" leads to the
    // page alone, and a missing note gives a span even with the map.
    const Row rows[] = {
        {"[[Other Note]]", false, "<p><span class=\"wikilink\">Other Note</span></p>"},
        {"[[#Top]]", false, "<p><a class=\"wikilink\" href=\"#top\">Top</a></p>"},
        {"[[#Top]]", true, "<p><a class=\"wikilink\" href=\"#top\">Top</a></p>"},
        {"[[b#Part Two]]", true, "<p><a class=\"wikilink\" href=\"../Other/b.html#part-two\">b &gt; Part Two</a></p>"},
        {"![[b]]", true, "<p><a class=\"wikilink embed\" href=\"../Other/b.html\">b</a></p>"},
        {"[[b#^blk]]", true, "<p><a class=\"wikilink\" href=\"../Other/b.html\">b</a></p>"},
        {"[[Missing]]", true, "<p><span class=\"wikilink\">Missing</span></p>"},
        {"[t](../Other/b.md#Part%20Two)", true, "<p><a href=\"../Other/b.html#Part%20Two\">t</a></p>"},
        // A note named with its extension is read as the index reads it: the only b.md of the vault.
        {"[t](b.md)", true, "<p><a href=\"../Other/b.html\">t</a></p>"},
        {"[t](../Other/b.md)", false, "<p><a href=\"../Other/b.md\">t</a></p>"},
        {"[t](../Other%20Note.md)", true, "<p><a href=\"../Other%20Note.html\">t</a></p>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fragment(QString::fromUtf8(row.body), QStringLiteral("Notes/a.md"),
                           row.linked ? linked : WikilinkRendering::plain()),
                  QString::fromUtf8(row.html))
            << row.body;
}

TEST_F(HTMLExportTest, InliningBudgets)
{
    put(QStringLiteral("a.md"), "a");
    put(QStringLiteral("one.png"), "1111");
    put(QStringLiteral("two.png"), "2222");
    put(QStringLiteral("three.png"), "3333");
    put(QStringLiteral("data.unknownext"), "u");
    put(QStringLiteral("Sub/x.png"), "x");
    const LinkResolver resolver(vault());
    AssetInliner assets(resolver);
    // The pictures below are exactly four bytes long, so this also shows that a file of just the
    // limit is accepted.
    assets.perFileLimit = 4;
    // Ten bytes leave room for two of the pictures and not for a third.
    assets.remainingBudget = 10;
    EXPECT_EQ(assets.dataURI(QStringLiteral("one.png"), QStringLiteral("a.md")),
              QStringLiteral("data:image/png;base64,MTExMQ=="));
    EXPECT_EQ(assets.dataURI(QStringLiteral("one.png"), QStringLiteral("a.md")),
              QStringLiteral("data:image/png;base64,MTExMQ==")); // counted once
    // The repeated reference came from the first result: 10 - 4 = 6. File bytes are counted, not
    // the eight Base64 characters they become.
    EXPECT_EQ(assets.remainingBudget, 6);
    EXPECT_TRUE(assets.dataURI(QStringLiteral("./one.png"), QStringLiteral("a.md"))); // another reference, read again
    // Results are remembered by the reference as written, so "./one.png" is charged as a new one:
    // 6 - 4 = 2.
    EXPECT_EQ(assets.remainingBudget, 2);
    // Four bytes do not fit into the two that are left. The refusal costs nothing, since the
    // one-byte file after it is still accepted.
    EXPECT_EQ(assets.dataURI(QStringLiteral("two.png"), QStringLiteral("a.md")), std::nullopt); // over the page budget
    // An extension without a known type is inlined under the general binary type instead of being
    // refused.
    EXPECT_EQ(assets.dataURI(QStringLiteral("data.unknownext"), QStringLiteral("a.md")),
              QStringLiteral("data:application/octet-stream;base64,dQ=="));

    AssetInliner small(resolver);
    small.perFileLimit = 3;
    EXPECT_EQ(small.dataURI(QStringLiteral("three.png"), QStringLiteral("a.md")), std::nullopt); // over the file limit
    // The picture lies in "Sub" and is named without its folder, so the embed is found by file
    // name. The fragment helper uses a new inliner, so the small limits set above do not apply.
    EXPECT_EQ(fragment(QStringLiteral("![[x.png]]")),
              QStringLiteral("<p><img src=\"data:image/png;base64,eA==\" alt=\"x.png\" loading=\"lazy\"></p>"));
}

TEST_F(HTMLExportTest, OutsideFilesAreNeverInlined)
{
    testsupport::writeFile(temp.path() + QStringLiteral("/secret.png"), "SECRET-BYTES");
    testsupport::writeFile(temp.path() + QStringLiteral("/outdir/o.png"), "SECRET-BYTES");
    put(QStringLiteral("a.md"), "a");
    // A linked file and, below, a linked folder: the path lies in the vault while the bytes lie
    // outside.
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/secret.png")), qPrintable(vaultPath(QStringLiteral("pic.png")))), 0);
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/outdir")), qPrintable(vaultPath(QStringLiteral("dir")))), 0);
    // Opening this pipe for reading would block, so the inliner has to check the file type first.
    // A mistake shows as a hanging test.
    ASSERT_EQ(::mkfifo(qPrintable(vaultPath(QStringLiteral("fifo.png"))), 0644), 0);
    // Tries the outside bytes through a linked file, a linked folder, a path with ".." and a
    // wikilink embed, and the pipe in both notations.
    const QString html = fragment(QStringLiteral("![](pic.png) ![](dir/o.png) ![](../secret.png) ![[pic.png]] ![](fifo.png) ![[fifo.png]]"));
    const QByteArray secret = QByteArray("SECRET-BYTES").toBase64();
    EXPECT_FALSE(html.contains(QString::fromLatin1(secret))) << html.toStdString();
    // A file that cannot be inlined keeps its plain address as the image source, so the reference
    // is not lost from the page.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"fifo.png\""))) << html.toStdString();
}

TEST_F(HTMLExportTest, PageAndProperties)
{
    // The heading matches the file name apart from letter case, so the page must not add a title
    // of its own and show the name twice.
    put(QStringLiteral("Plan.md"), "# plan\nbody");
    // Here the heading "Plans" differs from the file name, so a title is added, and the "&" in the
    // name tests its escaping. The frontmatter has a mixed list, a repeated key and a key without
    // a value.
    put(QStringLiteral("Folder/R&D.md"), "---\ntags: [a, b, 3.0, 2.5, [n], 2024-03-01]\ndone: true\ntags: [z]\nempty:\n---\n# Plans\n");
    Exporter exporter(vault(), {});
    const LinkResolver resolver(vault());
    const QString plan = exporter.htmlDocument(loaded(QStringLiteral("Plan.md")), resolver, HTMLAppearance::page, WikilinkRendering::plain());
    EXPECT_FALSE(plan.contains(QStringLiteral("doc-title")));
    // The page appearance leaves the html tag without the light and print attributes that the PDF
    // appearance sets below.
    EXPECT_TRUE(plan.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">")));
    EXPECT_TRUE(plan.endsWith(QStringLiteral("\n</article>\n</body>\n</html>")));

    const QString rd = exporter.htmlDocument(loaded(QStringLiteral("Folder/R&D.md")), resolver, HTMLAppearance::pdf, WikilinkRendering::plain());
    EXPECT_TRUE(rd.contains(QStringLiteral("<html lang=\"en\" data-appearance=\"light\" data-render=\"pdf\">")));
    EXPECT_TRUE(rd.contains(QStringLiteral("<title>R&amp;D</title>")));
    EXPECT_TRUE(rd.contains(QStringLiteral("<h1 class=\"doc-title\">R&amp;D</h1>\n<section class=\"properties\">\n")));
    // In a list of pills the nested list "[n]" is left out, 3.0 is shown as 3, and the date stays
    // as it was written.
    EXPECT_TRUE(rd.contains(QStringLiteral(
        "<div class=\"prop\"><span class=\"prop-key\">tags</span><span class=\"prop-value\"><span class=\"pill\">a</span> "
        "<span class=\"pill\">b</span> <span class=\"pill\">3</span> <span class=\"pill\">2.5</span> "
        "<span class=\"pill\">2024-03-01</span></span></div>\n"
        "<div class=\"prop\"><span class=\"prop-key\">done</span><span class=\"prop-value\">true</span></div>\n")));
    // A key written twice gives two rows showing its first value.
    EXPECT_EQ(rd.count(QStringLiteral("<span class=\"prop-key\">tags</span>")), 2);
    // A key without a value still gets its row.
    EXPECT_TRUE(rd.contains(QStringLiteral("<span class=\"prop-key\">empty</span><span class=\"prop-value\"></span>")));

    ExportOptions noFrontmatter;
    noFrontmatter.includeFrontmatter = false;
    // The loaded helper reads with default options, so the frontmatter is still in the loaded note
    // and htmlDocument itself has to leave the table out.
    exporter.setOptions(noFrontmatter);
    EXPECT_FALSE(exporter.htmlDocument(loaded(QStringLiteral("Folder/R&D.md")), resolver, HTMLAppearance::page,
                                       WikilinkRendering::plain())
                     .contains(QStringLiteral("properties\">")));
    // No properties gives an absent value, which a caller can tell from an empty table.
    EXPECT_EQ(Exporter::propertiesTable(FrontmatterDoc(u"no frontmatter")), std::nullopt);
}

// The exported file is written while the page is made, in slices: its bytes are still exactly the page in
// UTF-8, whatever falls on a slice's edge. Long runs of a character outside the BMP, behind an even and an
// odd number of other characters, put a surrogate pair across an edge in one of the two notes.
TEST_F(HTMLExportTest, ExportedFileIsThePageInUTF8)
{
    // Four bytes in UTF-8 and two units in UTF-16, so a cut between the units would split the
    // character.
    const QByteArray grin = "\xF0\x9F\x98\x80";
    // The one-character lead moves all the pairs behind it by one unit, so an edge that falls
    // between two characters in one note falls inside a character in the other.
    for (const QByteArray& lead : {QByteArray(), QByteArray("x")}) {
        SCOPED_TRACE(lead.constData());
        const QString name = QStringLiteral("Wide%1.md").arg(lead.size());
        // Twelve thousand characters are 24000 UTF-16 units in a single value, long enough to
        // reach across slices.
        QByteArray text = "---\nwide: " + lead + grin.repeated(12000) + "\ntags: [a, " + grin + "]\n";
        // Thousands of short rows with escaped brackets put slice edges into the table's markup as
        // well, not just into one long value.
        for (int k = 0; k < 3000; ++k)
            text += "key" + QByteArray::number(k) + ": value <" + QByteArray::number(k) + ">\n";
        // The second "wide" has another value, which must not be shown: its row repeats the first
        // one.
        text += "wide: again\n---\n# Wide\n\n" + lead + grin.repeated(12000) + " & *end*\n";
        put(name, text);

        Exporter exporter(vault(), {});
        const QString made = exporter.exportNote(loaded(name).note, ExportFormat::html, out());
        QFile file(made);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Builds the same page in memory as one string, the reference for the file that was
        // written in slices.
        const QString page = exporter.htmlDocument(loaded(name), LinkResolver(vault()), HTMLAppearance::page,
                                                   WikilinkRendering::plain());
        // Covers lost, doubled and reordered slices alike; the checks after it narrow down what
        // went wrong.
        EXPECT_EQ(bytes, page.toUtf8());
        // The first value is shown in both rows of its key, beside a pill and the body.
        EXPECT_EQ(bytes.count(grin), 3 * 12000 + 1);
        // The replacement character would appear if the two halves of a pair were converted
        // separately.
        EXPECT_FALSE(bytes.contains("\xEF\xBF\xBD"));
        EXPECT_TRUE(bytes.endsWith("\n</article>\n</body>\n</html>"));
    }
}

TEST_F(HTMLExportTest, VaultExportPassesAStrictParser)
{
    const auto python = findPython({QStringLiteral("html5lib")});
    if (!python)
        GTEST_SKIP() << "python3 with html5lib is not installed";
    testsupport::writeFile(temp.path() + QStringLiteral("/secret.png"), "SECRET-BYTES");
    // Puts the hard cases into one note: control characters in a tag and in the text, an embed
    // that leads outside the vault, script addresses, noncharacters and very deep quoting. The
    // page must still parse without a single error.
    put(QStringLiteral("Home.md"),
        QByteArray("---\ntags: [a, \"x\x01y\"]\n---\n# Home\n[[Ideas/Next]] ![[pic.png]] ![[outside.png]]\n"
                   "> [!warning] Careful\n> - [ ] task\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                   "[home](.) [x](javascript:alert(1)) <vbscript:x> ![r](https://example.com/r.png)\n"
                   "bad \x01\x02\x7f chars \xEF\xBF\xBE\xEF\xBF\xBF end\n")
            + QByteArray(100000, '>') + " deep\n");
    put(QStringLiteral("Ideas/Next.md"), "# Next\n[back](../Home.md)\n");
    put(QStringLiteral("pic.png"), "PNG");
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/secret.png")), qPrintable(vaultPath(QStringLiteral("outside.png")))), 0);
    // No note refers to this pipe, yet the export passes over the folder that holds it and must
    // not stop there.
    ASSERT_EQ(::mkfifo(qPrintable(vaultPath(QStringLiteral("pipe.png"))), 0644), 0);

    const QString made = Exporter(vault(), {}).exportVault(ExportFormat::html, out());
    const QStringList pages{made + QStringLiteral("/Home.html"), made + QStringLiteral("/Ideas/Next.html")};
    // In strict mode html5lib raises at the first parse error, which ends python with a non-zero
    // code. After that the script looks at each src and href: an address without a scheme passes,
    // and one with a scheme passes just for an img with https or data. Anything else is printed
    // and ends the run with code 3.
    const QString script = QStringLiteral(
        "import html5lib, sys, re\n"
        "for name in sys.argv[1:]:\n"
        "    data = open(name, 'rb').read()\n"
        "    doc = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(data)\n"
        "    for el in doc.iter():\n"
        "        for attr in ('src', 'href'):\n"
        "            v = el.get(attr)\n"
        "            if v is None: continue\n"
        "            scheme = re.match(r'^\\s*([a-zA-Z][a-zA-Z0-9+.-]*):', v)\n"
        "            if scheme and not (el.tag == 'img' and scheme.group(1).lower() in ('https', 'data')):\n"
        "                print(name, el.tag, attr, v[:40]); sys.exit(3)\n");
    // Python hands what follows the "-c" script to sys.argv, so the page paths arrive as the names
    // the script loops over.
    QStringList arguments{QStringLiteral("-c"), script};
    arguments += pages;
    const ToolRun run = runTool(*python, arguments);
    // The standard output names the element and address that were refused, and the error output
    // holds the parser's complaint, so a failure shows both.
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QByteArray home = testsupport::readFile(pages[0]);
    // Checked as Base64 because that is how an inlined picture would carry the outside bytes.
    EXPECT_FALSE(home.contains(QByteArray("SECRET-BYTES").toBase64()));
    // The two links run in opposite directions between folders, one going down into "Ideas" and
    // one climbing back with "..", and both must name the exported page instead of the Markdown
    // source.
    EXPECT_TRUE(home.contains("href=\"Ideas/Next.html\""));
    EXPECT_TRUE(testsupport::readFile(pages[1]).contains("href=\"../Home.html\""));
}

} // namespace
