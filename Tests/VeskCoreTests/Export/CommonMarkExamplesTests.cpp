// Every example of CommonMark 0.31.2 (Tests/Fixtures/CommonMark/commonmark-0.31.2.txt) through the HTML
// export's reader and renderer, compared with the HTML CommonMark gives for it once both are normalised the
// way CommonMark's own test runner normalises them (whitespace between and around block tags, attribute
// order, character references, self-closing tags).
//
// Where the export differs on purpose the comparison says so narrowly: heading ids, a code block's language
// class, the renderer's table frame and alignment style and lazy images are taken out of the export's HTML
// before comparing; examples whose raw HTML the allowlist changes, and examples read otherwise for a known
// reason, are listed below with that reason and the export's HTML for them. The test fails when any other
// example differs, when a listed example renders otherwise than listed, and when a listed example starts
// to agree (so the lists stay exact).

#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"
#include "Export/HTMLNormaliser.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace vesk;
using namespace vesk::testing;

namespace {

struct SpecExample {
    int number = 0;
    QString section;
    QString markdown;
    QString html;
};

std::vector<SpecExample> specExamples()
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/commonmark-0.31.2.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    const QString fence = QString(32, u'`');
    std::vector<SpecExample> out;
    QString section;
    int state = 0; // 0 outside, 1 Markdown, 2 HTML
    SpecExample current;
    for (const QString& line : lines) {
        if (state == 0) {
            if (line == fence + QStringLiteral(" example")) {
                state = 1;
                current = SpecExample{int(out.size()) + 1, section, {}, {}};
            } else if (line.startsWith(u'#')) {
                static const QRegularExpression heading(QStringLiteral("^#+ +(.*)$"));
                if (const auto match = heading.match(line); match.hasMatch())
                    section = match.captured(1);
            }
        } else if (state == 1) {
            if (line == u".")
                state = 2;
            else
                current.markdown += line + u'\n';
        } else if (line == fence) {
            state = 0;
            current.markdown.replace(QChar(0x2192), u'\t');
            current.html.replace(QChar(0x2192), u'\t');
            out.push_back(current);
        } else {
            current.html += line + u'\n';
        }
    }
    return out;
}

QString specCodeClassRemoved(QString html)
{
    static const QRegularExpression codeClass(QStringLiteral("<code class=\"language-[^\"]*\">"));
    return html.replace(codeClass, QStringLiteral("<code>"));
}

QString specExportHTML(const QString& markdown)
{
    const Vault vault(QStringLiteral("/nonexistent-vesk-vault"), SyncProvider::none);
    const LinkResolver resolver(vault);
    AssetInliner assets(resolver);
    HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
    return renderer.render(MarkupParser::blocks(markdown));
}

// An example the export renders otherwise than CommonMark says, on purpose: why, and the export's HTML for
// it exactly (normalised as compared), so that any other change to the example's rendering is seen.
struct Departure {
    const char* reason;
    const char* html;
};

// The text as a C++ string literal, for a failure message that shows the line to write.
std::string literal(const QString& text)
{
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '?': out += "\\?"; break; // no trigraph
        default: out += c; break;
        }
    }
    return out + "\"";
}

// Examples whose raw HTML the allowlist changes: comments, processing instructions, declarations and CDATA
// dropped; unknown or disallowed elements dropped with their text kept (script, style and textarea with
// their content); event attributes and unsafe addresses dropped; attribute values rewritten with their
// references resolved.
const std::map<int, Departure>& allowlistChanges()
{
    static const std::map<int, Departure> examples = {
        {150, {"the unknown element foo is dropped, its text kept",
              "<div>*hello* <a> "}},
        {156, {"an unfinished tag is text",
              "&lt;div id=&quot;foo&quot; *hi* "}},
        {157, {"an unfinished tag is text",
              "&lt;div class foo "}},
        {158, {"an unfinished tag is text",
              "&lt;div *?\?\?-&amp;&amp;&amp;-&lt;--- *foo* "}},
        {163, {"the unknown element Warning is dropped",
              " *bar* "}},
        {169, {"pre keeps no language attribute",
              "<pre><code>\nimport Text.HTML.TagSoup\n\nmain :: IO ()\nmain = print $ parseTags tags\n</code></pre><p>okay</p>"}},
        {170, {"a script is dropped with its content",
              "<p>okay</p>"}},
        {172, {"a style is dropped with its content",
              "<p>okay</p>"}},
        {173, {"a style is dropped with its content",
              ""}},
        {176, {"a style is dropped with its content",
              "<p><em>foo</em></p>"}},
        {177, {"a comment is dropped",
              "*bar*<p><em>baz</em></p>"}},
        {178, {"a script is dropped with its content",
              "1. *bar* "}},
        {179, {"a comment is dropped",
              "<p>okay</p>"}},
        {180, {"a processing instruction is dropped",
              "<p>okay</p>"}},
        {181, {"a declaration is dropped",
              " "}},
        {182, {"CDATA is dropped",
              "<p>okay</p>"}},
        {183, {"a comment is dropped",
              "<pre><code>&lt;!-- foo --&gt;\n</code></pre>"}},
        {201, {"the unknown element bar is dropped",
              "<p>[foo]: (baz)</p><p>[foo]</p>"}},
        {308, {"a comment is dropped",
              "<ul><li>foo</li><li>bar</li></ul><ul><li>baz</li><li>bim</li></ul>"}},
        {309, {"a comment is dropped",
              "<ul><li><p>foo</p><p>notcode</p></li><li><p>foo</p></li></ul><pre><code>code\n</code></pre>"}},
        {491, {"the unknown element foo is dropped",
              "<p>[link]()</p>"}},
        {524, {"the unknown element bar is dropped",
              "<p>[foo</p>"}},
        {536, {"the unknown element bar is dropped",
              "<p>[foo</p>"}},
        {613, {"unknown elements are dropped",
              "<p><a></p>"}},
        {614, {"unknown elements are dropped",
              "<p><a></p>"}},
        {615, {"unknown elements are dropped",
              "<p><a></p>"}},
        {616, {"the a element keeps no unknown attributes",
              "<p><a></p>"}},
        {617, {"the unknown element responsive-image is dropped",
              "<p>Foo</p>"}},
        {623, {"the unknown element foo is dropped",
              "<p></a></p>"}},
        {627, {"a processing instruction is dropped",
              "<p>foo</p>"}},
        {628, {"a declaration is dropped",
              "<p>foo</p>"}},
        {629, {"CDATA is dropped",
              "<p>foo</p>"}},
    };
    return examples;
}

// Examples the export reads otherwise, each with its reason.
const std::map<int, Departure>& knownDifferences()
{
    static const std::map<int, Departure> examples = {
        {28, {"cmark-gfm reads a numeric reference of eight digits (as U+FFFD); CommonMark allows seven",
              "<p>&amp;nbsp &amp;x; &amp;#; &amp;#x; \ufffd &amp;#abcdef0; &amp;ThisIsNotDefined; &amp;hi?;</p>"}},
        {171, {"cmark-gfm implements 0.29: textarea opens no HTML block that runs to its end tag (0.30)",
              "<p><em>foo</em></p><p><em>bar</em></p>"}},
        {354, {"cmark-gfm implements 0.29: currency symbols are no punctuation for emphasis (0.31)",
              "<p>*$*alpha.</p><p><em>\u00a3</em>bravo.</p><p><em>\u20ac</em>charlie.</p>"}},
        {548, {"the program's wikilinks: [[[foo]]] holds the wikilink [[[foo]]",
              "<p><span class=\"wikilink\">[foo</span>]</p><p><span class=\"wikilink\">[foo</span>]: /url</p>"}},
        {590, {"the program's embeds: ![[foo]] is an embed",
              "<p><span class=\"wikilink\">foo</span></p><p><span class=\"wikilink\">foo</span>: /url &quot;title&quot;</p>"}},
        {602, {"GitHub's autolinks: a bare address inside angle brackets with a space is a link",
              "<p>&lt;<a href=\"https://foo.bar/baz\">https://foo.bar/baz</a> bim&gt;</p>"}},
        {606, {"GitHub's autolinks: a bare mail address is a link",
              "<p>&lt;<a href=\"mailto:foo+@bar.example.com\">foo+@bar.example.com</a>&gt;</p>"}},
        {608, {"GitHub's autolinks: a bare address is a link",
              "<p>&lt; <a href=\"https://foo.bar\">https://foo.bar</a> &gt;</p>"}},
        {611, {"GitHub's autolinks: a bare address is a link",
              "<p><a href=\"https://example.com\">https://example.com</a></p>"}},
        {612, {"GitHub's autolinks: a bare mail address is a link",
              "<p><a href=\"mailto:foo@bar.example.com\">foo@bar.example.com</a></p>"}},
        {625, {"cmark-gfm implements 0.29: a comment holds no \"--\" (0.31 allows it)",
              "<p>foo &lt;!-- this is a -- comment - with hyphens --&gt;</p>"}},
        {626, {"cmark-gfm implements 0.29: \"<!-->\" and \"<!--->\" are no comments (0.31)",
              "<p>foo &lt;!--&gt; foo --&gt;</p><p>foo &lt;!---&gt; foo --&gt;</p>"}},
    };
    return examples;
}

TEST(CommonMarkExamples, EveryExampleRendersAsCommonMarkSays)
{
    const std::vector<SpecExample> examples = specExamples();
    ASSERT_EQ(examples.size(), 652u);
    int agreeing = 0;
    std::vector<int> unexpectedFailures;
    std::vector<int> unexpectedPasses;
    for (const SpecExample& example : examples) {
        const QString expected = specNormalised(specCodeClassRemoved(example.html));
        const QString actual = specNormalised(specWithoutExportAdditions(specExportHTML(example.markdown)));
        const bool agrees = expected == actual;
        const Departure* departure = nullptr;
        if (const auto found = allowlistChanges().find(example.number); found != allowlistChanges().end())
            departure = &found->second;
        else if (const auto other = knownDifferences().find(example.number); other != knownDifferences().end())
            departure = &other->second;
        if (agrees)
            ++agreeing;
        if (!agrees && !departure) {
            unexpectedFailures.push_back(example.number);
            ADD_FAILURE() << "example " << example.number << " (" << example.section.toStdString() << ")\n"
                          << example.markdown.toStdString() << "expected: " << expected.toStdString()
                          << "\nactual:   " << actual.toStdString();
        }
        if (agrees && departure) {
            unexpectedPasses.push_back(example.number);
            ADD_FAILURE() << "example " << example.number << " (" << example.section.toStdString()
                          << ") now agrees: take it out of its list";
        }
        // A departure is the one intended, to the character: the allowlist's or the reading's change and
        // nothing else.
        if (!agrees && departure && actual != QString::fromUtf8(departure->html))
            ADD_FAILURE() << "example " << example.number << " (" << departure->reason << ") departs otherwise:\n"
                          << example.markdown.toStdString() << "CommonMark: " << expected.toStdString()
                          << "\nexport:     " << literal(actual);
    }
    RecordProperty("agreeing", agreeing);
    std::cout << agreeing << " of " << examples.size() << " examples agree; " << allowlistChanges().size()
              << " changed by the HTML allowlist, " << knownDifferences().size() << " read otherwise\n";
}

// The normaliser itself, on the cases CommonMark's runner documents.
TEST(CommonMarkExamples, NormaliserAsTheRunners)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<p>a  \t b</p>", "<p>a b</p>"},
        {"<p>a  \t\nb</p>", "<p>a b</p>"},
        {" <p>a  b</p>", "<p>a b</p>"},
        {"<p>a  b</p> ", "<p>a b</p>"},
        {"\n\t<p>\n\t\ta  b\t\t</p>\n\t", "<p>a b</p>"},
        {"<i>a  b</i> ", "<i>a b</i> "},
        {"<br />", "<br>"},
        {"<a title=\"bar\" HREF=\"foo\">x</a>", "<a href=\"foo\" title=\"bar\">x</a>"},
        {"&copy;&amp;&gt;&lt;&quot;", "\u00a9&amp;&gt;&lt;&quot;"},
        {"<pre><code>a  b\n</code></pre>", "<pre><code>a  b\n</code></pre>"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(specNormalised(QString::fromUtf8(in)).toStdString(), std::string(out)) << in;
}

} // namespace
