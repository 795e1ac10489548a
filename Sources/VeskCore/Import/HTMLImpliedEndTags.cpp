/*
 * Works out which open HTML elements end without an end tag of their own when the next tag
 * arrives. A stack of open names, m_open, and a count per name, m_openCount, are shared by opening
 * and closing and must change together. Tags have to be passed in the order of the markup, and
 * both methods return the names that ended by implication, innermost first. Boundary names such as
 * a table or cell limit how far down the stack a search may reach.
 */
#include "Import/HTMLImpliedEndTags.h"

#include <QSet>

#include <optional>

namespace vesk::HTMLToMarkdown {

namespace {

using Names = QSet<QString>;

// Just these names are pushed onto the stack. Another one, such as div, can end a paragraph but is
// neither recorded nor a boundary to a search.
const Names& followedElements()
{
    static const Names names{QStringLiteral("p"),     QStringLiteral("li"),    QStringLiteral("dt"),    QStringLiteral("dd"),    QStringLiteral("ul"),    QStringLiteral("ol"),
                             QStringLiteral("dl"),    QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"), QStringLiteral("tr"),
                             QStringLiteral("td"),    QStringLiteral("th"),    QStringLiteral("select"), QStringLiteral("option"), QStringLiteral("optgroup")};
    return names;
}

// The opening tags that end an open paragraph (HTML's "close a p element" list).
const Names& blocksEndingParagraph()
{
    static const Names names{QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"),     QStringLiteral("blockquote"), QStringLiteral("center"), QStringLiteral("details"),
                             QStringLiteral("dialog"),  QStringLiteral("dir"),     QStringLiteral("div"),       QStringLiteral("dl"),         QStringLiteral("fieldset"), QStringLiteral("figcaption"),
                             QStringLiteral("figure"),  QStringLiteral("footer"),  QStringLiteral("form"),      QStringLiteral("h1"),         QStringLiteral("h2"),     QStringLiteral("h3"),
                             QStringLiteral("h4"),      QStringLiteral("h5"),      QStringLiteral("h6"),        QStringLiteral("header"),     QStringLiteral("hgroup"), QStringLiteral("hr"),
                             QStringLiteral("li"),      QStringLiteral("dd"),      QStringLiteral("dt"),        QStringLiteral("listing"),    QStringLiteral("main"),   QStringLiteral("menu"),
                             QStringLiteral("nav"),     QStringLiteral("ol"),      QStringLiteral("p"),         QStringLiteral("plaintext"),  QStringLiteral("pre"),    QStringLiteral("section"),
                             QStringLiteral("summary"), QStringLiteral("table"),   QStringLiteral("ul"),        QStringLiteral("xmp")};
    return names;
}

// A search that stops at these stays in the current cell: with ul, li, table, tr, td open, an end
// tag for ul meets td and ends nothing.
const Names& cellBoundaries()
{
    static const Names names{QStringLiteral("table"), QStringLiteral("td"), QStringLiteral("th")};
    return names;
}

} // namespace

// Names are compared exactly, so they must come in lower case. The new element is pushed last,
// after the ones it ends are gone, so it can't end itself.
QStringList ImpliedEndTags::opening(const QString& name, bool selfClosing)
{
    QStringList ended;
    const auto closeFrom = [&](size_t index) {
        while (m_open.size() > index)
            ended.append(pop());
    };
    // The innermost open element among `targets`, looking no further than the first of `stops`.
    const auto innermost = [&](const Names& targets, const Names& stops) -> std::optional<size_t> {
        if (!anyOpen(targets))
            return std::nullopt;
        for (size_t i = m_open.size(); i-- > 0;) {
            if (targets.contains(m_open[i]))
                return i;
            if (stops.contains(m_open[i]))
                return std::nullopt;
        }
        return std::nullopt;
    };
    // The outermost open element among `targets` inside the innermost open table.
    const auto outermostInTable = [&](const Names& targets) -> std::optional<size_t> {
        std::optional<size_t> found;
        if (!anyOpen(targets))
            return found;
        // The walk goes on after a match, so the outermost one wins: with table, tbody, tr, td, p
        // open, a new tr finds td at 3, then tr at 2, and p, td and tr end while tbody stays open.
        for (size_t i = m_open.size(); i-- > 0 && m_open[i] != u"table";) {
            if (targets.contains(m_open[i]))
                found = i;
        }
        return found;
    };

    std::optional<size_t> from;
    if (name == u"td" || name == u"th") {
        static const Names cells{QStringLiteral("td"), QStringLiteral("th")};
        from = outermostInTable(cells);
    } else if (name == u"tr") {
        static const Names rowParts{QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th")};
        from = outermostInTable(rowParts);
    } else if (name == u"thead" || name == u"tbody" || name == u"tfoot") {
        static const Names sectionParts{QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"),
                                        QStringLiteral("tr"),    QStringLiteral("td"),    QStringLiteral("th")};
        from = outermostInTable(sectionParts);
    } else if (name == u"li") {
        // An item ends the open item of its own list; a list, table or cell in between shields it.
        static const Names items{QStringLiteral("li")};
        // p is taken out of the stops, so with ul, li, p open a new li ends p and li; with ul, li,
        // ul open it meets the inner ul and ends nothing.
        static const Names itemStops = followedElements() - Names{QStringLiteral("li"), QStringLiteral("p"), QStringLiteral("option"), QStringLiteral("optgroup")};
        from = innermost(items, itemStops);
    } else if (name == u"dt" || name == u"dd") {
        static const Names terms{QStringLiteral("dt"), QStringLiteral("dd")};
        // li remains a stop here, so a dt inside a list item leaves the dd around that list open.
        static const Names termStops = followedElements() - Names{QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("p"), QStringLiteral("option"), QStringLiteral("optgroup")};
        from = innermost(terms, termStops);
    } else if (name == u"option" || name == u"optgroup") {
        // An option ends the open option; a group ends the open option and the open group.
        if (!m_open.empty() && m_open.back() == u"option")
            closeFrom(m_open.size() - 1);
        // Tested once the option is gone: with select, optgroup, option open, the old group is on
        // top only after the step above.
        if (name == u"optgroup" && !m_open.empty() && m_open.back() == u"optgroup")
            closeFrom(m_open.size() - 1);
    }
    if (from)
        closeFrom(*from);
    // Whatever is open inside the paragraph ends with it: with p, select, option open, a div ends
    // option, select and p.
    if (blocksEndingParagraph().contains(name)) {
        static const Names paragraphs{QStringLiteral("p")};
        if (const std::optional<size_t> paragraph = innermost(paragraphs, cellBoundaries()))
            closeFrom(*paragraph);
    }
    // A self-closing tag still ends others but is not left open itself.
    if (!selfClosing && followedElements().contains(name)) {
        m_open.push_back(name);
        ++m_openCount[name];
    }
    return ended;
}

QStringList ImpliedEndTags::closing(const QString& name)
{
    // The empty list also stands for a match with nothing open inside it, so the result doesn't
    // tell the two apart.
    if (m_openCount.value(name) == 0)
        return {};
    static const Names none;
    static const Names tableOnly{QStringLiteral("table")};
    static const Names listBoundaries{QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table"), QStringLiteral("td"), QStringLiteral("th")};
    static const Names definitionBoundaries{QStringLiteral("dl"), QStringLiteral("table"), QStringLiteral("td"), QStringLiteral("th")};
    const bool tablePart = name == u"td" || name == u"th" || name == u"tr" || name == u"thead" || name == u"tbody" || name == u"tfoot";
    const Names& stops = name == u"table" ? none
        : tablePart                       ? tableOnly
        : name == u"li"                   ? listBoundaries
        : name == u"dt" || name == u"dd"  ? definitionBoundaries
                                          : cellBoundaries();
    for (size_t i = m_open.size(); i-- > 0;) {
        if (m_open[i] == name) {
            QStringList ended;
            // With ul, li, p open, an end tag for ul returns p and li; ul itself leaves the stack
            // unreported.
            while (m_open.size() > i + 1)
                ended.append(pop());
            pop();
            return ended;
        }
        if (stops.contains(m_open[i]))
            return {};
    }
    return {};
}

// The stack must not be empty. A count that falls to zero keeps its key, so tests compare the
// value with 0 instead of looking for the key.
QString ImpliedEndTags::pop()
{
    QString name = std::move(m_open.back());
    m_open.pop_back();
    --m_openCount[name];
    return name;
}

// Costs one lookup per name in the set, however deep the stack is.
bool ImpliedEndTags::anyOpen(const QSet<QString>& names) const
{
    for (const QString& name : names) {
        if (m_openCount.value(name) > 0)
            return true;
    }
    return false;
}

} // namespace vesk::HTMLToMarkdown
