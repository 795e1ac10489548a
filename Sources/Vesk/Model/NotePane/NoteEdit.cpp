/*
 * Applies a proposed edit to a note on disk, after checking it against the text the file holds at
 * that moment. The functions before apply build the sentences it returns for the cases where
 * nothing was written.
 */
#include "Model/NotePane/NoteEdit.h"

#include "Model/NotePane/NoteStore.h"

#include "Support/Error.h"
#include "Vault/CoordinatedIO.h"

namespace vesk {

namespace AIEdits {

QString noVault() { return QStringLiteral("No vault is open."); }

QString cannotCheck(const QString& notePath, const QString& reason)
{
    return notePath + QStringLiteral(" couldn't be checked before writing, so nothing was written: ") + reason;
}

QString noLongerInVault(const QString& notePath)
{
    return notePath + QStringLiteral(" is no longer in the vault, so nothing was written.");
}

QString cannotPlace(const QString& notePath)
{
    return notePath + QStringLiteral(" changed since Vesk proposed this edit — or the selected text now ")
        + QStringLiteral("appears more than once, so there is no safe place to put it. Nothing was written; ")
        + QStringLiteral("ask again for a fresh suggestion.");
}

QString changedSinceAsked(const QString& notePath)
{
    return notePath + QStringLiteral(" changed since Vesk proposed this rewrite, and applying it would replace ")
        + QStringLiteral("what was written since. Nothing was written; ask again for a fresh suggestion.");
}

// Returns none on success and otherwise a sentence for the user; exceptions of the read and the
// write are turned into such sentences.
std::optional<QString> apply(const NoteEdit& edit, NoteStore* store, const std::function<void()>& flush,
                             std::function<std::optional<QString>(const QString& url)> readForSave)
{
    if (!store)
        return noVault();
    // Must come before the read, so that whatever the flush writes is part of the text the edit is
    // checked against.
    if (flush)
        flush();
    if (!readForSave)
        readForSave = [](const QString& url) { return CoordinatedIO::readForSave(url); };
    const QString url = store->vault().url(edit.notePath);
    std::optional<QString> current;
    // A throw means the file's state is unknown, an empty result that the note is gone; the two
    // get different sentences.
    try {
        current = readForSave(url);
    } catch (const Error& error) {
        return cannotCheck(edit.notePath, error.description());
    } catch (const std::exception& error) {
        return cannotCheck(edit.notePath, QString::fromUtf8(error.what()));
    }
    if (!current)
        return noLongerInVault(edit.notePath);
    // Works on the text just read, not on what the proposal was made from. No result means the
    // edit no longer fits, and the store is left untouched.
    const std::optional<QString> next = edit.applied(*current);
    if (!next)
        return edit.isSelectionOnly ? cannotPlace(edit.notePath) : changedSinceAsked(edit.notePath);
    try {
        store->write(*next, edit.notePath);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

} // namespace AIEdits
} // namespace vesk
