#include "Index/IndexError.h"

#include <sqlite3.h>

#include <cerrno>

namespace vesk {

namespace {

bool diskFull(int code, int systemErrno)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_FULL
        || ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && (systemErrno == ENOSPC || systemErrno == EDQUOT));
}

} // namespace

IndexError::IndexError(Kind kind, QString subject, QString detail, QString description, int code, int systemErrno)
    : Error(std::move(description)), m_kind(kind), m_code(code), m_systemErrno(systemErrno), m_subject(std::move(subject)),
      m_detail(std::move(detail))
{
}

bool IndexError::isDamage() const
{
    const int primary = m_code & 0xFF;
    return m_kind == Kind::sql && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

bool IndexError::isBusy() const
{
    const int primary = m_code & 0xFF;
    return m_kind == Kind::sql && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

bool IndexError::isDiskFull() const { return m_kind == Kind::sql && diskFull(m_code, m_systemErrno); }

IndexError IndexError::cannotOpen(const QString& path, const QString& detail)
{
    QString text = QStringLiteral("Vesk couldn't open its search index (") + detail + QStringLiteral("). Quit Vesk and delete ")
        + path + QStringLiteral(" \u2014 the index is only a cache and rebuilds itself from your notes.");
    return IndexError(Kind::cannotOpen, path, detail, std::move(text));
}

IndexError IndexError::sql(const QString& statement, const QString& detail, int code, int systemErrno)
{
    // There is no command that rebuilds the index in the interface, and none is needed: a damaged file is
    // discarded and filled again from the notes by the index itself. A full disk damages nothing: the index
    // keeps what it holds and takes the change once there is space.
    QString text = diskFull(code, systemErrno)
        ? QStringLiteral("The search index couldn't save a change because the disk is full (") + detail
            + QStringLiteral("). Search shows what the index already holds, and the change is indexed once there is "
                             "space again.")
        : QStringLiteral("The search index rejected a change (") + detail
            + QStringLiteral("). If its file is damaged, Vesk rebuilds it from your notes by itself, without "
                             "touching them.");
    return IndexError(Kind::sql, statement, detail, std::move(text), code, systemErrno);
}

} // namespace vesk
