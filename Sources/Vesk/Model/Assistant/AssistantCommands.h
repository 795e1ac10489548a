#pragma once

// What the menus and the main window ask of the assistant: whether a question can be asked now, whether an
// answer is streaming in, and the commands that start its work. Until the assistant is built the base class
// is the state of no provider ready: nothing can be asked and nothing streams, and the commands only open
// the assistant's tab of the inspector. Main thread only.

#include <QObject>

namespace vesk {

class Workspace;

enum class QuickAction { summarise, tighten, clarify, deepen, actionItems, whatAmIMissing };

class AssistantCommands : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool canAsk() const { return false; }
    virtual bool isStreaming() const { return false; }

    // Shows the assistant: its tab of the inspector, the inspector shown.
    virtual void askVesk(Workspace& workspace);
    virtual void reviewDay(Workspace& workspace) { askVesk(workspace); }
    virtual void organiseVault(Workspace& workspace) { askVesk(workspace); }
    virtual void run(QuickAction, Workspace& workspace) { askVesk(workspace); }
    // Files the selected note with its current text.
    virtual void fileNote(Workspace& workspace) { askVesk(workspace); }

Q_SIGNALS:
    // canAsk() or isStreaming() may have changed.
    void changed();
};

} // namespace vesk
