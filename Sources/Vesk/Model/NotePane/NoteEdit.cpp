#include "Model/NotePane/NoteEdit.h"

#include "Model/NotePane/NoteStore.h"

#include "Support/Error.h"
#include "Vault/CoordinatedIO.h"

namespace vesk {

std::optional<QString> NoteEdit::applied(const QString& current) const
{
    if (!isSelectionOnly) {
        if (noteTextAtAsk && *noteTextAtAsk != current)
            return std::nullopt;
        return replacement;
    }
    if (noteTextAtAsk && selectionLocation && current == *noteTextAtAsk) {
        const qsizetype at = *selectionLocation;
        if (at < 0 || at + original.size() > current.size() || QStringView(current).mid(at, original.size()) != original)
            return std::nullopt;
        QString result = current;
        result.replace(at, original.size(), replacement);
        return result;
    }
    if (original.isEmpty())
        return std::nullopt;
    const qsizetype first = current.indexOf(original);
    if (first < 0 || current.indexOf(original, first + original.size()) >= 0)
        return std::nullopt;
    QString result = current;
    result.replace(first, original.size(), replacement);
    return result;
}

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

std::optional<QString> apply(const NoteEdit& edit, NoteStore* store, const std::function<void()>& flush,
                             std::function<std::optional<QString>(const QString& url)> readForSave)
{
    if (!store)
        return noVault();
    if (flush)
        flush();
    if (!readForSave)
        readForSave = [](const QString& url) { return CoordinatedIO::readForSave(url); };
    const QString url = store->vault().url(edit.notePath);
    std::optional<QString> current;
    try {
        current = readForSave(url);
    } catch (const Error& error) {
        return cannotCheck(edit.notePath, error.description());
    } catch (const std::exception& error) {
        return cannotCheck(edit.notePath, QString::fromUtf8(error.what()));
    }
    if (!current)
        return noLongerInVault(edit.notePath);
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
