/*
 * Carries a "new note" or "dictate" request through a chain of single-shot timers, so the GUI
 * thread never blocks while it waits. `ready` polls until a workspace is linked, the request then
 * makes its note, and for dictation `waitForEditor` polls until an editor shows that note's path.
 * Each timer has the launcher as its context, so destroying it ends the chain.
 */
#include "Dictation/DictationLauncher.h"

#include "Dictation/DictationController.h"
#include "Editor/EditorBridge.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Model/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QTimer>

namespace vesk {

DictationLauncher::DictationLauncher(Seams seams, QObject* parent) : QObject(parent), m_seams(std::move(seams))
{
    if (!m_seams.editor)
        m_seams.editor = [] { return EditorBridge::textView(); };
}

DictationService& DictationLauncher::dictation()
{
    return m_seams.dictation ? *m_seams.dictation : DictationController::shared();
}

void DictationLauncher::ready(std::function<void(Workspace*)> then, int tried)
{
    // Only the first look raises the window; the later polls would otherwise keep pulling it to
    // the front.
    if (tried == 0 && m_seams.bringWindowForward)
        m_seams.bringWindowForward();
    // With a workspace already linked, `then` runs before `ready` returns.
    if (m_workspace) {
        then(m_workspace);
        return;
    }
    // With the defaults, null arrives after 20 waits of 100 ms, about 2 s.
    if (tried >= m_seams.tries) {
        then(nullptr);
        return;
    }
    QTimer::singleShot(m_seams.pollMilliseconds, this,
                       [this, then = std::move(then), tried]() mutable { ready(std::move(then), tried + 1); });
}

void DictationLauncher::newNote()
{
    ready([](Workspace* workspace) {
        if (workspace)
            workspace->newNote();
    });
}

void DictationLauncher::dictateNewNote()
{
    ready([this](Workspace* workspace) {
        if (!workspace)
            return;
        if (!workspace->vault()) {
            // Asks for a vault folder; nothing is dictated.
            workspace->newNote();
            return;
        }
        const std::optional<QString> path = workspace->newNote(QString());
        if (!path)
            return;
        QTimer::singleShot(m_seams.settleMilliseconds, this, [this, note = *path] { waitForEditor(note, 0); });
    });
}

void DictationLauncher::waitForEditor(const QString& path, int tried)
{
    // Only the editor that shows the new note will do: dictation never starts in whatever note happens to be
    // on screen.
    MarkdownTextView* view = m_seams.editor();
    auto* coordinator = view ? dynamic_cast<EditorCoordinator*>(view->mdDelegate) : nullptr;
    if (coordinator && coordinator->notePath == path) {
        DictationService& service = dictation();
        // Stopping comes first, so a running dictation is ended before the new note's one begins.
        if (service.isDictating())
            service.stop(view);
        service.start(view);
        return;
    }
    if (tried >= m_seams.tries)
        return;
    QTimer::singleShot(m_seams.pollMilliseconds, this, [this, path, tried] { waitForEditor(path, tried + 1); });
}

} // namespace vesk
