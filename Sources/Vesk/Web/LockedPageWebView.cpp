/*
 * Builds the context menu of a saved page from the engine's standard one, taking entries away
 * rather than adding its own. A right click creates a fresh menu, prune() removes the refused page
 * actions and tidies the separators, and the menu pops up only if something is left.
 */
#include "Web/LockedPageWebView.h"

#include "Web/LockedWebView.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace vesk {

// The comma expression runs prepareGraphics() before the base class constructor, which a statement
// in the body could not do.
LockedPageWebView::LockedPageWebView(QWidget* parent) : QWebEngineView((LockedWebView::prepareGraphics(), parent))
{
    LockedWebView::harden(this);
    setContextMenuPolicy(Qt::DefaultContextMenu); // the pruned menu below, not none at all
}

const QList<QWebEnginePage::WebAction>& LockedPageWebView::refused()
{
    using P = QWebEnginePage;
    static const QList<P::WebAction> actions{
        P::OpenLinkInThisWindow, P::OpenLinkInNewWindow, P::OpenLinkInNewTab, P::OpenLinkInNewBackgroundTab,
        P::DownloadLinkToDisk, P::DownloadImageToDisk, P::DownloadMediaToDisk, P::SavePage,
        P::Back, P::Forward, P::Reload, P::ReloadAndBypassCache, P::ViewSource, P::InspectElement,
    };
    return actions;
}

void LockedPageWebView::prune(QMenu* menu, QWebEnginePage* page)
{
    for (const QWebEnginePage::WebAction action : refused()) {
        if (QAction* item = page ? page->action(action) : nullptr)
            menu->removeAction(item);
    }
    // Starting at true treats the top of the menu as a separator: "separator, copy, separator,
    // separator, select all" becomes "copy, separator, select all".
    bool afterSeparator = true;
    for (QAction* item : menu->actions()) {
        if (!item->isVisible())
            continue;
        if (item->isSeparator() && afterSeparator)
            menu->removeAction(item);
        else
            afterSeparator = item->isSeparator();
    }
    // Runs are already reduced to one separator, so checking the last visible item is enough.
    const QList<QAction*> left = menu->actions();
    for (auto it = left.crbegin(); it != left.crend(); ++it) {
        if (!(*it)->isVisible())
            continue;
        if ((*it)->isSeparator())
            menu->removeAction(*it);
        break;
    }
}

void LockedPageWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    prune(menu, page());
    // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

} // namespace vesk
