#pragma once

// What the note pane and the inspector reach of subsystems built elsewhere: dictation, the links pane and the
// assistant panel. Until those exist the pane shows what it shows without them: the dictation button is
// there (and does nothing), the inspector shows a placeholder for each pane.

#include <QObject>

namespace vesk {

class MarkdownTextView;

class DictationService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isDictating() const = 0;
    // Aims at the given text view, or at the focused one when none is given.
    virtual void start(MarkdownTextView* view) = 0;
    virtual void stop(MarkdownTextView* view) = 0;

Q_SIGNALS:
    void dictatingChanged();
};

} // namespace vesk
