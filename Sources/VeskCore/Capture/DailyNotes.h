#pragma once

// Daily notes: the note of a day lies at the daily folder, the day written with a date pattern (slashes in
// the written text make subfolders) and ".md". Nothing inside a file marks it; a note is the daily note of a
// day only because its path is the one the folder and pattern give for that day.
//
// An immutable value made for one question and dropped: every question about existing notes looks at the
// disk afresh. Days are the instants their calendar day starts in the zone (Capture/CaptureDates.h). Never
// throws. `existingDates` and `nearestExisting` walk the whole daily folder (the whole vault for an empty
// folder): run them off the GUI thread. Any thread; dates go through the calling thread's formatter cache.

#include "Vault/Vault.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace vesk {

class PatternFormatter;

class DailyNotes {
public:
    // The path of a day's note, or the finished sentence saying why the folder and pattern give none.
    struct PathResult {
        enum class Kind { path, problem };
        Kind kind = Kind::path;
        QString text; // the vault-relative path ending in ".md", or the sentence

        static PathResult path(QString relativePath) { return {Kind::path, std::move(relativePath)}; }
        static PathResult problem(QString message) { return {Kind::problem, std::move(message)}; }
        bool isPath() const { return kind == Kind::path; }
        friend bool operator==(const PathResult&, const PathResult&) = default;
    };

    static QString defaultFolder() { return QStringLiteral("Daily"); }
    static QString defaultFormat() { return QStringLiteral("yyyy-MM-dd"); }

    // Takes the settings as stored: the folder loses leading and trailing spaces and slashes (nothing else),
    // an empty pattern becomes "yyyy-MM-dd" (a pattern of blanks stays). `zone` as in CaptureDates.h.
    DailyNotes(Vault vault, const QString& folderSetting, const QString& formatSetting, QByteArray zone = {});

    static QString preparedFolder(QStringView setting);
    static QString preparedFormat(const QString& setting);

    const Vault& vault() const { return m_vault; }
    const QString& folder() const { return m_folder; }
    const QString& format() const { return m_format; }

    // The path of the day of `date`, for a folder and pattern prepared as above; needs no vault.
    static PathResult path(
        const QString& folder, const QString& format, const QDateTime& date, const QByteArray& zone = {});
    PathResult path(const QDateTime& date) const { return path(m_folder, m_format, date, m_zone); }

    // Whether anything, file or folder, is on disk at the path of the day's note.
    bool exists(const QDateTime& date) const;
    // The instant a vault-relative path stands for (midnight for a pattern of date fields), or absent when it
    // is no daily note of this folder and pattern: the extension must be ".md" in any case, the folder must
    // match with case significant (canonically equivalent spellings match), and the rest must read strictly.
    std::optional<QDateTime> date(const QString& relativePath) const;
    // Every day with a daily note, ascending, each once. Hidden entries, links, packages and the vault's
    // ignored folders are passed over; a folder named like a note counts.
    std::vector<QDateTime> existingDates() const;
    // The nearest day with a note strictly before the day of `date` (direction 0 or less) or strictly after
    // it (1 or more).
    std::optional<QDateTime> nearestExisting(const QDateTime& date, int direction) const;

    // Whether days written with the pattern read back as the same days (tried from `now` and 1, 40 and 200
    // days later).
    static bool formatRoundTrips(const QString& pattern, const QDateTime& now, const QByteArray& zone = {});

private:
    // The text the pattern wrote in a path of this folder ("2026-03-05" of "Daily/2026-03-05.md"), composed.
    std::optional<QString> writtenDay(const QString& relativePath) const;
    std::optional<QDateTime> date(const QString& relativePath, const PatternFormatter& formatter) const;

    Vault m_vault;
    QString m_folder;
    QString m_format;
    QByteArray m_zone;
};

} // namespace vesk
