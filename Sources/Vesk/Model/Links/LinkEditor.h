#pragma once

// Writes a confirmed link into the note that holds the mention, and undoes or redoes that write.
//
// The road of a write: the editors' pending saves are flushed, the file is read again and must hold exactly
// the text expected (what was read when the link was proposed, or what an undo or redo left), then the new text
// goes through VaultSession::write, which also re-indexes the note. Flush, re-read, comparison and write happen
// in one call on the GUI thread, so no save of this application can land between the comparison and the write.
// Every refusal or failure becomes one finished sentence in `lastError`; nothing reports success before the
// file is written.
//
// Undo lives in a LinkUndoStack of the window: each entry holds both whole texts of its file, so undo and redo
// are the same checked write with the texts swapped. A refused or failed step leaves the history. Entries
// belong to the vault they were made in: the stack empties when another vault opens, and an entry never
// writes into another vault.
//
// GUI thread only.

#include "Model/Links/PendingLink.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

class Workspace;
class LinkUndoStack;

class LinkEditor final : public QObject {
    Q_OBJECT
public:
    explicit LinkEditor(Workspace* workspace, QObject* parent = nullptr);

    const std::optional<QString>& lastError() const { return m_lastError; }
    void setLastError(const std::optional<QString>& sentence);

    // Writes the link into the file at `url` (the vault's root plus the mention's source path). With an undo
    // stack, a successful write leaves an "Insert Link" entry there.
    void insert(const PendingLink& link, const QString& url, LinkUndoStack* undo);

    // Writes every editor's pending save (the application passes the editors'; empty: nothing to flush).
    std::function<void()> flush;
    // The read for saving (tests replace it): the file's text, absent when there is no file; throws the
    // read's error.
    std::function<std::optional<QString>(const QString& url)> readForSave;

    // One checked write, shared by insertion, undo and redo; true when written.
    struct Step {
        QString text;     // to write
        QString expected; // the file must hold this
        QString url;
        QString path;
        QString title;
        QString actionName;
        QString vaultRoot;
    };
    bool apply(const Step& step);

    // The sentences.
    static QString readFailureSentence(const QString& path, const QString& error);
    static QString missingFileSentence(const QString& path);
    static QString movedMentionSentence(const QString& title);
    static QString noSessionSentence(const QString& title);
    static QString changedOnDiskSentence(const QString& title);
    static QString writeFailureSentence(const QString& title, const QString& error);
    static QString otherVaultSentence(const QString& title);

Q_SIGNALS:
    void lastErrorChanged();

private:
    std::optional<QString> read(const QString& url, const QString& path);

    QPointer<Workspace> m_workspace;
    std::optional<QString> m_lastError;
};

// The window's history of link writes. Undo runs the newest entry's opposite write; a successful undo makes
// its redo available, a successful redo its undo again, as often as the user likes.
class LinkUndoStack final : public QObject {
    Q_OBJECT
public:
    LinkUndoStack(LinkEditor* editor, Workspace* workspace, QObject* parent = nullptr);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    QString undoActionName() const { return canUndo() ? m_undo.back().actionName : QString(); }
    QString redoActionName() const { return canRedo() ? m_redo.back().actionName : QString(); }
    void undo();
    void redo();
    void clear();

    // A write that just happened: `step` is its undo.
    void push(const LinkEditor::Step& step);

Q_SIGNALS:
    void changed();

private:
    QPointer<LinkEditor> m_editor;
    std::vector<LinkEditor::Step> m_undo;
    std::vector<LinkEditor::Step> m_redo;
};

} // namespace vesk
