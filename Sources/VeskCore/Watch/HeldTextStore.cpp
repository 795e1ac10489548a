#include "Watch/HeldTextStore.h"

#include "Platform/FileSystem.h"
#include "Platform/ShortSlices.h"
#include "Watch/SerialQueue.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"
#include "Support/JsonNumber.h"
#include "Markdown/UnicodeText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

// The one writer of typed text for the whole process. Made after the registry (a store exists before its
// first typed text), so it is gone, its waiting writes done, before the stores are.
std::atomic<void (*)()> typedWriteObserver{nullptr};

SerialQueue& typedWriter()
{
    static SerialQueue queue(QStringLiteral("vesk.held-typed"));
    // Its work is a short append per key, and what it has not written yet a kill loses: it asks to run as
    // soon as it is woken, with slices longer than most appends take and shorter than a rewrite of a long
    // note, rather than after the turns of the threads that run long.
    static const bool asked = (queue.post([] { shortslices::askFor(std::chrono::microseconds(200)); }), true);
    (void)asked;
    return queue;
}

double secondsSinceReference(const QDateTime& moment) { return double(referenceDate().msecsTo(moment)) / 1000.0; }

// The one change that turns `from` into `to`: what lies between their common start and common end. The ends
// never split a surrogate pair, so the inserted piece is always whole text.
struct Splice {
    qsizetype at = 0;
    qsizetype cut = 0;
    QString put;
};

Splice spliceBetween(const QString& from, const QString& to)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    const qsizetype shorter = std::min(n, m);
    qsizetype p = 0;
    while (p < shorter && from.at(p) == to.at(p))
        ++p;
    if (p > 0 && from.at(p - 1).isHighSurrogate())
        --p;
    qsizetype s = 0;
    while (s < shorter - p && from.at(n - 1 - s) == to.at(m - 1 - s))
        ++s;
    if (s > 0 && from.at(n - s).isLowSurrogate())
        --s;
    return {p, n - p - s, to.mid(p, m - p - s)};
}

// Writes all the bytes to the descriptor; false when a call failed.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, data, size_t(left));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        left -= wrote;
    }
    return true;
}

// Typed text is written into the page cache and not synced: what it guards against is the end of the
// process (a kill, a crash), which the page cache survives, while a sync per key would make every key wait
// on the disk, and a key typed while the disk is busy stay in memory only. The note's own save, a moment
// later, syncs; so does keep(), for text whose save failed.

// Appends the bytes to an existing file; false when the file is not there or a call failed.
bool appendTo(const QString& file, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes);
    ::close(fd);
    return ok;
}

// Replaces the file with the bytes through a temporary file renamed over it, so that a kill in between
// leaves the old file or the new one whole; false when a call failed (the old file then stays).
bool replaceWith(const QString& file, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(file);
    const QByteArray temporary = target + ".typed-" + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool wrote = writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (wrote && closed && ::rename(temporary.constData(), target.constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

// A held file's entry with every whole change after it applied; absent when its first line is no entry.
std::optional<HeldTextStore::Entry> readHeld(const QByteArray& bytes)
{
    qsizetype lineEnd = bytes.indexOf('\n');
    QJsonDocument first = QJsonDocument::fromJson(lineEnd < 0 ? bytes : bytes.left(lineEnd));
    if (!first.isObject()) {
        // An entry written over several lines (by another writer, indented) has no changes after it.
        first = QJsonDocument::fromJson(bytes);
        lineEnd = -1;
    }
    if (!first.isObject())
        return std::nullopt;
    std::optional<HeldTextStore::Entry> entry = HeldTextStore::Entry::fromJson(first.object());
    if (!entry)
        return std::nullopt;
    while (lineEnd >= 0) {
        const qsizetype start = lineEnd + 1;
        lineEnd = bytes.indexOf('\n', start);
        const QJsonDocument line = QJsonDocument::fromJson(bytes.mid(start, lineEnd < 0 ? -1 : lineEnd - start));
        const QJsonObject change = line.object();
        const QJsonValue at = change.value(QStringLiteral("at"));
        const QJsonValue cut = change.value(QStringLiteral("cut"));
        const QJsonValue put = change.value(QStringLiteral("put"));
        const QJsonValue savedAt = change.value(QStringLiteral("savedAt"));
        if (!line.isObject() || !at.isDouble() || !cut.isDouble() || !put.isString() || !savedAt.isDouble())
            break;
        const std::optional<qsizetype> from = integerWithinRange<qsizetype>(at.toDouble());
        const std::optional<qsizetype> count = integerWithinRange<qsizetype>(cut.toDouble());
        const std::optional<qint64> savedAtMs = integerWithinRange<qint64>(std::round(savedAt.toDouble() * 1000.0));
        if (!from || !count || !savedAtMs || *from < 0 || *count < 0 || *from > entry->text.size()
            || *count > entry->text.size() - *from)
            break;
        entry->text.replace(*from, *count, put.toString());
        entry->savedAt = referenceDate().addMSecs(*savedAtMs);
    }
    return entry;
}

} // namespace

// ---- Entry ----

QJsonObject HeldTextStore::Entry::toJson() const
{
    QJsonObject object{{QStringLiteral("relativePath"), relativePath},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("savedAt"), secondsSinceReference(savedAt)},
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
    // Asked for after any typed text still waiting for this file, so newer than it.
    {
        std::lock_guard typed(m_typedLock);
        m_typed.remove(file);
    }
    const auto known = m_written.constFind(file);
    if (known != m_written.constEnd() && !known->trashed && ForeignEdit::sameText(known->text, text)
        && sameBaseline(known->baseline, baseline))
        return;
    const Held held{known != m_written.constEnd() ? known->path : path, text, false, baseline, owner};
    if (writeLocked(file, held))
        m_written.insert(file, held);
}

void HeldTextStore::keepTyped(const QString& text, const QString& path, const QUuid& owner,
                              const std::optional<QString>& baseline)
{
    // Only the lock of the waiting texts is taken here, never the store's: the writer holds that one while it
    // writes and syncs a file, and the editor hands its text over from the GUI thread as it is typed.
    const QString file = fileFor(path, owner);
    bool waiting = false;
    {
        std::lock_guard typed(m_typedLock);
        waiting = m_typed.contains(file);
        m_typed.insert(file, Held{path, text, false, baseline, owner});
    }
    // One write is queued per file at a time; it writes the latest text it finds.
    if (!waiting)
        typedWriter().post([this, file] { writeTyped(file); });
}

void HeldTextStore::setTypedWriteObserverForTesting(void (*observer)()) { typedWriteObserver = observer; }

void HeldTextStore::settle()
{
    typedWriter().run([] {}).wait();
}

void HeldTextStore::writeTyped(const QString& file)
{
    std::lock_guard guard(m_lock);
    Held held;
    {
        std::lock_guard typed(m_typedLock);
        const auto waiting = m_typed.find(file);
        if (waiting == m_typed.end())
            return;
        held = waiting.value();
        m_typed.erase(waiting);
    }
    if (void (*observer)() = typedWriteObserver.load())
        observer();
    const auto known = m_written.find(file);
    if (known != m_written.end() && !known->trashed && known->path == held.path && known->owner == held.owner
        && sameBaseline(known->baseline, held.baseline)) {
        if (known->text == held.text)
            return;
        // The file is rewritten whole once its changes outweigh the text, so that it stays small to read back.
        held.appended = known->appended;
        if (held.appended <= 2 * held.text.size() + 64 * 1024 && appendLocked(file, known->text, held)) {
            *known = held;
            return;
        }
    }
    held.appended = 0;
    if (writeTypedLocked(file, held))
        m_written.insert(file, held);
}

bool HeldTextStore::writeTypedLocked(const QString& file, const Held& held) const
{
    const Entry entry{held.path, held.text, now(), held.trashed, held.baseline};
    try {
        FileSystem::createDirectories(m_directory);
    } catch (const std::exception&) {
        return false;
    }
    return replaceWith(file, QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact));
}

bool HeldTextStore::appendLocked(const QString& file, const QString& from, Held& held) const
{
    const Splice splice = spliceBetween(from, held.text);
    const QJsonObject change{{QStringLiteral("at"), double(splice.at)},
                             {QStringLiteral("cut"), double(splice.cut)},
                             {QStringLiteral("put"), splice.put},
                             {QStringLiteral("savedAt"), secondsSinceReference(now())}};
    const QByteArray line = '\n' + QJsonDocument(change).toJson(QJsonDocument::Compact);
    if (!appendTo(file, line))
        return false;
    held.appended += line.size();
    return true;
}

void HeldTextStore::discard(const QString& path, const QUuid& owner)
{
    const QString file = fileFor(path, owner);
    {
        std::lock_guard typed(m_typedLock);
        m_typed.remove(file);
    }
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
    // Typed text still waiting goes to the new path too; its write is queued under the new file.
    std::lock_guard typed(m_typedLock);
    const QList<QString> waiting = m_typed.keys();
    for (const QString& file : waiting) {
        Held held = m_typed.value(file);
        if (!liesUnder(held.path, from))
            continue;
        held.path = to + held.path.mid(from.size());
        const QString renamed = fileFor(held.path, held.owner);
        if (renamed == file) {
            m_typed.insert(file, held);
            continue;
        }
        m_typed.remove(file);
        const bool queued = m_typed.contains(renamed);
        m_typed.insert(renamed, held);
        if (!queued)
            typedWriter().post([this, renamed] { writeTyped(renamed); });
    }
}

void HeldTextStore::discardEverythingKept()
{
    std::lock_guard guard(m_lock);
    for (auto it = m_written.cbegin(); it != m_written.cend(); ++it)
        QFile::remove(it.key());
    m_written.clear();
    std::lock_guard typed(m_typedLock);
    m_typed.clear();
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
        std::lock_guard typed(m_typedLock);
        for (auto it = m_typed.cbegin(); it != m_typed.cend(); ++it)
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
        if (std::optional<Entry> entry = readHeld(input.readAll()))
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
        std::lock_guard typed(m_typedLock);
        for (auto it = m_typed.begin(); it != m_typed.end();) {
            if (QFileInfo(it.key()).fileName() == name)
                it = m_typed.erase(it);
            else
                ++it;
        }
    }
    QFile::remove(file);
}

// ---- Recovery ----

bool HeldTextStore::holdsALineFoundNowhereElse(const QString& text, const QStringList& others)
{
    // Lines are split on LF; a CR before it (a note written with CR LF) is not part of the line.
    const auto lines = [](const QString& whole) {
        QStringList split = whole.split(u'\n');
        for (QString& line : split) {
            if (line.endsWith(u'\r'))
                line.chop(1);
        }
        return split;
    };
    const auto blank = [](const QString& line) {
        return std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
    };
    QSet<QString> known;
    for (const QString& other : others) {
        for (const QString& line : lines(other))
            known.insert(unicode::nfc(line));
    }
    const QStringList own = lines(text);
    return std::any_of(own.cbegin(), own.cend(),
                       [&](const QString& line) { return !blank(line) && !known.contains(unicode::nfc(line)); });
}

namespace {

// The filled lines of a text (not blank), split on LF without a CR before it, in canonical form.
QStringList heldLines(const QString& text)
{
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c != u' ' && c != u'\t'; }))
            lines << unicode::nfc(line);
    }
    return lines;
}

// Whether `text`, whose every line is in `note`, shows there the edit that made it from `baseline`: the
// lines the edit removed are gone from the note too, and its lines stand in the note in the same order.
bool editInText(const QString& baseline, const QString& text, const QString& note)
{
    const QStringList edited = heldLines(text);
    const QStringList noteLines = heldLines(note);
    for (const QString& line : heldLines(baseline))
        if (!edited.contains(line) && noteLines.contains(line))
            return false;
    qsizetype at = 0;
    for (const QString& line : edited) {
        while (at < noteLines.size() && noteLines[at] != line)
            ++at;
        if (at == noteLines.size())
            return false;
        ++at;
    }
    return true;
}

} // namespace

HeldTextStore::Recovery HeldTextStore::recovery(const Entry& entry, const NoteOnDisk& note, const QStringList& copies)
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
        if (!holdsALineFoundNowhereElse(withoutReminder, copies))
            return {Kind::alreadyInNote, {}, {}, false};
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
    // Every line is in the note: the edit removed or reordered lines (a paragraph deleted, lines moved).
    // Dropping it would undo the user's last edit without a word.
    if (!holdsALineFoundNowhereElse(entry.text, {onDisk})) {
        if (entry.baseline && ForeignEdit::sameText(entry.text, *entry.baseline))
            return {Kind::alreadyInNote, {}, {}, false}; // nothing was edited
        if (entry.baseline && ForeignEdit::sameText(onDisk, *entry.baseline))
            return {Kind::finishEdit, entry.text, {}, false};
        // Without the text the edit started from, a note with more lines, or with them in another order, may
        // be where the edit started or a later text written elsewhere: the edit is there only when the note
        // has the same lines in the same order (blank lines and line ends aside).
        const bool inNote = entry.baseline ? editInText(*entry.baseline, entry.text, onDisk)
                                           : heldLines(entry.text) == heldLines(onDisk);
        return {inNote ? Kind::alreadyInNote : Kind::editNotKept, {}, {}, false};
    }
    if (!holdsALineFoundNowhereElse(withoutReminder, QStringList(copies) << onDisk))
        return {Kind::alreadyInNote, {}, {}, false};
    return {Kind::copy, withoutReminder, {}, leftOff};
}

} // namespace vesk
