#pragma once

// The reminder keys of a note's frontmatter ("remind", "repeat", "priority") as something two versions of a
// note can differ in on their own: the system rewrites them (snooze, done, a reminder set outside the
// editor) while the user edits the body. These functions tell such a difference from a real edit and carry
// it from one version to the other. Pure functions of their arguments; any thread.

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::ForeignEdit {

// "remind", "repeat", "priority": every loop over reminder keys runs in this order.
const QStringList& reminderKeys();

// A change of the reminder keys owed to a note: values to write (as frontmatter text) and keys to remove.
struct ReminderKeyChange {
    QMap<QString, QString> written; // key → value as YAMLScalar::emit writes it
    QStringList removed;            // in reminder-key order

    bool isEmpty() const { return written.isEmpty() && removed.isEmpty(); }
    bool removesReminder() const { return removed.contains(QStringLiteral("remind")); }

    // The text with this change made. A text that already has it comes back unchanged, byte for byte.
    // Frontmatter lines the change does not own (comments, other keys) are kept, also when the last key of
    // the block goes.
    QString applied(const QString& text) const;

    // {"written": {...}, "removed": [...]}; both keys are required when reading.
    QJsonObject toJson() const;
    static std::optional<ReminderKeyChange> fromJson(const QJsonObject& object);

    friend bool operator==(const ReminderKeyChange&, const ReminderKeyChange&) = default;
};

// The emitted value of the first entry of each reminder key the text has.
QMap<QString, QString> reminderKeyValues(const QString& text);
// The text without any reminder-key entry and without trailing line breaks: what two versions are compared
// by when only their reminder keys may differ.
QString withoutReminderKeys(const QString& text);
// Both sides' edits in one text when at least one side changed nothing but reminder keys relative to the
// baseline: the other side's text with the reminder keys each side changed (the editor's value wins a key
// both changed). Absent when both changed more than reminder keys.
std::optional<QString> foldReminderKeys(const QString& baseline, const QString& disk, const QString& incoming);
// What turns `from` into `to` when they differ only in reminder keys; absent when they differ elsewhere or
// not at all.
std::optional<ReminderKeyChange> reminderKeyChange(const QString& from, const QString& to);

// Whether two texts are the same under Unicode canonical equivalence.
bool sameText(const QString& a, const QString& b);

} // namespace vesk::ForeignEdit
