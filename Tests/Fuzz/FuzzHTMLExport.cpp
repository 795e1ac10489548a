// The HTML export of any note against cmark-gfm's own HTML of it (the library with the table,
// strikethrough, autolink and task list extensions, raw HTML let through). Both pages are normalised the
// way CommonMark's test runner normalises them, with the export's own additions taken out (heading ids,
// the table's frame, lazy images, task classes), and must then be equal.
//
// What the export reads on purpose otherwise is set aside:
// - the program's own syntax: notes whose text holds "[[" (wikilinks and embeds), "==" (highlights) or
//   "[!" (callouts) are not compared; their escaped or entity-written forms ("\[\[", "&#91;[", "\=\=") are
//   compared, since the export must read them as the literal text cmark-gfm gives;
// - raw HTML goes through the export's allowlist: cmark-gfm's tree is given each HTML node's text as the
//   allowlist writes it before it renders, and a note whose HTML leaves an element open whose content is
//   dropped (a script spanning other inline nodes), or any "pre" tag, is not compared;
// - destinations that would run script or open a local file (written as text by the export), nesting past
//   the export's cap, and characters no HTML page may hold (the export drops them).

#include "FuzzSupport.h"

#include "Export/HTMLNormaliser.h"
#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"
#include "Markdown/CmarkGfm.h"
#include "Markdown/CommonMark.h"
#include "Markdown/UnicodeText.h"

#include <memory>

// Exported by libcmark-gfm, declared only in a header Debian does not ship: the extensions attached to a
// parser, which its HTML renderer needs to write tables, strikethrough and task items.
extern "C" cmark_llist* cmark_parser_get_syntax_extensions(cmark_parser* parser);

using namespace vesk;

namespace {

// The text as CommonMarkTree gives it to cmark-gfm: every CR is a space (lines end at LF alone), U+0000 is
// U+FFFD.
QByteArray cmarkInput(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r')
            text[i] = u' ';
        else if (text[i] == QChar(0))
            text[i] = QChar(0xFFFD);
    }
    return text.toUtf8();
}

bool isForbiddenInHTML(char32_t c)
{
    if (c < 0x20)
        return c != U'\t' && c != U'\n';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    if (c >= 0xFDD0 && c <= 0xFDEF)
        return true;
    if ((c & 0xFFFE) == 0xFFFE)
        return true;
    return c >= 0xD800 && c <= 0xDFFF;
}

QString withoutForbidden(const QString& html)
{
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(html, i, &units);
        if (!isForbiddenInHTML(c))
            out += html.sliced(i, units);
        i += units;
    }
    return out;
}

struct Document {
    cmark_parser* parser = nullptr;
    cmark_node* root = nullptr;
    ~Document()
    {
        if (root)
            cmark_node_free(root);
        if (parser)
            cmark_parser_free(parser);
    }
};

QString nodeLiteral(cmark_node* node)
{
    const char* literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

// cmark-gfm's HTML, each raw HTML node as the export's allowlist writes it; absent when the note is not
// compared (see above).
std::optional<QString> cmarkHTML(const QByteArray& input)
{
    (void)CommonMarkTree(u"x"); // registers cmark-gfm's extensions
    Document document;
    document.parser = cmark_parser_new(CMARK_OPT_UNSAFE);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(document.parser, extension);
    }
    cmark_parser_feed(document.parser, input.constData(), size_t(input.size()));
    document.root = cmark_parser_finish(document.parser);
    if (!document.root)
        return std::nullopt;
    cmark_iter* iter = cmark_iter_new(document.root);
    bool compared = true;
    for (cmark_event_type event; compared && (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node* node = cmark_iter_get_node(iter);
        // A quote, list or inline deep enough for the export to flatten (a list and its item count twice
        // here, once there, so this stops short of the cap).
        int depth = 0;
        for (cmark_node* up = cmark_node_parent(node); up; up = cmark_node_parent(up))
            ++depth;
        if (depth >= MarkupParser::maximumDepth - 1)
            compared = false;
        const cmark_node_type type = cmark_node_get_type(node);
        // Raw HTML in an image's description is part of its alternative text, written as text by both.
        bool inImage = false;
        for (cmark_node* up = cmark_node_parent(node); up && !inImage; up = cmark_node_parent(up))
            inImage = cmark_node_get_type(up) == CMARK_NODE_IMAGE;
        if ((type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) && !inImage) {
            HTMLSanitizer sanitizer;
            QString safe;
            sanitizer.append(safe, nodeLiteral(node));
            // A "pre" of raw HTML makes the white space around and between blocks part of the page, which the
            // two write differently (cmark-gfm a line break where none ends a block, the export one between
            // blocks), and which the normaliser then keeps.
            if (!sanitizer.showsText() || safe.contains(u"<pre") || safe.contains(u"</pre"))
                compared = false;
            cmark_node_set_literal(node, safe.toUtf8().constData());
        } else if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
            const char* url = cmark_node_get_url(node);
            if (url && HTMLRenderer::isUnsafeDestination(QString::fromUtf8(url)))
                compared = false;
        }
    }
    cmark_iter_free(iter);
    if (!compared)
        return std::nullopt;
    char* html = cmark_render_html(document.root, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(document.parser));
    QString out = QString::fromUtf8(html);
    free(html);
    return out;
}

QString exportHTML(const QString& markdown)
{
    const Vault vault(QStringLiteral("/nonexistent-vesk-vault"), SyncProvider::none);
    const LinkResolver resolver(vault);
    AssetInliner assets(resolver);
    HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
    return renderer.render(MarkupParser::blocks(markdown));
}

// The page normalised, without the white space at its ends: cmark-gfm ends every block with a line break,
// the export puts one between blocks, which matters only where raw HTML leaves a "pre" open.
QString comparable(QString html)
{
    while (!html.isEmpty() && html.back().isSpace())
        html.chop(1);
    // Nor at its start, where an HTML block the allowlist empties leaves the export's line break between
    // blocks and cmark-gfm none.
    qsizetype start = 0;
    while (start < html.size() && html[start].isSpace())
        ++start;
    html.remove(0, start);
    // Apostrophes written alike: the export (and its allowlist, in the raw HTML both pages hold) writes one as
    // a reference, cmark-gfm as it is, and a reference splits the text around it in two for the normaliser,
    // which then strips white space between them after a block tag.
    html.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // Void tags written alike ("<hr />" and "<hr>"): the normaliser strips white space after a closed tag
    // of a block and keeps it after an open one.
    static const QRegularExpression selfClosing(QStringLiteral("\\s*/>"));
    html.replace(selfClosing, QStringLiteral(">"));
    return testing::specNormalised(testing::specWithoutExportAdditions(html));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (text.contains(u"[[") || text.contains(u"==") || text.contains(u"[!"))
        return 0;
    const std::optional<QString> expected = cmarkHTML(cmarkInput(text));
    if (!expected)
        return 0;
    const QString cmark = comparable(withoutForbidden(*expected));
    const QString vesk = comparable(exportHTML(text));
    FUZZ_CHECK(cmark == vesk, QStringLiteral("note:\n%1\ncmark-gfm:\n%2\nexport:\n%3")
                                  .arg(text, cmark, vesk)
                                  .replace(QChar(0), QChar(0x2400)));
    return 0;
}
