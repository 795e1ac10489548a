/*
 * Maps source identifiers to destination paths and builds wikilinks from them. Registration fills
 * three tables: destinations by identifier, aliases, and counts of lower-cased base names.
 * wikilink() asks wikilinkTarget(), which asks destination() and then consults the counts. All
 * pages should be registered before the first link is built, since a later page with the same name
 * changes the right answer.
 */
#include "Import/ImportLinkMap.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

// The last component of a path without its extension ("A/Plan.md" → "Plan"; ".hidden" stays whole).
QString linkMapBaseName(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString linkMapWithoutExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // Comparing with the slash keeps a dot in a folder name from counting: "A.b/Plan" (dot 1,
    // slash 3) stays whole, as does "A/.hidden" (dot 2, slash 1).
    return dot > slash + 1 ? path.left(dot) : path;
}

} // namespace

void ImportLinkMap::registerPage(const QString& sourceID, const QString& destinationPath)
{
    if (sourceID.isEmpty())
        return;
    m_byID.insert(sourceID, destinationPath);
    m_basenameCounts[unicode::lowercased(linkMapBaseName(destinationPath))] += 1;
}

// The identifier need not be registered yet, because it is looked up only when a destination is
// asked for.
void ImportLinkMap::registerAlias(const QString& alias, const QString& sourceID)
{
    if (alias.isEmpty() || alias == sourceID)
        return;
    m_aliases.insert(alias, sourceID);
}

std::optional<QString> ImportLinkMap::destination(const QString& id) const
{
    // A real identifier wins over an alias with the same text.
    if (const auto found = m_byID.constFind(id); found != m_byID.constEnd())
        return *found;
    if (const auto alias = m_aliases.constFind(id); alias != m_aliases.constEnd()) {
        if (const auto found = m_byID.constFind(*alias); found != m_byID.constEnd())
            return *found;
    }
    return std::nullopt;
}

std::optional<QString> ImportLinkMap::wikilinkTarget(const QString& id) const
{
    const std::optional<QString> path = destination(id);
    if (!path)
        return std::nullopt;
    const QString base = linkMapBaseName(*path);
    // The count includes the page itself, so 2 means shared: "A/Plan.md" and "B/plan.md" both
    // count under "plan", and the first becomes "A/Plan".
    if (m_basenameCounts.value(unicode::lowercased(base)) >= 2)
        return linkMapWithoutExtension(*path);
    return base;
}

std::optional<QString> ImportLinkMap::wikilink(const QString& id, const std::optional<QString>& alias) const
{
    const std::optional<QString> target = wikilinkTarget(id);
    if (!target)
        return std::nullopt;
    if (alias && !alias->isEmpty() && *alias != *target)
        return QStringLiteral("[[") + *target + u'|' + *alias + QStringLiteral("]]");
    return QStringLiteral("[[") + *target + QStringLiteral("]]");
}

} // namespace vesk
