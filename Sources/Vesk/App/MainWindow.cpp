#include "App/MainWindow.h"

#include "Views/RootView.h"

#include <QCloseEvent>
#include <QIcon>

namespace vesk {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vesk"));
    setWindowIcon(QIcon(QStringLiteral(":/vesk/vesk.svg")));
    resize(1200, 760);
}

void MainWindow::setRoot(RootView* root)
{
    m_root = root;
    root->setMinimumSize(minimumContentWidth, minimumContentHeight);
    setCentralWidget(root);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (mayClose && !mayClose(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace vesk
