// What the running application does with a launch's arguments, read the one way both a first launch and a
// hand-over from a later launch read them: it opens what can be opened, makes nothing, and says in the
// window what could not be followed.

#include "App/LaunchRequest.h"
#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "Views/NotePane/Banners.h"
#include "Views/RootView.h"

#include "AppTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::apptest;
using vesk::testsupport::writeFile;

namespace {

class LaunchFollowTest : public AppTest {
protected:
    VeskApp::Options appOptions()
    {
        VeskApp::Options o;
        o.workspace = workspaceOptions();
        o.delegate.trayAvailable = false;
        o.chooseFolder = [](Workspace::VaultLocationPreference) { return std::optional<QString>(); };
        return o;
    }
    // The arguments as a launch in `workingFolder` gives them, followed by the running application.
    static void launch(VeskApp& app, const QStringList& arguments, const QString& workingFolder)
    {
        app.follow(readLaunchArguments(arguments, workingFolder, app.workspace().bookmarks()));
    }
    static WarningBanner* banner(VeskApp& app) { return app.mainWindow()->findChild<WarningBanner*>(); }
    static QStringList everything(const QString& folder)
    {
        QStringList found;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    }
};

TEST_F(LaunchFollowTest, WhatCannotBeOpenedIsSaidInTheWindowAndNothingIsMade)
{
    const QString working = makeVault(QStringLiteral("work"), {{QStringLiteral("Loose/Stray.md"), "stray"}});
    VeskApp app(appOptions());
    app.start()->show();
    ASSERT_TRUE(banner(app));
    const QStringList before = everything(working);
    struct Case {
        const char* intent;
        QStringList arguments;
        const char* title;
    };
    const std::vector<Case> cases{
        {"a missing folder", {"Gone"}, "Vesk couldn't open \u201CGone\u201D"},
        {"a colon", {":"}, "Vesk couldn't open \u201C:\u201D"},
        {"a colon and a slash", {":/"}, "Vesk couldn't open \u201C:\u201D"},
        {"a note outside every vault", {"Loose/Stray.md"}, "Vesk couldn't open \u201CStray.md\u201D"},
        {"an unknown option", {"--frobnicate"}, "Vesk didn't understand how it was started"},
    };
    for (const Case& c : cases) {
        launch(app, c.arguments, working);
        EXPECT_FALSE(app.workspace().vault()) << c.intent;
        EXPECT_EQ(app.mainWindow()->root()->face(), RootView::Face::welcome) << c.intent;
        ASSERT_FALSE(app.workspace().warnings().empty()) << c.intent;
        EXPECT_EQ(app.workspace().warnings().front().code, Workspace::launchWarningCode()) << c.intent;
        EXPECT_TRUE(banner(app)->isVisible()) << c.intent;
        EXPECT_EQ(banner(app)->titleLabel()->text(), QString::fromUtf8(c.title)) << c.intent;
        // One launch sentence at a time: a later one replaces the earlier.
        EXPECT_EQ(std::count_if(app.workspace().warnings().begin(), app.workspace().warnings().end(),
                                [](const VaultWarning& w) { return w.code == Workspace::launchWarningCode(); }),
                  1) << c.intent;
    }
    EXPECT_EQ(everything(working), before);
    EXPECT_TRUE(app.workspace().bookmarks().entries().empty());
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/:")));
}

TEST_F(LaunchFollowTest, ANoteInARememberedVaultOpensThatVaultAtTheNote)
{
    const QString notes = makeVault(QStringLiteral("Notes"), {{QStringLiteral("Projects/Plan.md"), "plan"}});
    const QString other = makeVault(QStringLiteral("Other"), {{QStringLiteral("a.md"), "a"}});
    VeskApp app(appOptions());
    app.start()->show();
    ASSERT_TRUE(app.workspace().openChosen(notes));
    ASSERT_TRUE(app.workspace().openChosen(other));
    launch(app, {QStringLiteral("Gone")}, other);
    ASSERT_TRUE(banner(app)->isVisible());

    launch(app, {QStringLiteral("../Notes/Projects/Plan.md")}, other);
    ASSERT_TRUE(app.workspace().vault());
    EXPECT_EQ(app.workspace().vault()->root(), notes);
    EXPECT_EQ(app.workspace().selection(), QStringLiteral("Projects/Plan.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.workspace().selectedNote().has_value(); }, 30000));
    // Opening a vault drops the sentence about an earlier launch.
    EXPECT_FALSE(banner(app)->isVisible());

    // A launch sentence survives the listing of the vault open when it came.
    launch(app, {QStringLiteral("Gone")}, other);
    ASSERT_TRUE(app.workspace().openChosen(other));
    launch(app, {QStringLiteral("Gone")}, other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.workspace().listed(); }, 30000));
    QTest::qWait(100);
    ASSERT_FALSE(app.workspace().warnings().empty());
    EXPECT_EQ(app.workspace().warnings().front().code, Workspace::launchWarningCode());
}

} // namespace
