#pragma once

// The two ways the HTML and Word converters write a table's rows: as the lines of a Markdown table, or, for a
// table inside another table's cell, folded into one line of text. And what the link rewriting of the
// importers needs to keep such a table whole when a link in one of its cells becomes a wikilink.

#include "Markdown/TextRange.h"

#include <QStringList>
#include <QStringView>
#include <vector>

namespace vesk::importtables {

// The Markdown table of the rows that have cells: header row, separator, body rows, each padded to the widest
// row, "|" in cells escaped. Empty when no row has a cell.
QStringList markdownLines(const std::vector<QStringList>& rows);

// The rows that have cells, each as its cells joined by " | ", joined by " / ".
QString folded(const std::vector<QStringList>& rows);

// The lines of a Markdown text that are rows of a pipe table (header, delimiter and body rows), found as the
// editor's table reader finds them. Built once per text; the text itself is not kept.
class TableRows {
public:
    explicit TableRows(QStringView text);
    // Whether the UTF-16 offset lies on the line of a table row.
    bool contains(qsizetype offset) const;

private:
    std::vector<TextRange> m_rows; // the rows' lines, in text order
};

// A wikilink ("[[target|alias]]", "![[target|alias]]") as a table's cell holds it: its alias bar written "\|",
// since a bare "|" ends the cell. The link rule reads "\|" as the alias bar too. A link without a bar, or
// whose bar is escaped already, comes back unchanged.
QString wikilinkInCell(const QString& link);

} // namespace vesk::importtables
