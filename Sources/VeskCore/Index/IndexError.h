#pragma once

// The error of every index operation. `description()` is the finished sentence shown to the user; the
// statement text of an `sql` error is carried for logs and tests but never shown.

#include "Support/Error.h"

#include <QString>

namespace vesk {

class IndexError : public Error {
public:
    enum class Kind { cannotOpen, sql };

    // The database file could not be opened (or the index is closed: detail "index is closed").
    static IndexError cannotOpen(const QString& path, const QString& detail);
    // SQLite refused a statement; `detail` is SQLite's own message, `code` its result code (0 when unknown),
    // `systemErrno` the file system's error number behind an I/O error (sqlite3_system_errno, 0 when none).
    static IndexError sql(const QString& statement, const QString& detail, int code = 0, int systemErrno = 0);

    Kind kind() const { return m_kind; }
    // SQLite's result code of an `sql` error (extended or primary), 0 when unknown or for `cannotOpen`.
    int code() const { return m_code; }
    // The file is damaged (SQLITE_CORRUPT, SQLITE_NOTADB): no statement can succeed on it, and the index,
    // being a cache of the notes, discards and rebuilds it.
    bool isDamage() const;
    // The disk (or the user's quota) is full: SQLITE_FULL, or an I/O error whose system error is ENOSPC or
    // EDQUOT. Not damage: the file holds what it held, and writes succeed again once there is space.
    bool isDiskFull() const;
    // Another connection holds the file (SQLITE_BUSY, SQLITE_LOCKED) beyond the busy timeout: a second
    // instance or a backup tool. Not damage: the file is good and usable once the holder lets go.
    bool isBusy() const;
    // The database path for `cannotOpen`, the SQL text for `sql`.
    const QString& subject() const { return m_subject; }
    const QString& path() const { return m_subject; }
    const QString& statement() const { return m_subject; }
    const QString& detail() const { return m_detail; }

private:
    IndexError(Kind kind, QString subject, QString detail, QString description, int code = 0, int systemErrno = 0);

    Kind m_kind;
    int m_code = 0;
    int m_systemErrno = 0;
    QString m_subject;
    QString m_detail;
};

} // namespace vesk
