#include "Export/HTMLRenderer.h"

#include "Export/ExportFiles.h"
#include "Markdown/UnicodeText.h"

#include <QMimeDatabase>

namespace vesk {

namespace {

// Characters no HTML document may hold: controls other than tab and line feed, DEL, the C1 controls,
// noncharacters and lone surrogates.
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

QString lastComponentOfWikilinkTarget(const QString& target)
{
    const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

QString lowerPathExtension(QStringView path)
{
    const QStringView last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return last.mid(dot + 1).toString().toLower();
}

} // namespace

AssetInliner::AssetInliner(const LinkResolver& resolver)
    : m_resolver(resolver)
{
}

std::optional<QString> AssetInliner::dataURI(const QString& reference, const QString& notePath)
{
    const QString key = notePath + u'|' + reference;
    if (const auto found = m_cache.constFind(key); found != m_cache.cend())
        return *found;
    std::optional<QString> result = build(reference, notePath);
    m_cache.insert(key, result);
    return result;
}

std::optional<QString> AssetInliner::build(const QString& reference, const QString& notePath)
{
    const std::optional<QString> path = m_resolver.fileURL(reference, notePath);
    if (!path)
        return std::nullopt;
    const std::optional<qint64> size = ExportFiles::regularFileSize(*path, m_resolver.canonicalRoot());
    if (!size || *size > perFileLimit || *size > remainingBudget)
        return std::nullopt;
    const std::optional<QByteArray> bytes =
        ExportFiles::readInside(*path, m_resolver.canonicalRoot(), std::min(perFileLimit, remainingBudget));
    if (!bytes)
        return std::nullopt;
    remainingBudget -= bytes->size();
    static const QMimeDatabase database;
    const QString extension = lowerPathExtension(*path);
    QString mime = QStringLiteral("application/octet-stream");
    if (!extension.isEmpty()) {
        const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            mime = type.name();
    }
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64());
}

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
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, i, &units);
        switch (c) {
        case U'&': out += QStringLiteral("&amp;"); break;
        case U'<': out += QStringLiteral("&lt;"); break;
        case U'>': out += QStringLiteral("&gt;"); break;
        case U'"': out += QStringLiteral("&quot;"); break;
        case U'\'': out += QStringLiteral("&#39;"); break;
        default:
            if (!isForbiddenInHTML(c))
                out.append(text.mid(i, units));
            break;
        }
        i += units;
    }
    return out;
}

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
    if (!url.contains(u':'))
        return false;
    return compact == u"javascript" || compact == u"vbscript" || compact == u"file" || compact == u"data";
}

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

QString HTMLRenderer::render(const std::vector<MarkupBlock>& blocks)
{
    QStringList parts;
    for (const MarkupBlock& block : blocks)
        parts.append(render(block));
    return parts.join(u'\n');
}

QString HTMLRenderer::render(const MarkupBlock& block)
{
    using K = MarkupBlock::Kind;
    switch (block.kind) {
    case K::heading: {
        const QString level = QString::number(block.level);
        return QStringLiteral("<h") + level + QStringLiteral(" id=\"")
            + escape(LinkResolver::slug(MarkupParser::plainText(block.inlines))) + QStringLiteral("\">")
            + renderInline(block.inlines) + QStringLiteral("</h") + level + u'>';
    }
    case K::paragraph:
        return QStringLiteral("<p>") + renderInline(block.inlines) + QStringLiteral("</p>");
    case K::code:
        return QStringLiteral("<pre><code")
            + (block.language ? QStringLiteral(" class=\"language-") + escape(*block.language) + u'"' : QString())
            + u'>' + escape(block.text) + QStringLiteral("</code></pre>");
    case K::list: {
        const QString tag = block.ordered ? QStringLiteral("ol") : QStringLiteral("ul");
        QString open = !block.ordered || block.start == 1
            ? u'<' + tag + u'>'
            : QStringLiteral("<ol start=\"") + QString::number(block.start) + QStringLiteral("\">");
        const bool tasks = std::any_of(block.items.begin(), block.items.end(),
                                       [](const MarkupListItem& item) { return item.done.has_value(); });
        if (tasks)
            open.replace(u'<' + tag, u'<' + tag + QStringLiteral(" class=\"tasks\""));
        QStringList items;
        for (const MarkupListItem& item : block.items) {
            const QString content = renderTight(item.blocks);
            if (!item.done) {
                items.append(QStringLiteral("<li>") + content + QStringLiteral("</li>"));
            } else {
                items.append(QStringLiteral("<li") + (*item.done ? QStringLiteral(" class=\"task done\"") : QStringLiteral(" class=\"task\""))
                             + QStringLiteral("><input type=\"checkbox\" disabled") + (*item.done ? QStringLiteral(" checked") : QString())
                             + QStringLiteral("> ") + content + QStringLiteral("</li>"));
            }
        }
        return open + u'\n' + items.join(u'\n') + QStringLiteral("\n</") + tag + u'>';
    }
    case K::quote:
        if (!block.callout)
            return QStringLiteral("<blockquote>\n") + render(block.blocks) + QStringLiteral("\n</blockquote>");
        {
            const CalloutStyle style = calloutKind(block.callout->kind);
            return QStringLiteral("<div class=\"callout callout-") + style.slug
                + QStringLiteral("\">\n<div class=\"callout-title\"><span class=\"callout-icon\">") + style.icon
                + QStringLiteral("</span>") + escape(block.callout->title)
                + QStringLiteral("</div>\n<div class=\"callout-body\">\n") + render(block.blocks)
                + QStringLiteral("\n</div>\n</div>");
        }
    case K::table: {
        const auto align = [&](size_t k) {
            if (k < block.alignments.size() && block.alignments[k] != MarkupAlign::none)
                return QStringLiteral(" style=\"text-align:") + rawValue(block.alignments[k]) + u'"';
            return QString();
        };
        QString header;
        for (size_t k = 0; k < block.header.size(); ++k)
            header += QStringLiteral("<th") + align(k) + u'>' + renderInline(block.header[k]) + QStringLiteral("</th>");
        QStringList rows;
        for (const auto& row : block.rows) {
            QString cells;
            for (size_t k = 0; k < row.size(); ++k)
                cells += QStringLiteral("<td") + align(k) + u'>' + renderInline(row[k]) + QStringLiteral("</td>");
            rows.append(QStringLiteral("<tr>") + cells + QStringLiteral("</tr>"));
        }
        return QStringLiteral("<div class=\"table-scroll\"><table>\n<thead><tr>") + header
            + QStringLiteral("</tr></thead>\n<tbody>\n") + rows.join(u'\n') + QStringLiteral("\n</tbody>\n</table></div>");
    }
    case K::rule:
        return QStringLiteral("<hr>");
    }
    return {};
}

QString HTMLRenderer::renderTight(const std::vector<MarkupBlock>& blocks)
{
    if (blocks.size() == 1 && blocks[0].kind == MarkupBlock::Kind::paragraph)
        return renderInline(blocks[0].inlines);
    if (blocks.size() >= 2 && blocks[0].kind == MarkupBlock::Kind::paragraph)
        return renderInline(blocks[0].inlines) + u'\n'
            + render(std::vector<MarkupBlock>(blocks.begin() + 1, blocks.end()));
    return render(blocks);
}

QString HTMLRenderer::renderInline(const MarkupInlines& inlines)
{
    QString out;
    for (const MarkupInline& element : inlines) {
        using K = MarkupInline::Kind;
        switch (element.kind) {
        case K::text: out += escape(element.text); break;
        case K::code: out += QStringLiteral("<code>") + escape(element.text) + QStringLiteral("</code>"); break;
        case K::strong: out += QStringLiteral("<strong>") + renderInline(element.children) + QStringLiteral("</strong>"); break;
        case K::emphasis: out += QStringLiteral("<em>") + renderInline(element.children) + QStringLiteral("</em>"); break;
        case K::strike: out += QStringLiteral("<del>") + renderInline(element.children) + QStringLiteral("</del>"); break;
        case K::highlight: out += QStringLiteral("<mark>") + renderInline(element.children) + QStringLiteral("</mark>"); break;
        case K::link:
            // A destination that would run script or open a local file is written as its text.
            if (isUnsafeDestination(element.text))
                out += renderInline(element.children);
            else
                out += QStringLiteral("<a href=\"") + escape(href(element.text)) + QStringLiteral("\">")
                    + renderInline(element.children) + QStringLiteral("</a>");
            break;
        case K::image: {
            const std::optional<QString> inlined = m_assets.dataURI(element.text, m_notePath);
            if (!inlined && isUnsafeDestination(element.text)) {
                out += escape(element.alt);
                break;
            }
            out += QStringLiteral("<img src=\"") + escape(inlined ? *inlined : element.text) + QStringLiteral("\" alt=\"")
                + escape(element.alt) + QStringLiteral("\" loading=\"lazy\">");
            break;
        }
        case K::wikilink: out += renderWikilink(element.wikilink, element.isEmbed); break;
        case K::softBreak: out += u'\n'; break;
        case K::hardBreak: out += QStringLiteral("<br>\n"); break;
        }
    }
    return out;
}

QString HTMLRenderer::renderWikilink(const WikilinkParts& parts, bool isEmbed)
{
    const QString display = escape(parts.displayText());
    if (isEmbed) {
        if (const auto file = m_resolver.file(parts.target)) {
            const QString alt = parts.alias ? *parts.alias : lastComponentOfWikilinkTarget(parts.target);
            const QString src = m_assets.dataURI(*file, m_notePath)
                                    .value_or(LinkResolver::encodePath(LinkResolver::relativePath(m_notePath, *file)));
            return QStringLiteral("<img src=\"") + escape(src) + QStringLiteral("\" alt=\"") + escape(alt)
                + QStringLiteral("\" loading=\"lazy\">");
        }
    }
    if (m_wikilinks.linked) {
        if (const auto note = m_resolver.note(parts.target)) {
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
    if (parts.target.isEmpty() && parts.heading && !parts.heading->isEmpty())
        return QStringLiteral("<a class=\"wikilink\" href=\"#") + escape(LinkResolver::slug(*parts.heading))
            + QStringLiteral("\">") + display + QStringLiteral("</a>");
    return QStringLiteral("<span class=\"wikilink\">") + display + QStringLiteral("</span>");
}

QString HTMLRenderer::href(const QString& url)
{
    if (!m_wikilinks.linked || LinkResolver::hasScheme(url) || url.startsWith(u'#'))
        return url;
    const QString decoded = LinkResolver::percentDecoded(url).value_or(url);
    const qsizetype hash = decoded.indexOf(u'#');
    const QString path = hash < 0 ? decoded : decoded.left(hash);
    const QString fragment = hash < 0 ? QString() : decoded.mid(hash);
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
    return LinkResolver::encodePath(LinkResolver::relativePath(m_notePath, *found)) + fragment;
}

} // namespace vesk
