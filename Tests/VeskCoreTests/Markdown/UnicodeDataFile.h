#pragma once

// Reads Unicode's own property files (Debian's unicode-data package) for tests that check the toolkit
// against them. Tests skip when the files are absent.

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vesk::testing {

inline QString unicodeDataPath(const QString& relative) { return QStringLiteral("/usr/share/unicode/") + relative; }

// Calls `visit(first, last, fields)` for every data line "XXXX..YYYY ; Value ; ..." (comments stripped,
// fields trimmed, the code-point field removed).
inline bool forEachPropertyLine(const QString& path,
                                const std::function<void(char32_t, char32_t, const QStringList&)>& visit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        QStringList fields = line.split(u';');
        if (fields.size() < 2)
            continue;
        for (QString& f : fields)
            f = f.trimmed();
        const QString range = fields.takeFirst();
        const qsizetype dots = range.indexOf(QStringLiteral(".."));
        bool ok1 = false;
        bool ok2 = true;
        const char32_t first = range.left(dots < 0 ? range.size() : dots).toUInt(&ok1, 16);
        const char32_t last = dots < 0 ? first : range.mid(dots + 2).toUInt(&ok2, 16);
        if (ok1 && ok2)
            visit(first, last, fields);
    }
    return true;
}

} // namespace vesk::testing
