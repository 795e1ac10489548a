#pragma once

// A CSV text (a Notion database export) as a header row and data rows, tolerant of what exports hold: a
// byte-order mark, CR LF or CR line ends, quoted fields with commas, quotes and line breaks, blank lines
// and rows of unequal length. Characters are user-perceived characters: a quote followed by a combining
// mark is text, not a quote. Pure values; safe on any thread.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

struct CSVTable {
    QStringList headers;            // the first row, each name trimmed of spaces and tabs
    std::vector<QStringList> rows;  // the later rows, fields untrimmed, in file order

    // Never fails: any text gives a table, possibly empty. An unclosed quote runs to the end of the text.
    static CSVTable parse(const QString& text);

    // The row's value under the first header equal to `header` ignoring case, trimmed of white space and
    // line breaks; absent when there is no such header, the row is too short or the value is empty.
    std::optional<QString> value(const QString& header, const QStringList& row) const;

    friend bool operator==(const CSVTable&, const CSVTable&) = default;
};

} // namespace vesk
