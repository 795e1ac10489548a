/*
 * Replaces the two interfaces the pane's model talks to with recorders that a test can script.
 * FakeStore notes each save and write and counts a revision per path; FakeHost keeps the note list
 * and selection in plain fields and hands out the store. A test fills fakeStore and model, sets
 * the hooks whose answers matter, runs the model, calls settle for queued events, and then reads
 * the recorded fields.
 */
#pragma once

// A scripted save road and a host without a workspace, so that the pane's logic runs without a session.

#include "Model/NotePane/NotePaneModel.h"
#include "Model/NotePane/NoteStore.h"

#include "TestSupport/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::panetest {

// One saveEditorText call. It is filled by position, so the field order must match the braces
// there; an absent baseline stays distinct from an empty one.
struct SaveCall {
    QString text;
    QString path;
    std::optional<QString> baseline;
    bool waiting = false;
};

class FakeStore : public NoteStore {
public:
    explicit FakeStore(const QString& root) : m_vault(root) {}

    const Vault& vault() const override { return m_vault; }
    // Records the call and raises the revision before the hook runs, so a hook already sees its
    // own call in saves, and the revision rises whatever outcome it returns. No file is touched.
    ForeignEdit::Outcome saveEditorText(const QString& text, const QString& path,
                                        const std::optional<QString>& baseline, bool waiting) override
    {
        saves.push_back({text, path, baseline, waiting});
        ++revisions[path];
        if (save)
            return save(text, path);
        return ForeignEdit::Outcome::wrote();
    }
    // Throws before anything is recorded, so a failed write leaves no entry, no file and no new
    // revision.
    void write(const QString& text, const QString& path) override
    {
        if (writeFails)
            throw Error(QStringLiteral("The disk is full."));
        writes.push_back({text, path});
        QDir().mkpath(QFileInfo(m_vault.url(path)).absolutePath());
        testsupport::writeFile(m_vault.url(path), text.toUtf8());
        ++revisions[path];
    }
    // A counter kept by this class, not read from the file; a path never saved or written gives 0.
    qint64 diskRevision(const QString& path) const override { return revisions.value(path, 0); }
    // Keyed by path alone: the id is ignored, and holding a path again replaces its earlier text.
    void keepHeld(const QString& text, const QString& path, const QUuid&, const std::optional<QString>&) override
    {
        held.insert(path, text);
    }
    void discardHeld(const QString& path, const QUuid&) override { held.remove(path); }
    void awaitCurrentVersion(const QString& path) override { awaited << path; }
    void arrived(const QString& path) override { arrivals << path; }

    std::function<ForeignEdit::Outcome(const QString& text, const QString& path)> save;
    std::vector<SaveCall> saves;
    std::vector<std::pair<QString, QString>> writes;
    QHash<QString, qint64> revisions;
    QHash<QString, QString> held;
    QStringList awaited;
    QStringList arrivals;
    bool writeFails = false;

private:
    Vault m_vault;
};

class FakeHost : public NotePaneHost {
public:
    // Clearing hasVault imitates a closed vault while fakeStore and its records stay readable.
    NoteStore* store() const override { return hasVault ? fakeStore.get() : nullptr; }
    const std::vector<Note>& notes() const override { return list; }
    std::optional<QString> selection() const override { return selected; }
    // Stores the new path before telling the model, which may ask selection() in return. An equal
    // path stops here, so the model is not notified twice.
    void select(const std::optional<QString>& path) override
    {
        if (selected == path)
            return;
        selected = path;
        if (model)
            model->selectionChanged();
    }
    // Leaves the list as it is; a test that wants new notes changes it in onReload.
    void reload(const QStringList&) override
    {
        ++reloads;
        if (onReload)
            onReload();
    }
    void refreshFolders() override { ++folderRefreshes; }
    std::optional<QString> renameNote(const Note& note, const QString& name) override
    {
        renames.push_back({note.relativePath, name});
        return rename ? rename(note, name) : std::nullopt;
    }
    std::optional<QString> documentLinkedAs(const QString& target, const std::optional<QString>&) override
    {
        return documents.contains(target) ? std::optional<QString>(target) : std::nullopt;
    }
    // Sets the selection without notifying the model, unlike select.
    bool openDocument(const QString& path) override
    {
        selected = path;
        return true;
    }
    void setFolderError(const QString& sentence) override { folderError = sentence; }
    bool assistantCanAsk() const override { return canAsk; }
    bool titleDeclined(const QString& path) const override { return declined.contains(path); }
    std::optional<QString> pendingTitleProposalPath() const override { return pendingProposal; }
    void proposeTitle(const QString& path, const QString& name, const QString& text) override
    {
        proposals.push_back({path, name + u'|' + text});
    }

    // Inserts at the front, so the note added last comes first. The reference is valid until the
    // next add, which moves the elements.
    Note& add(const QString& path, const QString& root)
    {
        Note note;
        note.relativePath = path;
        note.url = root + u'/' + path;
        note.title = NotePaneModel::stem(path);
        list.insert(list.begin(), note);
        return list.front();
    }

    std::unique_ptr<FakeStore> fakeStore;
    bool hasVault = true;
    // Not owned; while it is null, select changes the field and notifies nobody.
    NotePaneModel* model = nullptr;
    std::vector<Note> list;
    std::optional<QString> selected;
    int reloads = 0;
    int folderRefreshes = 0;
    std::function<void()> onReload;
    std::function<std::optional<QString>(const Note&, const QString&)> rename;
    std::vector<std::pair<QString, QString>> renames;
    QStringList documents;
    std::optional<QString> folderError;
    bool canAsk = true;
    QSet<QString> declined;
    std::optional<QString> pendingProposal;
    std::vector<std::pair<QString, QString>> proposals;
};

// Runs several passes because handling one event can post another. It does not wait for timers
// that are not yet due.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace vesk::panetest
