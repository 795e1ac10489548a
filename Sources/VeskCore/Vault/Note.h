#pragma once

// The record of one note file. Its vault-relative path is its identity everywhere.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>

namespace vesk {

// The date that stands in for a missing file date: 0001-01-01 00:00:00 UTC, before every real file date.
inline QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

struct Note {
    QString relativePath; // "/"-separated, no leading "/"
    QString url;          // absolute path of the file
    QString title;        // file name without its last extension
    QDateTime modified;   // content modification date
    QDateTime created;    // creation date
    qint64 size = 0;      // bytes

    const QString& id() const { return relativePath; }

    // The path without its last component; "/" for a note directly in the root.
    QString folder() const
    {
        const qsizetype slash = relativePath.lastIndexOf(u'/');
        return slash < 0 ? QStringLiteral("/") : relativePath.left(slash);
    }

    // The name other notes link to: the file name without a final ".md" (exact case). Other extensions stay,
    // so "x.mdown" and "a.md.txt" keep their whole name.
    QString name() const
    {
        QString last = relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
        if (last.endsWith(QLatin1String(".md")))
            last.chop(3);
        return last;
    }

    // Equal only when every field is: two looks at one file differ when its dates or size changed.
    friend bool operator==(const Note&, const Note&) = default;
};

} // namespace vesk
