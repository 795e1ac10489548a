// Pages through the web import and back: each page is converted, the note is rendered by cmark-gfm's library
// (GitHub's tables, strikethrough, autolinks and task lists, as every reader of the notes reads them), and
// both are reduced to their outline: headings, lists and items, quotes, code blocks, tables with their rows
// and cells, rules and links, with the visible text between them and its line breaks. Emphasis, code spans
// and white space within a line are no part of the outline; the text keeps every character the reader sees,
// so a marker shown as text, a list the page does not have or two lines run together all change it.

#include "Import/HTMLToMarkdown.h"
#include "Markdown/CmarkGfm.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <utility>

using namespace vesk;

// The list of a parser's extensions, which the HTML renderer takes: in cmark-gfm's extension header, which
// Debian does not install.
extern "C" cmark_llist* cmark_parser_get_syntax_extensions(cmark_parser* parser);

namespace {

QString roundTripRender(const QString& markdown)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    const QString result = QString::fromUtf8(html);
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
}

// The outline of a page (or of cmark-gfm's rendering of a note). Block elements stand as "⟦name⟧" and
// "⟦/name⟧" (a heading with its level, "th" read as "td", links with their address, percent-decoded as
// cmark-gfm percent-encodes what an address holds beyond URL characters); paragraphs, terms,
// definitions and line breaks end a line of text, and so does a line feed in preformatted text; elsewhere a
// line feed in text is a space. A link opened inside a link ends the outer one, as a
// browser reads it, and a link with no text is no link.
QString roundTripOutline(const QString& html)
{
    static const QSet<QString> blocks{QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
                                      QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("ul"), QStringLiteral("ol"),
                                      QStringLiteral("li"), QStringLiteral("blockquote"), QStringLiteral("pre"),
                                      QStringLiteral("table"), QStringLiteral("tr"), QStringLiteral("td")};
    static const QSet<QString> lineEnds{QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("br"), QStringLiteral("dl"),
                                        QStringLiteral("dt"), QStringLiteral("dd"),  QStringLiteral("title")};
    QString out;
    bool inLink = false;
    int preDepth = 0;
    for (const HTMLToMarkdown::Token& token : HTMLToMarkdown::tokenize(html)) {
        QString name = token.text == u"th" ? QStringLiteral("td") : token.text;
        switch (token.kind) {
        case HTMLToMarkdown::Token::Kind::text: {
            // A line feed in text (a soft break of cmark-gfm's rendering) is a space to the reader; in
            // preformatted text it ends a line, as a line break does there.
            QString text = HTMLToMarkdown::decodeEntities(token.text);
            if (preDepth > 0)
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
            else
                text.replace(u'\n', u' ').replace(u'\r', u' ');
            out += text;
            break;
        }
        case HTMLToMarkdown::Token::Kind::open:
            if (name == u"a") {
                if (inLink)
                    out += QStringLiteral("⟦/a⟧");
                out += QStringLiteral("⟦a ") + QUrl::fromPercentEncoding(token.attributes.value(QStringLiteral("href")).toUtf8())
                    + QStringLiteral("⟧");
                inLink = true;
            } else if (name == u"hr") {
                out += QStringLiteral("⟦hr⟧");
            } else if (blocks.contains(name)) {
                out += u'⟦' + name + u'⟧';
                preDepth += name == u"pre" ? 1 : 0;
            } else if (lineEnds.contains(name)) {
                out += u'\n';
            }
            break;
        case HTMLToMarkdown::Token::Kind::close:
            if (name == u"a") {
                if (inLink)
                    out += QStringLiteral("⟦/a⟧");
                inLink = false;
            } else if (blocks.contains(name)) {
                out += QStringLiteral("⟦/") + name + u'⟧';
                preDepth -= name == u"pre" && preDepth > 0 ? 1 : 0;
            } else if (lineEnds.contains(name)) {
                out += u'\n';
            }
            break;
        }
    }
    // A link whose text is its address (with "http://" before a "www." one) is the text a reader shows for
    // a bare address: a page's address as text and GitHub's autolink of it read the same.
    static const QRegularExpression links(QStringLiteral("⟦a ([^⟧]*)⟧([^⟦]*)⟦/a⟧"));
    QString unlinked;
    qsizetype from = 0;
    for (auto it = links.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch link = it.next();
        const QString address = link.captured(1);
        const QString text = link.captured(2);
        if (text != address && QStringLiteral("http://") + text != address)
            continue;
        unlinked += out.mid(from, link.capturedStart() - from) + text;
        from = link.capturedEnd();
    }
    out = unlinked + out.mid(from);
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*\\n\\s*"));
    static const QRegularExpression spaces(QStringLiteral("[^\\S\\n]+"));
    static const QRegularExpression aroundMarks(QStringLiteral("\\s*(⟦[^⟧]*⟧)\\s*"));
    static const QRegularExpression emptyLinks(QStringLiteral("⟦a [^⟧]*⟧⟦/a⟧"));

    out.replace(QChar(0xA0), u' ');
    out.replace(lineBreaks, QStringLiteral("\n"));
    out.replace(spaces, QStringLiteral(" "));
    out.replace(aroundMarks, QStringLiteral("\\1"));
    out.remove(emptyLinks);
    return out.trimmed();
}

struct RoundTripPage {
    const char* name;
    QString html;
};

QString roundTripItems(int count, const QString& last)
{
    QString html = QStringLiteral("<ol>");
    for (int i = 1; i < count; ++i)
        html += QStringLiteral("<li><p>Step %1</p></li>").arg(i);
    return html + QStringLiteral("<li><p>Step %1</p>").arg(count) + last + QStringLiteral("</li><li><p>After</p></li></ol>");
}

class HTMLRoundTripTest : public ::testing::TestWithParam<RoundTripPage> {};

TEST_P(HTMLRoundTripTest, NoteReadsBackAsThePage)
{
    const QString markdown = HTMLToMarkdown::convert(GetParam().html);
    EXPECT_EQ(roundTripOutline(roundTripRender(markdown)).toStdString(), roundTripOutline(GetParam().html).toStdString()) << markdown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    LineStarts, HTMLRoundTripTest,
    ::testing::Values(
        RoundTripPage{"yearNoList", QStringLiteral("<p>1986. A great year.</p><p>2) second</p><p>123456789. x</p>")},
        RoundTripPage{"bulletsNoList", QStringLiteral("<p>- not an item</p><p>+ plus</p><p>* star</p><p>-</p><p>- - -</p>")},
        RoundTripPage{"hashNoHeading", QStringLiteral("<p># not a heading</p><p>###### six</p><p>#tag stays</p>")},
        RoundTripPage{"gtNoQuote", QStringLiteral("<p>&gt; not a quote</p><p>&gt;&gt; nor this</p>")},
        RoundTripPage{"setextUnderlines", QStringLiteral("<p>Line one<br>===</p><p>Line two<br>---</p><p>Line three<br>___</p>")},
        RoundTripPage{"tableRows", QStringLiteral("<p>| a | b |<br>|---|---|</p><p>x<br>:-</p><p>a | b<br>--|--</p>")},
        RoundTripPage{"fences", QStringLiteral("<p>```<br>not code</p><p>~~~ x</p>")},
        RoundTripPage{"titleLine", QStringLiteral("<html><head><title>5. Bug Reporting Guidelines</title></head><body><h1>5. Bug Reporting "
                                         "Guidelines</h1><p>Text.</p></body></html>")},
        RoundTripPage{"literalLayout", QStringLiteral("<div class=\"literallayout\"><p># comment one<br>&nbsp;&nbsp;&nbsp;&nbsp;value = 1<br>"
                                             "# comment two<br>- dash<br></p></div>")},
        RoundTripPage{"entities", QStringLiteral("<p>&amp;#91; &amp;amp; &amp;copy; &amp;#x5B; &amp; alone</p>")},
        RoundTripPage{"backslashes", QStringLiteral("<p>C:\\Users \\* \\_ \\\\ end\\</p>")},
        RoundTripPage{"tildes", QStringLiteral("<p>~/.bashrc and ~~not struck~~ and ~x~</p>")},
        RoundTripPage{"headingHashes", QStringLiteral("<h2>Issue #</h2><h3>C#</h3><h2>##</h2>")},
        RoundTripPage{"angleBrackets", QStringLiteral("<p>&lt;div&gt; is a tag</p><p>&lt;!-- c --&gt;</p>")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Emphasis, HTMLRoundTripTest,
    ::testing::Values(RoundTripPage{"spaceBeforeClose", QStringLiteral("<p><strong>Unable. </strong>Text</p>")},
                      RoundTripPage{"spaceAfterOpen", QStringLiteral("<p>a<em> b</em>c</p>")},
                      RoundTripPage{"codeThenLetter", QStringLiteral("<p><strong><code>x</code></strong>y</p>")},
                      RoundTripPage{"punctuationAfterLetter", QStringLiteral("<p>a<strong>(x)</strong>b</p>")},
                      RoundTripPage{"signature", QStringLiteral("<p><em class=\"property\">class </em><code>ast.AST</code></p>")},
                      RoundTripPage{"closeThenOpen", QStringLiteral("<p><b>x.</b><i>y</i></p>")},
                      RoundTripPage{"nestedCloseThenLetter", QStringLiteral("<p><em><strong>x.</strong></em>y</p>")},
                      RoundTripPage{"colonThenSpace", QStringLiteral("<p><strong>Note:</strong> fine</p>")},
                      RoundTripPage{"struckPunctuation", QStringLiteral("<p>a<del>(b)</del>c</p>")},
                      RoundTripPage{"openAfterClose", QStringLiteral("<p>the <i>schema-name</i><b>.</b> prefix, <i>FILE</i><b>\"&gt;</b> and "
                                                                     "<del>a</del><s>.</s>b</p>")},
                      RoundTripPage{"inCell", QStringLiteral("<table><tr><td><b>x.</b>y</td><td>a<i> b </i>c</td></tr></table>")},
                      RoundTripPage{"acrossParagraphs", QStringLiteral("<blockquote><b>\nvalues(*) = a<br>values(a) = 1<p>values(b) = 2<p></b></blockquote>"
                                                                       "<p><font><b>Note: old.<p>Kept. </b></font></p><h3>Summary</h3>")},
                      RoundTripPage{"acrossLineBreaks", QStringLiteral("<p><b>PRAGMA </b><i>s.</i><b>size;\n<br>PRAGMA </b><i>s.</i><b>size = </b>"
                                                                       "<i>pages</i><b>;\n<br>PRAGMA </b><i>s.</i><b>size = -</b><i>k</i><b>;</b></p>")},
                      RoundTripPage{"acrossBlocks", QStringLiteral("<p><b>a<pre>code</pre>b<h3>c</h3><ul><li>d</li></ul>e</b> f</p>")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    BlocksInItems, HTMLRoundTripTest,
    ::testing::Values(
        RoundTripPage{"headingInItem",
             QStringLiteral("<ol><li><p>Step</p><div><h3>Caution</h3><p>Careful.</p></div></li><li><p>Next</p></li></ol>")},
        RoundTripPage{"headingInTenthItem", roundTripItems(10, QStringLiteral("<h3>Caution</h3><p>Careful.</p>"))},
        RoundTripPage{"quoteInTwelfthItem", roundTripItems(12, QStringLiteral("<blockquote><p><em>Quoted</em> text</p></blockquote>"))},
        RoundTripPage{"codeInItem", roundTripItems(11, QStringLiteral("<pre>make\n  install</pre><p>Then.</p>"))},
        RoundTripPage{"tableInItem", roundTripItems(3, QStringLiteral("<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>"))},
        RoundTripPage{"definitionsInItem", QStringLiteral("<ul><li><p>Terms</p><dl><dt>golf</dt><dd>a game<br>of clubs</dd></dl></li><li>x</li></ul>")},
        RoundTripPage{"listInQuoteInItem",
             QStringLiteral("<ul><li>a<blockquote><ol start=\"3\"><li>c</li><li>d<pre>x</pre></li></ol></blockquote></li><li>b</li></ul>")},
        RoundTripPage{"ruleInQuoteAndItem", QStringLiteral("<blockquote><p>a</p><hr><p>b</p></blockquote><ul><li>c<hr>d</li></ul>")},
        RoundTripPage{"itemTextLikeMarkers", QStringLiteral("<ul><li>1. one</li><li># two</li><li>- three</li></ul>")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    LineBreaks, HTMLRoundTripTest,
    ::testing::Values(RoundTripPage{"paragraph", QStringLiteral("<p>one<br>two<br/>three</p>")},
                      RoundTripPage{"itemParagraph", QStringLiteral("<ul><li><p>a<br>b</p></li><li>c<br>d</li></ul>")},
                      RoundTripPage{"definitionInItem", QStringLiteral("<ol><li><dl><dt>t</dt><dd>x<br>y</dd></dl></li></ol>")},
                      RoundTripPage{"breakThenMarkerText", QStringLiteral("<p>intro<br>- dash<br>2. two<br>1. one</p>")},
                      RoundTripPage{"breakInEmphasis", QStringLiteral("<p><b>a<br>b</b> c</p>")},
                      RoundTripPage{"breaksAtEdges", QStringLiteral("<p><br>a<br><br>b<br></p>")},
                      RoundTripPage{"cell", QStringLiteral("<table><tr><td>a<br>b</td></tr></table>")},
                      RoundTripPage{"quote", QStringLiteral("<blockquote>a<br>b</blockquote>")},
                      RoundTripPage{"backslashBeforeBreak", QStringLiteral("<p>a \\ <br>b \\\\ <br>c</p><table><tr><td><p>\\ </p><p>\\\\ </p>x</td>"
                                                                           "</tr></table>")},
                      RoundTripPage{"breakThenAnchorThenBlock", QStringLiteral("<p>an optimization.<br clear=\"both\"><a name=\"x\"></a></p>"
                                                                               "<h2>Next</h2><ul><li>attributes:<div><p></p><a name=\"t\"></a>"
                                                                               "<table><tr><th>a</th></tr></table></div></li></ul>"
                                                                               "<p>then<br><b></b></p><p>x</p>")},
                      RoundTripPage{"definitionsThenParagraphInItem", QStringLiteral("<ol><li><p>A</p><dl><dt>t</dt><dd><p>d.</p></dd></dl><p>After</p>"
                                                                                     "<dl><dt>u</dt><dd>e</dd></dl><dl><dt>v</dt></dl></li></ol>")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Links, HTMLRoundTripTest,
    ::testing::Values(RoundTripPage{"linkInLink", QStringLiteral("<p><a href=\"g.html#T\"><em><a href=\"g.html#T\">term</a></em></a></p>")},
                      RoundTripPage{"linkAfterOuterText", QStringLiteral("<div><a href=\"#v\">2.9. Used By <a href=\"v.html\">VACUUM</a></a></div>")},
                      RoundTripPage{"emphasisAroundLink", QStringLiteral("<p><strong><a href=\"x.html\">x</a>.</strong>y</p>")},
                      RoundTripPage{"bareAddresses", QStringLiteral("<p>see https://example.com/a_b and www.python.org/dev_guide.</p>"
                                                                    "<p>http://x.org/<b>bold</b> ftp://f.org/a*b*, (http://p.org/x_(y)_) "
                                                                    "https://a.org/?q=a&amp;amp;b&gt;c http://my_host.example.com/x</p>"
                                                                    "<p>Go!<span>www.x.org/a_b</span> <a href=\"y.html\">in https://l.org/a_b</a></p>"
                                                                    "<table><tr><td>http://t.org/a|b_c</td></tr></table>")},
                      RoundTripPage{"backslashAddress", QStringLiteral("<p>perform <a href=\"\\\"json1.html#jptr\\\"\">JSON extraction</a>, but</p>")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// What a note's outline has that its page's does not, summed over pages.
struct ReadBackFigures {
    qint64 pages = 0;
    qint64 extraLists = 0;
    qint64 extraHeadings = 0;
    qint64 extraCode = 0;
    qint64 markersShown = 0;  // "*", "_", "`", "#", "\", "~", "[", "]", ">" and "|" beyond the page's
    qint64 breaksRunTogether = 0;
    qint64 pageTables = 0;  // tables not inside another table's cell
    qint64 tablesDrawn = 0;
    qint64 nestedTables = 0; // tables inside another table's cell
    qint64 emptyTables = 0;  // tables outside any other without a cell

    void add(const QString& page, const QString& note)
    {
        ++pages;
        const auto more = [&](const QString& mark) { return std::max<qint64>(0, note.count(mark) - page.count(mark)); };
        extraLists += more(QStringLiteral("⟦ul⟧")) + more(QStringLiteral("⟦ol⟧"));
        for (int level = 1; level <= 6; ++level)
            extraHeadings += more(QStringLiteral("⟦h%1⟧").arg(level));
        extraCode += more(QStringLiteral("⟦pre⟧"));
        static const QRegularExpression marks(QStringLiteral("⟦[^⟧]*⟧"));
        QString pageText = page;
        QString noteText = note;
        pageText.remove(marks);
        noteText.remove(marks);
        // A table inside a cell is written as its cells' text, each row's cells parted by "|": those are the
        // table's drawing, not markers shown.
        const qsizetype foldedBars = foldedCellBars(page);
        for (const QChar c : QStringLiteral("*_`#\\~[]>|"))
            markersShown += std::max<qint64>(0, noteText.count(c) - pageText.count(c) - (c == u'|' ? foldedBars : 0));
        breaksRunTogether += std::max<qint64>(0, page.count(u'\n') - note.count(u'\n'));
        // A GitHub table's cell holds one line of inline text: a table inside a cell has no Markdown form (the
        // conversion folds its rows into the cell's text). The tables counted are those a Markdown table can
        // draw, outside any other and with a cell, in the page and in the note alike.
        const qsizetype outer = outermostTables(page);
        const qsizetype empty = outermostTables(page, false);
        pageTables += outer;
        emptyTables += empty;
        nestedTables += page.count(QStringLiteral("⟦table⟧")) - outer - empty;
        tablesDrawn += std::min(outer, outermostTables(note));
    }

    // The cells of tables inside another table's cells that follow another cell of their row.
    static qsizetype foldedCellBars(const QString& outline)
    {
        static const QRegularExpression marks(QStringLiteral("⟦(/?)(table|tr|td)⟧"));
        qsizetype bars = 0;
        int depth = 0;
        bool cellInRow = false;
        for (auto it = marks.globalMatch(outline); it.hasNext();) {
            const QRegularExpressionMatch mark = it.next();
            const bool close = !mark.capturedView(1).isEmpty();
            const QStringView name = mark.capturedView(2);
            if (name == u"table") {
                depth += close ? -1 : 1;
            } else if (name == u"tr" && !close) {
                cellInRow = false;
            } else if (name == u"td" && !close && depth >= 2) {
                bars += cellInRow ? 1 : 0;
                cellInRow = true;
            }
        }
        return bars;
    }

    // Tables outside any other that hold a cell (or, with `withCells` false, that hold none: a table without
    // cells shows nothing to draw).
    static qsizetype outermostTables(const QString& outline, bool withCells = true)
    {
        static const QString open = QStringLiteral("⟦table⟧");
        static const QString close = QStringLiteral("⟦/table⟧");
        static const QString cell = QStringLiteral("⟦td⟧");
        qsizetype count = 0;
        int depth = 0;
        bool hasCell = false;
        for (qsizetype at = outline.indexOf(u'⟦'); at >= 0; at = outline.indexOf(u'⟦', at + 1)) {
            const QStringView mark = QStringView(outline).sliced(at);
            if (mark.startsWith(open)) {
                hasCell = depth++ == 0 ? false : hasCell;
            } else if (mark.startsWith(cell)) {
                hasCell = hasCell || depth == 1;
            } else if (mark.startsWith(close) && depth > 0) {
                count += --depth == 0 && hasCell == withCells ? 1 : 0;
            }
        }
        return count;
    }

    std::string line(const char* who) const
    {
        return QStringLiteral("  %1: %2 pages, %3 lists, %4 headings, %5 code blocks the pages do not have; %6 markers shown; "
                              "%7 line breaks run together; %8 of %9 tables drawn (%10 more inside cells, %11 without a cell)")
            .arg(QString::fromUtf8(who))
            .arg(pages)
            .arg(extraLists)
            .arg(extraHeadings)
            .arg(extraCode)
            .arg(markersShown)
            .arg(breaksRunTogether)
            .arg(tablesDrawn)
            .arg(pageTables)
            .arg(nestedTables)
            .arg(emptyTables)
            .toStdString();
    }
};

QString pandocMarkdown(const QString& pandoc, const QString& path)
{
    QProcess process;
    process.start(pandoc, {QStringLiteral("-f"), QStringLiteral("html"), QStringLiteral("-t"), QStringLiteral("gfm"), path});
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// The manuals' pages read back (VESK_IMPORT_MANUALS names their folders, separated by ":"): the figures of
// the conversion, beside those of pandoc's Markdown of the same pages where pandoc is installed. The
// conversion must draw every table outside another table's cell and add no list, heading or code block.
TEST(HTMLRoundTripManuals, FiguresBesidePandoc)
{
    const QString folders = qEnvironmentVariable("VESK_IMPORT_MANUALS");
    if (folders.isEmpty())
        GTEST_SKIP() << "VESK_IMPORT_MANUALS names no folders";
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    for (const QString& folder : folders.split(u':', Qt::SkipEmptyParts)) {
        ReadBackFigures ours;
        ReadBackFigures theirs;
        // VESK_IMPORT_DETAIL names a folder that receives, for each page whose note reads back otherwise than
        // the page, the page's outline, the note's outline and the note itself, to see where they part.
        const QString detail = qEnvironmentVariable("VESK_IMPORT_DETAIL");
        int pageNumber = 0;
        QDirIterator pages(folder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
        while (pages.hasNext()) {
            const QString path = pages.next();
            // The Python manual inside Debian's folder is a manual of its own.
            if (!folder.contains(QLatin1String("python3")) && path.contains(QLatin1String("/python3.11/html/")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString html = QString::fromUtf8(file.readAll());
            const QString page = roundTripOutline(html);
            const QString markdown = HTMLToMarkdown::convert(html);
            const QString note = roundTripOutline(roundTripRender(markdown));
            ours.add(page, note);
            QString pandocNote;
            if (!pandoc.isEmpty()) {
                const QString theirMarkdown = pandocMarkdown(pandoc, path);
                pandocNote = roundTripOutline(roundTripRender(theirMarkdown));
                theirs.add(page, pandocNote);
            }
            ++pageNumber;
            if (!detail.isEmpty() && note != page) {
                const QString stem = detail + QStringLiteral("/%1.").arg(pageNumber);
                for (const auto& [suffix, text] : {std::pair{"page", page}, std::pair{"note", note}, std::pair{"md", markdown},
                                                   std::pair{"pandoc", pandocNote}}) {
                    if (text.isEmpty())
                        continue;
                    QFile out(stem + QLatin1String(suffix));
                    if (out.open(QIODevice::WriteOnly))
                        out.write(text.toUtf8());
                }
                QFile list(detail + QStringLiteral("/pages.txt"));
                if (list.open(QIODevice::Append))
                    list.write(QStringLiteral("%1 %2\n").arg(pageNumber).arg(path).toUtf8());
            }
        }
        std::cout << folder.toStdString() << "\n" << ours.line("Vesk") << "\n";
        if (!pandoc.isEmpty())
            std::cout << theirs.line("pandoc") << "\n";
    }
}
