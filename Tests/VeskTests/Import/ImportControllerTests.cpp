// The import controller against fake importers and a fake workspace: the phases of a scan and a run, what a
// late outcome may and may not change, the progress throttle on a hand-moved clock, and the clean-up.

#include "ImportFakes.h"

#include "TestSupport/TestFiles.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::FakeImporter;
using testsupport::FakeImportWorkspace;
using testsupport::Gate;
using testsupport::settle;
using Phase = ImportController::Phase;
using Mode = ObsidianImporter::Mode;

// Each test builds its controller from options() and steers the fake importers through the next*
// members. Those are read at the moment the controller asks for an importer, so a test sets them
// before scan() and not before constructing the controller. GoogleTest makes a new fixture object
// for each test, so the recorded importers and picks start empty.
class ImportControllerTest : public testsupport::TempDirTest {
protected:
    ImportControllerTest() : TempDirTest(QStringLiteral("import-controller")) {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Vault")));
        QDir().mkpath(path(QStringLiteral("data")));
        // The trash test reads its records below data/Trash, so the data home has to point into
        // the temporary folder. The variable holds for the whole process and is not put back here;
        // the next SetUp() overwrites it with its own folder.
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        workspace->openVault = Vault(path(QStringLiteral("Vault")));
    }

    // The callbacks capture this, so a controller made from these options must not outlive the
    // fixture. The tests keep their controllers as locals of the test body, which end before it.
    ImportController::Options options()
    {
        ImportController::Options o;
        o.makeImporter = [this](ImportSourceKind kind, Mode mode) {
            auto importer = std::make_shared<FakeImporter>(kind, mode);
            // Gates are shared pointers copied per importer. Replacing nextPlanGate afterwards
            // affects the next importer alone, while the earlier one goes on waiting at the gate
            // it was given.
            importer->planGate = nextPlanGate;
            importer->runGate = nextRunGate;
            if (nextRun)
                importer->onRun = nextRun;
            if (nextPlan)
                importer->onPlan = nextPlan;
            // A flag of its own for each importer lets a test wait for one plan() to end while
            // another is still held at its gate. settle() can't do that, because it waits for the
            // whole pool.
            importer->returned = std::make_shared<std::atomic_bool>(false);
            // Keeping a share of the importer lets a test read what it recorded, such as
            // plannedSource, even after the controller has let go of it.
            importers.push_back(importer);
            return importer;
        };
        // Stands in for the file dialog: it records which choice was offered and answers with
        // pickAnswer, where an empty optional means the user cancelled.
        o.pickSource = [this](ImportSourceKind, const importsource::SourceChoice& choice) {
            picked.push_back(choice);
            return pickAnswer;
        };
        // The returned function shares its counter with the fixture's clock, so clock.advance() in
        // a test or in a fake run moves the time the throttle sees.
        o.clock = clock.clock();
        o.homeFolder = path(QStringLiteral("home"));
        return o;
    }

    // Scans, then waits for the plan to be under review.
    void scanToReview(ImportController& controller, const QString& source)
    {
        controller.scan(source);
        // This waits for the pool to empty, so a plan gate that is still closed here would hang
        // the test. A run gate does no harm yet, since no run has started. A failed ASSERT below
        // leaves only this helper, and the calling test carries on.
        settle();
        ASSERT_EQ(controller.phase(), Phase::review);
    }

    std::shared_ptr<FakeImportWorkspace> workspace = std::make_shared<FakeImportWorkspace>();
    std::vector<std::shared_ptr<FakeImporter>> importers;
    // A null gate holds nothing up: the importer waits only if it was given one.
    std::shared_ptr<Gate> nextPlanGate;
    std::shared_ptr<Gate> nextRunGate;
    // Called on a pool thread, so whatever the function captures must stay valid until settle()
    // has returned. When it is empty the fake returns a plain report naming the plan's folder.
    std::function<ImportReport(const ImportPlan&, const Vault&, const NoteImporter::ProgressCallback&)> nextRun;
    // Also runs on a pool thread. When it is empty the fake plans two notes into "Imported/Fake"
    // by way of fakePlan().
    std::function<ImportPlan(const QString&)> nextPlan;
    std::vector<importsource::SourceChoice> picked;
    std::optional<QString> pickAnswer;
    testsupport::ManualClock clock;
};

// ---- Scanning ----

TEST_F(ImportControllerTest, ScanGoesThroughScanningToReviewWithAnImporterOfTheKindAndMode)
{
    ImportController controller(options());
    controller.setKind(ImportSourceKind::notion);
    controller.scan(QStringLiteral("/exports/notion.zip"));
    // This can't race with the planning, however quickly it ends: the outcome is posted back to
    // this thread, and posted events aren't delivered before settle().
    EXPECT_EQ(controller.phase(), Phase::scanning);
    EXPECT_FALSE(controller.plan());
    settle();
    ASSERT_EQ(controller.phase(), Phase::review);
    ASSERT_TRUE(controller.plan());
    EXPECT_EQ(controller.plan()->source, QStringLiteral("/exports/notion.zip"));
    ASSERT_EQ(importers.size(), 1u);
    EXPECT_EQ(importers[0]->kind, ImportSourceKind::notion);
    // No mode was set, so this is the one a controller starts with. It is handed to the factory
    // for every kind, though it is the Obsidian importer's mode.
    EXPECT_EQ(importers[0]->mode, Mode::openInPlace);
    EXPECT_EQ(controller.lastSource(), QStringLiteral("/exports/notion.zip"));
}

TEST_F(ImportControllerTest, PlanningErrorFailsWithTheKindsNameInTheTitle)
{
    ImportController controller(options());
    controller.setKind(ImportSourceKind::notion);
    nextPlan = [](const QString&) -> ImportPlan {
        // Thrown on a pool thread, so the controller has to catch it there and bring it back as a
        // failure instead of letting it escape.
        throw ImportError::notThisFormat(QStringLiteral("No Notion pages in here."));
    };
    controller.scan(QStringLiteral("/somewhere"));
    settle();
    ASSERT_EQ(controller.phase(), Phase::failed);
    ASSERT_TRUE(controller.failure());
    // The fake importer calls itself "Fake", so "Notion" here shows that a planning failure takes
    // its name from the chosen kind. There is no plan yet whose importer name could be used.
    EXPECT_EQ(controller.failure()->title, QStringLiteral("That isn't a Notion export"));
    EXPECT_EQ(controller.failure()->detail, QStringLiteral("No Notion pages in here."));
}

TEST_F(ImportControllerTest, CancelDuringScanReturnsAtOnceAndTheLatePlanChangesNothing)
{
    nextPlanGate = std::make_shared<Gate>();
    ImportController controller(options());
    controller.scan(QStringLiteral("/vaults/old"));
    ASSERT_EQ(controller.phase(), Phase::scanning);
    // The worker is still blocked at the gate, so a discardPlan() that waited for it would never
    // return. The phase must change without the worker's help.
    controller.discardPlan();
    EXPECT_EQ(controller.phase(), Phase::choose);
    // The gate has to open before settle(), which otherwise waits for ever on the blocked
    // planning. Only now is the late plan produced, and it must find a controller that no longer
    // wants it.
    nextPlanGate->open();
    settle();
    EXPECT_EQ(controller.phase(), Phase::choose);
    EXPECT_FALSE(controller.plan());
    EXPECT_FALSE(controller.failure());
    EXPECT_EQ(importers.back()->plannedSource, QStringLiteral("/vaults/old")); // it did run to its end
    // Discarding forgets the plan but not the source, which remains the last one scanned.
    EXPECT_EQ(controller.lastSource(), QStringLiteral("/vaults/old"));
}

// A scan replaced by a later one (a mode switch) must not publish its plan: the importer that would run it
// is the later scan's.
TEST_F(ImportControllerTest, PlanOfAReplacedScanIsDroppedEvenWhileScanning)
{
    nextPlanGate = std::make_shared<Gate>();
    // A plain int is enough although pool threads change it: the second planning can't pass its
    // gate until the first has returned, so the two increments never overlap.
    int made = 0;
    nextPlan = [&made](const QString& source) {
        ImportPlan plan = testsupport::fakePlan(source);
        plan.detectedFormat = QStringLiteral("plan of scan ") + QString::number(++made);
        return plan;
    };
    ImportController controller(options());
    controller.scan(QStringLiteral("/vaults/first"));
    // The first importer's gate is kept aside and a new one put in its place before the mode
    // switch, because the switch makes the second importer at once and that one takes whatever
    // nextPlanGate holds then.
    const std::shared_ptr<Gate> first = nextPlanGate;
    nextPlanGate = std::make_shared<Gate>();
    controller.setObsidianMode(Mode::copyIntoVault);
    ASSERT_EQ(importers.size(), 2u);
    // The first scan ends while the second is still at work: its plan arrives first and is not taken.
    first->open();
    // settle() would hang here, as the second scan is still behind its closed gate. The flag of
    // the first importer is watched instead, while the event loop keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return importers[0]->returned->load(); }, 30000));
    // The flag is set just before plan() returns, so the outcome may not have been posted yet.
    // These 20 ms of event handling give it time to arrive and be turned away.
    QTest::qWait(20);
    EXPECT_EQ(controller.phase(), Phase::scanning);
    EXPECT_FALSE(controller.plan());
    nextPlanGate->open();
    settle();
    ASSERT_EQ(controller.phase(), Phase::review);
    // The number counts calls to the planning function. The first scan's plan was number 1, so
    // number 2 can only come from the scan that replaced it.
    EXPECT_EQ(controller.plan()->detectedFormat, QStringLiteral("plan of scan 2"));
    EXPECT_EQ(importers[1]->mode, Mode::copyIntoVault);
}

TEST_F(ImportControllerTest, ModeSwitchPlansTheLastSourceAgainAndTheSameModeDoesNothing)
{
    ImportController controller(options());
    scanToReview(controller, QStringLiteral("/vaults/notes"));
    // openInPlace is already the mode, so no second importer may be made and the plan under review
    // stays.
    controller.setObsidianMode(Mode::openInPlace);
    EXPECT_EQ(importers.size(), 1u);
    EXPECT_EQ(controller.phase(), Phase::review);

    // The switch plans again without being given a source: the controller uses the last one, with
    // a new importer in the new mode, and passes through scanning on the way back to review.
    controller.setObsidianMode(Mode::copyIntoVault);
    EXPECT_EQ(controller.phase(), Phase::scanning);
    settle();
    ASSERT_EQ(importers.size(), 2u);
    EXPECT_EQ(importers[1]->mode, Mode::copyIntoVault);
    EXPECT_EQ(importers[1]->plannedSource, QStringLiteral("/vaults/notes"));
    EXPECT_EQ(controller.phase(), Phase::review);
}

TEST_F(ImportControllerTest, ModeSwitchWithoutAnEarlierScanGoesBackToChoose)
{
    ImportController controller(options());
    // With no source to plan again, the mode is stored but nothing is scanned and no importer is
    // made.
    controller.setObsidianMode(Mode::copyIntoVault);
    EXPECT_EQ(controller.obsidianMode(), Mode::copyIntoVault);
    EXPECT_EQ(controller.phase(), Phase::choose);
    EXPECT_TRUE(importers.empty());
}

TEST_F(ImportControllerTest, ChoosingASourceAsksThePickerExceptForAppleNotes)
{
    ImportController controller(options());
    controller.setKind(ImportSourceKind::notion);
    // The argument is an index into the choices of the kind: for Notion, 1 gives the folder and 0,
    // used further down, the zip file. pickAnswer is still empty, so this first choice counts as
    // cancelled.
    controller.chooseSource(1); // the folder choice
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].buttonTitle, QStringLiteral("Choose Folder\u2026"));
    EXPECT_EQ(controller.phase(), Phase::choose) << "a cancelled choice changes nothing";
    EXPECT_TRUE(importers.empty());

    pickAnswer = QStringLiteral("/exports/Notion");
    controller.chooseSource(0);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[1].nameFilter, QStringLiteral("Zip archives (*.zip)"));
    EXPECT_EQ(controller.phase(), Phase::scanning);
    settle();

    controller.setKind(ImportSourceKind::appleNotes);
    // Apple Notes skips the picker, so pickAnswer, which still holds the Notion path, must not be
    // used. The source is the homeFolder option instead, as the last expectation checks.
    controller.chooseSource();
    EXPECT_EQ(picked.size(), 2u) << "Apple Notes shows no panel";
    settle();
    EXPECT_EQ(importers.back()->plannedSource, path(QStringLiteral("home")));
}

// ---- Starting and running ----

TEST_F(ImportControllerTest, OpenInPlaceOfTheOpenVaultDoesNotReopenOrRememberIt)
{
    // The same path as source and destination, with copiesFiles false, is what makes a plan in
    // place. The other tests get a copying plan from the defaults.
    nextPlan = [](const QString& source) { return testsupport::fakePlan(source, source, 1, false); };
    ImportController controller(options());
    // The trailing "/./" makes the text differ from the open vault's path although the folder is
    // the same, so a plain comparison of strings would open the vault again. resultFolder() is
    // expected without it.
    controller.scan(path(QStringLiteral("Vault/./")));
    settle();
    ASSERT_EQ(controller.phase(), Phase::review);
    controller.start(workspace);
    EXPECT_TRUE(workspace->opened.isEmpty());
    EXPECT_TRUE(workspace->remembered.isEmpty());
    EXPECT_EQ(controller.phase(), Phase::running);
    // An in-place run creates no import folder of its own, so there is nothing that a clean-up
    // could offer to remove.
    EXPECT_FALSE(controller.quarantineFolder());
    settle();
    EXPECT_EQ(controller.phase(), Phase::finished);
    EXPECT_EQ(controller.resultFolder(), path(QStringLiteral("Vault")));
}

TEST_F(ImportControllerTest, OpenInPlaceOfAnotherFolderOpensAndRemembersItOrStaysWhenRefused)
{
    const QString other = path(QStringLiteral("Obsidian"));
    QDir().mkpath(other);
    // The refusal comes first on purpose: the remembered list isn't cleared between rounds, so it
    // must still be empty when the second round expects exactly one entry. A refusal also leaves
    // the first vault open, so the second round again starts from another folder.
    for (bool agrees : {false, true}) {
        SCOPED_TRACE(agrees);
        workspace->agreesToOpen = agrees;
        workspace->opened.clear();
        nextPlan = [](const QString& source) { return testsupport::fakePlan(source, source, 1, false); };
        ImportController controller(options());
        controller.scan(other);
        settle();
        controller.start(workspace);
        EXPECT_EQ(workspace->opened, QStringList{other});
        if (!agrees) {
            // A refused open is no failure. The plan stays under review so that the user can try
            // again or choose something else.
            EXPECT_EQ(controller.phase(), Phase::review);
            EXPECT_TRUE(workspace->remembered.isEmpty());
            continue;
        }
        EXPECT_EQ(workspace->remembered, QStringList{other});
        EXPECT_EQ(controller.phase(), Phase::running);
        // Ends the run before the controller of this round is destroyed.
        settle();
    }
}

TEST_F(ImportControllerTest, StartWithoutAVaultFailsWithItsSentence)
{
    // The default plan copies into the vault, so it needs one that is open. The scan itself does
    // not, and the lack of a vault shows only at start().
    workspace->openVault.reset();
    ImportController controller(options());
    scanToReview(controller, QStringLiteral("/exports/x"));
    controller.start(workspace);
    ASSERT_EQ(controller.phase(), Phase::failed);
    EXPECT_EQ(controller.failure()->title, QStringLiteral("Vesk couldn't finish this import"));
    EXPECT_EQ(controller.failure()->detail, QStringLiteral("Vesk has no vault open, so there is nowhere to put these "
                                                           "notes. Choose a vault folder and try again."));
}

TEST_F(ImportControllerTest, RunFinishesWithReportReloadAndTheFolderInTheVault)
{
    ImportController controller(options());
    scanToReview(controller, QStringLiteral("/exports/x"));
    controller.start(workspace);
    ASSERT_EQ(controller.phase(), Phase::running);
    EXPECT_EQ(controller.quarantineFolder(), QStringLiteral("Imported/Fake"));
    // start() sets this first progress itself, before any report of the importer can be delivered.
    // The total of 2 is the number of notes that fakePlan() makes by default.
    ASSERT_TRUE(controller.progress());
    EXPECT_EQ(controller.progress()->total, 2);
    EXPECT_EQ(controller.progress()->phase, QStringLiteral("Starting"));
    settle();
    EXPECT_EQ(controller.phase(), Phase::finished);
    ASSERT_TRUE(controller.report());
    EXPECT_EQ(workspace->reloads, 1);
    EXPECT_EQ(controller.resultFolder(), workspace->openVault->root() + QStringLiteral("/Imported/Fake"));
}

TEST_F(ImportControllerTest, RunErrorFailsWithThePlansImporterNameAfterTheReload)
{
    nextRun = [](const ImportPlan&, const Vault&, const NoteImporter::ProgressCallback&) -> ImportReport {
        throw ImportError::destinationExists(QStringLiteral("Imported/Fake"));
    };
    ImportController controller(options());
    scanToReview(controller, QStringLiteral("/exports/x"));
    controller.start(workspace);
    settle();
    ASSERT_EQ(controller.phase(), Phase::failed);
    EXPECT_EQ(controller.failure()->title, QStringLiteral("There's already something in that folder"));
    // The reload is due after a failed run too, since a run may have written files before it
    // threw.
    EXPECT_EQ(workspace->reloads, 1);
    EXPECT_EQ(controller.quarantineFolder(), QStringLiteral("Imported/Fake")) << "kept for the clean-up offer";
}

TEST_F(ImportControllerTest, RunOutlivingTheControllerStillReloadsTheWorkspace)
{
    nextRunGate = std::make_shared<Gate>();
    // On the heap, so that the test can destroy the controller in the middle of a run.
    auto controller = std::make_unique<ImportController>(options());
    scanToReview(*controller, QStringLiteral("/exports/x"));
    controller->start(workspace);
    // The run is waiting at its gate, which opens only on the next line. The destructor must
    // therefore not wait for the run, and the work must hold what it needs, the workspace
    // included, without going through the controller.
    controller.reset();
    nextRunGate->open();
    settle();
    EXPECT_EQ(workspace->reloads, 1);
}

TEST_F(ImportControllerTest, StopChangesOnlyStopRequestedAndTheRunEndsAsUsual)
{
    nextRunGate = std::make_shared<Gate>();
    ImportController controller(options());
    scanToReview(controller, QStringLiteral("/exports/x"));
    controller.start(workspace);
    // The gate keeps the run from reporting anything, so these values can change only through
    // requestStop() itself.
    const auto phase = controller.phase();
    const auto quarantine = controller.quarantineFolder();
    const auto progress = controller.progress()->phase;
    const bool writing = controller.didBeginWriting();
    controller.requestStop();
    EXPECT_TRUE(controller.stopRequested());
    EXPECT_EQ(controller.phase(), phase);
    EXPECT_EQ(controller.quarantineFolder(), quarantine);
    EXPECT_EQ(controller.progress()->phase, progress);
    EXPECT_EQ(controller.didBeginWriting(), writing);
    EXPECT_FALSE(controller.report());
    nextRunGate->open();
    settle();
    // The fake run takes no notice of the stop and returns its report. A run that was asked to
    // stop but completes is finished, not failed, and stopRequested() stays set so that the two
    // cases can be told apart.
    EXPECT_EQ(controller.phase(), Phase::finished);
    EXPECT_TRUE(controller.stopRequested());
}

// ---- Progress ----

// Reports at hand-set times: the first passes, then one per 0.05 s, and one that completes a total of at
// least 1 always; a total of 0 never counts as complete.
TEST_F(ImportControllerTest, ProgressReachesTheControllerThroughTheThrottle)
{
    struct Report {
        qint64 atMs;
        int completed;
        int total;
        bool passes;
    };
    // The interval counts from the last report that passed, not from the last one made. 49 ms
    // after the first is too soon and 50 ms is enough. At 60 ms only 10 have gone by, but 4 of 4
    // is final and passes. At 70 ms a total of 0 gets no such pass, 9 ms after the one at 61. At
    // 200 ms it passes on time alone, and at 210 ms it is held back again.
    const std::vector<Report> reports{
        {0, 0, 4, true},    // the first one
        {10, 1, 4, false},  // 10 ms later
        {49, 2, 4, false},  // 49 ms after the first
        {50, 2, 4, true},   // exactly 50 ms
        {60, 4, 4, true},   // completes the work
        {61, 5, 4, true},   // beyond the total is final too
        {70, 0, 0, false},  // total 0 is never final
        {200, 0, 0, true},  // ... only held to the rate
        {210, 0, 0, false},
    };
    nextRun = [this, reports](const ImportPlan& plan, const Vault&, const NoteImporter::ProgressCallback& progress) {
        qint64 at = 0;
        for (const Report& report : reports) {
            // advance() takes a step, not a time, so the difference from the previous report is
            // passed. The clock's own starting value doesn't matter.
            clock.advance(report.atMs - at);
            at = report.atMs;
            progress({report.completed, report.total, QStringLiteral("item ") + QString::number(report.atMs),
                      QStringLiteral("Copying")});
        }
        return ImportReport(plan.importerName, plan.destinationFolder);
    };
    ImportController controller(options());
    scanToReview(controller, QStringLiteral("/exports/x"));
    QStringList published;
    // Connected after the scan and before start(), so the list holds the "Starting" report and
    // what the run lets through, and nothing earlier.
    QObject::connect(&controller, &ImportController::progressChanged, &controller,
            [&] { published << controller.progress()->currentItem; });
    controller.start(workspace);
    // Reports of the run may already be on their way, but they are delivered in settle(). The
    // controller's own "Starting" report doesn't count as writing.
    EXPECT_FALSE(controller.didBeginWriting());
    settle();
    // Its item is empty. The run's first report follows with the clock unmoved and still passes,
    // so "Starting" doesn't use up the first 50 ms.
    QStringList expected{QString()}; // the "Starting" report of start()
    for (const Report& report : reports)
        if (report.passes)
            expected << QStringLiteral("item ") + QString::number(report.atMs);
    EXPECT_EQ(published, expected);
    EXPECT_TRUE(controller.didBeginWriting());
}

TEST(ImportProgressThrottleTest, FinalIsATotalOfAtLeastOneReached)
{
    struct Case {
        int completed, total;
        bool final;
    };
    // Final means a total of at least 1 with completed at or beyond it: 1/1 and 2/1 are, 9/10 is
    // not. 5/0 is not either, although 5 is beyond 0.
    for (const Case& c : {Case{0, 0, false}, Case{5, 0, false}, Case{0, 1, false}, Case{1, 1, true}, Case{2, 1, true},
                          Case{9, 10, false}, Case{10, 10, true}})
        EXPECT_EQ(ImportProgressThrottle::isFinal(c.completed, c.total), c.final) << c.completed << "/" << c.total;
}

// ---- Clean-up ----

class ImportCleanupTest : public ImportControllerTest {
protected:
    // A finished copying import into the open vault, whose folder holds one note.
    void importInto(ImportController& controller, const QString& destination)
    {
        // Writes a real file, because the clean-up tests look at what is on disk afterwards. This
        // function and the planning one below stay set once the helper returns, so a later scan in
        // the same test uses them unless they are replaced first.
        nextRun = [](const ImportPlan& plan, const Vault& vault, const NoteImporter::ProgressCallback& progress) {
            QDir().mkpath(vault.root() + u'/' + plan.destinationFolder);
            testsupport::writeFile(vault.root() + u'/' + plan.destinationFolder + QStringLiteral("/Note.md"), "x");
            progress({1, 1, QStringLiteral("Note.md"), QStringLiteral("Copying")});
            return ImportReport(plan.importerName, plan.destinationFolder);
        };
        // Captured by value: the fixture keeps the function, and the pool calls it, beyond the
        // life of the caller's argument.
        nextPlan = [destination](const QString& source) { return testsupport::fakePlan(source, destination); };
        controller.scan(QStringLiteral("/exports/x"));
        settle();
        ASSERT_EQ(controller.phase(), Phase::review);
        controller.start(workspace);
        settle();
        ASSERT_EQ(controller.phase(), Phase::finished);
    }

    // The original paths of what the desktop's trash holds: `gio trash --list` where the desktop's trash
    // service answers, else the trash's own records (the freedesktop trash's info files).
    QStringList trashed() const
    {
        QProcess gio;
        gio.start(QStringLiteral("gio"), {QStringLiteral("trash"), QStringLiteral("--list")});
        QStringList paths;
        // If gio can't be started, takes over ten seconds or exits with an error, the records on
        // disk are read instead.
        if (gio.waitForFinished(10000) && gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0) {
            for (const QString& line : QString::fromUtf8(gio.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
                paths << line.section(u'\t', 1);
            return paths;
        }
        const QDir info(path(QStringLiteral("data/Trash/info")));
        for (const QString& name : info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files)) {
            for (const QString& line : QString::fromUtf8(testsupport::readFile(info.filePath(name))).split(u'\n'))
                if (line.startsWith(QStringLiteral("Path=")))
                    paths << QUrl::fromPercentEncoding(line.mid(5).toUtf8());
        }
        return paths;
    }
};

TEST_F(ImportCleanupTest, MovingTheImportToTheTrashPutsItThereAndSaysSo)
{
    ImportController controller(options());
    importInto(controller, QStringLiteral("Imported/Fake 2026-03-01"));
    ASSERT_TRUE(controller.resultFolder());
    const QString folder = workspace->openVault->root() + QStringLiteral("/Imported/Fake 2026-03-01");
    // The trash move is done when the call returns, so the results are checked without settle().
    // options() sets no moveToTrash, so the folder really goes to the trash.
    controller.moveImportToTrash(workspace->openVault);
    EXPECT_EQ(controller.cleanupResult(), QStringLiteral("Moved \"Imported/Fake 2026-03-01\" to the Trash. Nothing was "
                                                         "deleted outright \u2014 it's still there if you want it back."));
    EXPECT_TRUE(controller.cleanupDone());
    EXPECT_FALSE(controller.resultFolder());
    // Gone from the vault and listed in the trash: either check alone would not tell a move from a
    // deletion or a copy.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(trashed().contains(folder)) << trashed().join(u',').toStdString();
}

TEST_F(ImportCleanupTest, CleanupSentencesWhenItCannotOrNeedNotMove)
{
    {
        ImportController controller(options());
        importInto(controller, QStringLiteral("Imported/Fake"));
        controller.moveImportToTrash(std::nullopt);
        EXPECT_EQ(controller.cleanupResult(),
                  QStringLiteral("There's no vault open any more, so Vesk couldn't find \"Imported/Fake\" to move it. "
                                 "Open that vault again and use this button, or drag the folder to the Trash in your "
                                 "file manager."));
        // Not done, so the user can open the vault and press the button again.
        EXPECT_FALSE(controller.cleanupDone());
    }
    {
        ImportController controller(options());
        importInto(controller, QStringLiteral("Imported/Gone"));
        QDir(workspace->openVault->root() + QStringLiteral("/Imported/Gone")).removeRecursively();
        // Taken after the folder was removed by hand and before the clean-up, to show that a
        // clean-up with nothing to move leaves the result as it was.
        const auto result = controller.resultFolder();
        controller.moveImportToTrash(workspace->openVault);
        EXPECT_EQ(controller.cleanupResult(), QStringLiteral("\"Imported/Gone\" isn't there \u2014 the import didn't get "
                                                             "as far as creating it. Your vault is unchanged."));
        // A missing folder counts as done, since there is nothing left to try again.
        EXPECT_TRUE(controller.cleanupDone());
        EXPECT_EQ(controller.resultFolder(), result) << "left as it was";
    }
    {
        auto o = options();
        // The returned text is the reason for the failure, and it appears word for word in the
        // sentence below.
        o.moveToTrash = [](const QString&) { return std::optional<QString>(QStringLiteral("the disk is read-only")); };
        ImportController controller(o);
        importers.clear();
        // Must come before scan(), which is when the importer takes the function. The one left by
        // importInto() would still plan "Imported/Gone", while without it fakePlan() gives
        // "Imported/Fake".
        nextPlan = nullptr;
        controller.scan(QStringLiteral("/exports/x"));
        settle();
        nextRun = nullptr;
        QDir().mkpath(workspace->openVault->root() + QStringLiteral("/Imported/Fake"));
        controller.start(workspace);
        settle();
        controller.moveImportToTrash(workspace->openVault);
        EXPECT_EQ(controller.cleanupResult(),
                  QStringLiteral("Couldn't move \"Imported/Fake\" to the Trash: the disk is read-only. It's still in "
                                 "your vault, and you can remove it in your file manager."));
        EXPECT_FALSE(controller.cleanupDone());
        EXPECT_TRUE(QFileInfo::exists(workspace->openVault->root() + QStringLiteral("/Imported/Fake")));
    }
}

TEST_F(ImportCleanupTest, CleanupNeverMovesAFolderOfAnotherVault)
{
    ImportController controller(options());
    importInto(controller, QStringLiteral("Imported/Fake"));
    // The user opened another vault that happens to hold a folder of the same name.
    const QString other = path(QStringLiteral("Other"));
    testsupport::writeFile(other + QStringLiteral("/Imported/Fake/Mine.md"), "mine");
    workspace->openVault = Vault(other);
    // The plan's folder is relative, so it would also match in the other vault. The controller has
    // to compare the open vault with the one the run wrote to, whose folder name, "Vault", appears
    // in the message.
    controller.moveImportToTrash(workspace->openVault);
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/Imported/Fake/Mine.md")));
    EXPECT_FALSE(controller.cleanupDone());
    EXPECT_EQ(controller.cleanupResult(), QStringLiteral("\"Imported/Fake\" was imported into \"Vault\", not the one open "
                                                         "now, so Vesk left it alone. Open that vault again and use "
                                                         "this button."));
    EXPECT_TRUE(trashed().isEmpty());
}

TEST_F(ImportCleanupTest, CleanupNeverMovesTheVaultRootOrAnythingOutsideIt)
{
    const QString outside = path(QStringLiteral("Outside"));
    testsupport::writeFile(outside + QStringLiteral("/Keep.md"), "keep");
    struct Case {
        const char* name;
        QString destination;
    };
    // The first three name the vault root itself. "../Outside" leads to the folder beside the
    // vault. The two links look like plain folders inside the vault, and only following them shows
    // where they end, so a check of the path's text would miss them.
    const std::vector<Case> cases{
        {"empty", QString()},
        {"dot", QStringLiteral(".")},
        {"up and back to the root", QStringLiteral("Imported/..")},
        {"up out of the vault", QStringLiteral("../Outside")},
        {"a link out of the vault", QStringLiteral("Imported/Link")},
        {"a link to the root", QStringLiteral("Imported/Root")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportController controller(options());
        // A normal import comes first, so that "Imported" exists to hold the links and the vault
        // has a note whose survival can be checked at the end.
        importInto(controller, QStringLiteral("Imported/Fake"));
        // The clean-up works from the plan's folder: a plan naming one of these places.
        nextPlan = [d = c.destination](const QString& source) { return testsupport::fakePlan(source, d); };
        controller.scan(QStringLiteral("/exports/x"));
        settle();
        nextRun = [](const ImportPlan& plan, const Vault&, const NoteImporter::ProgressCallback&) {
            return ImportReport(plan.importerName, plan.destinationFolder);
        };
        const QString root = workspace->openVault->root();
        // The vault is shared by all rounds, so from the second on the links exist already and
        // link() merely returns false.
        QFile::link(outside, root + QStringLiteral("/Imported/Link"));
        QFile::link(root, root + QStringLiteral("/Imported/Root"));
        controller.start(workspace);
        settle();
        controller.moveImportToTrash(workspace->openVault);
        EXPECT_FALSE(controller.cleanupDone());
        EXPECT_EQ(controller.cleanupResult(), QStringLiteral("Vesk won't move \"") + c.destination
                                                  + QStringLiteral("\" to the Trash: it isn't a folder inside your "
                                                                   "vault. Nothing was moved."));
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Imported/Fake/Note.md")));
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/Keep.md")));
        EXPECT_TRUE(trashed().isEmpty());
    }
}

TEST_F(ImportCleanupTest, CleanupPromptNamesTheFolderOrTheImportFolder)
{
    ImportController controller(options());
    // No plan has been made yet, so general words take the place of the folder's name.
    EXPECT_EQ(controller.cleanupPrompt(), QStringLiteral("\"The import folder\" and everything in it goes to the Trash, "
                                                         "where you can still get it back. Nothing else in your vault "
                                                         "is touched."));
    importInto(controller, QStringLiteral("Imported/Fake"));
    EXPECT_EQ(controller.cleanupPrompt(), QStringLiteral("\"Imported/Fake\" and everything in it goes to the Trash, "
                                                         "where you can still get it back. Nothing else in your vault "
                                                         "is touched."));
}

} // namespace
} // namespace vesk
