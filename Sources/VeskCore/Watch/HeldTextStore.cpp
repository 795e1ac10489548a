#include "Watch/HeldTextStore.h"

#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"
#include "Support/JsonNumber.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>

namespace vesk {

namespace {

// "savedAt" counts seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

bool liesUnder(const QString& q, const QString& p)
{
    return q == p || (q.size() > p.size() && q.startsWith(p) && q.at(p.size()) == u'/');
}

bool sameBaseline(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return ForeignEdit::sameText(*a, *b);
}

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::shared_ptr<HeldTextStore>>& registry()
{
    static std::vector<std::shared_ptr<HeldTextStore>> stores;
    return stores;
}

} // namespace

// ---- Entry ----

QJsonObject HeldTextStore::Entry::toJson() const
{
    QJsonObject object{{QStringLiteral("relativePath"), relativePath},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("savedAt"), double(referenceDate().msecsTo(savedAt)) / 1000.0},
                       {QStringLiteral("trashed"), trashed}};
    if (baseline)
        object.insert(QStringLiteral("baseline"), *baseline);
    return object;
}

std::optional<HeldTextStore::Entry> HeldTextStore::Entry::fromJson(const QJsonObject& object)
{
    const QJsonValue path = object.value(QStringLiteral("relativePath"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue savedAt = object.value(QStringLiteral("savedAt"));
    if (!path.isString() || !text.isString() || !savedAt.isDouble())
        return std::nullopt;
    // Seconds, as a double; a moment beyond what milliseconds can count makes the entry unreadable.
    const std::optional<qint64> savedAtMs = integerWithinRange<qint64>(std::round(savedAt.toDouble() * 1000.0));
    if (!savedAtMs)
        return std::nullopt;
    Entry entry;
    entry.relativePath = path.toString();
    entry.text = text.toString();
    entry.savedAt = referenceDate().addMSecs(*savedAtMs);
    if (const QJsonValue trashed = object.value(QStringLiteral("trashed")); !trashed.isUndefined()) {
        if (!trashed.isBool())
            return std::nullopt;
        entry.trashed = trashed.toBool();
    }
    if (const QJsonValue baseline = object.value(QStringLiteral("baseline")); !baseline.isUndefined() && !baseline.isNull()) {
        if (!baseline.isString())
            return std::nullopt;
        entry.baseline = baseline.toString();
    }
    return entry;
}

// ---- Creation ----

HeldTextStore::HeldTextStore(QString directory, Clock clock)
    : m_directory(std::move(directory))
    , m_clock(std::move(clock))
{
}

std::shared_ptr<HeldTextStore> HeldTextStore::registered(std::shared_ptr<HeldTextStore> store)
{
    std::lock_guard guard(registryLock());
    registry().push_back(store);
    return store;
}

std::shared_ptr<HeldTextStore> HeldTextStore::forVault(const QString& vaultRoot, Clock clock)
{
    return inDirectory(directoryFor(vaultRoot), std::move(clock));
}

std::shared_ptr<HeldTextStore> HeldTextStore::inDirectory(const QString& directory, Clock clock)
{
    return registered(std::shared_ptr<HeldTextStore>(new HeldTextStore(directory, std::move(clock))));
}

QString HeldTextStore::directoryFor(const QString& vaultRoot)
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::tempPath();
    QString root = QDir::cleanPath(QDir(vaultRoot).absolutePath());
    return data + QStringLiteral("/Vesk/Held/") + digest(root);
}

QString HeldTextStore::digest(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

QString HeldTextStore::fileFor(const QString& path, const QUuid& owner) const
{
    const QString ownerText = owner.toString(QUuid::WithoutBraces).toUpper();
    return m_directory + u'/' + digest(ownerText + QChar(0) + path) + QStringLiteral(".json");
}

QDateTime HeldTextStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool HeldTextStore::writeLocked(const QString& file, const Held& held) const
{
    const Entry entry{held.path, held.text, now(), held.trashed, held.baseline};
    try {
        FileSystem::createDirectories(m_directory);
        AtomicWrite::write(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact), file);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Keeping and dropping ----

void HeldTextStore::keep(const QString& text, const QString& path, const QUuid& owner,
                         const std::optional<QString>& baseline)
{
    const QString file = fileFor(path, owner);
    std::lock_guard guard(m_lock);
    const auto known = m_written.constFind(file);
    if (known != m_written.constEnd() && !known->trashed && ForeignEdit::sameText(known->text, text)
        && sameBaseline(known->baseline, baseline))
        return;
    const Held held{known != m_written.constEnd() ? known->path : path, text, false, baseline, owner};
    if (writeLocked(file, held))
        m_written.insert(file, held);
}

void HeldTextStore::discard(const QString& path, const QUuid& owner)
{
    const QString file = fileFor(path, owner);
    std::lock_guard guard(m_lock);
    if (m_written.remove(file) > 0)
        QFile::remove(file);
}

void HeldTextStore::markTrashed(const QStringList& paths)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_written.begin(); it != m_written.end(); ++it) {
        if (it->trashed)
            continue;
        const bool inside = std::any_of(paths.begin(), paths.end(), [&](const QString& p) { return liesUnder(it->path, p); });
        if (!inside)
            continue;
        Held held = *it;
        held.trashed = true;
        if (writeLocked(it.key(), held))
            *it = held;
    }
}

void HeldTextStore::moved(const QString& from, const QString& to)
{
    if (from == to)
        return;
    const std::optional<Vault::IndexedKind> before = Vault::indexedKind(from);
    const std::optional<Vault::IndexedKind> after = Vault::indexedKind(to);
    if (before == Vault::IndexedKind::note
        && (after == Vault::IndexedKind::page || after == Vault::IndexedKind::stylesheet))
        return;
    std::lock_guard guard(m_lock);
    const QList<QString> files = m_written.keys();
    for (const QString& file : files) {
        Held held = m_written.value(file);
        if (!liesUnder(held.path, from))
            continue;
        held.path = to + held.path.mid(from.size());
        // The file takes the name of the new path, so that the discard after a successful save there finds
        // it; the old file goes only once the new one is written.
        const QString renamed = fileFor(held.path, held.owner);
        if (!writeLocked(renamed, held))
            continue;
        m_written.insert(renamed, held);
        if (renamed != file) {
            m_written.remove(file);
            QFile::remove(file);
        }
    }
}

void HeldTextStore::discardEverythingKept()
{
    std::lock_guard guard(m_lock);
    for (auto it = m_written.cbegin(); it != m_written.cend(); ++it)
        QFile::remove(it.key());
    m_written.clear();
}

void HeldTextStore::discardEverythingKeptThisRun()
{
    std::vector<std::shared_ptr<HeldTextStore>> stores;
    {
        std::lock_guard guard(registryLock());
        stores = registry();
    }
    for (const auto& store : stores)
        store->discardEverythingKept();
}

std::vector<HeldTextStore::Leftover> HeldTextStore::leftovers(bool includingThisRun) const
{
    QSet<QString> ours;
    if (!includingThisRun) {
        std::lock_guard guard(m_lock);
        for (auto it = m_written.cbegin(); it != m_written.cend(); ++it)
            ours.insert(QFileInfo(it.key()).fileName());
    }
    std::vector<Leftover> found;
    const QDir folder(m_directory);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("json") || ours.contains(name))
            continue;
        const QString file = folder.filePath(name);
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(input.readAll());
        if (!document.isObject())
            continue;
        if (std::optional<Entry> entry = Entry::fromJson(document.object()))
            found.push_back({file, *entry});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Leftover& a, const Leftover& b) { return a.entry.savedAt < b.entry.savedAt; });
    return found;
}

void HeldTextStore::remove(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_written.begin(); it != m_written.end();) {
            if (QFileInfo(it.key()).fileName() == name)
                it = m_written.erase(it);
            else
                ++it;
        }
    }
    QFile::remove(file);
}

// ---- Recovery ----

HeldTextStore::Recovery HeldTextStore::recovery(const Entry& entry, const NoteOnDisk& note)
{
    using Kind = Recovery::Kind;
    // A recovered copy or text kept in the trash never carries a reminder: it would fire for a copy.
    const QString withoutReminder =
        NoteReminder::setting(std::nullopt, std::nullopt, entry.text, ReminderCalendar::current());
    const bool leftOff = withoutReminder != entry.text;
    if (entry.trashed)
        return {Kind::noteTrashed, {}, {}, false};
    switch (note.kind) {
    case NoteOnDisk::Kind::notCurrent:
        return {Kind::wait, {}, {}, false};
    case NoteOnDisk::Kind::gone:
        if (note.inTrash)
            return {Kind::keepInTrash, withoutReminder, {}, false};
        return {Kind::copy, withoutReminder, {}, leftOff};
    case NoteOnDisk::Kind::text:
        break;
    }
    const QString& onDisk = note.text;
    if (ForeignEdit::sameText(onDisk, entry.text))
        return {Kind::alreadyInNote, {}, {}, false};
    if (entry.baseline) {
        if (std::optional<ForeignEdit::ReminderKeyChange> change = ForeignEdit::reminderKeyChange(*entry.baseline, entry.text);
            change && ForeignEdit::reminderKeyValues(onDisk) == ForeignEdit::reminderKeyValues(*entry.baseline))
            return {Kind::applyKeys, {}, *change, false};
    }
    if (ForeignEdit::reminderKeyChange(onDisk, entry.text))
        return {Kind::onlyReminderKeys, {}, {}, false};
    return {Kind::copy, withoutReminder, {}, leftOff};
}

} // namespace vesk
