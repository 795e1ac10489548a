#pragma once

// "New Note" and "Dictate a Note" from the tray and the File menu, which may arrive while no main window shows:
// a window is brought forward, the workspace makes the note, and for dictation the launcher waits for the
// editor of that very note (up to 20 looks, 0.1 s apart, after a 0.4 s pause) and starts dictation in it,
// stopping one that runs elsewhere first. A note that could not be made, or an editor that never shows it,
// starts nothing. The application keeps one. GUI thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QTextEdit;

namespace vesk {

class DictationService;
class MarkdownTextView;
class Workspace;

class DictationLauncher final : public QObject {
    Q_OBJECT
public:
    struct Seams {
        std::function<void()> bringWindowForward;
        // The Markdown text view of the active window, else of the main window.
        std::function<MarkdownTextView*()> editor;
        DictationService* dictation = nullptr; // the shared controller when null
        int pollMilliseconds = 100;
        int settleMilliseconds = 400;
        int tries = 20;
    };

    explicit DictationLauncher(Seams seams, QObject* parent = nullptr);

    void setWorkspace(Workspace* workspace) { m_workspace = workspace; }
    void newNote();
    void dictateNewNote();

private:
    // Calls `then` with the workspace once one is linked, or with null after the wait.
    void ready(std::function<void(Workspace*)> then, int tried = 0);
    void waitForEditor(const QString& path, int tried);
    DictationService& dictation();

    Seams m_seams;
    QPointer<Workspace> m_workspace;
};

} // namespace vesk
