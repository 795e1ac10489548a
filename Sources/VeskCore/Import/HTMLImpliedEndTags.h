#pragma once

// The end tags HTML lets a page leave out, read back as a browser implies them: "<tr><td>a<td>b<tr>" closes
// the first cell at the second, both cells and the row at the next row, and "</table>" closes whatever of the
// table is still open. The renderer handles each implied end tag as if the page had written it, so a table,
// list or paragraph whose end tags were left out converts exactly as the same page with them written.
//
// Only the elements whose end tags may be left out, and the lists, definition lists and tables that hold
// them, are followed: "td", "th", "tr", "thead", "tbody", "tfoot", "li", "dt", "dd", "p", "option",
// "optgroup", with "table", "ul", "ol", "dl" and "select". An opening tag closes what HTML says it closes
// (a cell the next cell or row, an item the next item of its list, a paragraph the next block) without
// reaching across a table or cell boundary; a closing tag of a followed element closes everything still
// open inside it. A closing tag with no such element open implies nothing and is handled as written, and
// nothing is closed at the end of the input. Start tags are never implied.
//
// One per conversion; not thread-safe.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace vesk::HTMLToMarkdown {

class ImpliedEndTags {
public:
    // The elements an opening tag of `name` ends, innermost first; the element is then recorded as open
    // unless it is self-closing.
    QStringList opening(const QString& name, bool selfClosing);
    // The elements a closing tag of `name` ends before its own element, innermost first; the element is
    // recorded as closed. Empty when no such element is open (the tag is then handled as written).
    QStringList closing(const QString& name);

private:
    QString pop();
    bool anyOpen(const QSet<QString>& names) const;

    std::vector<QString> m_open;     // the followed elements that are open, innermost last
    QHash<QString, int> m_openCount; // how many of each name `m_open` holds: a search for an element
                                     // that is not open ends at once, so deep nesting stays linear
};

} // namespace vesk::HTMLToMarkdown
