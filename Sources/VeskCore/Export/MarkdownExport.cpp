// The Markdown export of one note, and the standard-Markdown form of a wikilink.

#include "Export/Exporter.h"

namespace vesk {

namespace {

QString escapedLabel(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        if (c == u'[' || c == u']')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

QString lastComponentOfTarget(const QString& target)
{
    const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// Where a note ends up: its output path in a vault export, its own path otherwise.
QString outputPathOf(const QString& notePath, const VaultPathMap* outputs)
{
    if (outputs) {
        if (const auto found = outputs->constFind(notePath.toLower()); found != outputs->cend())
            return *found;
    }
    return notePath;
}

} // namespace

std::optional<QString> Exporter::markdownLink(const WikilinkParts& parts, bool isEmbed, QStringView from,
                                              const LinkResolver& resolver, const VaultPathMap* outputs)
{
    const QString label = escapedLabel(parts.displayText());
    if (!parts.target.isEmpty()) {
        if (const auto file = resolver.file(parts.target)) {
            const QString url = LinkResolver::encodePath(LinkResolver::relativePath(from, *file));
            if (isEmbed) {
                const QString alt = escapedLabel(parts.alias ? *parts.alias : lastComponentOfTarget(parts.target));
                return QStringLiteral("![") + alt + QStringLiteral("](") + url + u')';
            }
            return u'[' + label + QStringLiteral("](") + url + u')';
        }
        if (const auto note = resolver.note(parts.target, from)) {
            // In a vault export links lead to the exported files, whose names may differ from the notes'.
            const QString source = outputPathOf(from.toString(), outputs);
            QString url = LinkResolver::encodePath(LinkResolver::relativePath(source, outputPathOf(*note, outputs)));
            if (parts.heading && !parts.heading->isEmpty())
                url += u'#' + LinkResolver::slug(*parts.heading);
            return u'[' + label + QStringLiteral("](") + url + u')';
        }
        return std::nullopt;
    }
    if (parts.heading && !parts.heading->isEmpty())
        return u'[' + label + QStringLiteral("](#") + LinkResolver::slug(*parts.heading) + u')';
    return std::nullopt;
}

QString Exporter::markdownDocument(const LoadedNote& loaded, const LinkResolver& resolver,
                                   const VaultPathMap* outputs) const
{
    QString body = loaded.doc.body;
    if (m_options.resolveWikilinks) {
        const QString from = loaded.note.relativePath;
        const auto wikilink = [&](const WikilinkParts& parts, bool isEmbed) {
            return markdownLink(parts, isEmbed, from, resolver, outputs);
        };
        // Standard links are left as written, except, in a vault export, a link to another note whose
        // exported file has another name (a ".txt" note becomes ".md", a clashing name gets a number).
        const auto resource = [&](const QString& url, bool isImage) -> std::optional<QString> {
            if (!outputs || isImage)
                return std::nullopt;
            QString path = url;
            QString fragment;
            if (const qsizetype hash = url.indexOf(u'#'); hash >= 0) {
                path = url.left(hash);
                fragment = url.mid(hash);
            }
            if (path.isEmpty())
                return std::nullopt;
            const auto located = resolver.fileURL(path, from);
            if (!located)
                return std::nullopt;
            const auto relative = resolver.vault().relativePath(*located);
            if (!relative)
                return std::nullopt;
            const auto found = outputs->constFind(relative->toLower());
            if (found == outputs->cend() || *found == *relative)
                return std::nullopt;
            const QString source = outputPathOf(from, outputs);
            return LinkResolver::encodePath(LinkResolver::relativePath(source, *found)) + fragment;
        };
        body = LinkRewriter::rewrite(body, wikilink, resource);
    }
    if (!m_options.includeFrontmatter)
        return body;
    FrontmatterDoc doc = loaded.doc;
    doc.body = body;
    return doc.serialized();
}

} // namespace vesk
