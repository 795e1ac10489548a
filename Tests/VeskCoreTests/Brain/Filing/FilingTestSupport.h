#pragma once

// Small builders shared by the filing tests.

#include "Vault/Note.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vesk::filingtest {

// A listed note at a vault-relative path, modified `minute` minutes after a fixed moment.
inline Note note(const QString& path, int minute = 0)
{
    const QDateTime base(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return Note{path, QStringLiteral("/vault/") + path, dot > 0 ? last.left(dot) : last, base.addSecs(60 * minute),
                base, 0};
}

} // namespace vesk::filingtest
