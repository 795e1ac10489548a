#pragma once

// A saved page on screen, as the page view sees its viewer: the view to host, the two notices it may need
// (the content stopped; the page could not be found) and the three calls that follow the pane's appearance.
// The web engine's viewer implements it; tests give a stand-in. Main thread only.

#include <QObject>

class QWidget;

namespace vesk {

class ShownPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The view that shows the page; the page view hosts this very widget.
    virtual QWidget* view() const = 0;
    // The process that drew the page ended; the pane offers to build a new viewer.
    virtual bool contentStopped() const = 0;
    // The page itself was answered "not found" (missing, refused or too large).
    virtual bool loadFailed() const = 0;

    // The pane appeared (idempotent).
    virtual void follow() = 0;
    // The pane disappeared.
    virtual void stop() = 0;
    // The pane's start-up found this viewer already shown for the current attempt.
    virtual void resume() = 0;

Q_SIGNALS:
    // contentStopped or loadFailed changed.
    void stateChanged();
};

} // namespace vesk
