#pragma once

// The values bound to the `?` parameters of index statements, the prepared statement that owns one
// SQLite statement handle, and the row view handed to query callbacks. This is the one place where
// SQLite's UTF-8 bytes become QString (and back).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk {

class Row;

class SQLValue {
public:
    struct Null {
        friend bool operator==(const Null&, const Null&) = default;
    };
    using Payload = std::variant<QString, qint64, double, QByteArray, Null>;

    SQLValue() : m_payload(Null{}) {}
    static SQLValue text(QString value) { return SQLValue(Payload(std::move(value))); }
    static SQLValue integer(qint64 value) { return SQLValue(Payload(value)); }
    static SQLValue real(double value) { return SQLValue(Payload(value)); }
    // An empty blob binds as NULL.
    static SQLValue blob(QByteArray value) { return SQLValue(Payload(std::move(value))); }
    static SQLValue null() { return SQLValue(); }

    const Payload& payload() const { return m_payload; }
    friend bool operator==(const SQLValue&, const SQLValue&) = default;

private:
    explicit SQLValue(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

using SQLValues = std::vector<SQLValue>;

// One prepared statement of the index connection, finalized with the object. Not thread-safe: used only
// under the index lock.
class Statement {
public:
    // Prepares `sql` on the connection; throws IndexError::sql (also for text holding no statement, and
    // with "unknown SQLite error" when there is no connection).
    Statement(sqlite3* db, QString sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the values to parameters 1, 2, 3 ... Results are not checked: extra values are ignored by
    // SQLite and parameters without a value stay NULL.
    void bind(const SQLValues& values);
    // sqlite3_reset + sqlite3_clear_bindings.
    void reset();

    struct Stepped {
        int result = 0;  // the last sqlite3_step result: SQLITE_DONE once every row was read
        qint64 rows = 0; // rows handed to the callback
        // When the result is an error: the connection's message and system error number, read before the reset.
        QString message;
        int systemErrno = 0;
    };
    // Binds the values (then whatever `bindMore`, when given, binds), hands each result row to `row`, and resets
    // the statement on every way out, a callback's exception included, so that no cached statement keeps a read
    // open or holds bound pointers. Stops at the first result that is no row.
    Stepped stepThrough(const SQLValues& values, const std::function<void(sqlite3_stmt*)>& bindMore,
                        const std::function<void(const Row&)>& row);

    sqlite3_stmt* handle() const { return m_handle; }
    const QString& sql() const { return m_sql; }

private:
    sqlite3_stmt* m_handle = nullptr;
    QString m_sql;
};

// A statement positioned on a result row; valid only inside the callback that receives it. Column indexes
// are 0-based.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    // NULL gives ""; the text ends at the first NUL byte; ill-formed UTF-8 is replaced.
    QString text(int column) const;
    // SQLite's conversions: NULL gives 0 and 0.0.
    qint64 integer(int column) const;
    double real(int column) const;
    // NULL or zero length gives empty bytes.
    QByteArray blob(int column) const;
    bool isNull(int column) const;
    sqlite3_stmt* statement() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt;
};

} // namespace vesk
