#include "Model/Documents/DocumentFile.h"
#include "Model/Documents/KeyedTask.h"

#include "Documents/FakeTaskClock.h"
#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class DocumentFileTest : public TempDirTest {
protected:
    // Waits, on the event loop, until the look on the pool has answered and the wait has set its next timer or
    // ended.
    void settle(const std::function<bool()>& done)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return done() || clock.pending() == 1; }, 10'000));
    }

    FakeTaskClock clock;
    QObject context;
};

std::string describe(const DocumentFile& file)
{
    const char* kinds[] = {"here", "owed", "gone"};
    return std::string(kinds[int(file.kind)]) + "/" + std::to_string(int(file.status));
}

} // namespace

// Each state the synchronising service can report, with whether a download is asked for.
TEST_F(DocumentFileTest, LookAnswersEachCloudState)
{
    struct Case {
        const char* name;
        bool file;
        bool stub;
        std::optional<UbiquityStatus> status; // absent: the folder's default (current)
        bool refuseDownload;
        DocumentFile expected;
        bool downloadAsked;
    };
    const std::vector<Case> cases{
        {"current", true, false, std::nullopt, false, DocumentFile::here(UbiquityStatus::materialised), false},
        {"stale: the copy here is shown", true, false, UbiquityStatus::stale, false,
         DocumentFile::here(UbiquityStatus::stale), false},
        {"not a cloud item", true, false, UbiquityStatus::notUbiquitous, false,
         DocumentFile::here(UbiquityStatus::notUbiquitous), false},
        {"dataless file", true, false, UbiquityStatus::placeholder, false, DocumentFile::owed(), true},
        {"downloading", true, false, UbiquityStatus::downloading, false, DocumentFile::owed(), true},
        {"only the stub", false, true, std::nullopt, false, DocumentFile::owed(), true},
        {"refused request still owed", false, true, std::nullopt, true, DocumentFile::owed(), false},
        {"neither file nor stub", false, false, std::nullopt, false, DocumentFile::gone(), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        fakes::FakeUbiquity icloud;
        const QString folder = path(QStringLiteral("v%1").arg(n++));
        QDir().mkpath(folder);
        icloud.addUbiquitousFolder(folder);
        const QString file = folder + QStringLiteral("/theme.css");
        if (c.file)
            writeFile(file, "body{}");
        if (c.stub)
            writeFile(folder + QStringLiteral("/.theme.css.icloud"), "stub");
        if (c.status)
            icloud.setStatus(file, *c.status);
        if (c.refuseDownload) {
            icloud.refuseDownload(file);
            icloud.refuseDownload(ubiquity::stubURL(file));
        }
        EXPECT_EQ(describe(DocumentFile::lookNow(file)), describe(c.expected)) << c.name;
        EXPECT_EQ(!icloud.downloadRequests.isEmpty(), c.downloadAsked) << c.name;
    }
}

// On Linux no service ever delivers a placeholder stub's file: a stub alone is gone, never owed for ever, and the
// wait ends at its first look.
TEST_F(DocumentFileTest, AStubNoServiceDeliversIsGone)
{
    writeFile(path(QStringLiteral("Pages/.x.html.icloud")), "stub");
    const QString file = path(QStringLiteral("Pages/x.html"));
    EXPECT_EQ(describe(DocumentFile::lookNow(file)), describe(DocumentFile::gone()));

    std::optional<bool> arrived;
    DocumentFile::awaitDownload(file, TaskToken(), clock, &context, [&](bool a) { arrived = a; });
    clock.advance(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.has_value(); }, 10'000));
    EXPECT_FALSE(*arrived);
    EXPECT_EQ(clock.pending(), 0);
}

// The look runs on the pool and answers on the main thread, and not at all once its context is gone.
TEST_F(DocumentFileTest, LookAnswersOnTheMainThreadWhileItsContextLives)
{
    writeFile(path(QStringLiteral("page.html")), "<p>");
    std::optional<DocumentFile> answer;
    DocumentFile::look(path(QStringLiteral("page.html")), &context, [&](DocumentFile f) {
        EXPECT_EQ(QThread::currentThread(), context.thread());
        answer = f;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    EXPECT_EQ(*answer, DocumentFile::here(UbiquityStatus::notUbiquitous));

    bool called = false;
    auto* gone = new QObject;
    DocumentFile::look(path(QStringLiteral("page.html")), gone, [&](DocumentFile) { called = true; });
    delete gone;
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// An owed file is looked at after 0.5 s, then after pauses growing by half up to 3 s, with no overall limit; it
// is here at the look after it lands.
TEST_F(DocumentFileTest, TheDownloadWaitBacksOffToThreeSeconds)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(path(QString()));
    const QString file = path(QStringLiteral("page.html"));
    writeFile(path(QStringLiteral(".page.html.icloud")), "stub");

    std::optional<bool> arrived;
    DocumentFile::awaitDownload(file, TaskToken(), clock, &context, [&](bool a) { arrived = a; });
    const std::vector<double> pauses{0.5, 0.75, 1.125, 1.6875, 2.53125, 3, 3, 3, 3};
    for (const double pause : pauses) {
        ASSERT_TRUE(clock.nextDue().has_value());
        EXPECT_NEAR(*clock.nextDue() - clock.now(), pause, 1e-9);
        clock.advanceTo(*clock.nextDue());
        settle([&] { return arrived.has_value(); });
        ASSERT_FALSE(arrived.has_value());
    }
    writeFile(file, "<p>arrived</p>");
    QFile::remove(path(QStringLiteral(".page.html.icloud")));
    clock.advance(3);
    settle([&] { return arrived.has_value(); });
    EXPECT_EQ(arrived, true);
    EXPECT_EQ(clock.pending(), 0);
}

// A file already here is still reported only after the first pause; a file deleted while owed ends the wait with
// false at the next look; cancelling ends it with false at once, without any look.
TEST_F(DocumentFileTest, TheDownloadWaitEndsOnArrivalDeletionOrCancelling)
{
    writeFile(path(QStringLiteral("here.html")), "<p>");
    std::optional<bool> here;
    DocumentFile::awaitDownload(path(QStringLiteral("here.html")), TaskToken(), clock, &context, [&](bool a) { here = a; });
    clock.advance(0.49);
    QCoreApplication::processEvents();
    EXPECT_FALSE(here.has_value());
    clock.advance(0.01);
    settle([&] { return here.has_value(); });
    EXPECT_EQ(here, true);

    {
        fakes::FakeUbiquity icloud;
        icloud.addUbiquitousFolder(path(QString()));
        writeFile(path(QStringLiteral(".deleted.html.icloud")), "stub");
        std::optional<bool> deleted;
        DocumentFile::awaitDownload(path(QStringLiteral("deleted.html")), TaskToken(), clock, &context,
                                    [&](bool a) { deleted = a; });
        clock.advance(0.5);
        settle([&] { return deleted.has_value(); });
        ASSERT_FALSE(deleted.has_value());
        QFile::remove(path(QStringLiteral(".deleted.html.icloud")));
        clock.advance(0.75);
        settle([&] { return deleted.has_value(); });
        EXPECT_EQ(deleted, false);

        writeFile(path(QStringLiteral(".cancelled.html.icloud")), "stub");
        TaskToken token;
        int answers = 0;
        std::optional<bool> cancelled;
        DocumentFile::awaitDownload(path(QStringLiteral("cancelled.html")), token, clock, &context, [&](bool a) {
            cancelled = a;
            ++answers;
        });
        token.cancel();
        EXPECT_EQ(cancelled, false);
        clock.advance(10);
        QTest::qWait(20);
        EXPECT_EQ(answers, 1);
    }
}

// The newer-copy watch reads the cloud state once a second: a copy that stays stale is read 60 times and never
// indexed; one that lands after 5 seconds is indexed once, with its one path, at the fifth or sixth read.
TEST_F(DocumentFileTest, TheNewerCopyWatchIndexesOnceTheCopyLands)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(path(QString()));
    const QString file = path(QStringLiteral("theme.css"));
    writeFile(file, "body{}");
    icloud.setStatus(file, UbiquityStatus::stale);
    std::atomic<int> reads = 0;
    icloud.beforeItemValues = [&](const QString&) { ++reads; };

    struct Outcome {
        std::vector<QSet<QString>> indexed;
        bool done = false;
    };
    const auto follow = [&](Outcome& outcome, const std::function<void()>& eachSecond) {
        DocumentFile::followNewerCopy(
            file, QStringLiteral("theme.css"), [&](const QSet<QString>& paths) { outcome.indexed.push_back(paths); },
            TaskToken(), clock, &context, [&] { outcome.done = true; });
        for (int second = 1; second <= 70 && !outcome.done; ++second) {
            eachSecond();
            clock.advance(1);
            settle([&] { return outcome.done; });
        }
    };

    Outcome stays;
    follow(stays, [] {});
    EXPECT_TRUE(stays.done);
    EXPECT_EQ(reads.load(), DocumentFile::newerCopyChecks);
    EXPECT_TRUE(stays.indexed.empty());

    reads = 0;
    const double started = clock.now();
    Outcome lands;
    follow(lands, [&] {
        if (clock.now() - started >= 5 - 1e-9)
            icloud.setStatus(file, UbiquityStatus::materialised);
    });
    EXPECT_TRUE(lands.done);
    ASSERT_EQ(lands.indexed.size(), 1u);
    EXPECT_EQ(lands.indexed.front(), QSet<QString>{QStringLiteral("theme.css")});
    EXPECT_TRUE(reads == 5 || reads == 6) << reads.load();
}

// Cancelling the watch ends it silently: no more reads, no index.
TEST_F(DocumentFileTest, ACancelledNewerCopyWatchStops)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(path(QString()));
    const QString file = path(QStringLiteral("theme.css"));
    writeFile(file, "body{}");
    icloud.setStatus(file, UbiquityStatus::stale);
    TaskToken token;
    bool indexed = false;
    DocumentFile::followNewerCopy(file, QStringLiteral("theme.css"), [&](const QSet<QString>&) { indexed = true; },
                                  token, clock, &context, [] {});
    clock.advance(1);
    settle([] { return false; });
    token.cancel();
    icloud.setStatus(file, UbiquityStatus::materialised);
    clock.advance(5);
    QTest::qWait(20);
    EXPECT_FALSE(indexed);
    EXPECT_EQ(clock.pending(), 0);
}
