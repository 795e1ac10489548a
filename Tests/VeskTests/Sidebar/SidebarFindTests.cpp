/*
 * Checks where the sidebar's find command goes, depending on the widget that has the focus. A view
 * that carries the "usesFindBar" property and a showFindBar slot opens its own bar and keeps the
 * focus; from a plain text editor the focus moves to the sidebar's search field. All three widgets
 * share one window.
 */
#include "Views/Sidebar/SidebarView.h"
#include "Model/Workspace/Workspace.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A read-only text view with a find bar of its own, as a stylesheet's view has.
class FindBarView : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;
    // Counts the requests, so the second half can show that the bar was not asked for again.
    int shown = 0;
public Q_SLOTS:
    void showFindBar() { ++shown; }
};

TEST(SidebarFind, CtrlFOpensAFindBarWhereThereIsOneElseFocusesTheSearchField)
{
    QTemporaryDir dir;
    vesk::Workspace::Options options;
    options.settingsFile = dir.path() + QStringLiteral("/settings.ini");
    vesk::Workspace workspace(options);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* sidebar = new vesk::SidebarView(&workspace, &window);
    auto* stylesheet = new FindBarView(&window);
    stylesheet->setProperty("usesFindBar", true);
    auto* editor = new QTextEdit(&window);
    layout->addWidget(sidebar);
    layout->addWidget(stylesheet);
    layout->addWidget(editor);
    window.show();
    // QApplication::focusWidget() reports a widget only in the active window, so the window is
    // made active before any focus is set.
    QApplication::setActiveWindow(&window);

    stylesheet->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), stylesheet);
    sidebar->focusSearch();
    EXPECT_EQ(stylesheet->shown, 1);
    EXPECT_EQ(QApplication::focusWidget(), stylesheet);

    editor->setFocus();
    sidebar->focusSearch();
    EXPECT_EQ(stylesheet->shown, 1);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->searchField());
}

} // namespace

#include "SidebarFindTests.moc"
