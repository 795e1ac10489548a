#pragma once

// The note pane's host over the application's Workspace: the save road is the vault session, or, for a vault
// whose index could not be opened, the vault store alone, so that its notes still open and save.
//
// Until the workspace publishes its own rename, folder-error and title-proposal services, this host does the
// rename through the vault and the session itself and publishes failures with `folderError`. The assistant
// is not available here yet, so no title is offered. GUI thread only.

#include "NotePaneModel.h"

#include <QObject>

#include <QSet>

#include <functional>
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
    // Writes every editor's pending save; a rename runs it first. Set by the views.
    std::function<void()> flushEditors;

    NoteStore* store() const override;
    const std::vector<Note>& notes() const override;
    std::optional<QString> selection() const override;
    void select(const std::optional<QString>& path) override;
    void reload() override;
    void refreshFolders() override;
    std::optional<QString> renameNote(const Note& note, const QString& name) override;
    std::optional<QString> documentLinkedAs(const QString& target, const std::optional<QString>& from) override;
    bool openDocument(const QString& path) override;
    void setFolderError(const QString& sentence) override;
    bool assistantCanAsk() const override { return false; }
    bool titleDeclined(const QString& path) const override { return m_declined.contains(path); }
    std::optional<QString> pendingTitleProposalPath() const override { return std::nullopt; }
    void proposeTitle(const QString&, const QString&, const QString&) override {}

    // The last failure sentence, until the sidebar's alert clears it.
    const std::optional<QString>& folderError() const { return m_folderError; }
    void clearFolderError();

Q_SIGNALS:
    void folderErrorChanged();
    // The save road changed (another vault, or its session came or went).
    void storeChanged();

private:
    void rebuildStore();

    Workspace& m_workspace;
    std::unique_ptr<NoteStore> m_store;
    std::optional<QString> m_folderError;
    QSet<QString> m_declined;
};

} // namespace vesk
