/*
 * Turns a day into the vault-relative path of its note and such a path back into a day, using one
 * date pattern both ways. Writing joins folder, formatted date and suffix, then checks the whole;
 * reading strips suffix and folder and parses what is left. The walk over existing notes uses the
 * same reading and reduces each result to the start of its day, so the search for a neighbouring
 * note compares whole days. Formatters come from the calling thread's cache and must stay on that
 * thread.
 */
#include "Capture/DailyNotes.h"

#include "Capture/CaptureDates.h"
#include "Capture/CapturePath.h"
#include "Vault/FolderWalk.h"

#include <QFileInfo>

#include <set>

namespace vesk {

DailyNotes::DailyNotes(
    Vault vault, const QString& folderSetting, const QString& formatSetting, QByteArray zone)
    : m_vault(std::move(vault))
    , m_folder(preparedFolder(folderSetting))
    , m_format(preparedFormat(formatSetting))
    , m_zone(std::move(zone))
{
}

QString DailyNotes::preparedFolder(QStringView setting)
{
    // Spaces and slashes go in any mix, so " /Daily/ " becomes "Daily". Those inside the setting
    // stay, and a setting of nothing else becomes empty, which means the vault's root.
    auto trimmable = [](QChar c) { return c == u' ' || c == u'/'; };
    qsizetype start = 0;
    qsizetype end = setting.size();
    while (start < end && trimmable(setting[start]))
        ++start;
    while (end > start && trimmable(setting[end - 1]))
        --end;
    return setting.mid(start, end - start).toString();
}

QString DailyNotes::preparedFormat(const QString& setting)
{
    // Only an empty setting takes the default; a single space is kept as a pattern.
    return setting.isEmpty() ? defaultFormat() : setting;
}

DailyNotes::PathResult DailyNotes::path(
    const QString& folder, const QString& format, const QDateTime& date, const QByteArray& zone)
{
    const std::shared_ptr<const PatternFormatter> formatter = VeskFormatterCache::shared().formatter(format, zone);
    // Without a folder there must be no leading slash, because the path check refuses an empty
    // component.
    QString relative = folder.isEmpty() ? QString() : folder + u'/';
    // Common patterns are written from the calendar fields, a fraction of the cost of ICU's formatter (the
    // capture panel's footer asks for the path on every keystroke); others by ICU.
    const std::optional<DayFields> fields = VeskGregorian::Days::forThread(formatter->zoneID()).fields(date);
    // A failed quick writing appends nothing, so ICU's text still follows the folder directly.
    if (!fields || !formatter->appendFields(*fields, relative))
        relative += formatter->format(date);
    relative += QStringLiteral(".md");
    // The check needs the finished path, since the pattern can add components or forbidden
    // characters itself: "yyyy/MM" makes a folder, "HH:mm" brings a colon, and an empty pattern
    // leaves the hidden name ".md".
    if (const std::optional<QString> reason = CapturePath::problem(relative)) {
        return PathResult::problem(QStringLiteral("The Daily Notes folder and date format make the path \"")
            + relative + QStringLiteral("\". ") + *reason);
    }
    return PathResult::path(relative);
}

bool DailyNotes::exists(const QDateTime& date) const
{
    const PathResult result = path(date);
    if (!result.isPath())
        return false;
    if (!CapturePath::url(result.text, m_vault))
        return false;
    // Any entry counts, a dangling link or another spelling of the name included: a new note must not be
    // written beside or over it.
    return !CapturePath::existingSpellings(m_vault.root(), result.text).isEmpty();
}

std::optional<QDateTime> DailyNotes::date(const QString& relativePath) const
{
    return date(relativePath, *VeskFormatterCache::shared().formatter(m_format, m_zone));
}

std::optional<QString> DailyNotes::writtenDay(const QString& relativePath) const
{
    if (relativePath.size() < 3 || relativePath.right(3).compare(u".md", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Names may come from the disk in either normal form (a folder written decomposed by another program):
    // compare and read the composed form.
    QString rest = relativePath.left(relativePath.size() - 3).normalized(QString::NormalizationForm_C);
    if (!m_folder.isEmpty()) {
        // The slash belongs to the prefix so that folder "Daily" matches "Daily/2024-03-05" but
        // not "Daily2/2024-03-05". The comparison is case-sensitive, unlike that of the suffix.
        const QString prefix = m_folder.normalized(QString::NormalizationForm_C) + u'/';
        if (!rest.startsWith(prefix))
            return std::nullopt;
        rest = rest.mid(prefix.size());
    }
    return rest;
}

std::optional<QDateTime> DailyNotes::date(
    const QString& relativePath, const PatternFormatter& formatter) const
{
    const std::optional<QString> written = writtenDay(relativePath);
    if (!written)
        return std::nullopt;
    if (const std::optional<QDateTime> day = formatter.parseCanonicalDay(*written))
        return day;
    // This result can carry a time of day when the pattern has hours, so callers that compare days
    // must reduce it first.
    return formatter.parse(*written);
}

std::vector<QDateTime> DailyNotes::existingDates() const
{
    const QStringList starts = m_folder.isEmpty() ? QStringList {m_vault.root()}
                                                  : CapturePath::existingSpellings(m_vault.root(), m_folder);
    const QStringList& ignored = Vault::ignoredDirectories();
    // One formatter and one calendar for the whole walk.
    const std::shared_ptr<const PatternFormatter> formatter
        = VeskFormatterCache::shared().formatter(m_format, m_zone);
    VeskGregorian::Days days(formatter->zoneID());
    // Several files can name one day, for example when the pattern has hours; the set keeps that
    // day once, and its ascending order is what nearestExisting() relies on.
    std::set<QDateTime> found;
    for (const QString& start : starts) {
        // The walk's paths continue the start: the vault-relative path is the start's plus the rest.
        const std::optional<QString> startRelative = m_vault.relativePath(start);
        if (!startRelative && start != m_vault.root())
            continue; // a folder setting that leads out of the vault through ".."
        const QString prefix = startRelative ? *startRelative + u'/' : QString();
        FolderWalk::walk(start, [&](const FolderWalk::Entry& entry) {
            // Links are left out here, although exists() counts one as occupying the name.
            if (entry.name.startsWith(u'.') || entry.isSymLink || ignored.contains(entry.name))
                return FolderWalk::Next::skip;
            if (entry.name.size() > 3 && entry.name.right(3).compare(u".md", Qt::CaseInsensitive) == 0) {
                const QString relative = prefix + entry.path.mid(start.size() + 1);
                if (const std::optional<QString> written = writtenDay(relative)) {
                    if (const std::optional<QDateTime> day = formatter->parseCanonicalDay(*written))
                        found.insert(*day); // already the start of its day
                    else if (const std::optional<QDateTime> moment = formatter->parse(*written))
                        found.insert(days.startOfDay(*moment));
                }
            }
            return FolderWalk::Next::enter;
        });
    }
    return {found.begin(), found.end()};
}

std::optional<QDateTime> DailyNotes::nearestExisting(const QDateTime& date, int direction) const
{
    const QDateTime day = VeskGregorian::startOfDay(date, m_zone);
    const std::vector<QDateTime> days = existingDates();
    // Both comparisons are strict, so the day itself is never the answer. With notes on 1, 4 and 9
    // March and a date on 4 March, direction -1 or 0 gives 1 March and 1 gives 9 March.
    if (direction <= 0) {
        for (auto it = days.rbegin(); it != days.rend(); ++it) {
            if (*it < day)
                return *it;
        }
    } else {
        for (const QDateTime& candidate : days) {
            if (candidate > day)
                return candidate;
        }
    }
    return std::nullopt;
}

bool DailyNotes::formatRoundTrips(const QString& pattern, const QDateTime& now, const QByteArray& zone)
{
    if (pattern.isEmpty())
        return false;
    // Resolved once, so that the formatter and the calendar cannot end up in different host zones.
    const QByteArray zoneID = resolvedZoneID(zone);
    const std::shared_ptr<const PatternFormatter> formatter
        = VeskFormatterCache::shared().formatter(pattern, zoneID);
    VeskGregorian::Days days(zoneID);
    // Several offsets expose patterns that only seem to work today. With "yyyy-dd" on 5 January,
    // offsets 0 and 1 read back correctly because the month defaults to January, but 40 gives 14
    // February, which reads as 14 January.
    for (const int offset : {0, 1, 40, 200}) {
        const std::optional<QDateTime> moment = days.addingDays(now, offset);
        if (!moment)
            return false;
        const std::optional<QDateTime> read = formatter->parse(formatter->format(*moment));
        if (!read || !days.isSameDay(*read, *moment))
            return false;
    }
    return true;
}

} // namespace vesk
