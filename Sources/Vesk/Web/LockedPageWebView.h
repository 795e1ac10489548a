#pragma once

// The web view of a saved page: the locked view (no drops) with the engine's standard context menu, pruned of
// every way to open, download or save, to navigate back, forward or reload, to view the source or inspect.
// What remains (copy, select all, copy a link's address, …) keeps no leading, trailing or doubled separators.
// Main thread only.

#include <QList>
#include <QWebEnginePage>
#include <QWebEngineView>

class QMenu;

namespace vesk {

class LockedPageWebView final : public QWebEngineView {
    Q_OBJECT
public:
    explicit LockedPageWebView(QWidget* parent = nullptr);

    // The page actions the menu never offers.
    static const QList<QWebEnginePage::WebAction>& refused();
    // Removes the refused actions of `page` from `menu`, then the separators that would lead, trail or double.
    static void prune(QMenu* menu, QWebEnginePage* page);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace vesk
