/*
 * Builds a document row's menu, with entries that call functions copied from the given actions.
 */
#include "Views/Documents/DocumentContextMenu.h"

#include <QMenu>

namespace vesk {

QMenu* DocumentContextMenu::build(const VaultDocument& document, const Actions& actions, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QString path = document.url;
    // The lambda holds its own copies of the function and the path, so neither the document nor
    // the actions must outlive this call. An empty function makes the entry do nothing.
    QObject::connect(menu->addAction(QStringLiteral("Reveal in File Manager")), &QAction::triggered, menu,
                     [reveal = actions.reveal, path] {
                         if (reveal)
                             reveal(path);
                     });
    if (document.kind == VaultIndexedKind::page) {
        QObject::connect(menu->addAction(QStringLiteral("Open in Default Browser")), &QAction::triggered, menu,
                         [open = actions.open, path] {
                             if (open)
                                 open(path);
                         });
    }
    return menu;
}

} // namespace vesk
