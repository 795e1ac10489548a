#pragma once

// Unsaved editor text that could not be written to its note (the save failed, or waited for a newer version
// to download), or that is still waiting in the editor's save delay (held while it is typed and dropped once
// its save lands), kept on disk so that it survives the end of the process, a crash or a kill included: one
// small file per editor and note, in a per-vault folder outside the vault ("Vesk/Held/<32 hex digits>" in the
// per-device data folder).
//
// A held file is one line of JSON, the entry, optionally followed by changes to its text appended as typing
// goes on, each on a line of its own: {"at":…,"cut":…,"put":"…","savedAt":…} replaces `cut` UTF-16 units at
// `at` by `put`. A change cut short by the end of the process (the last line unreadable) is left out, so the
// text read back is the one of the last whole change.
// When the vault opens again, the vault session reads what is left there and decides per entry, with
// recovery(), whether the text is already in the note, is an owed reminder-key change, must wait, or is saved
// as a recovered copy or into the trash.
//
// Every operation may be called from any thread and none reports an error: a failed write leaves the
// previous file, a failed deletion is ignored, an unreadable folder or file yields no leftover. Stores are
// made with forVault() or inDirectory() and live until the process ends (a process-wide list holds every
// store, for discardEverythingKeptThisRun()). Paths are vault-relative and compared exactly (NFC and NFD
// spellings are two files on Linux); texts are compared under canonical equivalence.

#include "Watch/ForeignEditReminderKeys.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vesk {

class HeldTextStore final {
public:
    // One held file's content.
    struct Entry {
        QString relativePath; // the note's path, kept up to date when the note moves
        QString text;
        QDateTime savedAt;
        bool trashed = false; // the note has been trashed since
        std::optional<QString> baseline;

        QJsonObject toJson() const;
        // Absent when "relativePath", "text" or "savedAt" is missing or a value has the wrong type.
        static std::optional<Entry> fromJson(const QJsonObject& object);
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Leftover {
        QString file; // absolute path of the held file
        Entry entry;
        friend bool operator==(const Leftover&, const Leftover&) = default;
    };
    // What is at a held note's path now.
    struct NoteOnDisk {
        enum class Kind {
            text,       // the note's current text
            gone,       // no note at the path; `inTrash` when the vault's trash holds it
            notCurrent, // the current version is not on this device yet
        };
        Kind kind = Kind::gone;
        QString text;
        bool inTrash = false;

        static NoteOnDisk ofText(QString text) { return {Kind::text, std::move(text), false}; }
        static NoteOnDisk gone(bool inTrash) { return {Kind::gone, {}, inTrash}; }
        static NoteOnDisk notCurrent() { return {Kind::notCurrent, {}, false}; }
        friend bool operator==(const NoteOnDisk&, const NoteOnDisk&) = default;
    };
    struct Recovery {
        enum class Kind {
            keepInTrash,      // store `text` in the vault's trash for the note
            applyKeys,        // apply `change` to the note
            copy,             // write `text` to a recovered copy; `reminderLeftOff` when reminder keys were taken out
            alreadyInNote,
            noteTrashed,
            onlyReminderKeys, // the held text differs from the note only in reminder keys; the note's stand
            wait,             // the note is not here yet: try again at the next opening
            finishEdit,       // the held text only removes or reorders lines of the note, which is still the
                              // text the edit started from: write `text` to the note
            editNotKept,      // the held text only removes or reorders lines, but the note changed since the
                              // edit started (or its start is unknown): the note's text stands, the user is told
        };
        Kind kind = Kind::wait;
        QString text;
        ForeignEdit::ReminderKeyChange change;
        bool reminderLeftOff = false;
        friend bool operator==(const Recovery&, const Recovery&) = default;
    };
    using Clock = std::function<QDateTime()>;

    // The store of a vault, in the per-device data folder.
    static std::shared_ptr<HeldTextStore> forVault(const QString& vaultRoot, Clock clock = {});
    // A store in the given folder.
    static std::shared_ptr<HeldTextStore> inDirectory(const QString& directory, Clock clock = {});
    // "<data>/Vesk/Held/<digest of the root path>" (the temporary folder when there is no data folder).
    static QString directoryFor(const QString& vaultRoot);
    // The first 16 bytes of the SHA-256 of the UTF-8 text, as 32 lower-case hexadecimal digits.
    static QString digest(const QString& text);

    HeldTextStore(const HeldTextStore&) = delete;
    HeldTextStore& operator=(const HeldTextStore&) = delete;

    const QString& directory() const { return m_directory; }
    // The file of an owner and a path.
    QString fileFor(const QString& path, const QUuid& owner) const;

    // Holds the text for the owner and path (unchanged text and baseline are not written again).
    void keep(const QString& text, const QString& path, const QUuid& owner, const std::optional<QString>& baseline);
    // Holds typed text as keep() does, but off the calling thread: the write is queued on one process-wide
    // writer (which asks the scheduler to run it as soon as it is woken), a later text for the same file
    // replaces one still waiting, and when the file already holds
    // this owner's text of the path with the same baseline only the change is appended, so that holding a
    // keystroke costs about as much as its bytes. Typed text goes to the page cache without a sync: it is
    // in the file as soon as the writer gets to it (the process may then be killed), and no key waits on
    // the disk. A discard of the file drops what is still waiting.
    void keepTyped(const QString& text, const QString& path, const QUuid& owner,
                   const std::optional<QString>& baseline);
    // Returns once every keepTyped() asked for before has been written. Not on the writer's thread.
    static void settle();
    // Test seam: `observer` (null by default) is called on the writer's thread as it takes a waiting text,
    // with the store's lock held, before it writes the file.
    static void setTypedWriteObserverForTesting(void (*observer)());
    // Drops what this store holds for the owner and path; files of earlier runs are left alone.
    void discard(const QString& path, const QUuid& owner);
    // Marks held text of these notes, and of notes inside these folders, as trashed.
    void markTrashed(const QStringList& paths);
    // Moves held text along with a note or folder; its file is renamed after the new path, so that a later
    // keep or discard of the new path finds it.
    void moved(const QString& from, const QString& to);
    // Deletes every file this store wrote.
    void discardEverythingKept();
    // The same for every store of the process.
    static void discardEverythingKeptThisRun();
    // The held files of the folder, oldest first; without `includingThisRun`, those this store wrote in this
    // process are left out.
    std::vector<Leftover> leftovers(bool includingThisRun) const;
    // Deletes one held file.
    void remove(const QString& file);

    // What to do with a leftover, given the note at its path and the texts of the note's kept copies beside
    // it ("(recovered)" and "(conflict from ...)"). A recovered copy is made only when the text holds a line
    // (not blank) found nowhere else: in neither the note nor any of those copies. A text whose every line is
    // in the note only removed or reordered lines: that edit is finished in the note when the note is still
    // the text it started from (`finishEdit`), taken as kept when the note shows it (with no known start:
    // when the note has the same lines in the same order), and otherwise let go with a word to the user
    // (`editNotKept`).
    // A text whose lines are all in the copies is taken as already kept (`alreadyInNote`). Pure.
    static Recovery recovery(const Entry& entry, const NoteOnDisk& note, const QStringList& copies = {});
    // Whether the text holds a line, not blank, that is a line of none of the others (compared under
    // canonical equivalence).
    static bool holdsALineFoundNowhereElse(const QString& text, const QStringList& others);

private:
    struct Held {
        QString path;
        QString text;
        bool trashed = false;
        std::optional<QString> baseline;
        QUuid owner;
        qint64 appended = 0; // bytes of changes appended to the file since its entry was written
    };

    HeldTextStore(QString directory, Clock clock);
    static std::shared_ptr<HeldTextStore> registered(std::shared_ptr<HeldTextStore> store);
    bool writeLocked(const QString& file, const Held& held) const;
    // writeLocked() for typed text: the same entry, replaced whole, without a sync.
    bool writeTypedLocked(const QString& file, const Held& held) const;
    // Appends the change from `from` to `held.text`; false when the file could not be appended to.
    bool appendLocked(const QString& file, const QString& from, Held& held) const;
    // Writes what keepTyped() left waiting for the file (on the writer's thread).
    void writeTyped(const QString& file);
    QDateTime now() const;

    const QString m_directory;
    const Clock m_clock;
    // Held while files are written and synced. m_typedLock guards the waiting texts alone, so that handing
    // one over never waits for a write; whoever takes both takes m_lock first.
    mutable std::mutex m_lock;
    mutable std::mutex m_typedLock;
    QHash<QString, Held> m_written; // file → what it holds; only files written by this store in this process
    QHash<QString, Held> m_typed;   // file → typed text waiting for the writer
};

} // namespace vesk
