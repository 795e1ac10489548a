/*
 * Turns a note's parsed block tree into an HTML fragment by walking it recursively and appending
 * to one QString. Block functions hand their text to appendInline, while lists, quotes and
 * callouts call back into the block functions for what they hold. Note text goes through
 * appendEscaped, raw HTML through the sanitizer in m_html, and link and image addresses through
 * appendAddress. m_html remembers an unfinished dropped element from one piece to the next, so
 * elements have to be written in document order. AssetInliner turns file references into data
 * URIs, and its cache and remaining budget are shared by whatever uses the same instance.
 */
#include "Export/HTMLRenderer.h"

#include "Export/ExportFiles.h"
#include "Markdown/UnicodeText.h"

#include <QMimeDatabase>

#include <array>
#include <cstring>

namespace vesk {

namespace {

// Characters no HTML document may hold: controls other than tab and line feed, DEL, the C1 controls,
// noncharacters and lone surrogates.
bool isForbiddenInHTML(char32_t c)
{
    // This branch settles the whole range below 0x20: 0x09 and 0x0A are kept, while 0x0D, the
    // carriage return, counts as forbidden.
    if (c < 0x20)
        return c != U'\t' && c != U'\n';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    if (c >= 0xFDD0 && c <= 0xFDEF)
        return true;
    // The mask ignores the plane and the lowest bit, so one test catches the last two code points
    // of each plane: 0xFFFE, 0xFFFF, 0x1FFFE and 0x1FFFF all give 0xFFFE.
    if ((c & 0xFFFE) == 0xFFFE)
        return true;
    return c >= 0xD800 && c <= 0xDFFF;
}

// Empty parts are skipped, so "img/cat.png" gives "cat.png", "a/b/" gives "b", and "/" gives an
// empty string instead of reading past the list.
QString lastComponentOfWikilinkTarget(const QString& target)
{
    const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

QString lowerPathExtension(QStringView path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole path. Cutting at the slash
    // first keeps a dot in a folder name from being read as the start of an extension.
    const QStringView last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // Refuses both a name without a dot (-1) and one whose only dot leads it (0), so ".hidden" has
    // no extension. "a.b/Photo.PNG" gives "png".
    if (dot <= 0)
        return {};
    return last.mid(dot + 1).toString().toLower();
}

} // namespace

// Only a reference to the resolver is kept, so the resolver has to outlive the inliner.
AssetInliner::AssetInliner(const LinkResolver& resolver)
    : m_resolver(resolver)
{
}

// Looks in the cache before building, so a file used twice under the same reference is charged to
// the budget once. A remembered failure stays a failure, even if remainingBudget or perFileLimit
// is raised afterwards. Calling build() directly goes past the cache and charges again.
std::optional<QString> AssetInliner::dataURI(const QString& reference, const QString& notePath)
{
    // The note's path is part of the key because the same reference may lead to different files
    // from different notes.
    const QString key = notePath + u'|' + reference;
    if (const auto found = m_cache.constFind(key); found != m_cache.cend())
        return *found;
    std::optional<QString> result = build(reference, notePath);
    m_cache.insert(key, result);
    return result;
}

// The checks run from cheap to costly: resolve the reference, ask for the size, then read. The
// budget is charged only after a successful read, so a refused file costs nothing. With the
// default limits, four files of 25165824 bytes use up the page's 100663296 exactly, since a size
// equal to a limit is still accepted.
std::optional<QString> AssetInliner::build(const QString& reference, const QString& notePath)
{
    const std::optional<QString> path = m_resolver.fileURL(reference, notePath);
    if (!path)
        return std::nullopt;
    const std::optional<qint64> size = ExportFiles::regularFileSize(*path, m_resolver.canonicalRoot());
    if (!size || *size > perFileLimit || *size > remainingBudget)
        return std::nullopt;
    // The smaller of the two limits is passed again to the read, because the file may have changed
    // since its size was taken.
    const std::optional<QByteArray> bytes =
        ExportFiles::readInside(*path, m_resolver.canonicalRoot(), std::min(perFileLimit, remainingBudget));
    if (!bytes)
        return std::nullopt;
    // The budget counts bytes of the files, not characters of the page. Base64 writes four
    // characters for three bytes, so the page grows by about a third more than is charged here.
    remainingBudget -= bytes->size();
    static const QMimeDatabase database;
    const QString extension = lowerPathExtension(*path);
    QString mime = QStringLiteral("application/octet-stream");
    if (!extension.isEmpty()) {
        // With MatchExtension only the name is looked at, so a made-up "x.png" is enough and the
        // file isn't opened again. An unknown extension yields the default type and leaves the
        // fallback above in place.
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            mime = type.name();
    }
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64());
}

// Keeps references to the resolver and the inliner, so both have to outlive the renderer. The
// note's path is the base from which relative links and assets are worked out, and has to be that
// of the note whose blocks are rendered.
HTMLRenderer::HTMLRenderer(QString notePath, const LinkResolver& resolver, AssetInliner& assets,
                           WikilinkRendering wikilinks)
    : m_notePath(std::move(notePath))
    , m_resolver(resolver)
    , m_assets(assets)
    , m_wikilinks(std::move(wikilinks))
{
}

QString HTMLRenderer::escape(QStringView text)
{
    QString out;
    // The spare 8 units leave room for two ampersands, each of which grows by four units, before
    // the buffer has to grow.
    out.reserve(text.size() + 8);
    appendEscaped(out, text);
    return out;
}

namespace {

// The ASCII characters written as they are: printable ones but the five escaped, tab and line feed.
constexpr std::array<bool, 128> plainASCII = [] {
    // The entries start as false, so what is not set below (the other controls, DEL and the five
    // escaped characters) goes to the slower path in appendEscaped.
    std::array<bool, 128> plain{};
    for (char16_t c = 0x20; c < 0x7F; ++c)
        plain[c] = c != u'&' && c != u'<' && c != u'>' && c != u'"' && c != u'\'';
    plain[u'\t'] = true;
    plain[u'\n'] = true;
    return plain;
}();

// A unit past ASCII that is a whole character HTML allows: not a C1 control, a surrogate (which the careful
// path reads as a pair) or one of the noncharacters of the Basic Multilingual Plane.
bool isPlainBeyondASCII(char16_t unit)
{
    // False means only that appendEscaped has to look closer, not that the unit is dropped: 0xD83D
    // is refused here, yet together with a following low surrogate it forms a character that is
    // kept.
    return (unit >= 0xA0 && unit < 0xD800) || (unit >= 0xE000 && unit < 0xFDD0) || (unit > 0xFDEF && unit < 0xFFFE);
}

} // namespace

// Copies lazily: everything before `run` has been dealt with, and text from `run` to `i` is
// waiting to be copied unchanged. For "a<b" the loop stops at index 1, copies "a", writes "&lt;"
// and sets run to 2, and the last line copies "b". Text without special characters is therefore
// copied by a single append.
void HTMLRenderer::appendEscaped(QString& out, QStringView text)
{
    // Runs of characters that stay as they are go over in one piece.
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t unit = p[i];
        // The range test comes first because the table has only 128 entries.
        if (unit < 0x80 ? plainASCII[unit] : isPlainBeyondASCII(unit)) {
            ++i;
            continue;
        }
        qsizetype units = 1;
        // `units` says how many UTF-16 units the character takes, so a surrogate pair is judged
        // and stepped over as a whole.
        const char32_t c = unicode::scalarAt(text, i, &units);
        // An ASCII character that gets this far failed the table, so it has to be replaced or
        // dropped and can't stay in the run. A valid pair, such as an emoji, does stay in it.
        if (c >= 0x80 && !isForbiddenInHTML(c)) {
            i += units;
            continue;
        }
        out.append(text.sliced(run, i - run));
        switch (c) {
        case U'&': out += QLatin1StringView("&amp;"); break;
        case U'<': out += QLatin1StringView("&lt;"); break;
        case U'>': out += QLatin1StringView("&gt;"); break;
        case U'"': out += QLatin1StringView("&quot;"); break;
        case U'\'': out += QLatin1StringView("&#39;"); break;
        default: break; // a character HTML forbids is dropped
        }
        i += units;
        // The next run starts after the replaced or dropped character, which keeps the original
        // from being copied along with it.
        run = i;
    }
    out.append(text.sliced(run));
}

// Gathers the text before the first colon in lower case, without controls and spaces, and compares
// it with four schemes. " Java\tScript:x" becomes "javascript" and is refused, while other schemes
// and relative paths pass. Raw HTML is held to a stricter rule, HTMLSanitizer::isSafeAddress,
// which names the schemes it accepts.
bool HTMLRenderer::isUnsafeDestination(QStringView url)
{
    // Browsers drop controls and spaces around a scheme and tabs and line breaks inside it.
    QString compact;
    for (QChar c : url) {
        if (c.unicode() <= 0x20)
            continue;
        if (c == u':')
            break;
        compact.append(c.toLower());
    }
    // Without a colon the loop has gathered the whole text, so a relative link to a page called
    // "data" would match below if this test were missing.
    if (!url.contains(u':'))
        return false;
    // The whole prefix has to match, so "docs/file:1" passes: its prefix is "docs/file".
    return compact == u"javascript" || compact == u"vbscript" || compact == u"file" || compact == u"data";
}

// Folds the many names of a callout into a few style classes, whatever their letter case; an
// unknown name gets the "note" style. Both strings come from the literals here and not from the
// note, which is why appendBlock writes them unescaped. Escaping the icon would turn its "&" into
// "&amp;" and show the reference as text.
HTMLRenderer::CalloutStyle HTMLRenderer::calloutKind(QStringView kind)
{
    const QString k = unicode::lowercased(kind);
    const auto is = [&](std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) {
            if (k == QStringView(name))
                return true;
        }
        return false;
    };
    if (is({u"abstract", u"summary", u"tldr"}))
        return {QStringLiteral("abstract"), QStringLiteral("&#128220;")};
    if (is({u"tip", u"hint", u"important"}))
        return {QStringLiteral("tip"), QStringLiteral("&#128161;")};
    if (is({u"success", u"check", u"done"}))
        return {QStringLiteral("success"), QStringLiteral("&#9989;")};
    if (is({u"question", u"help", u"faq"}))
        return {QStringLiteral("question"), QStringLiteral("&#10067;")};
    if (is({u"warning", u"caution", u"attention"}))
        return {QStringLiteral("warning"), QStringLiteral("&#9888;&#65039;")};
    if (is({u"failure", u"fail", u"missing", u"danger", u"error"}))
        return {QStringLiteral("danger"), QStringLiteral("&#10060;")};
    // Shares the class of the failures above but has its own icon, so it can't be merged into that
    // list.
    if (is({u"bug"}))
        return {QStringLiteral("danger"), QStringLiteral("&#128027;")};
    if (is({u"example"}))
        return {QStringLiteral("example"), QStringLiteral("&#129513;")};
    if (is({u"quote", u"cite"}))
        return {QStringLiteral("quote"), QStringLiteral("&#10077;")};
    if (is({u"todo"}))
        return {QStringLiteral("tip"), QStringLiteral("&#9744;")};
    return {QStringLiteral("note"), QStringLiteral("&#128221;")};
}

namespace {

// About how long the HTML of some blocks is: their text and a few tags' worth for each element, so that a page
// is written into one buffer grown once or twice rather than many times.
qsizetype estimatedSize(const MarkupInlines& inlines)
{
    // The result only sizes a buffer, so a wrong guess costs memory or another allocation but
    // never changes the output. Inlined image data is not counted.
    qsizetype size = 0;
    for (const MarkupInline& element : inlines) {
        size += element.text.size() + element.alt().size() + element.title().size() + 8;
        // A wikilink's target may appear both in the address and in the visible text, and its tag
        // carries a class, hence the larger allowance.
        if (element.kind == MarkupInline::Kind::wikilink)
            size += 2 * element.wikilink().target.size() + 32;
        if (!element.children.empty())
            size += estimatedSize(element.children);
    }
    return size;
}

qsizetype estimatedSize(const std::vector<MarkupBlock>& blocks)
{
    // Follows the same nesting as appendBlock: list items, quoted blocks and table cells are added
    // up recursively. A new kind of content should be counted here too, or its pages will start
    // with too small a buffer.
    qsizetype size = 0;
    for (const MarkupBlock& block : blocks) {
        size += block.text.size() + estimatedSize(block.inlines) + 16;
        for (const MarkupListItem& item : block.items)
            size += estimatedSize(item.blocks) + 12;
        size += estimatedSize(block.blocks);
        for (const MarkupInlines& cell : block.header)
            size += estimatedSize(cell) + 24;
        for (const std::vector<MarkupInlines>& row : block.rows) {
            for (const MarkupInlines& cell : row)
                size += estimatedSize(cell) + 12;
        }
    }
    return size;
}

} // namespace

QString HTMLRenderer::render(const std::vector<MarkupBlock>& blocks)
{
    QString out;
    const qsizetype estimate = estimatedSize(blocks);
    // An eighth is added for escapes and longer tags: an estimate of 8000 reserves 9000 units.
    out.reserve(estimate + estimate / 8);
    appendBlocks(out, blocks);
    return out;
}

QString HTMLRenderer::render(const MarkupBlock& block)
{
    QString out;
    appendBlock(out, block);
    return out;
}

QString HTMLRenderer::renderTight(const std::vector<MarkupBlock>& blocks)
{
    QString out;
    appendTight(out, blocks);
    return out;
}

// Unlike the paragraph case of appendBlock, this doesn't call endBlock(), so a raw element whose
// content is being dropped and that was not closed here still affects the next call on this
// renderer.
QString HTMLRenderer::renderInline(const MarkupInlines& inlines)
{
    QString out;
    appendInline(out, inlines);
    return out;
}

// Line feeds go between blocks, not after the last one, so callers that need one before their
// closing tag add it themselves.
void HTMLRenderer::appendBlocks(QString& out, const std::vector<MarkupBlock>& blocks)
{
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (k > 0)
            out += u'\n';
        appendBlock(out, blocks[k]);
    }
}

// Writes one block without a trailing line feed. Blocks that pass inline content or raw HTML to
// m_html call endBlock() once that content is written; lists and quotes leave this to the blocks
// inside them. The switch has no default case, so a compiler can warn when a new kind is not
// handled.
void HTMLRenderer::appendBlock(QString& out, const MarkupBlock& block)
{
    using K = MarkupBlock::Kind;
    switch (block.kind) {
    case K::heading: {
        const QString level = QString::number(block.level);
        out += QLatin1StringView("<h");
        out += level;
        out += QLatin1StringView(" id=\"");
        // The id is the slug of the heading's plain text. renderWikilink builds its fragments with
        // the same slug function, so changing one without the other would break links to headings.
        appendEscaped(out, LinkResolver::slug(MarkupParser::plainText(block.inlines)));
        out += QLatin1StringView("\">");
        appendInline(out, block.inlines);
        out += QLatin1StringView("</h");
        out += level;
        out += u'>';
        m_html.endBlock();
        return;
    }
    case K::paragraph:
        out += QLatin1StringView("<p>");
        appendInline(out, block.inlines);
        out += QLatin1StringView("</p>");
        m_html.endBlock();
        return;
    case K::code:
        out += QLatin1StringView("<pre><code");
        if (block.language) {
            // The info text's first word names the language.
            const QStringView language = QStringView(*block.language).left(block.language->indexOf(u' '));
            out += QLatin1StringView(" class=\"language-");
            appendEscaped(out, language);
            out += u'"';
        }
        out += u'>';
        // Code is escaped and does not pass through the sanitizer, so tags inside it show as they
        // were typed.
        appendEscaped(out, block.text);
        out += QLatin1StringView("</code></pre>");
        return;
    case K::html:
        m_html.append(out, block.text);
        m_html.endBlock();
        return;
    case K::list: {
        const QLatin1StringView tag = block.ordered ? QLatin1StringView("ol") : QLatin1StringView("ul");
        // One item with a task state is enough to mark the whole list. Items without one remain
        // plain entries even in such a list.
        const bool tasks = std::any_of(block.items.begin(), block.items.end(),
                                       [](const MarkupListItem& item) { return item.done.has_value(); });
        out += u'<';
        out += tag;
        if (tasks)
            out += QLatin1StringView(" class=\"tasks\"");
        // 1 is where HTML starts counting anyway, so the attribute is written only for other
        // numbers: a list beginning at 3 gets start="3".
        if (block.ordered && block.start != 1) {
            out += QLatin1StringView(" start=\"");
            out += QString::number(block.start);
            out += u'"';
        }
        out += QLatin1StringView(">\n");
        for (size_t k = 0; k < block.items.size(); ++k) {
            const MarkupListItem& item = block.items[k];
            if (k > 0)
                out += u'\n';
            // `done` has three states: absent means no checkbox, false an empty one and true a
            // ticked one. Testing only its value would lose the difference between an ordinary
            // item and an open task.
            if (!item.done) {
                out += QLatin1StringView("<li>");
            } else {
                out += *item.done ? QLatin1StringView("<li class=\"task done\"><input type=\"checkbox\" disabled checked> ")
                                  : QLatin1StringView("<li class=\"task\"><input type=\"checkbox\" disabled> ");
            }
            // A tight item keeps its text on the line of its "<li>"; a loose one puts its blocks
            // on lines of their own. An empty loose item becomes "<li></li>", without stray line
            // feeds.
            if (block.tight) {
                appendTight(out, item.blocks);
            } else if (!item.blocks.empty()) {
                out += u'\n';
                appendBlocks(out, item.blocks);
                out += u'\n';
            }
            out += QLatin1StringView("</li>");
        }
        out += QLatin1StringView("\n</");
        out += tag;
        out += u'>';
        return;
    }
    case K::quote:
        if (!block.callout) {
            out += QLatin1StringView("<blockquote>\n");
            appendBlocks(out, block.blocks);
            out += QLatin1StringView("\n</blockquote>");
            return;
        }
        {
            const CalloutStyle style = calloutKind(block.callout->kind);
            out += QLatin1StringView("<div class=\"callout callout-");
            out += style.slug;
            out += QLatin1StringView("\">\n<div class=\"callout-title\"><span class=\"callout-icon\">");
            out += style.icon;
            out += QLatin1StringView("</span>");
            // The title is text from the note and has to be escaped, unlike the class and icon
            // written before it.
            appendEscaped(out, block.callout->title);
            out += QLatin1StringView("</div>\n<div class=\"callout-body\">\n");
            appendBlocks(out, block.blocks);
            out += QLatin1StringView("\n</div>\n</div>");
            return;
        }
    case K::table: {
        // Writes header and body cells alike; `k` is the column, which picks the alignment. A cell
        // ends the sanitizer's block just as a paragraph does.
        const auto cell = [&](QLatin1StringView name, size_t k, const MarkupInlines& inlines) {
            out += u'<';
            out += name;
            // The bounds test comes first because a row may hold more cells than there are
            // alignments; those extra cells get no style.
            if (k < block.alignments.size() && block.alignments[k] != MarkupAlign::none) {
                out += QLatin1StringView(" style=\"text-align:");
                out += rawValue(block.alignments[k]);
                out += u'"';
            }
            out += u'>';
            appendInline(out, inlines);
            m_html.endBlock();
            out += QLatin1StringView("</");
            out += name;
            out += u'>';
        };
        out += QLatin1StringView("<div class=\"table-scroll\"><table>\n<thead><tr>");
        for (size_t k = 0; k < block.header.size(); ++k)
            cell(QLatin1StringView("th"), k, block.header[k]);
        out += QLatin1StringView("</tr></thead>\n");
        // A table of a header alone has no body, as cmark-gfm writes it (an empty tbody is no valid one).
        if (!block.rows.empty()) {
            out += QLatin1StringView("<tbody>\n");
            for (size_t r = 0; r < block.rows.size(); ++r) {
                if (r > 0)
                    out += u'\n';
                out += QLatin1StringView("<tr>");
                // A row is written with the cells it has: short rows are not filled up to the
                // width of the header.
                for (size_t k = 0; k < block.rows[r].size(); ++k)
                    cell(QLatin1StringView("td"), k, block.rows[r][k]);
                out += QLatin1StringView("</tr>");
            }
            out += QLatin1StringView("\n</tbody>\n");
        }
        out += QLatin1StringView("</table></div>");
        return;
    }
    case K::rule:
        out += QLatin1StringView("<hr>");
        return;
    }
}

void HTMLRenderer::appendTight(QString& out, const std::vector<MarkupBlock>& blocks)
{
    // A tight list's paragraphs are written without paragraph marks.
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (k > 0)
            out += u'\n';
        // Only paragraphs lose their tags. A nested list goes through appendBlock and follows its
        // own tight flag, so an item with text and a sublist becomes the text, a line feed and
        // then the "<ul>". endBlock() is called here because this path goes round the paragraph
        // case.
        if (blocks[k].kind == MarkupBlock::Kind::paragraph) {
            appendInline(out, blocks[k].inlines);
            m_html.endBlock();
        } else {
            appendBlock(out, blocks[k]);
        }
    }
}

void HTMLRenderer::appendInline(QString& out, const MarkupInlines& inlines)
{
    // An element with children is entered even while content is being dropped, because the raw
    // closing tag that ends the dropping may be among those children.
    for (const MarkupInline& element : inlines) {
        using K = MarkupInline::Kind;
        // Inside raw HTML whose content is dropped (a script, a frame) nothing is written but that HTML.
        if (!m_html.showsText() && element.kind != K::html && element.children.empty())
            continue;
        // Writes the children between two tags by recursion, so nested marks close in the right
        // order.
        const auto wrapped = [&](QLatin1StringView open, QLatin1StringView close) {
            out += open;
            appendInline(out, element.children);
            out += close;
        };
        switch (element.kind) {
        case K::text: appendEscaped(out, element.text); break;
        case K::html: m_html.append(out, element.text); break;
        case K::code:
            out += QLatin1StringView("<code>");
            appendEscaped(out, element.text);
            out += QLatin1StringView("</code>");
            break;
        case K::strong: wrapped(QLatin1StringView("<strong>"), QLatin1StringView("</strong>")); break;
        case K::emphasis: wrapped(QLatin1StringView("<em>"), QLatin1StringView("</em>")); break;
        case K::strike: wrapped(QLatin1StringView("<del>"), QLatin1StringView("</del>")); break;
        case K::highlight: wrapped(QLatin1StringView("<mark>"), QLatin1StringView("</mark>")); break;
        case K::link:
            // A destination that would run script or open a local file is written as its text.
            if (isUnsafeDestination(element.text)) {
                appendInline(out, element.children);
            } else {
                out += QLatin1StringView("<a href=\"");
                // href() may return a path that is already percent-encoded; appendAddress leaves
                // "%" alone, so it is not encoded twice.
                appendAddress(out, href(element.text));
                out += u'"';
                appendTitle(out, element.title());
                out += u'>';
                // The opening tag with its attributes is already written, so only the children and
                // the closing tag remain.
                wrapped(QLatin1StringView(), QLatin1StringView("</a>"));
            }
            break;
        case K::image: {
            // Inlining is tried first, since a data URI replaces the note's own address. The
            // destination test matters only when that address would be written itself; if it is
            // refused, the alternative text stands in for the image.
            const std::optional<QString> inlined = m_assets.dataURI(element.text, m_notePath);
            if (!inlined && isUnsafeDestination(element.text)) {
                appendEscaped(out, element.alt());
                break;
            }
            out += QLatin1StringView("<img src=\"");
            // A data URI from the inliner holds only characters that appendAddress passes through.
            // When inlining failed, because the file is too large for example, the image keeps its
            // original address.
            appendAddress(out, inlined ? *inlined : element.text);
            out += QLatin1StringView("\" alt=\"");
            appendEscaped(out, element.alt());
            out += u'"';
            appendTitle(out, element.title());
            out += QLatin1StringView(" loading=\"lazy\">");
            break;
        }
        // renderWikilink returns finished HTML with its parts already escaped, so it is added as
        // it is.
        case K::wikilink: out += renderWikilink(element.wikilink(), element.isEmbed()); break;
        case K::softBreak: out += u'\n'; break;
        case K::hardBreak: out += QLatin1StringView("<br>\n"); break;
        }
    }
}

void HTMLRenderer::appendAddress(QString& out, QStringView url)
{
    // As CommonMark's reference renderer writes addresses: characters an address may hold as they are
    // ("%" included, so an address already encoded stays as it is), every other byte of the UTF-8 form
    // percent-encoded, so spaces, quotes, backslashes and letters beyond ASCII make a valid address.
    const auto isSafe = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr("-_.+!*'(),%#@?=;:/$~&", c) != nullptr;
    };
    bool plain = true;
    for (QChar c : url) {
        // The range has to be tested before the cast to char: U+0141 would otherwise be cut down
        // to 0x41 and pass for the letter A.
        if (c.unicode() >= 0x80 || !isSafe(char(c.unicode()))) {
            plain = false;
            break;
        }
    }
    if (plain) {
        // Characters valid in an address may still need escaping in an attribute: "a?x=1&y=2" is
        // written with "&amp;".
        appendEscaped(out, url);
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    QString encoded;
    // Works on UTF-8 bytes, so one letter may become several escapes: "é" is C3 A9 and turns into
    // "%C3%A9", while a space becomes "%20".
    for (const char byte : url.toUtf8()) {
        // strchr also finds the null that ends its string, so isSafe(0) is true; the separate test
        // is what sends a null byte to the encoding branch.
        if (byte != 0 && isSafe(byte)) {
            encoded += QLatin1Char(byte);
        } else {
            encoded += u'%';
            // The cast to uchar keeps a signed char from being shifted as a negative number. For
            // 0xC3 the two digits are 12 and 3, written "C3".
            encoded += QLatin1Char(hex[(uchar(byte) >> 4) & 0xF]);
            encoded += QLatin1Char(hex[uchar(byte) & 0xF]);
        }
    }
    appendEscaped(out, encoded);
}

void HTMLRenderer::appendTitle(QString& out, const QString& title)
{
    if (title.isEmpty())
        return;
    out += QLatin1StringView(" title=\"");
    appendEscaped(out, title);
    out += u'"';
}

// Tries the possible readings in order and returns at the first that fits: an embedded file as an
// image, a note that is part of the export as a link, a heading of this page as a fragment, and
// otherwise a plain span. The result is complete HTML, so the pieces taken from the note are
// escaped here, once.
QString HTMLRenderer::renderWikilink(const WikilinkParts& parts, bool isEmbed)
{
    const QString display = escape(parts.displayText());
    if (isEmbed) {
        // An embed that names no file falls through to the note lookup and becomes a link with the
        // extra class "embed".
        if (const auto file = m_resolver.file(parts.target)) {
            const QString alt = parts.alias ? *parts.alias : lastComponentOfWikilinkTarget(parts.target);
            // If the file can't be inlined, the image points to it by a path relative to this
            // note.
            const QString src = m_assets.dataURI(*file, m_notePath)
                                    .value_or(LinkResolver::encodePath(LinkResolver::relativePath(m_notePath, *file)));
            return QStringLiteral("<img src=\"") + escape(src) + QStringLiteral("\" alt=\"") + escape(alt)
                + QStringLiteral("\" loading=\"lazy\">");
        }
    }
    if (m_wikilinks.linked) {
        if (const auto note = m_resolver.note(parts.target, m_notePath)) {
            // Notes are looked up by lower-case path, so the keys of the map have to be lower case
            // as well; the link itself is built from the stored value. A note that is not in the
            // map gets no link to a page.
            const auto found = m_wikilinks.linked->constFind(note->toLower());
            if (found != m_wikilinks.linked->cend()) {
                QString target = LinkResolver::encodePath(LinkResolver::relativePath(m_notePath, *found));
                if (parts.heading && !parts.heading->isEmpty())
                    target += u'#' + LinkResolver::slug(*parts.heading);
                return QStringLiteral("<a class=\"") + (isEmbed ? QStringLiteral("wikilink embed") : QStringLiteral("wikilink"))
                    + QStringLiteral("\" href=\"") + escape(target) + QStringLiteral("\">") + display + QStringLiteral("</a>");
            }
        }
    }
    // A heading without a target refers to the page itself, so this works even when there is no
    // map of linked pages.
    if (parts.target.isEmpty() && parts.heading && !parts.heading->isEmpty())
        return QStringLiteral("<a class=\"wikilink\" href=\"#") + escape(LinkResolver::slug(*parts.heading))
            + QStringLiteral("\">") + display + QStringLiteral("</a>");
    return QStringLiteral("<span class=\"wikilink\">") + display + QStringLiteral("</span>");
}

// Rewrites a link to a note into a link to its exported page. Each step that fails returns the
// address as it was given, so other links stay as the author wrote them.
QString HTMLRenderer::href(const QString& url)
{
    if (!m_wikilinks.linked || LinkResolver::hasScheme(url) || url.startsWith(u'#'))
        return url;
    // Resolving needs the real file name, so "My%20Note.md#part" is split into "My Note.md" and
    // "#part". If decoding fails, the text is used undecoded.
    const QString decoded = LinkResolver::percentDecoded(url).value_or(url);
    const qsizetype hash = decoded.indexOf(u'#');
    const QString path = hash < 0 ? decoded : decoded.left(hash);
    const QString fragment = hash < 0 ? QString() : decoded.mid(hash);
    // Filters by extension before asking the resolver, so links to images and other files are left
    // alone without a lookup.
    if (!Vault::noteExtensions().contains(lowerPathExtension(path)))
        return url;
    const auto located = m_resolver.fileURL(path, m_notePath);
    if (!located)
        return url;
    const auto relative = m_resolver.vault().relativePath(*located);
    if (!relative)
        return url;
    const auto found = m_wikilinks.linked->constFind(relative->toLower());
    if (found == m_wikilinks.linked->cend())
        return url;
    // The fragment keeps its "#" and is added in decoded form; appendInline passes the result to
    // appendAddress, which encodes spaces and letters beyond ASCII.
    return LinkResolver::encodePath(LinkResolver::relativePath(m_notePath, *found)) + fragment;
}

} // namespace vesk
