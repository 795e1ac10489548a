/*
 * Puts a confirmed link into its note's file and keeps the history of such writes. insert() checks
 * that the mention is still in its place and builds the complete new text, and apply() compares
 * the file with the expected text and writes. Undo and redo go through the same apply(), with the
 * two texts exchanged. A step that fails leaves its sentence through setLastError(), and a
 * completed write clears it.
 */
#include "Model/Links/LinkEditor.h"

#include "Model/Workspace/Workspace.h"

#include "Markdown/FrontmatterDoc.h"
#include "Support/Error.h"
#include "Vault/CoordinatedIO.h"

namespace vesk {

namespace {

QString linkEditorQuoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

} // namespace

LinkEditor::LinkEditor(Workspace* workspace, QObject* parent) : QObject(parent), m_workspace(workspace) {}

void LinkEditor::setLastError(const std::optional<QString>& sentence)
{
    // An unchanged sentence emits nothing, so the same failure twice in a row notifies listeners
    // once.
    if (m_lastError == sentence)
        return;
    m_lastError = sentence;
    Q_EMIT lastErrorChanged();
}

QString LinkEditor::readFailureSentence(const QString& path, const QString& error)
{
    return QStringLiteral("Couldn't read ") + path + QStringLiteral(": ") + error;
}

QString LinkEditor::missingFileSentence(const QString& path)
{
    return path + QStringLiteral(" is no longer in the vault, so nothing was written.");
}

QString LinkEditor::movedMentionSentence(const QString& title)
{
    return linkEditorQuoted(title)
        + QStringLiteral(" changed since Vesk listed it, so nothing was written. Search for mentions again to see where it is now.");
}

QString LinkEditor::noSessionSentence(const QString& title)
{
    return QStringLiteral("The index isn't open, so Vesk won't write to ") + linkEditorQuoted(title) + u'.';
}

QString LinkEditor::changedOnDiskSentence(const QString& title)
{
    return linkEditorQuoted(title)
        + QStringLiteral(" changed on disk, so Vesk left it alone. Nothing was written and nothing was lost.");
}

QString LinkEditor::writeFailureSentence(const QString& title, const QString& error)
{
    return QStringLiteral("Couldn't write ") + linkEditorQuoted(title) + QStringLiteral(": ") + error;
}

QString LinkEditor::otherVaultSentence(const QString& title)
{
    return linkEditorQuoted(title) + QStringLiteral(" belongs to a vault that is no longer open, so nothing was written.");
}

// When this returns nothing, lastError is already set, so callers simply return.
std::optional<QString> LinkEditor::read(const QString& url, const QString& path)
{
    std::optional<QString> text;
    try {
        text = readForSave ? readForSave(url) : CoordinatedIO::readForSave(url);
    } catch (const Error& error) {
        setLastError(readFailureSentence(path, error.description()));
        return std::nullopt;
    } catch (const std::exception& error) {
        setLastError(readFailureSentence(path, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
    if (!text)
        setLastError(missingFileSentence(path));
    return text;
}

void LinkEditor::insert(const PendingLink& link, const QString& url, LinkUndoStack* undo)
{
    const UnlinkedMention& mention = link.mention;
    const std::optional<QString> text = read(url, mention.sourcePath);
    if (!text)
        return;
    FrontmatterDoc doc(*text);
    // The range counts UTF-16 units from the start of doc.body, not from the start of the file.
    const qint64 start = mention.rangeStart, end = mention.rangeEnd;
    // The bounds come first because sliced() requires a range inside the view. The text there must
    // then equal the mention exactly, so a mention shifted by one character is refused instead of
    // other words being overwritten.
    if (start < 0 || end > doc.body.size() || end < start
        || QStringView(doc.body).sliced(start, end - start) != QStringView(mention.matchedText)) {
        setLastError(movedMentionSentence(mention.sourceTitle));
        return;
    }
    // Comes after the position check, so a mention that has moved is reported as moved even when
    // the link also carries a refusal.
    if (link.refusal) {
        setLastError(*link.refusal);
        return;
    }
    // The body is the end of the file whenever its line endings are uniform: the link then goes into the file's
    // text in place, and every other byte stays as it was. Otherwise the document writes itself back.
    QString written;
    if (text->endsWith(doc.body)) {
        written = *text;
        // The difference of the two sizes is where the body begins. In a file of 120 units with a
        // body of 100 it is 20, so a mention at 5 in the body is replaced at 25 in the file.
        written.replace(text->size() - doc.body.size() + start, end - start, link.replacement);
    } else {
        doc.body.replace(start, end - start, link.replacement);
        written = doc.serialized();
    }
    // The text read above becomes the expected one. If the flush in apply() or another program
    // changes the file after that read, the comparison there fails and nothing is written.
    Step step{written, *text, url, mention.sourcePath, mention.sourceTitle, tr("Insert Link"), QString()};
    // With no open vault the root stays empty, and apply() skips its vault check for an empty
    // root.
    if (m_workspace && m_workspace->vault())
        step.vaultRoot = m_workspace->vault()->root();
    if (!apply(step))
        return;
    // Recorded only after the write succeeded. The entry is the opposite step: it writes the old
    // text and expects the new one.
    if (undo)
        undo->push(Step{step.expected, step.text, step.url, step.path, step.title, step.actionName, step.vaultRoot});
}

bool LinkEditor::apply(const Step& step)
{
    VaultSession* session = m_workspace ? m_workspace->session() : nullptr;
    if (!session) {
        setLastError(noSessionSentence(step.title));
        return false;
    }
    // The session came from m_workspace, so the pointer is known to be set here.
    if (!step.vaultRoot.isEmpty() && (!m_workspace->vault() || m_workspace->vault()->root() != step.vaultRoot)) {
        setLastError(otherVaultSentence(step.title));
        return false;
    }
    // Must precede the read, so that unsaved editor text takes part in the comparison. Flushed
    // afterwards, it could overwrite the link.
    if (flush)
        flush();
    const std::optional<QString> current = read(step.url, step.path);
    if (!current)
        return false;
    // The whole file is compared, so an edit far from the link also stops the write, which would
    // otherwise replace that edit with older text.
    if (*current != step.expected) {
        setLastError(changedOnDiskSentence(step.title));
        return false;
    }
    try {
        // The session's write also re-indexes the note, titling it as every other save does.
        session->write(step.text, step.url);
    } catch (const Error& error) {
        setLastError(writeFailureSentence(step.title, error.description()));
        return false;
    } catch (const std::exception& error) {
        setLastError(writeFailureSentence(step.title, QString::fromUtf8(error.what())));
        return false;
    }
    setLastError(std::nullopt);
    return true;
}

LinkUndoStack::LinkUndoStack(LinkEditor* editor, Workspace* workspace, QObject* parent)
    : QObject(parent), m_editor(editor)
{
    // Entries write into their own vault's files: another vault makes them meaningless.
    if (workspace)
        connect(workspace, &Workspace::vaultChanged, this, &LinkUndoStack::clear);
}

void LinkUndoStack::push(const LinkEditor::Step& step)
{
    m_undo.push_back(step);
    // A new write ends the line of undone steps, so they can no longer be redone.
    m_redo.clear();
    Q_EMIT changed();
}

void LinkUndoStack::undo()
{
    if (m_undo.empty() || !m_editor)
        return;
    // Copied because pop_back() destroys the element. The entry is gone from the history before
    // apply() runs, whatever the outcome.
    const LinkEditor::Step step = m_undo.back();
    m_undo.pop_back();
    // If an insertion turned A into B, the undo step has text A and expects B. The redo step made
    // here has text B and expects A.
    if (m_editor->apply(step))
        m_redo.push_back({step.expected, step.text, step.url, step.path, step.title, step.actionName, step.vaultRoot});
    Q_EMIT changed();
}

void LinkUndoStack::redo()
{
    if (m_redo.empty() || !m_editor)
        return;
    const LinkEditor::Step step = m_redo.back();
    m_redo.pop_back();
    // Goes straight into m_undo, because push() would clear the redo steps that remain.
    if (m_editor->apply(step))
        m_undo.push_back({step.expected, step.text, step.url, step.path, step.title, step.actionName, step.vaultRoot});
    Q_EMIT changed();
}

void LinkUndoStack::clear()
{
    // An empty history emits nothing, so a vault change without entries causes no signal.
    if (m_undo.empty() && m_redo.empty())
        return;
    m_undo.clear();
    m_redo.clear();
    Q_EMIT changed();
}

} // namespace vesk
