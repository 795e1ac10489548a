// The main window's sidebar foot as the application builds it: the index status of the session the workspace
// holds, or the workspace's own status text without one.

#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "Model/Session/VaultSession.h"
#include "Platform/FileVersions.h"
#include "Views/NotePane/Banners.h"
#include "Views/RootView.h"
#include "Views/Sidebar/SidebarView.h"

#include "AppTestSupport.h"

#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QSplitter>
#include <QTest>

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
