#pragma once

// The note pane's host over the application's Workspace: the save road is the vault session, or, for a vault
// whose index could not be opened, the vault store alone, so that its notes still open and save.
//
// Renames, failures, document links and title proposals are the workspace's own; a title is offered only
// while the workspace has a title suggester that can ask. GUI thread only.

#include "Model/NotePane/NotePaneModel.h"

#include <QObject>

#include <memory>

namespace vesk {

class Workspace;

class WorkspaceNotePaneHost final : public QObject, public NotePaneHost {
    Q_OBJECT

public:
    explicit WorkspaceNotePaneHost(Workspace& workspace, QObject* parent = nullptr);
    // The one host of a workspace, shared by its note pane and its inspector (made on first use, owned by
    // the workspace), so both write through the same save road.
    static WorkspaceNotePaneHost& of(Workspace& workspace);
    ~WorkspaceNotePaneHost() override;

    Workspace& workspace() const { return m_workspace; }

    NoteStore* store() const override;
    const std::vector<Note>& notes() const override;
    std::optional<QString> selection() const override;
    void select(const std::optional<QString>& path) override;
    void reload(const QStringList& changed) override;
    void refreshFolders() override;
    std::optional<QString> renameNote(const Note& note, const QString& name) override;
    std::optional<QString> documentLinkedAs(const QString& target, const std::optional<QString>& from) override;
    // The index's answer, read off the GUI thread (a rebuild may hold the index): the note the backlinks
    // show, found by its aliases too. A note the index names that the workspace has not listed yet is listed
    // first; without an answer (no index, or a note the index has not taken yet) the listed notes decide.
    void findLinkedNote(const QString& target, const std::optional<QString>& from,
                        std::function<void(std::optional<QString>)> done) override;
    // Asked of the session's index, which keeps its look at the vault's files while no folder changes.
    std::optional<QString> fileLinkedAs(const QString& target, const std::optional<QString>& from) override;
    bool openDocument(const QString& path) override;
    void setFolderError(const QString& sentence) override;
    bool assistantCanAsk() const override;
    bool titleDeclined(const QString& path) const override;
    std::optional<QString> pendingTitleProposalPath() const override;
    void proposeTitle(const QString& path, const QString& noteName, const QString& text) override;

Q_SIGNALS:
    // The save road changed (another vault, or its session came or went).
    void storeChanged();

private:
    void rebuildStore();

    Workspace& m_workspace;
    std::unique_ptr<NoteStore> m_store;
};

} // namespace vesk
