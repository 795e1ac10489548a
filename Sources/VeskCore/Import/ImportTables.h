#pragma once

// The two ways the HTML and Word converters write a table's rows: as the lines of a Markdown table, or, for a
// table inside another table's cell, folded into one line of text.

#include <QStringList>
#include <vector>

namespace vesk::importtables {

// The Markdown table of the rows that have cells: header row, separator, body rows, each padded to the widest
// row, "|" in cells escaped. Empty when no row has a cell.
QStringList markdownLines(const std::vector<QStringList>& rows);

// The rows that have cells, each as its cells joined by " | ", joined by " / ".
QString folded(const std::vector<QStringList>& rows);

} // namespace vesk::importtables
