#include "Reminders/ReminderQueries.h"

#include "Index/NoteIndex.h"
#include "Reminders/NotePriority.h"
#include "Vault/Vault.h"

#include <QHash>

#include <algorithm>

namespace vesk::ReminderQueries {

namespace {

QString stemOf(const QString& path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString withoutExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 ? path.left(dot) : path;
}

// The stem before a kept-copy marker, or absent when the stem has none.
std::optional<QString> baseStem(const QString& stem)
{
    const QRegularExpressionMatch match = keptCopyPattern().match(stem);
    if (!match.hasMatch())
        return std::nullopt;
    return stem.left(match.capturedStart(0));
}

// Runs a query and keeps what was read when the index fails.
void readRows(const NoteIndex& index, const QString& sql, const SQLValues& values,
              const std::function<void(const Row&)>& row)
{
    try {
        index.query(sql, values, row);
    } catch (...) {
    }
}

} // namespace

const QRegularExpression& keptCopyPattern()
{
    static const QRegularExpression pattern(QStringLiteral(" \\((recovered( \\d+)?|conflict from .+)\\)( \\d+)*$"));
    return pattern;
}

std::vector<NoteIndexReminder> reminders(const NoteIndex& index, const ReminderCalendar& calendar,
                                         const QDateTime& now)
{
    struct Values {
        QString title;
        std::optional<QString> remind;
        std::optional<QString> repeat;
        std::optional<QString> priority;
    };
    QHash<QString, Values> byPath;
    QStringList order;
    readRows(index,
             // Only notes with a `remind` value make a reminder: their rows alone are read, not those of
             // every note with a priority or a repeat rule (in many vaults most notes have a priority): the
             // "+" keeps the key index out of the outer scan, which goes through the few notes path by path.
             QStringLiteral("SELECT p.note_path, n.title, p.key, p.value_text FROM properties p\n"
                            "JOIN notes n ON n.relative_path = p.note_path\n"
                            "WHERE +p.key IN (?1, ?2, ?3) AND p.value_text IS NOT NULL\n"
                            "  AND p.value_kind IN ('string', 'date', 'number', 'bool')\n"
                            "  AND p.note_path IN (SELECT note_path FROM properties WHERE key = ?1 AND value_text IS NOT NULL\n"
                            "                      AND value_kind IN ('string', 'date', 'number', 'bool'))\n"
                            "ORDER BY p.note_path, p.rowid"),
             {SQLValue::text(QStringLiteral("remind")), SQLValue::text(QStringLiteral("repeat")),
              SQLValue::text(QStringLiteral("priority"))},
             [&](const Row& row) {
                 const QString path = row.text(0);
                 auto it = byPath.find(path);
                 if (it == byPath.end()) {
                     it = byPath.insert(path, Values{});
                     order.append(path);
                 }
                 it->title = row.text(1);
                 const QString key = row.text(2);
                 std::optional<QString>* slot = key == u"remind" ? &it->remind
                     : key == u"repeat"                          ? &it->repeat
                                                                 : &it->priority;
                 if (!*slot)
                     *slot = row.text(3);
             });

    // The stem set is read at most once, and only when a name looks like a kept copy.
    std::optional<QSet<QString>> stems;
    const auto notesInVault = [&]() -> QSet<QString> {
        if (!stems)
            stems = noteStemsInVault(index);
        return *stems;
    };

    std::vector<NoteIndexReminder> list;
    for (const QString& path : order) {
        const Values& values = byPath[path];
        if (!values.remind)
            continue;
        const auto date = NoteReminder::date(*values.remind, calendar);
        if (!date)
            continue;
        const std::optional<NoteReminder::Repeat> rule =
            values.repeat ? NoteReminder::repeatFromValue(*values.repeat) : std::nullopt;
        if (silencedCopy(path, notesInVault))
            continue;
        QString title = values.title.isEmpty() ? path : values.title;
        if (const auto base = baseStem(stemOf(path)))
            title = *base;
        list.push_back(NoteIndexReminder{path, title, *date, rule, NotePriority::isFlagged(values.priority)});
    }

    std::vector<std::pair<QDateTime, qsizetype>> keys;
    keys.reserve(list.size());
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
        keys.emplace_back(NoteReminder::effectiveDate(list[size_t(i)], now, calendar), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return list[size_t(a.second)].path < list[size_t(b.second)].path;
    });
    std::vector<NoteIndexReminder> sorted;
    sorted.reserve(list.size());
    for (const auto& key : keys)
        sorted.push_back(list[size_t(key.second)]);
    return sorted;
}

QSet<QString> flaggedNotes(const NoteIndex& index)
{
    QSet<QString> paths;
    readRows(index,
             // A flagged value holds one of the words "high", "highest" or "urgent" in some case; LIKE (ASCII
             // case-insensitive) leaves out the other values on the key index, before their rows are read.
             QStringLiteral("SELECT note_path, value_text FROM properties\nWHERE key = ? AND value_text IS NOT NULL"
                            "\n  AND (value_text LIKE '%high%' OR value_text LIKE '%urgent%')"),
             {SQLValue::text(QStringLiteral("priority"))}, [&](const Row& row) {
                 if (NotePriority::isFlagged(row.text(1)))
                     paths.insert(row.text(0));
             });
    return paths;
}

std::optional<QString> silencedCopy(const QString& path, const std::function<QSet<QString>()>& noteStems)
{
    const auto base = baseStem(stemOf(path));
    if (!base)
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString baseKey = folder.isEmpty() ? *base : folder + u'/' + *base;
    if (noteStems().contains(baseKey))
        return *base;
    return std::nullopt;
}

std::optional<QString> silencedCopy(const NoteIndex& index, const QString& path)
{
    return silencedCopy(path, [&] { return noteStemsInVault(index); });
}

QSet<QString> noteStemsInVault(const NoteIndex& index)
{
    const QString condition = Vault::sqlIsNote(u"relative_path");
    QSet<QString> stems;
    readRows(index,
             QStringLiteral("SELECT relative_path FROM notes WHERE ") + condition
                 + QStringLiteral("\nUNION SELECT relative_path FROM pending_notes WHERE ") + condition,
             {}, [&](const Row& row) { stems.insert(withoutExtension(row.text(0))); });
    return stems;
}

} // namespace vesk::ReminderQueries
