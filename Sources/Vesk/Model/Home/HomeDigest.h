#pragma once

// Keeps the sidebar's home sections up to date. It turns the vault's note list, the reminder list and the
// notes waiting to be filed into one `HomeSections` value and the notes behind its reminders, and
// publishes both through `changed()` only when they differ from what it last published.
//
// Finding the notes waiting to be filed reads the vault's filing settings and walks its folders, so that
// search (the walk) runs on a worker thread, and only when the vault or the set of note paths changes. A
// walk's result is taken only while no later walk has started, the vault is the same and the walk was not
// cancelled; anything else is dropped, never merged. Everything else is recomputed at once.
//
// Threading: GUI thread only; the walk touches none of the digest's fields.

#include "Brain/Filing/UnfiledNotes.h"
#include "Reminders/ReminderSchedule.h"
#include "Model/Home/HomeSections.h"
#include "Vault/Note.h"
#include "Vault/Vault.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>


namespace vesk {

class HomeDigest final : public QObject {
    Q_OBJECT
public:
    // Starts one walk over the vault and its notes and returns its future. The default runs
    // `UnfiledNotes::detect` on the global thread pool; tests hand in futures they settle themselves.
    using Walker = std::function<QFuture<UnfiledNotes>(const Vault& vault, const std::vector<Note>& notes)>;

    explicit HomeDigest(QObject* parent = nullptr);
    HomeDigest(Walker walker, QObject* parent = nullptr);
    ~HomeDigest() override;

    static Walker defaultWalker();

    const HomeSections& sections() const { return m_sections; }
    // The notes of `sections().comingUp()`, in the same order.
    const std::vector<Note>& comingUpNotes() const { return m_comingUpNotes; }

    // The open vault (or none) and its notes, newest first.
    void refresh(const std::optional<Vault>& vault, const std::vector<Note>& notes);
    // The reminder list as the vault session publishes it, soonest first. An equal list changes nothing.
    void setReminders(const std::vector<NoteIndexReminder>& reminders);

    // The number of walks started so far.
    quint64 walkGeneration() const { return m_walkGeneration; }
    bool walking() const { return m_work != nullptr; }

Q_SIGNALS:
    // `sections()` or `comingUpNotes()` changed.
    void changed();

private:
    void compose();
    void startWalk(const Vault& vault, const std::vector<Note>& notes);
    void cancelWalk();

    Walker m_walker;
    HomeSections m_sections = HomeSections::empty();
    std::vector<Note> m_comingUpNotes;
    // Relative path → the position of its note in `m_source` (the first, for a path listed twice): the notes
    // are held once, not again in the hash.
    QHash<QString, qsizetype> m_byPath;
    UnfiledNotes m_unfiled;
    std::vector<NoteIndexReminder> m_reminders;
    std::vector<Note> m_source;
    std::optional<QString> m_root;
    QPointer<QFutureWatcher<UnfiledNotes>> m_work;
    quint64 m_walkGeneration = 0;
};

} // namespace vesk
