#pragma once

// The links pane for one window, without widgets: which note it shows, its backlinks and outgoing links, its
// unlinked mentions, the proposed link and the note offered for creation, and the actions of its rows. The view
// draws this state and calls these actions; tests drive it directly.
//
// Loading. Backlinks and outgoing links load off the GUI thread whenever the overview key (note path, overview
// tick, indexing flag) changes; the mention scan whenever the mention key (note path, mention tick, indexing
// flag) changes. Starting a load cancels the running one of the same list, whose result is then dropped. While
// the session indexes, both lists stay empty and show their indexing rows; the end of indexing changes both
// keys and so loads both.
//
// Coalescing. Every change the session announces outside indexing schedules a reload of backlinks and outgoing
// links after `coalesceInterval` milliseconds; only the newest scheduled one reloads. Qt announces a change
// after it has happened, so "outside indexing" is judged on the indexing flag last seen before the signal:
// the signal that indexing started still schedules a reload (which then finds the session indexing), the
// signal that it ended does not (the key change loads instead). The mention scan never reloads this way.
//
// GUI thread only; the queries run on the global thread pool and hand their results back queued.

#include "Model/Links/LinkEditor.h"
#include "Model/Links/PendingLink.h"

#include "Links/LinkQueries.h"
#include "Vault/Note.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class VaultSession;
class Workspace;

class LinksPaneModel final : public QObject {
    Q_OBJECT
public:
    LinksPaneModel(Workspace* workspace, LinkEditor* editor, QObject* parent = nullptr);
    ~LinksPaneModel() override;

    // Runs `callback` once, `milliseconds` later, on the GUI thread (tests replace it with a clock of their own).
    using Scheduler = std::function<void(int milliseconds, std::function<void()> callback)>;
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }
    static constexpr int coalesceInterval = 400;

    // What the pane shows.
    enum class Mode { noNote, noIndex, note };
    Mode mode() const;
    const std::optional<Note>& note() const { return m_note; }
    bool indexing() const { return m_indexing; }
    int pendingDownloadCount() const;

    const std::optional<LinkOverview>& overview() const { return m_overview; }
    const std::optional<UnlinkedMentionScan>& mentions() const { return m_mentions; }
    const std::optional<PendingLink>& pending() const { return m_pending; }
    const std::optional<OutgoingLink>& creating() const { return m_creating; }
    LinkEditor& editor() const { return *m_editor; }
    qint64 overviewTick() const { return m_overviewTick; }
    qint64 mentionTick() const { return m_mentionTick; }
    // Loads started so far (for tests).
    int overviewLoads() const { return m_overviewLoads; }
    int mentionLoads() const { return m_mentionLoads; }

    bool showBacklinks = true;
    bool showOutgoing = true;
    bool showMentions = true;

    // The undo history a confirmed link goes into (the window's; none: no undo).
    void setUndoStack(LinkUndoStack* stack) { m_undo = stack; }
    LinkUndoStack* undoStack() const { return m_undo; }

    // ---- Actions ----
    // The refresh button and Ctrl+Shift+R: does nothing while a scan runs (no scan shown).
    void searchMentionsAgain();
    bool canSearchMentionsAgain() const { return m_mentions.has_value(); }
    QString refreshHelp() const;
    // Opens a listed note; a note the workspace has not listed yet makes it list the vault once first.
    void open(const QString& path);
    // "Show in File Manager": the file's absolute path, or none (with the banner's sentence) when it is gone.
    std::optional<QString> fileToReveal(const QString& path);
    void propose(const UnlinkedMention& mention);
    void cancelPending() { setPending(std::nullopt); }
    void confirmPending();
    void offerCreation(const OutgoingLink& link);
    void cancelCreation() { setCreating(std::nullopt); }
    void createNote(const OutgoingLink& link);

    struct CreationTarget {
        QString folder;
        QString name;
        friend bool operator==(const CreationTarget&, const CreationTarget&) = default;
    };
    // Where the note a link to `target` in the note at `sourcePath` is missing would be created: the folder
    // and name Ctrl-click on the link creates it under (a path from the note's folder, "./" or "../", read
    // from there; one note extension not doubled), or none for a target that names no file of the vault.
    static std::optional<CreationTarget> vaultRelativeTarget(const QString& target, const QString& sourcePath);
    // Whether the target, read from the note at `sourcePath`, leads out of the vault folder.
    static bool leavesVault(const QString& target, const QString& sourcePath);
    // The texts of the creation dialog.
    static QString creationTitle(const QString& target);
    static QString creationMessage(const QString& target, const QString& sourcePath);

    // The terms as texts name them: “A”, “B” or “C”.
    static QString quoted(const QStringList& terms);

Q_SIGNALS:
    void changed();

private:
    void followWorkspace();
    void followSession();
    void sessionAnnounced();
    void indexingMayHaveChanged();
    void refreshKeys();
    void loadOverview();
    void loadMentions();
    void setPending(const std::optional<PendingLink>& pending);
    void setCreating(const std::optional<OutgoingLink>& creating);

    QPointer<Workspace> m_workspace;
    QPointer<LinkEditor> m_editor;
    QPointer<LinkUndoStack> m_undo;
    QPointer<VaultSession> m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    Scheduler m_schedule;

    std::optional<Note> m_note;
    bool m_indexing = false; // the flag last seen
    std::optional<LinkOverview> m_overview;
    std::optional<QString> m_overviewPath;
    std::optional<UnlinkedMentionScan> m_mentions;
    std::optional<PendingLink> m_pending;
    std::optional<OutgoingLink> m_creating;
    qint64 m_overviewTick = 0;
    qint64 m_mentionTick = 0;
    // After a confirmed link the mentions are searched again once more, when the session publishes a revision
    // past this one: the index takes the written note on the session's queue, after the first search may have run.
    std::optional<qint64> m_mentionsOwedAfterRevision;
    LinkRefreshCoalescer m_coalescer;
    QString m_overviewKey, m_mentionKey;
    std::shared_ptr<std::atomic<bool>> m_overviewCancel, m_mentionCancel;
    int m_overviewLoads = 0, m_mentionLoads = 0;
};

} // namespace vesk
