// The HTML page of one note: document frame, stylesheet and properties table.

#include "Export/Exporter.h"
#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"
#include "Markdown/UnicodeText.h"
#include "Export/ExportText.h"

namespace vesk {

// Colours are custom properties on the root element, and the dark-scheme block skips a root whose
// data-appearance is light. writeHTMLDocument sets that attribute for the PDF appearance, so a PDF
// keeps light colours even where dark is preferred. The properties, prop, prop-key, prop-value and
// pill classes are written by writePropertiesTable and have to be renamed in both places.
const QString& Exporter::stylesheet()
{
    // Built on the first call and shared afterwards, which is why a reference can be returned. The
    // raw string ends at its css delimiter, so the sheet itself cannot contain that closing
    // sequence.
    static const QString css = QStringLiteral(R"css(:root { color-scheme: light dark; --bg: #ffffff; --fg: #1c1c1e; --muted: #6b6b70; --rule: #e3e3e7; --accent: #2b6cb0; --code-bg: #f4f4f6; --quote-fg: #4a4a50; --mark-bg: #fff2a8; --mark-fg: #3b3100; --head-bg: #f4f4f6; --callout-note: #3b82f6; --callout-tip: #14b8a6; --callout-success: #22c55e; --callout-question: #a855f7; --callout-warning: #f59e0b; --callout-danger: #ef4444; --callout-abstract: #0ea5e9; --callout-example: #8b5cf6; --callout-quote: #8a8a92; }
@media (prefers-color-scheme: dark) {
  :root:not([data-appearance="light"]) { --bg: #17171a; --fg: #e7e7ec; --muted: #9a9aa4; --rule: #2e2e35; --accent: #7fb3ff; --code-bg: #202028; --quote-fg: #b4b4bd; --mark-bg: #5b4700; --mark-fg: #ffe58a; --head-bg: #202028; }
}
:root[data-appearance="light"] { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg); font: 16px/1.65 -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif; -webkit-text-size-adjust: 100%; }
.note { max-width: 44rem; margin: 0 auto; padding: 3rem 1.5rem 6rem; }
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 2em 0 0.6em; font-weight: 600; }
h1 { font-size: 2rem; margin-top: 0; letter-spacing: -0.02em; }
h2 { font-size: 1.5rem; }
h3 { font-size: 1.22rem; }
h4, h5, h6 { font-size: 1.05rem; }
h2 { border-bottom: 1px solid var(--rule); padding-bottom: 0.3em; }
p { margin: 0 0 1.1em; }
a { color: var(--accent); text-decoration: none; border-bottom: 1px solid rgba(43, 108, 176, 0.35); }
a:hover { border-bottom-color: currentColor; }
.wikilink { color: var(--accent); }
span.wikilink { border-bottom: 1px dotted var(--muted); color: inherit; }
hr { border: 0; border-top: 1px solid var(--rule); margin: 2.5em 0; }
img { max-width: 100%; height: auto; border-radius: 6px; }
mark { background: var(--mark-bg); color: var(--mark-fg); padding: 0 0.15em; border-radius: 3px; }
del { color: var(--muted); }
code { font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-size: 0.88em; background: var(--code-bg); padding: 0.15em 0.35em; border-radius: 4px; }
pre { background: var(--code-bg); border: 1px solid var(--rule); border-radius: 8px; padding: 0.9rem 1rem; overflow-x: auto; }
pre code { background: none; padding: 0; font-size: 0.85em; }
blockquote { margin: 1.4em 0; padding: 0.1em 0 0.1em 1.1em; border-left: 3px solid var(--rule); color: var(--quote-fg); }
ul, ol { margin: 0 0 1.1em; padding-left: 1.5em; }
li { margin: 0.25em 0; }
ul.tasks, ol.tasks { list-style: none; padding-left: 0.2em; }
li.task { display: flex; align-items: flex-start; gap: 0.5em; }
li.task input { margin-top: 0.35em; }
li.task.done { color: var(--muted); text-decoration: line-through; }
.table-scroll { overflow-x: auto; margin: 0 0 1.3em; }
table { border-collapse: collapse; width: 100%; font-size: 0.94em; }
th, td { border: 1px solid var(--rule); padding: 0.5em 0.7em; text-align: left; vertical-align: top; }
th { background: var(--head-bg); font-weight: 600; }
.callout { margin: 1.4em 0; border: 1px solid var(--rule); border-left: 4px solid var(--callout-note); border-radius: 8px; padding: 0.85rem 1rem; background: var(--code-bg); }
.callout-title { font-weight: 600; display: flex; align-items: baseline; gap: 0.5em; margin-bottom: 0.4em; }
.callout-body > :last-child { margin-bottom: 0; }
.callout-tip { border-left-color: var(--callout-tip); }
.callout-success { border-left-color: var(--callout-success); }
.callout-question { border-left-color: var(--callout-question); }
.callout-warning { border-left-color: var(--callout-warning); }
.callout-danger { border-left-color: var(--callout-danger); }
.callout-abstract { border-left-color: var(--callout-abstract); }
.callout-example { border-left-color: var(--callout-example); }
.callout-quote { border-left-color: var(--callout-quote); }
.properties { margin: 0 0 2em; padding: 0.6rem 0.9rem; border: 1px solid var(--rule); border-radius: 8px; font-size: 0.9em; }
.prop { display: flex; gap: 0.8em; padding: 0.2em 0; }
.prop-key { color: var(--muted); min-width: 8em; flex: none; }
.prop-value { word-break: break-word; white-space: pre-wrap; }
.pill { display: inline-block; background: var(--code-bg); border: 1px solid var(--rule); border-radius: 999px; padding: 0 0.55em; margin: 0.1em 0.15em 0.1em 0; }
:root[data-render="pdf"] .note { max-width: none; padding: 40px 52px; }
@media print {
  .note { max-width: none; padding: 0; }
  a { color: inherit; border-bottom: none; }
  pre, .callout, table { break-inside: avoid; }
  h1, h2, h3 { break-after: avoid; }
})css");
    return css;
}

// Passes an empty spill, so the rows all gather in one string.
std::optional<QString> Exporter::propertiesTable(const FrontmatterDoc& doc)
{
    QString table;
    if (!writePropertiesTable(table, doc, {}))
        return std::nullopt;
    return table;
}

// Appends to whatever `out` already holds. Since `spill` may take text out of `out` between rows,
// code here may only append and must not remember positions or sizes across a row.
bool Exporter::writePropertiesTable(QString& out, const FrontmatterDoc& doc, const PageSpill& spill)
{
    const auto entries = ExportText::propertyRows(doc);
    // This test has to come before the first append: after a false return writeHTMLDocument goes
    // on with the same `out`, and an opened section would stay in the page.
    if (entries.empty())
        return false;
    // Every piece is escaped straight onto the page: a note may hold a hundred thousand keys, and a
    // temporary text per key and value would be most of the work.
    out += u"<section class=\"properties\">\n";
    for (const auto& [key, value] : entries) {
        out += u"<div class=\"prop\"><span class=\"prop-key\">";
        HTMLRenderer::appendEscaped(out, *key);
        out += u"</span><span class=\"prop-value\">";
        // A list becomes one pill per item that has text; any other value is written as its
        // string. A value with no string leaves an empty value cell, but its key is still shown.
        if (value->kind() == YAMLValue::Kind::list) {
            bool first = true;
            for (const YAMLValue& item : value->items()) {
                const auto text = ExportText::listItemText(item);
                if (!text)
                    continue;
                if (!first)
                    out += u' ';
                // Cleared only once an item with text is found, so skipped items add no separator.
                // If the first of three items has no text, the cell holds two pills with one space
                // between them and none in front; the cell is styled pre-wrap, so a stray space
                // would show.
                first = false;
                out += u"<span class=\"pill\">";
                HTMLRenderer::appendEscaped(out, *text);
                out += u"</span>";
            }
        } else if (const std::optional<QString> text = value->stringValue()) {
            HTMLRenderer::appendEscaped(out, *text);
        }
        out += u"</span></div>\n";
        // The row is closed by now, and calling this for each one is cheap: Utf8ExportFile::take
        // returns at once while fewer than 16384 units are waiting. With rows of 100 units and
        // nothing waiting before them, the first write comes at row 164.
        if (spill)
            spill(out);
    }
    out += u"</section>";
    return true;
}

// Used where the page is needed in one piece, as for the PDF renderer, which takes a complete
// string.
QString Exporter::htmlDocument(const LoadedNote& loaded, const LinkResolver& resolver, HTMLAppearance appearance,
                               const WikilinkRendering& wikilinks) const
{
    QString page;
    writeHTMLDocument(page, loaded, resolver, appearance, wikilinks, {});
    return page;
}

void Exporter::writeHTMLDocument(QString& out, const LoadedNote& loaded, const LinkResolver& resolver,
                                 HTMLAppearance appearance, const WikilinkRendering& wikilinks,
                                 const PageSpill& spill) const
{
    AssetInliner assets(resolver);
    HTMLRenderer renderer(loaded.note.relativePath, resolver, assets, wikilinks);
    // Parsing and rendering finish before anything is appended, so an exception from them leaves
    // `out` as it was. The size of the rendered body is also needed for the reservation below.
    const std::vector<MarkupBlock> blocks = MarkupParser::blocks(loaded.doc.body);
    // Comes from the path, not from the note's text: "Work/Plan.v2.md" gives "Plan.v2" before
    // sanitising. In a vault export a file renamed to avoid a clash, such as "Plan 2.html", still
    // has the title "Plan".
    const QString title = outputBaseName(loaded.note.relativePath);
    const QString rendered = renderer.render(blocks);
    const bool withProperties = m_options.includeFrontmatter && loaded.doc.hasFrontmatter;

    // The page is written front to back, each part appended once. Kept whole, it is sized for its fixed
    // parts and body; the property rows grow it geometrically.
    if (!spill)
        out.reserve(out.size() + stylesheet().size() + rendered.size() + 3 * title.size() + 512
                    + (withProperties ? 128 * qsizetype(loaded.doc.slots.size()) : 0));
    out += u"<!DOCTYPE html>\n";
    // An ordinary page carries neither data attribute and so follows the reader's colour scheme.
    out += appearance == HTMLAppearance::page ? QStringView(u"<html lang=\"en\">")
                                              : QStringView(u"<html lang=\"en\" data-appearance=\"light\" data-render=\"pdf\">");
    out += u"\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, "
           u"initial-scale=1\">\n<title>";
    HTMLRenderer::appendEscaped(out, title);
    out += u"</title>\n<style>\n";
    // Goes in unescaped because HTML does not decode character references inside a style element;
    // escaping would break the quotes and the child selector.
    out += stylesheet();
    out += u"\n</style>\n</head>\n<body>\n<article class=\"note\">\n";
    // Leaves out the heading when the note's own title says the same apart from case: "plan" in
    // Plan.md adds none, while a different or absent title does. This reads the scan, so the note
    // must be loaded with it; formatReadsScan names html and pdf for that reason.
    if (!(loaded.scan.title && unicode::caseFolded(*loaded.scan.title) == unicode::caseFolded(title))) {
        out += u"<h1 class=\"doc-title\">";
        HTMLRenderer::appendEscaped(out, title);
        out += u"</h1>\n";
    }
    // A head shorter than the slice size simply stays in `out` and is written together with later
    // parts.
    if (spill)
        spill(out);
    // The line break is added only if a table was written. Earlier rows may already be in the file
    // by then.
    if (withProperties && writePropertiesTable(out, loaded.doc, spill))
        out += u'\n';
    out += rendered;
    out += u"\n</article>\n</body>\n</html>";
    // The callback cannot tell that this is the last call, so it may leave text behind. Whoever
    // passes a spill must flush `out` after the return, as render does by calling take with `last`
    // set.
    if (spill)
        spill(out);
}

} // namespace vesk
