// The first-run flow: the folder check (through a file-test seam: tests run as root), results of a folder
// the user has left dropped, the summary lines, the footer's moves, and "vesk.onboarded" written only when
// the flow finishes.

#include "App/AppTestSupport.h"
#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "Model/Onboarding/OnboardingFlow.h"
#include "Model/Onboarding/OnboardingTexts.h"
#include "Onboarding/OnboardingView.h"
#include "Onboarding/VaultStep.h"
#include "Views/RootView.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarView.h"

#include <QAction>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <latch>
#include <mutex>

using namespace vesk;

namespace {

// File tests that answer from a table of paths; every other path passes them all.
struct ScriptedFolder {
    // A default folder passes all four tests. The brace lists below rely on this field order.
    bool exists = true, directory = true, readable = true, writable = true;
};

// Builds the four file tests from one table. With "/vault" set to {true, true, true, false}, only
// the writable test fails for it, while "/other", missing from the table, passes all four.
FolderFileTests scriptedFolderTests(std::map<QString, ScriptedFolder> folders)
{
    // The returned functions outlive this call, so they share ownership of the table. Nothing
    // writes to it after this line, which matters because checks may read it from pool threads.
    auto table = std::make_shared<std::map<QString, ScriptedFolder>>(std::move(folders));
    // The member pointer picks which field a test reports, so one lambda serves all four.
    const auto answer = [table](bool ScriptedFolder::*field) {
        return [table, field](const QString& path) {
            const auto it = table->find(path);
            return it == table->end() ? true : it->second.*field;
        };
    };
    // This order has to follow the members of FolderFileTests; all four have the same shape, so
    // the compiler would not notice a swap.
    return {answer(&ScriptedFolder::exists), answer(&ScriptedFolder::directory), answer(&ScriptedFolder::readable),
            answer(&ScriptedFolder::writable)};
}

class OnboardingTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first: removing the key afterwards gives a first run whatever
        // that set-up left in the settings.
        AppTest::SetUp();
        // A first run: nothing recorded yet.
        QSettings(settingsFile(), QSettings::IniFormat).remove(QStringLiteral("vesk.onboarded"));
    }
    bool onboardedRecorded() const
    {
        // A new QSettings reads what is recorded at this moment. A missing key gives an invalid
        // value, which converts to false.
        return QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("vesk.onboarded")).toBool();
    }
};

// Waits up to ten seconds, with the event loop running, for the flow to show the wanted problem.
// Only the present value is compared, so std::nullopt is met as soon as no problem shows, which
// does not prove that a check has ended.
bool settleFlow(const OnboardingFlow& flow, const std::optional<FolderProblem>& wanted)
{
    return QTest::qWaitFor([&] { return flow.folderProblem() == wanted; }, 10'000);
}

// The false means that this problem does not block Continue: the notes can still be opened.
const FolderProblem readOnlyProblem{
    QStringLiteral("This folder is read-only. Vesk can open the notes in it but can't save changes or create new ones."),
    false};

} // namespace

// The rows pin the order of the tests. "missing" fails all four yet reports only that the folder
// is gone, and "neither readable nor writable" reports the reading problem, not the read-only one.
TEST(FolderCheckTests, TheFirstFailingTestGivesTheProblem)
{
    const QString path = QStringLiteral("/vault");
    const struct {
        const char* name;
        ScriptedFolder folder;
        std::optional<FolderProblem> expected;
    } rows[] = {
        {"missing", {false, false, false, false},
         FolderProblem{QStringLiteral("That folder no longer exists. Choose another one."), true}},
        {"a file", {true, false, true, true},
         FolderProblem{QStringLiteral("That's a file, not a folder. Choose the folder your notes live in."), true}},
        {"neither readable nor writable", {true, true, false, false},
         FolderProblem{QStringLiteral("Vesk can't read this folder. Your system may be withholding access \u2014 check "
                                      "the folder's permissions, or choose a different folder."),
                       true}},
        {"readable, not writable", {true, true, true, false}, readOnlyProblem},
        {"all well", {}, std::nullopt},
    };
    // A path listed in the table is checked row by row, and the row's name tells which one failed.
    for (const auto& row : rows)
        EXPECT_EQ(checkFolder(path, scriptedFolderTests({{path, row.folder}})), row.expected) << row.name;
}

// Covers only what the disk can show under any user: a folder, a file and a missing path.
// Permission cases stay with the scripted table, since root is not held back by permission bits.
TEST(FolderCheckTests, TheRealFileSystem)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.md"));
    testsupport::writeFile(file, "x");
    const FolderFileTests system = FolderFileTests::system();
    EXPECT_EQ(checkFolder(dir.path(), system), std::nullopt);
    EXPECT_TRUE(checkFolder(file, system)->blocksContinue);
    EXPECT_EQ(checkFolder(dir.filePath(QStringLiteral("gone")), system)->message,
              QStringLiteral("That folder no longer exists. Choose another one."));
}

TEST(OnboardingTextsTests, Summaries)
{
    // A fixed locale keeps the grouping in "1,234" independent of the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        qsizetype notes;
        SyncProvider provider;
        const char* summary;
        const char* ready;
    } rows[] = {
        {0, SyncProvider::dropbox, "Empty folder \u00B7 Dropbox \u2014 Vesk will create your first note here",
         "Notes is empty \u2014 press Ctrl+N and Vesk writes your first note into it."},
        {1, SyncProvider::iCloudDrive, "1 note found \u00B7 iCloud Drive", "1 note in Notes \u00B7 iCloud Drive"},
        {2, SyncProvider::none, "2 notes found \u00B7 this computer only", "2 notes in Notes \u00B7 this computer only"},
        {1234, SyncProvider::syncthing, "1,234 notes found \u00B7 Syncthing", "1,234 notes in Notes \u00B7 Syncthing"},
    };
    // The rows cover zero, one and several notes. With zero notes the summary still names the
    // provider but the ready line does not, and SyncProvider::none reads as "this computer only".
    for (const auto& row : rows) {
        EXPECT_EQ(OnboardingTexts::vaultSummary(row.notes, row.provider, english), QString::fromUtf8(row.summary));
        EXPECT_EQ(OnboardingTexts::readyLine(QStringLiteral("Notes"), row.notes, row.provider, english),
                  QString::fromUtf8(row.ready));
    }
}

// Forces the late result: A's check is held while B is opened, then released. A's read-only
// problem must not appear while B is the open folder.
TEST_F(OnboardingTest, AFolderLeftBeforeItsCheckEndsIsForgotten)
{
    const QString first = makeVault(QStringLiteral("A"));
    const QString second = makeVault(QStringLiteral("B"));
    // A's check waits until the test lets it go; B's is immediate. A would be read-only, B is fine.
    auto releaseA = std::make_shared<std::latch>(1);
    FolderFileTests tests = scriptedFolderTests({{first, {true, true, true, false}}});
    // The original test is copied before it is replaced, so the wrapper calls the copy and not
    // itself.
    const auto writable = tests.isWritable;
    tests.isWritable = [writable, releaseA, first](const QString& path) {
        if (path == first)
            releaseA->wait();
        return writable(path);
    };
    // A's check holds a pool thread until released: leave room for B's and the workspace's own work.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int poolSize = pool->maxThreadCount();
    // A machine with fewer than four pool threads gets four; a larger pool keeps its size. The
    // pool belongs to the whole process, so the guard below puts the old limit back.
    pool->setMaxThreadCount(std::max(poolSize, 4));
    const auto restorePool = qScopeGuard([pool, poolSize] { pool->setMaxThreadCount(poolSize); });
    // An early return must not leave A's check waiting for ever.
    bool released = false;
    // A latch of one may be counted down only once, so the flag stops this guard from doing it
    // again after the normal release.
    const auto releaseOnExit = qScopeGuard([&released, releaseA] {
        if (!released)
            releaseA->count_down();
    });
    Workspace workspace(workspaceOptions());
    OnboardingFlow flow(&workspace, tests);
    ASSERT_TRUE(workspace.open(first));
    ASSERT_TRUE(workspace.open(second));
    ASSERT_TRUE(settleFlow(flow, std::nullopt));
    releaseA->count_down();
    released = true;
    // Once the pool is idle, A's check has ended, but its result may still be queued for this
    // thread. Two passes also deliver an event that was posted while the first pass handled
    // another. Without them the check below could pass before the late result arrived.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(flow.folderProblem(), std::nullopt);

    // Back to A, once its check can end: its problem shows.
    ASSERT_TRUE(workspace.open(first));
    // The latch stays at zero, so A's check no longer waits and its result comes through this
    // time.
    ASSERT_TRUE(settleFlow(flow, readOnlyProblem));
}

// Walks one view through all four steps with real clicks and key presses. The order matters: each
// folder opened in the vault step replaces the one before, and the last, a good one, is what the
// later steps describe.
TEST_F(OnboardingTest, TheFooterMovesThroughTheStepsAndFinishesOnce)
{
    const QString unreadable = makeVault(QStringLiteral("Locked"));
    const QString readOnly = makeVault(QStringLiteral("Shared"));
    const QString fine = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}});
    int panels = 0;
    Workspace workspace(workspaceOptions());
    // The request is only counted and no folder is opened, so a click on Choose Folder must leave
    // the flow where it is.
    QObject::connect(&workspace, &Workspace::vaultChoiceRequested, [&panels] { ++panels; });
    OnboardingView::Options options;
    // The folders on disk are ordinary ones, so the table makes them look locked or read-only. The
    // third is not listed and passes every test.
    options.folderTests = scriptedFolderTests({{unreadable, {true, true, false, false}}, {readOnly, {true, true, true, false}}});
    // This pause never runs its callback and the probe answers at once with an empty list, so the
    // AI step does not depend on timers or on servers running on this machine.
    options.ai.pause = [](std::chrono::milliseconds, QObject*, std::function<void()>) {};
    options.ai.probe = [] { return QtFuture::makeReadyFuture(QList<LocalServerProbe::Status>()); };
    OnboardingView view(&workspace, options);
    // Child widgets report isVisible() as false until their window is shown, so the visibility
    // checks below need this.
    view.show();
    OnboardingFlow& flow = view.flow();

    // welcome: no Back, one lit dot.
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::welcome);
    EXPECT_FALSE(view.backButton()->isVisible());
    EXPECT_FALSE(view.skipButton()->isVisible());
    EXPECT_EQ(view.litDots(), 1);
    EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("Get Started"));
    QTest::keyClick(&view, Qt::Key_Return); // Return presses the primary button

    // vault, no vault open: the primary button asks for a folder and stays.
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::vault);
    EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("Choose Folder\u2026"));
    EXPECT_TRUE(view.vaultStep()->showsChooseButton());
    EXPECT_FALSE(view.vaultStep()->showsStatusRow());
    view.primaryButton()->click();
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::vault);

    // A folder Vesk cannot read blocks; a read-only one does not; a good one shows its summary.
    ASSERT_TRUE(workspace.open(unreadable));
    // The expected problem comes from checkFolder with the same table, so its wording is tested in
    // one place only.
    ASSERT_TRUE(settleFlow(flow, checkFolder(unreadable, options.folderTests)));
    EXPECT_FALSE(view.primaryButton()->isEnabled());
    EXPECT_TRUE(view.vaultStep()->statusIsProblem());
    // The disabled primary button must not be reachable through the keyboard either.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::vault);
    ASSERT_TRUE(workspace.open(readOnly));
    ASSERT_TRUE(settleFlow(flow, readOnlyProblem));
    EXPECT_TRUE(view.primaryButton()->isEnabled());
    EXPECT_EQ(view.vaultStep()->statusLine(), readOnlyProblem.message);
    ASSERT_TRUE(workspace.open(fine));
    ASSERT_TRUE(settleFlow(flow, std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 10'000));
    // The summary follows the listing, which lands from the thread pool: wait for it rather than a moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.vaultStep()->statusLine().startsWith(QStringLiteral("1 note found \u00B7 ")); }, 30'000))
        << qPrintable(view.vaultStep()->statusLine());
    // Once the status is good, the row shows the path of the last folder opened, not of the two
    // before it.
    EXPECT_EQ(view.vaultStep()->statusPath(), fine);
    EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("Continue"));
    EXPECT_EQ(view.vaultStep()->warningRows(), 0);
    // One critical and one informational warning: both get a row, whatever their severity.
    workspace.setWarnings({{QStringLiteral("a"), QStringLiteral("Title"), QStringLiteral("Detail"),
                            VaultWarning::Severity::critical},
                           {QStringLiteral("b"), QStringLiteral("Title"), QStringLiteral("Detail"),
                            VaultWarning::Severity::info}});
    EXPECT_EQ(view.vaultStep()->warningRows(), 2);

    // Back and forth: welcome ← vault → ai → (skip) ready ← ai.
    view.backButton()->click();
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::welcome);
    view.primaryButton()->click();
    // The first click leaves welcome and the second leaves vault, which needs no new choice
    // because the folder is still open.
    view.primaryButton()->click();
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::ai);
    EXPECT_TRUE(view.skipButton()->isVisible());
    // One dot is lit for each step up to the current one: 1 at welcome, 3 at ai and 4 at ready.
    EXPECT_EQ(view.litDots(), 3);
    view.skipButton()->click();
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::ready);
    view.backButton()->click();
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::ai);
    // The primary button leads to the same step as Skip did.
    view.primaryButton()->click();
    EXPECT_EQ(flow.step(), OnboardingFlow::Step::ready);
    EXPECT_EQ(view.litDots(), 4);
    EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("Start Writing"));
    // Only the start is compared; the provider named after the dot is left open.
    EXPECT_TRUE(view.readyText().startsWith(QStringLiteral("1 note in Notes \u00B7 ")));

    // Only finishing records it.
    EXPECT_FALSE(onboardedRecorded());
    EXPECT_TRUE(workspace.needsOnboarding());
    view.primaryButton()->click();
    EXPECT_TRUE(onboardedRecorded());
    EXPECT_FALSE(workspace.needsOnboarding());
}

TEST_F(OnboardingTest, AFirstRunShowsTheFlowInTheMainWindowUntilItEnds)
{
    VeskApp::Options options;
    options.workspace = workspaceOptions();
    options.delegate.trayAvailable = false;
    const QString vault = makeVault(QStringLiteral("Notes"));
    // Takes the place of the folder dialog and answers at once, so the vault is already open when
    // the click below returns.
    options.chooseFolder = [vault](Workspace::VaultLocationPreference) { return std::optional<QString>(vault); };
    VeskApp app(options);
    MainWindow* window = app.start();
    RootView* root = window->root();
    ASSERT_EQ(root->face(), RootView::Face::onboarding);
    auto* view = qobject_cast<OnboardingView*>(root->currentFace());
    ASSERT_NE(view, nullptr);
    view->primaryButton()->click();          // Get Started
    view->primaryButton()->click();          // Choose Folder… (the panel answers "Notes")
    ASSERT_TRUE(app.workspace().vault().has_value());
    // An open vault alone does not end the flow; only the last button does.
    EXPECT_EQ(root->face(), RootView::Face::onboarding);
    view->primaryButton()->click();          // Continue
    view->primaryButton()->click();          // Continue
    EXPECT_FALSE(onboardedRecorded());
    view->primaryButton()->click();          // Start Writing
    EXPECT_TRUE(onboardedRecorded());
    EXPECT_EQ(root->face(), RootView::Face::working);
}

namespace {

// An assistant with a model ready.
class ReadyAssistant final : public AssistantCommands {
public:
    bool canAsk() const override { return true; }
};

// What a new user needs of the working window: the toolbar row (with the AI and Panel buttons) shown, and
// the sidebar's assistant actions bound to the application's assistant, so "Organise My Notes…" is enabled.
struct WorkingWindow {
    // The defaults describe a window without toolbar or sidebar, so a part that is absent counts
    // as not shown. The defaulted comparison covers all three fields, including the order of the
    // buttons.
    bool toolbarShown = false;
    QStringList toolbarButtons;
    bool organiseEnabled = false;
    friend bool operator==(const WorkingWindow&, const WorkingWindow&) = default;
};

// Copies what it sees into plain values, so the result can be compared after the application and
// its window are gone.
WorkingWindow describe(MainWindow* window)
{
    WorkingWindow seen;
    if (QToolBar* toolbar = window->toolbar()) {
        seen.toolbarShown = toolbar->isVisible();
        // The search also reaches nested buttons; hidden ones and those without text are left out.
        for (QToolButton* button : toolbar->findChildren<QToolButton*>())
            if (button->isVisible() && !button->text().isEmpty())
                seen.toolbarButtons << button->text();
    }
    // If the column is not a SidebarView, the cast gives null and the flag stays false.
    if (auto* sidebar = qobject_cast<SidebarView*>(window->root()->sidebarColumn()))
        seen.organiseEnabled = SidebarModel::organiseEnabled(sidebar->model()->assistant());
    return seen;
}

} // namespace

// The window after "Start Writing" is the one a restart shows: built the same way on both paths.
TEST_F(OnboardingTest, TheWindowAfterStartWritingIsTheWindowOfARestart)
{
    const QString vault = makeVault(QStringLiteral("Notes"));
    // Each application gets fresh options and its own assistant, but the same vault.
    const auto options = [&] {
        VeskApp::Options options;
        options.workspace = workspaceOptions();
        options.delegate.trayAvailable = false;
        options.assistant = std::make_shared<ReadyAssistant>();
        options.chooseFolder = [vault](Workspace::VaultLocationPreference) { return std::optional<QString>(vault); };
        return options;
    };
    WorkingWindow firstRun;
    {
        // The inner scope destroys the first application before the second starts, as in a real
        // restart.
        VeskApp app(options());
        MainWindow* window = app.start();
        auto* view = qobject_cast<OnboardingView*>(window->root()->currentFace());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(!window->toolbar() || !window->toolbar()->isVisible()) << "no toolbar over the onboarding";
        // No step is checked on the way; a click that failed to advance shows up in the assertion
        // on the working face below.
        for (int step = 0; step < 5; ++step) // Get Started, Choose Folder…, Continue, Continue, Start Writing
            view->primaryButton()->click();
        ASSERT_EQ(window->root()->face(), RootView::Face::working);
        firstRun = describe(window);
    }
    WorkingWindow restart;
    {
        VeskApp app(options());
        MainWindow* window = app.start();
        // The first run recorded that onboarding was finished, so this start goes straight to the
        // working window.
        ASSERT_EQ(window->root()->face(), RootView::Face::working);
        restart = describe(window);
    }
    // The restarted window is checked on its own first, because two windows that both lacked a
    // toolbar would also compare equal.
    EXPECT_TRUE(restart.toolbarShown);
    EXPECT_TRUE(restart.toolbarButtons.contains(QStringLiteral("AI")));
    EXPECT_TRUE(restart.toolbarButtons.contains(QStringLiteral("Panel")));
    EXPECT_TRUE(restart.organiseEnabled);
    EXPECT_EQ(firstRun, restart);
}

// Every key the ready step lists is answered by a command of the main window ("/" by the editor).
TEST_F(OnboardingTest, TheReadyStepListsOnlyKeysTheWindowAnswers)
{
    VeskApp::Options options;
    options.workspace = workspaceOptions();
    options.delegate.trayAvailable = false;
    VeskApp app(options);
    MainWindow* window = app.start();
    QList<QKeySequence> bound;
    // An action can have several shortcuts, and each one counts as answered.
    for (const QAction* action : window->findChildren<QAction*>())
        bound << action->shortcuts();
    // The check runs one way only: every listed key needs a command, but a command need not be
    // listed.
    for (const OnboardingTexts::Shortcut& shortcut : OnboardingTexts::shortcuts()) {
        if (shortcut.key == u"/")
            continue;
        // Parsing the key compares key combinations, not the spelling of their text.
        EXPECT_TRUE(bound.contains(QKeySequence(shortcut.key))) << shortcut.key.toStdString() << " "
                                                                << shortcut.label.toStdString();
    }
}
