/*
 * Tells a difference in reminder keys alone from a wider edit, and carries such a difference from
 * one version of a note to another. Versions are compared with the keys stripped, while the keys'
 * values are read into maps and compared key by key. What differs becomes a ReminderKeyChange,
 * which can be applied to a text or stored as JSON. The functions share no state beyond the
 * constant key list.
 */
#include "Watch/ForeignEditReminderKeys.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/YAMLValue.h"
#include "Reminders/NoteReminder.h"

#include <QJsonArray>

namespace vesk::ForeignEdit {

namespace {

bool isLineBreak(QChar c)
{
    // Besides LF and CR, the first range takes in vertical tab and form feed; the rest are next
    // line, line separator and paragraph separator.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Whether the frontmatter still holds something of its own: an entry, or a line that is not blank.
bool blockHasContent(const FrontmatterDoc& document)
{
    for (const FrontmatterDoc::Slot& slot : document.slots) {
        if (std::holds_alternative<FrontmatterDoc::Entry>(slot))
            return true;
        if (!std::get<FrontmatterDoc::Passthrough>(slot).text.trimmed().isEmpty())
            return true;
    }
    return false;
}

// The document as text after reminder keys were removed. When its block holds nothing any more, the block
// goes and so do the line endings that led the body. Comments and other lines of the block are not the
// reminder keys' to take: while one remains, the block stays.
QString shaped(const FrontmatterDoc& document)
{
    if (document.hasFrontmatter && blockHasContent(document))
        return document.serialized();
    if (!document.keys().isEmpty())
        return document.serialized();
    QStringView body = document.body;
    const QString& ending = document.lineEnding;
    // The empty check keeps the loop finite: every view starts with an empty string, and cutting
    // zero characters would never shorten the body.
    while (!ending.isEmpty() && body.startsWith(ending))
        body = body.mid(ending.size());
    return body.toString();
}

} // namespace

const QStringList& reminderKeys()
{
    static const QStringList keys = {QStringLiteral("remind"), QStringLiteral("repeat"), QStringLiteral("priority")};
    return keys;
}

bool sameText(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    // A composed letter and the same letter with a combining accent differ as code units but match
    // here.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QMap<QString, QString> reminderKeyValues(const QString& text)
{
    const FrontmatterDoc document(text);
    QMap<QString, QString> values;
    for (const QString& key : reminderKeys()) {
        for (const FrontmatterDoc::Slot& slot : document.slots) {
            const auto* entry = std::get_if<FrontmatterDoc::Entry>(&slot);
            if (entry && entry->key == key) {
                values.insert(key, YAMLScalar::emit(entry->value));
                break;
            }
        }
    }
    return values;
}

QString withoutReminderKeys(const QString& text)
{
    FrontmatterDoc document(text);
    for (const QString& key : reminderKeys())
        document.remove(key);
    QString result = shaped(document);
    // Without this, two versions that differ only in a final line break would count as differing
    // in more than their keys.
    qsizetype end = result.size();
    while (end > 0 && isLineBreak(result.at(end - 1)))
        --end;
    result.truncate(end);
    return result;
}

QString ReminderKeyChange::applied(const QString& text) const
{
    const QMap<QString, QString> current = reminderKeyValues(text);
    bool writes = false;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        // value() gives an empty string for a missing key, so contains() is needed to tell an
        // absent key from one whose value is empty.
        if (current.value(it.key()) != it.value() || !current.contains(it.key()))
            writes = true;
    }
    bool removes = false;
    for (const QString& key : removed)
        removes = removes || current.contains(key);
    if (!writes && !removes)
        return text;

    FrontmatterDoc document(text);
    for (const QString& key : reminderKeys()) {
        // A key listed in both places is written, not removed.
        if (written.contains(key))
            document.set(key, YAMLScalar::parse(written.value(key)));
        else if (removed.contains(key))
            document.remove(key);
    }
    // When nothing had to be written, the removals may have emptied the block, so shaped() decides
    // whether it stays.
    return writes ? NoteReminder::finished(document) : shaped(document);
}

QJsonObject ReminderKeyChange::toJson() const
{
    QJsonObject values;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        values.insert(it.key(), it.value());
    return {{QStringLiteral("written"), values}, {QStringLiteral("removed"), QJsonArray::fromStringList(removed)}};
}

std::optional<ReminderKeyChange> ReminderKeyChange::fromJson(const QJsonObject& object)
{
    const QJsonValue values = object.value(QStringLiteral("written"));
    const QJsonValue keys = object.value(QStringLiteral("removed"));
    if (!values.isObject() || !keys.isArray())
        return std::nullopt;
    ReminderKeyChange change;
    const QJsonObject map = values.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One member of the wrong type rejects the whole change, so a half-read one is never
        // applied.
        if (!it.value().isString())
            return std::nullopt;
        change.written.insert(it.key(), it.value().toString());
    }
    for (const QJsonValue& key : keys.toArray()) {
        if (!key.isString())
            return std::nullopt;
        change.removed.append(key.toString());
    }
    return change;
}

std::optional<QString> foldReminderKeys(const QString& baseline, const QString& disk, const QString& incoming)
{
    const QString plainBaseline = withoutReminderKeys(baseline);
    QString base;
    // The side that left the rest of the note alone gives way to the other's text. When both did,
    // the disk text is the base and the loop below still settles the keys.
    if (sameText(withoutReminderKeys(incoming), plainBaseline))
        base = disk; // the editor changed at most reminder keys
    else if (sameText(withoutReminderKeys(disk), plainBaseline))
        base = incoming; // the disk changed at most reminder keys
    else
        return std::nullopt;

    const QMap<QString, QString> fromBaseline = reminderKeyValues(baseline);
    const QMap<QString, QString> fromIncoming = reminderKeyValues(incoming);
    const QMap<QString, QString> fromDisk = reminderKeyValues(disk);
    // Each reminder key ends up in written or removed, even one that neither side changed;
    // applied() returns the base as it is when it already matches.
    ReminderKeyChange change;
    for (const QString& key : reminderKeys()) {
        const bool editorChanged = fromIncoming.contains(key) != fromBaseline.contains(key)
                                   || fromIncoming.value(key) != fromBaseline.value(key);
        // Say baseline and incoming have "remind" A and the disk has B: the editor left it alone,
        // so B is written. Had the editor made it C, C would win.
        const QMap<QString, QString>& winner = editorChanged ? fromIncoming : fromDisk;
        if (winner.contains(key))
            change.written.insert(key, winner.value(key));
        else
            change.removed.append(key);
    }
    return change.applied(base);
}

std::optional<ReminderKeyChange> reminderKeyChange(const QString& from, const QString& to)
{
    if (!sameText(withoutReminderKeys(from), withoutReminderKeys(to)))
        return std::nullopt;
    const QMap<QString, QString> before = reminderKeyValues(from);
    const QMap<QString, QString> after = reminderKeyValues(to);
    ReminderKeyChange change;
    for (const QString& key : reminderKeys()) {
        if (before.contains(key) == after.contains(key) && before.value(key) == after.value(key))
            continue;
        if (after.contains(key))
            change.written.insert(key, after.value(key));
        else
            change.removed.append(key);
    }
    // Texts can pass the first check and still have no key difference, for example when only their
    // trailing line breaks differ.
    if (change.isEmpty())
        return std::nullopt;
    return change;
}

} // namespace vesk::ForeignEdit
