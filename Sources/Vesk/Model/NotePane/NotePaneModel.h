#pragma once

// The logic of the note pane, without widgets: what it last read from and wrote to each note (the ledger),
// the save road of typed text with its notices, the text it holds when a write fails, loading the selected
// note (waiting for a cloud download where needed), following the note when it changes on disk, renaming it
// from the title field, the assistant's title offer, following a wiki link and saving a pasted image.
//
// The pane's widgets show `text()`, `state()`, `title()` and `notice()` and hand the editor's typing, saves
// and link clicks back here. Everything runs on the GUI thread; the slow reads (the wait for a download, the
// look at a changed file) run off it and are applied only after a re-check that they still apply: a load by
// path and token, a look by state, path, pending-edit flag, text and baseline.
//
// Three effects are deferred to the next turn of the event loop, as the banner and the selection must not
// change under the code that is still reacting: setting the notice, moving the selection after a followed
// save, and clearing the older-copy marker after a successful write.

#include "Model/NotePane/NoteStore.h"

#include "Vault/Note.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/WaitingRead.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

// A save that did not end in a plain write of the user's text.
struct SaveNotice {
    enum class Kind {
        keptBoth,  // payload: the copy's path
        failed,    // payload: the error's sentence
        waiting,   // payload: the error's sentence
        followed,  // payload: the note's new path
        recovered, // payload: the recovered copy's path
        replaced,  // payload: the copy that keeps the text another program replaced after a conflict
    };
    SaveNotice() = default;
    SaveNotice(QString notePath, Kind kind, QString payload, QStringList alsoKept = {})
        : notePath(std::move(notePath)), kind(kind), payload(std::move(payload)), alsoKept(std::move(alsoKept))
    {
    }

    QString notePath;
    Kind kind = Kind::failed;
    QString payload;
    // Copies (vault-relative) that the notices this one took the place of named, still in the vault: a later
    // notice goes on naming them, so that no copy a save made is left unnamed.
    QStringList alsoKept;

    // Whether `payload` is the path of a copy the save made.
    bool namesACopy() const { return kind == Kind::keptBoth || kind == Kind::recovered || kind == Kind::replaced; }

    friend bool operator==(const SaveNotice&, const SaveNotice&) = default;
};

struct LoadState {
    enum class Kind { idle, downloading, loaded, failed };
    Kind kind = Kind::idle;
    QString message; // for failed

    static LoadState idle() { return {}; }
    static LoadState downloading() { return {Kind::downloading, {}}; }
    static LoadState loaded() { return {Kind::loaded, {}}; }
    static LoadState failed(QString message) { return {Kind::failed, std::move(message)}; }
    bool isLoaded() const { return kind == Kind::loaded; }
    friend bool operator==(const LoadState&, const LoadState&) = default;
};

// The pane's memory of the save road. Paths are vault-relative.
struct NoteLedger {
    // The owner identity of this pane's held text; fixed for the pane's life.
    QUuid id = QUuid::createUuid();
    // The text last read from or written to each note: what the pane believes the file holds.
    QHash<QString, QString> baselines;
    // The disk revision of the loaded note already accounted for.
    qint64 seenRevision = 0;
    // Text not yet written, also kept by the held-text store under `id`.
    QHash<QString, QString> unsaved;
};

// What a look at a changed file found.
struct DiskLook {
    enum class Kind { current, outOfDate, nothing };
    Kind kind = Kind::nothing;
    std::optional<QString> text;

    // Blocking file calls: run off the GUI thread.
    static DiskLook at(const QString& url);
    friend bool operator==(const DiskLook&, const DiskLook&) = default;
};

// What the pane needs of the workspace around it.
class NotePaneHost {
public:
    virtual ~NotePaneHost() = default;
    // The save road of the open vault; null without one.
    virtual NoteStore* store() const = 0;
    virtual const std::vector<Note>& notes() const = 0;
    virtual std::optional<QString> selection() const = 0;
    virtual void select(const std::optional<QString>& path) = 0;
    // Lists the notes again: those at `changed` (vault-relative) before returning, the rest in the
    // background; refreshes the folders.
    virtual void reload(const QStringList& changed) = 0;
    virtual void refreshFolders() = 0;
    // Renames the note (flushing every editor first); the new path, or none after a failure, which the
    // host reports itself.
    virtual std::optional<QString> renameNote(const Note& note, const QString& name) = 0;
    // A saved page or stylesheet a link names, seen from the note at `from`.
    virtual std::optional<QString> documentLinkedAs(const QString& target, const std::optional<QString>& from) = 0;
    // The note a wiki link to `target` in the note at `from` goes to, or none, handed to `done` on the GUI
    // thread (at once, or once a look off it has ended). By the rule the index resolves links by; here over
    // the listed notes alone (their paths and names, no aliases), which a host with an index asks first.
    virtual void findLinkedNote(const QString& target, const std::optional<QString>& from,
                                std::function<void(std::optional<QString>)> done);
    // The file other than a note (vault-relative) that a link to `target` in the note at `from` names, by the
    // rule the index reads links by (LinkedFiles): none when the target names a note by its text alone or no
    // file answers. Here from a look at the vault's files; a host with an index asks it.
    virtual std::optional<QString> fileLinkedAs(const QString& target, const std::optional<QString>& from);
    // Opens a file of the vault (vault-relative) through the file opener: with the desktop's application, as
    // a picture's stand-in is opened, where the window set it (a file that could run as a program is shown in
    // the file manager instead). Without an opener nothing opens.
    virtual void openFile(const QString& path);
    // The window's way of opening a file (absolute path) with the desktop; this layer has none of its own.
    void setFileOpener(std::function<void(const QString& file)> opener) { m_fileOpener = std::move(opener); }
    virtual bool openDocument(const QString& path) = 0;
    virtual void setFolderError(const QString& sentence) = 0;
    // Title offers.
    virtual bool assistantCanAsk() const = 0;
    virtual bool titleDeclined(const QString& path) const = 0;
    virtual std::optional<QString> pendingTitleProposalPath() const = 0;
    virtual void proposeTitle(const QString& path, const QString& noteName, const QString& text) = 0;

    std::optional<Note> selectedNote() const;
    std::optional<Note> note(const QString& path) const;
    // The listed note `target` names from `from` by the link rule over the listed notes' paths and names.
    std::optional<QString> listedLinkTarget(const QString& target, const std::optional<QString>& from) const;

private:
    std::function<void(const QString& file)> m_fileOpener;
};

// The editor as the pane's logic sees it.
struct PaneEditor {
    std::function<bool()> isEditing;
    std::function<void()> flushSave;
};

class NotePaneModel final : public QObject {
    Q_OBJECT

public:
    struct Seams {
        std::function<UbiquityStatus(const QString& url)> status;
        std::function<std::optional<QString>(const QString& url)> read;
        // Starts the waiting read of a note that is not here; `done` runs on the GUI thread with the read or
        // the error's sentence.
        std::function<void(const QString& url, std::function<void(std::optional<FreshRead>, QString)> done)> readFresh;
        // Starts a look at a changed file; `done` runs on the GUI thread.
        std::function<void(const QString& url, std::function<void(DiskLook)> done)> look;
        std::function<QDateTime()> now;
    };

    explicit NotePaneModel(NotePaneHost& host, QObject* parent = nullptr);
    NotePaneModel(NotePaneHost& host, Seams seams, QObject* parent = nullptr);
    ~NotePaneModel() override;

    // ---- State ----
    const QString& text() const { return m_text; }
    const std::optional<QString>& loadedPath() const { return m_loadedPath; }
    const LoadState& state() const { return m_state; }
    const NoteLedger& ledger() const { return m_ledger; }
    int loadGeneration() const { return m_loadGeneration; }
    int loadToken() const { return m_loadToken; }
    const std::optional<SaveNotice>& notice() const { return m_notice; }
    const QString& title() const { return m_title; }
    bool titleFocused() const { return m_titleFocused; }
    const std::optional<QString>& olderCopyPath() const { return m_olderCopyPath; }
    bool showReminder() const { return m_showReminder; }
    NotePaneHost& host() const { return m_host; }
    // True while a rename from the title field is under way.
    bool renaming() const { return m_renaming; }

    void setEditor(PaneEditor editor) { m_editor = std::move(editor); }
    // The editor's text after typing (no save). Within a tenth of a second it is held on disk (the held-text
    // store, under the ledger's id, written off the GUI thread), also while typing goes on, until a save of
    // it lands, so that a crash or a kill inside the editor's save delay loses at most the last keys: the
    // next start recovers it as any held text.
    void setText(const QString& text);
    void setTitle(const QString& title) { m_title = title; }
    void setTitleFocused(bool focused);
    void setShowReminder(bool shown);

    // ---- Saving ----
    // Takes its own copies: a caller may pass the pane's text, or a string its callback owns, and a save
    // that merges replaces both while it runs.
    bool write(QString text, QString path, bool waitingForNewerVersion);
    // The editor's debounced save: written only while the note is loaded.
    void editorSaved(QString text, QString path);
    void retrySave();
    // Every held text once more, without waiting; the names of the notes still unsaved, sorted by path.
    QStringList retryHeldBeforeLeaving();
    // The same retry, answering the vault-relative paths still unsaved (what the editor registry keeps).
    QStringList retryHeldPaths();
    void dismissNotice();
    // Typed text saved over another program's change was replaced by a later outside write and kept at `copy`.
    void typedTextKept(const QString& note, const QString& copy);
    // Typed text saved over another program's change (`typed`) was replaced by a later outside write. When
    // the editor shows the note and still holds every line of it, or `typed` is what this pane last wrote to
    // the note (the editor's text is then the same typing, perhaps changed since by the user), sets
    // `*stillShown` and saves the editor's text again at once, with no common ancestor: the other program
    // never saw it, so its version is kept beside the note and the typed text stays in the note and on screen.
    void typedTextReplaced(const QString& note, const QString& typed, bool* stillShown);
    // The banner's "open": clears the notice and selects the path.
    void openFromNotice(const QString& path);
    // Whether the note the notice is about is loaded and selected.
    bool textStillOnScreen() const;
    bool noticeNoteExists() const;

    // ---- Loading and the disk ----
    // The note shown for the workspace's selection: its entry in the note list, or, while the list (read
    // again a moment after the disk changes) does not hold it, the note the editor has open or the path a
    // save of its text just went to, so that the editor stays on screen for the keys still coming.
    std::optional<Note> selectedNote() const;
    void selectionChanged();
    // The note list was read again. When it no longer holds the note open in the editor (another program
    // renamed, moved or deleted it), pending typing is saved now, which follows the note or keeps the text
    // as a copy and moves the selection there; with nothing pending the selection follows a recorded move,
    // and a note that is gone leaves the pane empty.
    void notesListed();
    void load(const Note& note);
    // "Try Again" of a note that could not be opened.
    void tryAgain();
    void followDisk(const Note& note, bool evenIfUnannounced);
    // The session's revision counter moved, or the application became active.
    void diskRevisionChanged();
    void applicationActivated();

    // ---- Title ----
    void commitTitle();
    void offerTitle(const std::optional<QString>& leaving, const std::optional<QString>& arrivingAt);
    static QString stem(const QString& path);
    static QString shownName(const QString& path);

    // ---- Links and attachments ----
    // Follows a wiki link: opens the note it goes to (see NotePaneHost::findLinkedNote), a saved page or
    // stylesheet, or creates the missing note.
    void openOrCreate(const QString& target);
    // Calls `done` on the GUI thread with the note following a link to `target` from the loaded note opens
    // (what openOrCreate selects); none when no note answers, where following it creates one.
    void findLinkedNote(const QString& target, std::function<void(std::optional<QString>)> done);
    std::optional<QString> attach(const QByteArray& data, const QString& ext, const std::optional<QString>& stem);
    // The embed of a saved attachment: spaces and the characters that would end or break the link target
    // are percent-encoded, so "pasted-… 2.png" still makes a valid image link.
    static QString embedFor(const QString& relativePath);

    // ---- Reminder ----
    void setReminder(const std::optional<QDateTime>& date);
    // Called after a reminder was set (not removed): the notification permission request.
    std::function<void()> onReminderSet;

Q_SIGNALS:
    // `text` was replaced by the pane itself (a load, a merge, a reload from disk).
    void textReplaced();
    void stateChanged();
    void noticeChanged();
    void titleChanged();
    void olderCopyChanged();
    void showReminderChanged();
    // The pane now holds unsaved text (register the editor handle) / holds none any more (unregister it).
    void holding();
    void released();

private:
    void record(const ForeignEdit::Outcome& outcome, const QString& text, const QString& path);
    void show(const std::optional<SaveNotice>& notice, const std::optional<QString>& ifUnsavedFor);
    // The copies `next`, taking the place of the notice `shown`, goes on naming: those `shown` named that
    // are still in the vault, less the one `next` names itself.
    QStringList copiesStillNamed(const SaveNotice& shown, const SaveNotice& next) const;
    void hold(const QString& text, const QString& path);
    void follow(const QString& from, const QString& to);
    void loaded(const QString& text, const QString& path);
    void setState(LoadState state);
    void replaceText(const QString& text);
    void setOlderCopy(const std::optional<QString>& path);
    bool editing() const { return m_editor.isEditing && m_editor.isEditing(); }
    void flushEditor();
    // Creates the note of a followed link that no note answers to, and selects it.
    void createLinkedNote(const QString& target);
    // Saves the editor's text of the loaded note at `path` over whatever the disk holds, keeping the disk's
    // version as a conflict copy (see typedTextReplaced()).
    void saveOverReplacedText(const QString& path);
    // Holds the loaded note's unsaved text on disk, or drops what typing held once the text is the note's.
    void holdTyped();
    NoteStore* store() const { return m_host.store(); }

    NotePaneHost& m_host;
    Seams m_seams;
    PaneEditor m_editor;
    QString m_text;
    std::optional<QString> m_loadedPath;
    std::optional<Note> m_loadedNote;
    // Where the last followed save went, until the list holds it.
    std::optional<QString> m_followedTo;
    // The recovered copy each note's text was kept in: later saves of the note that follow it there keep
    // the banner that says so.
    QHash<QString, QString> m_recoveredCopies;
    LoadState m_state;
    NoteLedger m_ledger;
    int m_loadGeneration = 0;
    int m_loadToken = 0;
    std::optional<SaveNotice> m_notice;
    // The last notice shown that named a copy, until the banner is dismissed: a failed or waiting notice that
    // took its place gives the banner back to it once the save goes through.
    std::optional<SaveNotice> m_copyNotice;
    QString m_title;
    bool m_titleFocused = false;
    bool m_showReminder = false;
    std::optional<QString> m_olderCopyPath;
    bool m_renaming = false;
};

} // namespace vesk
