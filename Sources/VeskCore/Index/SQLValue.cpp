/*
 * Carries values between Qt types and SQLite's C interface: a statement is prepared once, then
 * each run binds its values, steps through the rows and resets, ready for the next run. A failed
 * preparation throws, while a failed step is reported in the returned Stepped, so a caller of
 * stepThrough must look at its result.
 */
#include "Index/SQLValue.h"

#include "Index/IndexError.h"

#include <sqlite3.h>

namespace vesk {

namespace {

QString unknownError() { return QStringLiteral("unknown SQLite error"); }

} // namespace

Statement::Statement(sqlite3* db, QString sql) : m_sql(std::move(sql))
{
    const QByteArray utf8 = m_sql.toUtf8();
    const int result = db ? sqlite3_prepare_v2(db, utf8.constData(), -1, &m_handle, nullptr) : SQLITE_MISUSE;
    if (result != SQLITE_OK || !m_handle) {
        // A constructor that throws gets no destructor call, so a handle must be released here;
        // finalizing null does nothing.
        sqlite3_finalize(m_handle);
        m_handle = nullptr;
        const char* message = db ? sqlite3_errmsg(db) : nullptr;
        // A text holding no statement prepares with SQLITE_OK and no handle: SQLite's message then says "not an
        // error", which is what it has.
        throw IndexError::sql(m_sql, message && *message ? QString::fromUtf8(message) : unknownError(), result,
                              db ? sqlite3_system_errno(db) : 0);
    }
}

Statement::~Statement() { sqlite3_finalize(m_handle); }

void Statement::bind(const SQLValues& values)
{
    int parameter = 1;
    for (const SQLValue& value : values) {
        std::visit(
            [&](const auto& payload) {
                using T = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<T, QString>) {
                    const QByteArray utf8 = payload.toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call: utf8 is gone
                    // when this branch ends, before the statement is stepped.
                    sqlite3_bind_text(m_handle, parameter, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                } else if constexpr (std::is_same_v<T, qint64>) {
                    sqlite3_bind_int64(m_handle, parameter, payload);
                } else if constexpr (std::is_same_v<T, double>) {
                    sqlite3_bind_double(m_handle, parameter, payload);
                } else if constexpr (std::is_same_v<T, QByteArray>) {
                    if (payload.isEmpty())
                        sqlite3_bind_null(m_handle, parameter);
                    else
                        sqlite3_bind_blob(m_handle, parameter, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_null(m_handle, parameter);
                }
            },
            value.payload());
        ++parameter;
    }
}

void Statement::reset()
{
    sqlite3_reset(m_handle);
    // sqlite3_reset keeps the bindings; without this, a later run with fewer values would reuse
    // the earlier ones instead of seeing NULL.
    sqlite3_clear_bindings(m_handle);
}

Statement::Stepped Statement::stepThrough(const SQLValues& values, const std::function<void(sqlite3_stmt*)>& bindMore,
                                          const std::function<void(const Row&)>& row)
{
    // Stands before the first bind so that its destructor also covers an exception from bindMore
    // or row.
    struct Resetting {
        Statement& statement;
        ~Resetting() { statement.reset(); }
    } resetting{*this};
    bind(values);
    if (bindMore)
        bindMore(m_handle);
    Stepped stepped;
    // One view serves the whole loop, as it holds just the handle: each step changes what it
    // reads. With three result rows the callback runs three times, and the fourth step gives
    // SQLITE_DONE.
    const Row current(m_handle);
    while ((stepped.result = sqlite3_step(m_handle)) == SQLITE_ROW) {
        row(current);
        ++stepped.rows;
    }
    if (stepped.result != SQLITE_DONE) {
        sqlite3* db = sqlite3_db_handle(m_handle);
        stepped.message = QString::fromUtf8(sqlite3_errmsg(db));
        stepped.systemErrno = sqlite3_system_errno(db);
    }
    return stepped;
}

QString Row::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // Zero-terminated: a NUL stored inside the text ends it here.
    return bytes ? QString::fromUtf8(bytes) : QString();
}

qint64 Row::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

double Row::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QByteArray Row::blob(int column) const
{
    const int count = sqlite3_column_bytes(m_stmt, column);
    if (count <= 0)
        return {};
    const void* bytes = sqlite3_column_blob(m_stmt, column);
    // This constructor copies the bytes, so the result outlives the row; SQLite's buffer lasts
    // only until the next step, reset or conversion.
    return bytes ? QByteArray(static_cast<const char*>(bytes), count) : QByteArray();
}

// Ask this before reading the column as another type: SQLite leaves the reported type undefined
// after a conversion.
bool Row::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

} // namespace vesk
