// The export window's controller over a fake exporter: the job it hands to the pool, how outcomes and
// progress come back, cancelling, and the progress throttle on an injected clock.

#include "ExportFakes.h"

#include "Export/ExportTypes.h"
#include "Model/Export/ExportController.h"
#include "Model/Export/ExportProgressThrottle.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesk;
using namespace vesk::exporttest;
using Phase = ExportController::Phase;

namespace {

// The vault is built on the first call and lives until the test program ends, so the reference
// stays valid in every test. The fake engine's factory ignores the vault it is handed, so what
// counts here is the root's text: noteNamed() builds URLs from it, and the "inside the vault" row
// of the outcome table names a path below it.
const Vault& testVault()
{
    static const Vault vault(QStringLiteral("/tmp/export-controller-vault"));
    return vault;
}

// The path and the URL both derive from the title: "Groceries" gives the relative path
// "Folder/Groceries.md" and, as URL, the vault root followed by "/Folder/Groceries.md". Fields not
// set here keep the values a default-constructed Note has.
Note noteNamed(const QString& title)
{
    Note note;
    note.title = title;
    note.relativePath = QStringLiteral("Folder/") + title + QStringLiteral(".md");
    note.url = testVault().root() + u'/' + note.relativePath;
    return note;
}

// qWaitFor keeps the event loop running while it polls, and the worker's reports and outcomes need
// that loop to arrive. A blocking sleep in its place would leave the phase where it was. After 30
// seconds without the phase it returns false, so callers assert on the result.
bool waitForPhase(const ExportController& controller, Phase phase)
{
    return QTest::qWaitFor([&] { return controller.phase() == phase; }, 30000);
}

// Everything the controller publishes, to compare before and after an operation.
struct Published {
    ExportScope scope;
    ExportFormat format;
    bool resolveWikilinks, includeFrontmatter, includeAttachments;
    Phase phase;
    std::optional<ExportProgress> progress;
    std::optional<QString> result, failure;
    bool cancelled, stopping;
    // The defaulted comparison covers exactly the members listed above. Something new that the
    // controller publishes has to be added both here and in published(), or a change to it passes
    // unnoticed.
    friend bool operator==(const Published&, const Published&) = default;
};

Published published(const ExportController& c)
{
    // The values are matched to the members by position. The three switches share a type, as do
    // result and failure, and cancelled and stopping, so two swapped entries would still compile:
    // keep the order of the struct.
    return {c.scope(),  c.format(),   c.resolveWikilinks(), c.includeFrontmatter(), c.includeAttachments(),
            c.phase(),  c.progress(), c.result(),           c.failure(),            c.cancelled(),
            c.stopping()};
}

} // namespace

// The defaults are read before any setter runs. After that the same controller is taken through
// the formats without starting an export, since which switches apply follows from format and scope
// alone.
TEST(ExportController, DefaultsAndWhichSwitchesEachFormatUses)
{
    ExportController controller;
    EXPECT_EQ(controller.scope(), ExportScope::vault);
    EXPECT_EQ(controller.format(), ExportFormat::markdown);
    EXPECT_FALSE(controller.resolveWikilinks());
    EXPECT_TRUE(controller.includeFrontmatter());
    EXPECT_TRUE(controller.includeAttachments());
    EXPECT_EQ(controller.phase(), Phase::configure);
    EXPECT_FALSE(controller.prepared());

    struct Row {
        ExportFormat format;
        bool wikilinks;
        // Expected in vault scope only. In note scope the answer is false for each format, so that
        // half needs no column, while the wikilink answer must be the same in both scopes.
        bool attachmentsForVault;
    };
    const Row rows[] = {
        {ExportFormat::markdown, true, true}, {ExportFormat::html, false, false}, {ExportFormat::pdf, false, false},
        {ExportFormat::docx, false, false},   {ExportFormat::textBundle, true, false}, {ExportFormat::json, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(qPrintable(ExportFormats::displayName(row.format)));
        controller.setFormat(row.format);
        // The previous round left the scope at note. Without setting it back, the later rows would
        // ask about attachments in note scope, where the answer is false anyway, and the vault
        // column would no longer be tested.
        controller.setScope(ExportScope::vault);
        EXPECT_EQ(controller.formatUsesWikilinkResolution(), row.wikilinks);
        EXPECT_EQ(controller.formatUsesAttachments(), row.attachmentsForVault);
        controller.setScope(ExportScope::note);
        EXPECT_EQ(controller.formatUsesWikilinkResolution(), row.wikilinks);
        EXPECT_FALSE(controller.formatUsesAttachments()) << "one note never copies attachments";
    }
}

TEST(ExportController, StartHandsTheExporterTheSwitchesAndTheJobItsChoices)
{
    ExportController controller;
    auto engine = std::make_shared<FakeEngine>();
    // The optional is empty until the controller asks the factory for an engine, so has_value()
    // below also proves that the factory ran. It is shared because the factory, kept by the
    // controller, writes to it while the test reads it.
    auto options = std::make_shared<std::optional<ExportOptions>>();
    useFake(controller, engine, options);
    controller.setFormat(ExportFormat::docx); // a format that offers none of these switches still gets them all
    controller.setResolveWikilinks(true);
    controller.setIncludeFrontmatter(false);
    controller.setIncludeAttachments(false);

    controller.start(testVault(), noteNamed(QStringLiteral("Ignored")), QStringLiteral("/tmp/out"));
    // This holds even when the worker is already done: its outcome comes in through the event
    // loop, which has not run since start().
    EXPECT_EQ(controller.phase(), Phase::running);
    ASSERT_TRUE(waitForPhase(controller, Phase::finished));
    ASSERT_TRUE(options->has_value());
    // The order is wikilinks, frontmatter, attachments, page size. The three switches are the
    // reverse of their defaults, so a default slipping through would show. The test sets no page
    // size; that value comes from the controller itself.
    EXPECT_EQ(**options, (ExportOptions{true, false, false, QSizeF(595, 842)}));
    EXPECT_EQ(engine->vaultCalls.load(), 1) << "scope vault exports the vault, whatever note is passed";
    EXPECT_EQ(engine->noteCalls.load(), 0);
    EXPECT_EQ(engine->lastFormat.load(), ExportFormat::docx);
    EXPECT_EQ(engine->destination(), QStringLiteral("/tmp/out"));
    // With no vaultWork set, the fake answers with the destination plus "/Vault", so "/tmp/out"
    // becomes "/tmp/out/Vault". The controller publishes the path the engine returned, not the
    // destination it was given.
    EXPECT_EQ(controller.result(), QStringLiteral("/tmp/out/Vault"));
    EXPECT_FALSE(controller.cancelled());
    EXPECT_FALSE(controller.failure());
}

// Each row lets the engine return or throw one thing and states all that the controller must
// publish for it. A returned path and a cancellation both end in finished; any other exception
// ends in failed, with its message as the failure.
TEST(ExportController, EachOutcomeEndsInItsPhase)
{
    struct Row {
        const char* name;
        ExportScope scope;
        bool withNote;
        std::function<QString()> outcome; // runs on the worker; throws for a failure
        Phase phase;
        std::optional<QString> result;
        std::optional<QString> failure;
        bool cancelled;
        int noteCalls;
    };
    // Lies under the root of testVault(). The expected message quotes only the last component,
    // "Out", not the whole path.
    const QString inside = QStringLiteral("/tmp/export-controller-vault/Out");
    // An empty path from the engine is published as no result, not as an empty string. A plain
    // std::runtime_error shows its what() text unchanged. In the last row the engine is not asked
    // at all: noteCalls stays 0, and "/never" would turn up as the result if the outcome were run.
    const Row rows[] = {
        {"a written folder", ExportScope::vault, false, [] { return QStringLiteral("/tmp/out/Vault 2"); },
         Phase::finished, QStringLiteral("/tmp/out/Vault 2"), std::nullopt, false, 0},
        {"no path reported", ExportScope::vault, false, [] { return QString(); }, Phase::finished, std::nullopt,
         std::nullopt, false, 0},
        {"the exporter's cancellation", ExportScope::vault, false,
         []() -> QString { throw ExportError::cancelled(); }, Phase::finished, std::nullopt, std::nullopt, true, 0},
        {"a destination inside the vault", ExportScope::vault, false,
         [inside]() -> QString { throw ExportError::destinationInsideVault(inside); }, Phase::failed, std::nullopt,
         QStringLiteral("An export can't go inside the vault it exports, and \"Out\" is inside it. Choose a folder "
                        "outside the vault."),
         false, 0},
        {"an error of another kind", ExportScope::vault, false,
         []() -> QString { throw std::runtime_error("disk on fire"); }, Phase::failed, std::nullopt,
         QStringLiteral("disk on fire"), false, 0},
        {"a note", ExportScope::note, true, [] { return QStringLiteral("/tmp/out/Groceries.md"); }, Phase::finished,
         QStringLiteral("/tmp/out/Groceries.md"), std::nullopt, false, 1},
        {"a note scope without a note", ExportScope::note, false, [] { return QStringLiteral("/never"); },
         Phase::failed, std::nullopt, QStringLiteral("There are no notes in this vault to export."), false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExportController controller;
        auto engine = std::make_shared<FakeEngine>();
        // Both kinds of work run the same outcome, so the result alone cannot tell which one the
        // controller called; the noteCalls column does. Capturing the row by reference is fine
        // because the table outlives the loop and settle() waits for the worker before the next
        // round.
        engine->vaultWork = [&row](const Exporter::ProgressCallback&, std::stop_token) { return row.outcome(); };
        engine->noteWork = [&row](const Note&, std::stop_token) { return row.outcome(); };
        useFake(controller, engine);
        controller.setScope(row.scope);
        controller.start(testVault(), row.withNote ? std::optional(noteNamed(QStringLiteral("Groceries"))) : std::nullopt,
                         QStringLiteral("/tmp/out"));
        ASSERT_TRUE(waitForPhase(controller, row.phase));
        // The phase has been reached, but something more could still be on its way. Draining the
        // pool and the posted events first means the checks below see the final state, and the
        // phase is therefore compared a second time.
        settle();
        EXPECT_EQ(controller.phase(), row.phase);
        EXPECT_EQ(controller.result(), row.result);
        EXPECT_EQ(controller.failure(), row.failure);
        EXPECT_EQ(controller.cancelled(), row.cancelled);
        EXPECT_FALSE(controller.stopping());
        EXPECT_EQ(engine->noteCalls.load(), row.noteCalls);
        // lastNote is filled only by a note export, so it may be dereferenced only in rows that
        // expect one. It is written on the worker under this mutex, hence the lock for reading it.
        if (row.noteCalls) {
            const std::lock_guard lock(engine->mutex);
            EXPECT_EQ(engine->lastNote->title, QStringLiteral("Groceries"));
        }
    }
}

TEST(ExportController, ACancelledExportEndsFinishedAndCancelledNotFailed)
{
    ExportController controller;
    auto engine = std::make_shared<FakeEngine>();
    // Shared between the test and the work running on the pool, so the gate exists for as long as
    // either side still uses it.
    auto gate = std::make_shared<Gate>();
    engine->vaultWork = [gate](const Exporter::ProgressCallback& progress, std::stop_token stop) -> QString {
        progress({0, 5, QStringLiteral("A.md")});
        // Like the exporter: the stop is looked at between notes and ends the export as cancelled.
        if (gate->wait(stop))
            throw ExportError::cancelled();
        // Reached only if the gate is opened, which this test never does. Should the stop fail to
        // reach the worker, the wait for the finished phase below would time out.
        return QStringLiteral("/tmp/out/Vault");
    };
    useFake(controller, engine);
    controller.start(testVault(), std::nullopt, QStringLiteral("/tmp/out"));
    // Both conditions are needed. The first shows the worker is held inside the export, the second
    // that its report has been delivered. A report still under way would otherwise emit `changed`
    // later and upset the count of signals.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() && controller.progress().has_value(); }, 30000));

    QSignalSpy changes(&controller, &ExportController::changed);
    controller.cancel();
    // No event loop runs between cancel() and these checks, so the worker's cancellation cannot
    // have been delivered yet, however quickly it reacted to the stop.
    EXPECT_EQ(controller.phase(), Phase::running) << "cancel changes only `stopping` until the export ends";
    EXPECT_TRUE(controller.stopping());
    EXPECT_EQ(changes.count(), 1);

    ASSERT_TRUE(waitForPhase(controller, Phase::finished));
    settle();
    EXPECT_TRUE(controller.cancelled());
    EXPECT_FALSE(controller.stopping());
    EXPECT_FALSE(controller.result());
    EXPECT_FALSE(controller.failure());
    EXPECT_EQ(controller.progress(), (ExportProgress{0, 5, QStringLiteral("A.md")}))
        << "the last report stays until the next start or reset";
}

TEST(ExportController, CancelOutsideARunningExportChangesNothingPublished)
{
    // Runs a whole export with the fake's default work. The settle() at the end leaves nothing
    // queued that could emit `changed` after the snapshot is taken.
    const auto finishedController = [](ExportController& controller) {
        useFake(controller, std::make_shared<FakeEngine>());
        controller.start(testVault(), std::nullopt, QStringLiteral("/tmp/out"));
        waitForPhase(controller, Phase::finished);
        settle();
    };
    struct Row {
        const char* name;
        std::function<void(ExportController&)> prepare;
    };
    const Row rows[] = {
        {"configure", [](ExportController&) {}},
        {"finished", finishedController},
        {"failed", [](ExportController& c) { c.reportFailure(QStringLiteral("Gone.")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExportController controller;
        row.prepare(controller);
        // The snapshot and the spy come after prepare(), whose own changes must not count. Both
        // are needed: the snapshot finds a value changed without a signal, the spy a signal sent
        // although no value changed.
        const Published before = published(controller);
        QSignalSpy changes(&controller, &ExportController::changed);
        controller.cancel();
        EXPECT_EQ(published(controller), before);
        EXPECT_EQ(changes.count(), 0);
    }
}

TEST(ExportController, ResetAndReportFailureStopTheJobAndKeepTheChoices)
{
    for (const bool viaReset : {true, false}) {
        SCOPED_TRACE(viaReset ? "reset" : "reportFailure");
        ExportController controller;
        auto engine = std::make_shared<FakeEngine>();
        auto gate = std::make_shared<Gate>();
        engine->vaultWork = [gate](const Exporter::ProgressCallback& progress, std::stop_token stop) -> QString {
            progress({1, 2, QStringLiteral("A.md")});
            // The answer of the wait is ignored, so after a stop this work still returns a path as
            // if it had succeeded, unlike the work in the cancel test, which throws.
            gate->wait(stop);
            return QStringLiteral("/tmp/out/Vault");
        };
        useFake(controller, engine);
        controller.setFormat(ExportFormat::textBundle);
        controller.setResolveWikilinks(true);
        controller.start(testVault(), std::nullopt, QStringLiteral("/tmp/out"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() && controller.progress().has_value(); }, 30000));

        if (viaReset)
            controller.reset();
        else
            controller.reportFailure(QStringLiteral("The note went away."));
        // These checks run before the event loop gets another turn. They show that both calls take
        // effect at once, without waiting for the worker to end, and that the earlier progress
        // report is cleared, whereas cancel() leaves it in place.
        EXPECT_EQ(controller.phase(), viaReset ? Phase::configure : Phase::failed);
        EXPECT_FALSE(controller.progress());
        EXPECT_FALSE(controller.result());
        EXPECT_EQ(controller.failure(), viaReset ? std::nullopt : std::optional(QStringLiteral("The note went away.")));
        EXPECT_FALSE(controller.cancelled());
        EXPECT_FALSE(controller.stopping());
        EXPECT_EQ(controller.format(), ExportFormat::textBundle);
        EXPECT_TRUE(controller.resolveWikilinks());
        settle(); // the worker saw the stop and ended
        // The fake notes the stop only once its work has returned, so this must come after
        // settle(). The gate is never opened here: without a stop the worker would stay in it, and
        // settle(), which waits without a limit, would not return.
        EXPECT_TRUE(engine->stopSeen.load());
    }
}

TEST(ExportController, AnOutcomeArrivingAfterTheControllerIsGoneIsDropped)
{
    auto engine = std::make_shared<FakeEngine>();
    auto gate = std::make_shared<Gate>();
    engine->vaultWork = [gate](const Exporter::ProgressCallback& progress, std::stop_token stop) -> QString {
        gate->wait(stop);
        // Reported after the wait, so the worker still has both a progress report and an outcome
        // to hand over once it is released. Being a completing report, 1 of 1, it is not held back
        // by the throttle.
        progress({1, 1, {}});
        return QStringLiteral("/tmp/out/Vault");
    };
    auto controller = std::make_unique<ExportController>();
    useFake(*controller, engine);
    controller->start(testVault(), std::nullopt, QStringLiteral("/tmp/out"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting(); }, 30000));
    // The order matters: the controller is destroyed while the worker is known to be in the gate,
    // and only then is the gate opened. Opening it releases the worker even if the destruction did
    // not ask for a stop.
    controller.reset();
    gate->open();
    settle(); // under the address sanitizer a delivery to the deleted controller would be reported here
    EXPECT_EQ(engine->vaultCalls.load(), 1);
}

TEST(ExportController, ProgressPassesTheThrottleAndTheFinalReportAlwaysLands)
{
    // The clock stands still: after the first report nothing but a final one may pass.
    const auto instant = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
    ExportController controller;
    // Has to be set before start(), so that the very first report is already measured on the still
    // clock.
    controller.setThrottleClockForTesting([instant] { return instant; });
    auto engine = std::make_shared<FakeEngine>();
    engine->vaultWork = [](const Exporter::ProgressCallback& progress, std::stop_token) {
        progress({0, 3, QStringLiteral("A.md")});
        progress({1, 3, QStringLiteral("B.md")});
        progress({0, 0, {}}); // completed reaches a total of 0: not the completing report
        progress({3, 3, {}});
        return QStringLiteral("/tmp/out/Vault");
    };
    useFake(controller, engine);
    std::vector<ExportProgress> seen;
    // `changed` is emitted for more than progress, for example when the phase changes, so a value
    // is recorded only when it differs from the last one. Of the four reports, 0 of 3 passes as
    // the first, 1 of 3 and 0 of 0 are refused because no time has passed, and 3 of 3 passes as
    // the completing one.
    QObject::connect(&controller, &ExportController::changed, [&] {
        if (controller.progress() && (seen.empty() || seen.back() != *controller.progress()))
            seen.push_back(*controller.progress());
    });
    controller.start(testVault(), std::nullopt, QStringLiteral("/tmp/out"));
    ASSERT_TRUE(waitForPhase(controller, Phase::finished));
    settle();
    EXPECT_EQ(seen, (std::vector<ExportProgress>{{0, 3, QStringLiteral("A.md")}, {3, 3, {}}}));
}

TEST(ExportProgressThrottle, LetsOneReportThroughPerIntervalAndEveryFinalOne)
{
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point(10s);
    // The clock reads `now` by reference, so moving the variable in the loop moves the time the
    // throttle sees, with no real waiting.
    ExportProgressThrottle throttle([&now] { return now; });
    struct Step {
        const char* name;
        std::chrono::milliseconds advance;
        bool final;
        bool allowed;
    };
    // Each advance is added to the one before. Counted from the start, the steps fall at 0, 0, 49,
    // 50, 50, 60 and 100 ms. The bound is inclusive: 49 is refused and 50 passes. The final report
    // goes through at 50 regardless of the interval, 60 is too soon after it, and 100 is exactly
    // 50 ms later and passes.
    const Step steps[] = {
        {"the first report", 0ms, false, true},
        {"at once after it", 0ms, false, false},
        {"49 ms after the last passed", 49ms, false, false},
        {"50 ms after the last passed", 1ms, false, true},
        {"a final report at once", 0ms, true, true},
        {"a report right after a final one", 10ms, false, false},
        {"50 ms after the final one", 40ms, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        now += step.advance;
        EXPECT_EQ(throttle.allows(step.final), step.allowed);
    }
}
