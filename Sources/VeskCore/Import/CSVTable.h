#pragma once

// A CSV text (a Notion database export) as a header row and data rows, tolerant of what exports hold: a
// byte-order mark, CR LF or CR line ends, quoted fields with commas, quotes and line breaks, blank lines
// and rows of unequal length. Characters are user-perceived characters: a quote followed by a combining
// mark is text, not a quote. Pure values; safe on any thread.
//
// A table holds its fields' characters once, one field after another in UTF-8, and each field as its place
// there: a database as large as its file costs no more than the file and a few bytes a field, not a string
// per field. A file is read a block at a time and parsed as it is decoded, so its whole text is never held.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace vesk {

class CSVTable {
public:
    // One row: a view of the table's fields. Valid while the table it came from lives.
    class Row {
    public:
        Row() = default;
        qsizetype size() const { return m_count; }
        bool isEmpty() const { return m_count == 0; }
        QString operator[](qsizetype column) const;
        QStringList toStringList() const;

    private:
        friend class CSVTable;
        Row(const CSVTable* table, size_t first, qsizetype count)
            : m_table(table)
            , m_first(first)
            , m_count(count)
        {
        }
        const CSVTable* m_table = nullptr;
        size_t m_first = 0;
        qsizetype m_count = 0;
    };

    QStringList headers; // the first row, each name trimmed of spaces and tabs

    // The later rows, fields untrimmed, in file order.
    size_t rowCount() const { return m_rowEnds.size(); }
    Row row(size_t index) const;
    // Every row copied out as strings.
    std::vector<QStringList> rowLists() const;

    // Never fails: any text gives a table, possibly empty. An unclosed quote runs to the end of the text.
    static CSVTable parse(QStringView text);
    // The file read as strict UTF-8 and parsed; absent when it cannot be read or is not UTF-8.
    static std::optional<CSVTable> parseFile(const QString& path);

    // The row's value under the first header equal to `header` ignoring case, trimmed of white space and
    // line breaks; absent when there is no such header, the row is too short or the value is empty.
    std::optional<QString> value(const QString& header, const Row& row) const;

    friend bool operator==(const CSVTable& a, const CSVTable& b) { return a.headers == b.headers && a.rowLists() == b.rowLists(); }

private:
    class Parser;

    // A field's UTF-8 bytes in m_characters.
    struct Field {
        qsizetype offset = 0;
        qsizetype length = 0;
    };

    QString field(size_t index) const;

    QByteArray m_characters;       // every field's characters, one after another, in UTF-8
    std::vector<Field> m_fields;   // every row's fields, row after row
    std::vector<size_t> m_rowEnds; // the end of each row in m_fields
};

} // namespace vesk
