#pragma once

// Keeps the sidebar's home sections up to date. It turns the vault's note list, the reminder list and the
// notes waiting to be filed into one `HomeSections` value and the notes behind its reminders, and
// publishes both through `changed()` only when they differ from what it last published.
//
// All of that work runs on the thread pool; the GUI thread only hands over its inputs and takes finished
// values. Two kinds of background work:
// - Composing: every refresh, reminder list or walk result asks for new sections. At most one compose runs
//   at a time; requests that arrive meanwhile are folded into one compose over the newest inputs, started
//   when the running one ends. A compose's value is taken only when no newer request came after it, so a
//   burst of refreshes ends with the sections of its last one and nothing older is ever published.
// - Walking: finding the notes waiting to be filed reads the vault's filing settings and walks its folders.
//   A walk starts when a compose finds that the set of note paths differs from the one the last walk was
//   given, or the vault changed. A walk's result is taken only while no later walk has started, the vault
//   is the same and the walk was not cancelled; anything else is dropped, never merged.
// Until a walk ends, the sections use the previous walk's notes that are still listed.
//
// `settled()` follows every compose whose value was taken, changed or not: the sections then match the
// latest refresh and reminder list. Closing the vault empties the sections at once, without a compose.
//
// Threading: GUI thread only; the background work touches none of the digest's fields.

#include "Brain/Filing/UnfiledNotes.h"
#include "Reminders/ReminderSchedule.h"
#include "Model/Home/HomeSections.h"
#include "Vault/Note.h"
#include "Vault/Vault.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace vesk {

class HomeDigest final : public QObject {
    Q_OBJECT
public:
    // Starts one walk over the vault and its notes and returns its future. The notes are shared, not copied:
    // a walk may outlive the call. The default runs `UnfiledNotes::detect` on the global thread pool; tests
    // hand in futures they settle themselves.
    using Notes = std::shared_ptr<const std::vector<Note>>;
    using Walker = std::function<QFuture<UnfiledNotes>(const Vault& vault, const Notes& notes)>;

    // What the digest publishes: the sections and the notes of `sections.comingUp()`, in the same order.
    struct Value {
        HomeSections sections = HomeSections::empty();
        std::vector<Note> comingUpNotes;
        friend bool operator==(const Value&, const Value&) = default;
    };

    explicit HomeDigest(QObject* parent = nullptr);
    HomeDigest(Walker walker, QObject* parent = nullptr);
    ~HomeDigest() override;

    // `onWalkThread`, when given, is called on the thread each walk runs on, before the walk reads anything
    // (for tests: that thread is never the GUI thread).
    static Walker defaultWalker(std::function<void(QThread*)> onWalkThread = {});

    const HomeSections& sections() const { return m_value->sections; }
    // The notes of `sections().comingUp()`, in the same order.
    const std::vector<Note>& comingUpNotes() const { return m_value->comingUpNotes; }

    // The open vault (or none) and its notes, newest first.
    void refresh(const std::optional<Vault>& vault, const std::vector<Note>& notes);
    // The reminder list as the vault session publishes it, soonest first. An equal list changes nothing.
    void setReminders(const std::vector<NoteIndexReminder>& reminders);

    // The number of walks started so far.
    quint64 walkGeneration() const { return m_walkGeneration; }
    bool walking() const { return m_work != nullptr; }
    // True from a refresh or a new reminder list until the sections made from it are in place.
    bool composing() const { return m_composedGeneration != m_generation; }
    // The thread the last taken compose ran on (for tests: it is never the GUI thread).
    QThread* lastComposeThread() const { return m_lastComposeThread; }

Q_SIGNALS:
    // `sections()` or `comingUpNotes()` changed.
    void changed();
    // The sections made from the latest inputs are in place (after `changed()` when they differ).
    void settled();

private:
    struct ComposeInput;
    struct ComposeOutput;

    void requestCompose();
    void startCompose();
    void takeCompose(const ComposeOutput& output);
    void publish(std::shared_ptr<const Value> value);
    void startWalk(const Vault& vault, const Notes& notes);
    void cancelWalk();

    Walker m_walker;
    std::shared_ptr<const Value> m_value;
    // The inputs of the next compose, shared with the composes that read them.
    std::optional<Vault> m_vault;
    Notes m_source;
    std::shared_ptr<const UnfiledNotes> m_unfiled;
    std::vector<NoteIndexReminder> m_reminders;
    // The notes the latest walk was given (null: no walk yet for this vault).
    Notes m_walked;

    quint64 m_generation = 0;         // bumped by every change of the inputs
    quint64 m_composedGeneration = 0; // the inputs whose sections are in place
    bool m_composeRunning = false;
    QThread* m_lastComposeThread = nullptr;

    QPointer<QFutureWatcher<UnfiledNotes>> m_work;
    quint64 m_walkGeneration = 0;
};

} // namespace vesk
