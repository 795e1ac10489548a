// The main window's sidebar foot and detail column as the application builds them: the index status of the
// session the workspace holds (or the workspace's own status text without one), and the editor pane (the note
// pane with a session, the "No vault open" placeholder with its inspector toggle without one).

#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "Model/Session/VaultSession.h"
#include "Platform/FileVersions.h"
#include "Views/Links/LinksPane.h"
#include "Views/NotePane/Banners.h"
#include "Views/NotePane/EditorPane.h"
#include "Views/NotePane/InspectorPane.h"
#include "Views/NotePane/NotePane.h"
#include "Views/RootView.h"
#include "Views/Sidebar/SidebarView.h"

#include "AppTestSupport.h"

#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::apptest;
using vesk::testsupport::writeFile;

namespace {

// A sync service's record of conflict versions, by note file. The session scans it on a worker thread.
class ConflictVersions final : public FileVersionStore {
public:
    std::optional<std::vector<Version>> unresolvedConflictVersions(const QString& itemPath) override
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_versions.contains(itemPath))
            return std::nullopt;
        return m_versions.value(itemPath);
    }
    void markResolved(const QString& itemPath, const std::vector<Version>&) override
    {
        const QMutexLocker lock(&m_mutex);
        m_versions.remove(itemPath);
    }
    void conflict(const QString& itemPath)
    {
        const QMutexLocker lock(&m_mutex);
        m_versions.insert(itemPath, {Version(itemPath, QStringLiteral("Laptop"), QStringLiteral("v1"))});
    }

private:
    QMutex m_mutex;
    QHash<QString, std::vector<Version>> m_versions;
};

// Installed for one test; it outlives every scan a session may still have running when the test ends.
class InstalledVersions {
public:
    InstalledVersions() { setFileVersionStoreForTesting(&store()); }
    ~InstalledVersions() { setFileVersionStoreForTesting(nullptr); }
    static ConflictVersions& store()
    {
        static ConflictVersions versions;
        return versions;
    }
};

class WindowColumnsTest : public AppTest {
protected:
    VeskApp::Options appOptions()
    {
        VeskApp::Options o;
        o.workspace = workspaceOptions();
        o.delegate.trayAvailable = false;
        o.chooseFolder = [](Workspace::VaultLocationPreference) { return std::optional<QString>(); };
        return o;
    }

    // A vault whose index cannot be made: its ".vesk" is a file, so the workspace holds no session.
    QString indexlessVault()
    {
        const QString vault = makeVault(QStringLiteral("Indexless"), {{QStringLiteral("Plan.md"), "Plan\n"}});
        writeFile(vault + QStringLiteral("/.vesk"), "not a folder");
        return vault;
    }
};

SidebarView* sidebarOf(MainWindow* window) { return qobject_cast<SidebarView*>(window->root()->sidebarColumn()); }

IndexStatus* indexStatusOf(MainWindow* window) { return sidebarOf(window)->findChild<IndexStatus*>(); }

} // namespace

TEST_F(WindowColumnsTest, TheSidebarFootShowsTheIndexStatusOfTheSessionAndTheWorkspacesTextWithoutOne)
{
    InstalledVersions versions;
    // A Syncthing folder, so that its notes are scanned for conflicts.
    const QString synced = makeVault(QStringLiteral("Synced"), {{QStringLiteral("a.md"), "Alpha\n"},
                                                                 {QStringLiteral("b.md"), "Beta\n"},
                                                                 {QStringLiteral("c.md"), "Gamma\n"}});
    QDir().mkpath(synced + QStringLiteral("/.stfolder"));
    VeskApp app(appOptions());
    Workspace& workspace = app.workspace();

    // No session: the workspace's own text, and no index status.
    ASSERT_TRUE(workspace.open(indexlessVault()));
    ASSERT_EQ(workspace.session(), nullptr);
    MainWindow* window = app.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SidebarView* sidebar = sidebarOf(window);
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.status().contains(QStringLiteral("note")); }, 30000));
    EXPECT_EQ(indexStatusOf(window), nullptr);
    EXPECT_TRUE(sidebar->statusLabel()->isVisibleTo(sidebar));
    EXPECT_EQ(sidebar->statusLabel()->text(), workspace.status());
    // The sidebar at its narrowest, in a large type, so that the session's status line is longer than the row.
    window->root()->splitter()->setSizes({RootView::sidebarMinimum, 600, 0});
    QFont large = sidebar->font();
    large.setPointSizeF(40);
    sidebar->setFont(large);

    // A session: its index status in the workspace text's place, with the bar while the index is rebuilt.
    ASSERT_TRUE(workspace.open(synced));
    VaultSession* session = workspace.session();
    ASSERT_NE(session, nullptr);
    QPointer<IndexStatus> status = indexStatusOf(window);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->session(), session);
    EXPECT_FALSE(sidebar->statusLabel()->isVisibleTo(sidebar));
    ASSERT_TRUE(session->indexing());
    EXPECT_TRUE(status->progress()->isVisibleTo(sidebar));
    EXPECT_EQ(status->progress()->width(), 70);
    // The bar goes the moment indexing ends.
    std::optional<bool> barAtEnd;
    QObject::connect(session, &VaultSession::indexingChanged, status, [&] {
        if (!session->indexing())
            barAtEnd = status->progress()->isVisibleTo(sidebar);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return barAtEnd.has_value(); }, 30000));
    EXPECT_FALSE(*barAtEnd);
    EXPECT_FALSE(status->progress()->isVisibleTo(sidebar));

    // The status line is the session's, cut at its end, whole in the tooltip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->status().contains(QStringLiteral("Syncthing")); }, 30000));
    QTest::qWait(50); // laid out again
    const QString line = session->status();
    ASSERT_GT(status->status()->fontMetrics().horizontalAdvance(line), status->status()->width());
    EXPECT_EQ(status->status()->toolTip(), line);
    const QString shown = status->status()->text();
    ASSERT_NE(shown, line);
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(line.startsWith(shown.chopped(1))) << shown.toStdString();

    // Conflicts reported by the sync service: their number in orange, with the tooltip; gone once resolved.
    EXPECT_FALSE(status->conflicts()->isVisibleTo(sidebar));
    versions.store().conflict(synced + QStringLiteral("/a.md"));
    versions.store().conflict(synced + QStringLiteral("/b.md"));
    session->refreshConflicts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->conflicts().size() == 2; }, 30000));
    EXPECT_TRUE(status->conflicts()->isVisibleTo(sidebar));
    EXPECT_EQ(status->conflictCount()->text(), QStringLiteral("2"));
    EXPECT_EQ(status->conflicts()->toolTip(), QStringLiteral("2 sync conflict(s) need your attention"));
    EXPECT_EQ(status->conflictCount()->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    for (const NoteConflict& conflict : std::vector<NoteConflict>(session->conflicts()))
        ConflictResolver::resolve(conflict, ConflictResolution::keepCurrent(), session->vault(), versions.store());
    session->refreshConflicts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->conflicts().empty(); }, 30000));
    EXPECT_FALSE(status->conflicts()->isVisibleTo(sidebar));

    // Another vault: the old session's status goes with it, the new session gets its own.
    ASSERT_TRUE(workspace.open(makeVault(QStringLiteral("Other"), {{QStringLiteral("o.md"), "Other\n"}})));
    EXPECT_FALSE(status);
    ASSERT_NE(indexStatusOf(window), nullptr);
    EXPECT_EQ(indexStatusOf(window)->session(), workspace.session());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.session()->indexing(); }, 30000));
    EXPECT_EQ(indexStatusOf(window)->status()->toolTip(), workspace.session()->status());

    // Back to a vault without a session: the workspace's text again.
    ASSERT_TRUE(workspace.open(indexlessVault()));
    EXPECT_EQ(indexStatusOf(window), nullptr);
    EXPECT_TRUE(sidebar->statusLabel()->isVisibleTo(sidebar));
    EXPECT_EQ(sidebar->statusLabel()->text(), workspace.status());
}

TEST_F(WindowColumnsTest, TheDetailColumnIsTheNotePaneWithASessionAndThePlaceholderWithoutOne)
{
    VeskApp app(appOptions());
    Workspace& workspace = app.workspace();
    ASSERT_TRUE(workspace.open(indexlessVault()));
    ASSERT_EQ(workspace.session(), nullptr);
    MainWindow* window = app.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    RootView* root = window->root();
    ASSERT_EQ(root->face(), RootView::Face::working);

    // The placeholder, whose one toolbar item opens and closes the inspector column.
    auto* detail = qobject_cast<EditorPane*>(root->detailColumn());
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->showsPlaceholder());
    EXPECT_TRUE(detail->placeholder()->isVisible());
    const auto shownTexts = [&] {
        QStringList texts;
        for (const QLabel* label : detail->findChildren<QLabel*>())
            if (label->isVisible())
                texts << label->text();
        return texts;
    };
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("No vault open")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Open a vault to start writing.")));
    QToolButton* toggle = detail->placeholderToggle();
    ASSERT_TRUE(window->toolbar());
    ASSERT_TRUE(window->toolbar()->isAncestorOf(toggle));
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_FALSE(root->inspectorColumn()->isVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show panel"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(workspace.property("showInspector").toBool());
    EXPECT_TRUE(root->inspectorColumn()->isVisible());
    EXPECT_EQ(workspace.inspectorTab(), Workspace::InspectorTab::links);
    auto* inspector = qobject_cast<InspectorPane*>(root->inspectorColumn());
    ASSERT_NE(inspector, nullptr);
    EXPECT_NE(qobject_cast<LinksPane*>(inspector->currentPane()), nullptr);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide panel"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(root->inspectorColumn()->isVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show panel"));
    QTest::mouseClick(toggle, Qt::LeftButton);

    // A session appears: the note pane in the placeholder's place, its toolbar items in the toggle's, the
    // inspector still shown.
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "alpha"}});
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_NE(workspace.session(), nullptr);
    EXPECT_EQ(root->detailColumn(), detail);
    EXPECT_FALSE(detail->showsPlaceholder());
    NotePane* pane = detail->notePane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(detail->placeholder()->isVisible());
    EXPECT_FALSE(toggle->isVisible());
    EXPECT_TRUE(window->toolbar()->isAncestorOf(pane->inspectorToggle()));
    EXPECT_TRUE(pane->inspectorToggle()->isVisible());
    EXPECT_TRUE(root->inspectorColumn()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));
    workspace.setSelection(QStringLiteral("a.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->page() == NotePane::Page::loaded; }, 30000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("a \u2014 Vesk"));

    // The session gone again (another vault without an index): the placeholder, which names nothing.
    ASSERT_TRUE(workspace.open(indexlessVault()));
    EXPECT_TRUE(detail->showsPlaceholder());
    EXPECT_TRUE(detail->placeholder()->isVisible());
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_FALSE(pane->inspectorToggle()->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vesk"));
}
