#include "Index/IndexError.h"

#include <sqlite3.h>

namespace vesk {

IndexError::IndexError(Kind kind, QString subject, QString detail, QString description, int code)
    : Error(std::move(description)), m_kind(kind), m_code(code), m_subject(std::move(subject)), m_detail(std::move(detail))
{
}

bool IndexError::isDamage() const
{
    const int primary = m_code & 0xFF;
    return m_kind == Kind::sql && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

IndexError IndexError::cannotOpen(const QString& path, const QString& detail)
{
    QString text = QStringLiteral("Vesk couldn't open its search index (") + detail + QStringLiteral("). Quit Vesk and delete ")
        + path + QStringLiteral(" \u2014 the index is only a cache and rebuilds itself from your notes.");
    return IndexError(Kind::cannotOpen, path, detail, std::move(text));
}

IndexError IndexError::sql(const QString& statement, const QString& detail, int code)
{
    // There is no command that rebuilds the index in the interface: the one way that exists is deleting the
    // file, which the next start of the vault session fills again from the notes.
    QString text = QStringLiteral("The search index rejected a change (") + detail
        + QStringLiteral("). Quitting Vesk and deleting its index file clears this without touching your notes "
                         "\u2014 the index is only a cache and rebuilds itself.");
    return IndexError(Kind::sql, statement, detail, std::move(text), code);
}

} // namespace vesk
