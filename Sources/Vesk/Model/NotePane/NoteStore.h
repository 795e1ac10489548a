#pragma once

// The save road of a note pane: where its text is written, what disk revision a note has reached, where
// text that could not be written is held, and how a newer cloud version is awaited. Two roads exist: the
// vault session (the normal case, which also re-indexes what it writes) and the vault store alone, for a
// vault whose index could not be opened: its notes still open and save, only search, links and the
// assistant are limited.
//
// Main thread only. Every function may throw what the underlying write throws (a finished sentence in
// `Error::description()`), `NewerVersionDownloading` and `ForeignEdit::CopyKeptButSaveFailed` included.

#include "Watch/Departures.h"
#include "Watch/ForeignEdit.h"
#include "Watch/HeldTextStore.h"
#include "Vault/Vault.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesk {

class VaultSession;

class NoteStore {
public:
    virtual ~NoteStore() = default;

    virtual const Vault& vault() const = 0;
    // The three-way save of the editor's text (see VaultSession::saveEditorText).
    virtual ForeignEdit::Outcome saveEditorText(const QString& text, const QString& path,
                                                const std::optional<QString>& baseline, bool waitingForNewerVersion) = 0;
    // Writes a note's whole text (an approved assistant edit, a reminder rewrite).
    virtual void write(const QString& text, const QString& path) = 0;
    virtual qint64 diskRevision(const QString& path) const = 0;
    virtual void keepHeld(const QString& text, const QString& path, const QUuid& owner,
                          const std::optional<QString>& baseline) = 0;
    virtual void discardHeld(const QString& path, const QUuid& owner) = 0;
    // Holds typed text as keepHeld() does, off the calling thread (a later discardHeld() drops it).
    virtual void keepHeldTyped(const QString& text, const QString& path, const QUuid& owner,
                               const std::optional<QString>& baseline)
    {
        keepHeld(text, path, owner, baseline);
    }
    // Where another program moved or renamed the note (or its folder) since it was read, when it is there.
    virtual std::optional<QString> movedTo(const QString& path) const { Q_UNUSED(path); return std::nullopt; }
    virtual void awaitCurrentVersion(const QString& path) = 0;
    // The note was read at this path: later saves follow it from here.
    virtual void arrived(const QString& path) = 0;
    // True while the index is rebuilt (commands that rewrite a note from an index row wait for it).
    virtual bool indexing() const { return false; }
    // True while the note's last write holds typed text saved over another program's change, and a later
    // outside write of it may not have been reported yet: a text read from the note then is no reason to
    // give up the typed text.
    virtual bool guardsTypedText(const QString& path) const { Q_UNUSED(path); return false; }
    // The name of the note this one is a kept copy of, when its reminder is therefore not scheduled.
    virtual std::optional<QString> silencedCopy(const QString& path) const { Q_UNUSED(path); return std::nullopt; }
};

// The road through the open vault's session.
class SessionNoteStore final : public NoteStore {
public:
    explicit SessionNoteStore(VaultSession& session) : m_session(session) {}

    const Vault& vault() const override;
    ForeignEdit::Outcome saveEditorText(const QString& text, const QString& path,
                                        const std::optional<QString>& baseline, bool waitingForNewerVersion) override;
    void write(const QString& text, const QString& path) override;
    qint64 diskRevision(const QString& path) const override;
    void keepHeld(const QString& text, const QString& path, const QUuid& owner,
                  const std::optional<QString>& baseline) override;
    void discardHeld(const QString& path, const QUuid& owner) override;
    void keepHeldTyped(const QString& text, const QString& path, const QUuid& owner,
                       const std::optional<QString>& baseline) override;
    std::optional<QString> movedTo(const QString& path) const override;
    void awaitCurrentVersion(const QString& path) override;
    void arrived(const QString& path) override;
    bool indexing() const override;
    bool guardsTypedText(const QString& path) const override;
    std::optional<QString> silencedCopy(const QString& path) const override;

private:
    VaultSession& m_session;
};

// The road through the vault store alone: the same save rules and the same held-text store, without an
// index. Nothing watches the disk, so its revisions change only with its own writes; the pane still
// re-checks the open note when the application becomes active.
class VaultOnlyNoteStore final : public NoteStore {
public:
    // `held` defaults to the vault's own held-text folder.
    explicit VaultOnlyNoteStore(Vault vault, std::shared_ptr<HeldTextStore> held = {});

    const Vault& vault() const override { return m_vault; }
    ForeignEdit::Outcome saveEditorText(const QString& text, const QString& path,
                                        const std::optional<QString>& baseline, bool waitingForNewerVersion) override;
    void write(const QString& text, const QString& path) override;
    qint64 diskRevision(const QString& path) const override;
    void keepHeld(const QString& text, const QString& path, const QUuid& owner,
                  const std::optional<QString>& baseline) override;
    void discardHeld(const QString& path, const QUuid& owner) override;
    void keepHeldTyped(const QString& text, const QString& path, const QUuid& owner,
                       const std::optional<QString>& baseline) override;
    void awaitCurrentVersion(const QString& path) override { Q_UNUSED(path); }
    void arrived(const QString& path) override { m_departures.arrived(path); }

private:
    ForeignEdit::Disk readForSave(const QString& path);

    Vault m_vault;
    std::shared_ptr<HeldTextStore> m_held;
    ForeignEdit::Departures m_departures;
    qint64 m_counter = 0;
    QHash<QString, qint64> m_revisions;
};

} // namespace vesk
