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
    // SQLite refused a statement; `detail` is SQLite's own message.
    static IndexError sql(const QString& statement, const QString& detail);

    Kind kind() const { return m_kind; }
    // The database path for `cannotOpen`, the SQL text for `sql`.
    const QString& subject() const { return m_subject; }
    const QString& path() const { return m_subject; }
    const QString& statement() const { return m_subject; }
    const QString& detail() const { return m_detail; }

private:
    IndexError(Kind kind, QString subject, QString detail, QString description);

    Kind m_kind;
    QString m_subject;
    QString m_detail;
};

} // namespace vesk
