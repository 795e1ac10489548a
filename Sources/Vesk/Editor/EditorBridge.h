#pragma once

// The editor's front door for the rest of the application: find the focused Markdown text view, take its
// selection, write every editor's pending text at once, and make sure no unsaved text is lost without the
// user's consent before quitting or opening another vault. It finds editors through the top-level windows
// and their widget trees, never through references held by callers. Main thread only.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace vesk {

class MarkdownTextView;

namespace EditorBridge {

struct SelectionSnapshot {
    QString text;
    qsizetype utf16Location = 0;
    QString fullText;

    friend bool operator==(const SelectionSnapshot&, const SelectionSnapshot&) = default;
};

enum class Leaving { quit, openAnotherVault };

// The Markdown text view that last had the keyboard focus, while it is shown in the active or the main
// window (the focus may have moved on to another pane since); else the first shown Markdown text view (depth
// first, children in order) of the active window, else of the main window; else the first hidden one. While
// the active window is a dialog opened on another window, that window counts as the main window.
MarkdownTextView* textView();
// The window that counts as the main window (the application's first visible top-level window unless set).
void setMainWindow(QWidget* window);
// Every editor on screen with typed text not yet saved saves it now.
void flushAllPendingSaves();
std::optional<SelectionSnapshot> selectionSnapshot();
std::optional<QString> selectedText(MarkdownTextView* view);
// True when leaving may go on (nothing held, or the user let it go or saved it elsewhere).
bool confirmLeavingUnsavedText(Leaving reason);
bool saveHeldTextElsewhere();

// The dialogs, replaceable by tests. `ask` shows the warning and answers 0 (Stay), 1 (Save Text Elsewhere…)
// or 2 (the leave button); `chooseFolder` answers a folder or nothing; `report` shows a failure.
struct Dialogs {
    std::function<int(const QString& message, const QString& informative, const QString& leaveButton)> ask;
    std::function<std::optional<QString>()> chooseFolder;
    std::function<void(const QString& message, const QString& informative)> report;
    std::function<void(const QStringList& files)> reveal;
};
Dialogs& dialogs();

// The parts of the confirmation: the message, informative text and leave button for the unwritten paths.
struct Confirmation {
    QString message;
    QString informative;
    QString leaveButton;
};
Confirmation confirmation(const QStringList& unwrittenPaths, Leaving reason);

} // namespace EditorBridge
} // namespace vesk
