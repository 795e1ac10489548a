#include "App/MainWindow.h"

#include "Views/NotePane/EditorPane.h"
#include "Views/RootView.h"
#include "Views/Sidebar/SidebarView.h"

#include <QToolBar>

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
    addWorkingToolbar();
    // A window that starts on the onboarding or the welcome face gets its toolbar when the working face is
    // first built.
    connect(root, &RootView::faceChanged, this, &MainWindow::addWorkingToolbar);
}

void MainWindow::addWorkingToolbar()
{
    if (m_toolbar || !m_root)
        return;
    // The window's toolbar carries the sidebar's items (settings, wordmark) and the editor pane's (the note
    // pane's bell, dictation and inspector tabs, or the placeholder's inspector toggle); it is hidden while
    // another face shows.
    auto* sidebar = qobject_cast<SidebarView*>(m_root->sidebarColumn());
    EditorPane* pane = m_root->editorPane();
    if (!sidebar && !pane)
        return;
    auto* toolbar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_toolbar = toolbar;
    toolbar->setObjectName(QStringLiteral("windowToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setEnabled(false);
    if (sidebar)
        sidebar->addToolbarItems(toolbar);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    if (pane && pane->toolbarItems()) {
        // Shown before it is added: the toolbar keeps a widget hidden that was hidden when it came.
        pane->toolbarItems()->show();
        toolbar->addWidget(pane->toolbarItems())->setVisible(true);
    }
    addToolBar(Qt::TopToolBarArea, toolbar);
    RootView* root = m_root;
    auto followFace = [root, toolbar] {
        toolbar->setVisible(root->currentFace() && root->currentFace()->isAncestorOf(root->detailColumn()));
    };
    followFace();
    connect(root, &RootView::faceChanged, toolbar, followFace);
    Q_EMIT workingFaceReady();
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
