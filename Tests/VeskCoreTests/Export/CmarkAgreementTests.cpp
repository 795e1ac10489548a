// The export's HTML beside cmark-gfm's on the constructs both read the same way (every construct of
// CommonMark with GitHub's tables, strikethrough and autolinks, raw HTML on the export's allowlist): each case goes through the
// export parser and renderer and through the cmark-gfm program (with its table and strikethrough
// extensions), and the two pages must match once the renderer's own additions are taken out (heading ids,
// the table's scrolling frame, alignment written as style, lazy images, void tags without a slash,
// apostrophes as references, line breaks between tags).

#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString normalisedExportHTML(QString html)
{
    static const QRegularExpression headingID(QStringLiteral("(<h[1-6]) id=\"[^\"]*\""));
    static const QRegularExpression alignment(QStringLiteral(" style=\"text-align:(left|right|center)\""));
    static const QRegularExpression voidTag(QStringLiteral("<(img|hr|br)([^>]*?)\\s*/?>"));
    html.replace(headingID, QStringLiteral("\\1"));
    html.replace(alignment, QStringLiteral(" align=\"\\1\""));
    html.replace(QStringLiteral("<div class=\"table-scroll\">"), QString());
    html.replace(QStringLiteral("</table></div>"), QStringLiteral("</table>"));
    html.replace(QStringLiteral(" loading=\"lazy\""), QString());
    html.replace(voidTag, QStringLiteral("<\\1\\2 />"));
    html.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    html.remove(u'\n');
    return html;
}

QString normalisedCmarkHTML(QString html)
{
    html.remove(u'\n');
    return html;
}

std::optional<QString> cmarkHTML(const QString& program, const QString& markdown)
{
    QProcess cmark;
    cmark.start(program, {QStringLiteral("--unsafe"), QStringLiteral("--extension"), QStringLiteral("table"),
                          QStringLiteral("--extension"), QStringLiteral("strikethrough"), QStringLiteral("--extension"),
                          QStringLiteral("autolink")});
    if (!cmark.waitForStarted())
        return std::nullopt;
    cmark.write(markdown.toUtf8());
    cmark.closeWriteChannel();
    if (!cmark.waitForFinished() || cmark.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(cmark.readAllStandardOutput());
}

QString exportHTML(const QString& markdown)
{
    const Vault vault(QStringLiteral("/nonexistent-vesk-vault"), SyncProvider::none);
    const LinkResolver resolver(vault);
    AssetInliner assets(resolver);
    HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
    return renderer.render(MarkupParser::blocks(markdown));
}

struct AgreementCase {
    const char* name;
    const char* markdown;
};

TEST(CmarkAgreement, ExportReadsTheseAsCmarkGfmDoes)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    if (program.isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed (scripts/setup installs it)";
    const AgreementCase cases[] = {
        // Only a closing run of "#" that stands apart from the text is the heading's.
        {"heading closing marks", "# Learning C#\n## C# ##\n### foo ###   \n# #tag\n#### #\n#5 bolt\n"},
        // Underscores inside a word neither open nor close.
        {"intraword underscores", "_my_variable_ snake_case_name __init__ *a*b _c_\n"},
        // A rule after a list (with or without a blank line) is a rule, never an item.
        {"rule after a list", "- a\n- b\n\n* * *\n\n1. x\n\n- - -\n\n- c\n* * *\n"},
        // An escaped backslash at a line's end is text; so is a backslash ending the paragraph.
        {"backslashes at line ends", "C:\\\\\nnext\n\nfoo\\\nbar\n\nend\\\n"},
        {"emphasis and code", "*a* **b** `c` ``d ` e`` ~~f~~ \\*g\\*\n"},
        {"hard and soft breaks", "a  \nb\nc\n"},
        {"headings", "Title\n=====\n\nSub\n---\n\n###### six\n"},
        {"fenced code", "```json\n{\"a\": 1}\n```\n\n~~~\nx\n~~~\n"},
        // A backtick fence's info text holds no backtick: this line is a paragraph, not an unclosed fence.
        {"code at a line's start", "```a``` b\n\nafter\n"},
        // A longer fence holds lines of a shorter one.
        {"longer fence", "````md\n```\nx\n```\n````\n\nafter\n"},
        // A bracketed letter opening an item is text, not a task mark.
        {"bracketed letter in an item", "- [l]ist all\n- [a]dd one\n"},
        {"mail autolink with its scheme", "<MAILTO:a@b.org> <mailto:c@d.org>\n"},
        {"quotes", "> a\n> b\n>\n> > c\n"},
        {"lists", "- a\n  - b\n- c\n\n3. x\n4. y\n"},
        {"links and images", "[a](http://x.org) ![i](p.png) <https://x.org/a>\n"},
        {"table", "| a | b | c |\n|:--|--:|:-:|\n| 1 | 2 | 3 |\n"},
        {"escapes and entities in text", "1 < 2 & \"q\" 'a'\n"},
        // What the export used to read otherwise.
        {"a number inside a paragraph", "The number of windows is\n14.  The number of doors is 6.\n"},
        {"indented code", "Intro\n\n    code <b>\n      more\n\nafter\n"},
        {"a new bullet starts a new list", "- a\n+ b\n* c\n"},
        {"loose lists and start numbers", "7. a\n\n8. b\n\n- c\n\n  more\n- d\n"},
        {"link titles and reference links", "[x][ref] [y](/y \"Why\") [ref] ![i](p.png 'T')\n\n[ref]: https://e.org/r \"Title\"\n"},
        {"addresses with spaces and letters beyond ASCII", "[a](<my file.md>) [b](/caf\xC3\xA9)\n"},
        {"entities and hard breaks", "&copy; &amp; &#35; &nosuch;\\\nnext  \nlast\n"},
        {"bare autolinks", "see https://e.org/a and www.e.org, mail me@e.org\n"},
        {"inline HTML the allowlist keeps", "<small>s</small> <kbd>Ctrl</kbd> <sub>2</sub><sup>3</sup> <mark>m</mark> <span title=\"t\">x</span>\n"},
        {"HTML blocks the allowlist keeps", "<details>\n<summary>More</summary>\n\nInside *this*\n\n</details>\n\n<div>\n<b>b</b>\n</div>\n"},
        {"emphasis by the delimiter rules", "*a **b** c* **a*b*c** _a_b_ ***x***\n"},
    };
    for (const AgreementCase& c : cases) {
        const QString markdown = QString::fromUtf8(c.markdown);
        const std::optional<QString> expected = cmarkHTML(program, markdown);
        ASSERT_TRUE(expected) << c.name;
        EXPECT_EQ(normalisedExportHTML(exportHTML(markdown)).toStdString(), normalisedCmarkHTML(*expected).toStdString())
            << c.name;
    }
}

} // namespace
