/*
 * Keeps handles in one shared list from the time hold is called until a retry leaves nothing
 * unwritten or everything is forgotten. Retrying and listing work through the callbacks stored on
 * the handles. Both ways out of the list clear those callbacks, so a handle still owned elsewhere
 * stops reporting old text.
 */
#include "Editor/EditorHandle.h"

namespace vesk {
namespace {

// In registration order; held strongly so held text outlives the pane that held it.
std::vector<std::shared_ptr<EditorHandle>>& holding()
{
    static std::vector<std::shared_ptr<EditorHandle>> handles;
    return handles;
}

} // namespace

std::function<void()>& EditorHandle::discardKeptThisRun()
{
    // Starts as a no-op, so forgetting works before anything is installed.
    static std::function<void()> discard = [] {};
    return discard;
}

void EditorHandle::hold(std::function<QStringList()> retry, std::function<QHash<QString, QString>()> held)
{
    retryHeld = std::move(retry);
    heldText = std::move(held);
    auto& handles = holding();
    // Holding again only swaps the callbacks: the handle keeps its single place in the order. A
    // new one must already be owned by a shared_ptr, or shared_from_this throws.
    const bool known = std::any_of(handles.begin(), handles.end(), [this](const auto& h) { return h.get() == this; });
    if (!known)
        handles.push_back(shared_from_this());
}

QStringList EditorHandle::saveEverythingHeld()
{
    QStringList unwritten;
    auto& handles = holding();
    // Walks a copy, because finished handles are erased from the list inside the loop.
    const std::vector<std::shared_ptr<EditorHandle>> snapshot = handles;
    for (const std::shared_ptr<EditorHandle>& handle : snapshot) {
        const QStringList left = handle->retryHeld ? handle->retryHeld() : QStringList();
        if (left.isEmpty()) {
            handle->retryHeld = nullptr;
            handle->heldText = nullptr;
            handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
        }
        unwritten.append(left);
    }
    return unwritten;
}

QList<std::pair<QString, QString>> EditorHandle::everythingHeld()
{
    QList<std::pair<QString, QString>> pairs;
    for (const std::shared_ptr<EditorHandle>& handle : holding()) {
        if (!handle->heldText)
            continue;
        const QHash<QString, QString> held = handle->heldText();
        for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
            const std::pair<QString, QString> entry{it.key(), it.value()};
            // The same text for a path is listed once, but differing texts for that path both
            // stay.
            if (!pairs.contains(entry))
                pairs.append(entry);
        }
    }
    return pairs;
}

void EditorHandle::forgetEverythingHeld()
{
    for (const std::shared_ptr<EditorHandle>& handle : holding()) {
        handle->retryHeld = nullptr;
        handle->heldText = nullptr;
    }
    holding().clear();
    discardKeptThisRun()();
}

qsizetype EditorHandle::registeredCount()
{
    return qsizetype(holding().size());
}

} // namespace vesk
