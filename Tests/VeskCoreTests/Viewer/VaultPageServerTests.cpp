/*
 * Runs the page server against real files, with a recording task in place of the web view and a
 * hand-driven clock in place of timers. A request for a file that is present completes inside
 * serve, so its events can be read at once. A placeholder leaves the task waiting until the test
 * advances the clock, and then ends in the page or in a 404. Paths that missed their wait stay
 * owed, and the later tests follow how their arrival is watched and announced. The fake iCloud
 * service changes state when a test says so, and the server notices on its next timer.
 */
#include "Viewer/VaultPageServer.h"

#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace vesk {
namespace {

using testsupport::writeFile;

// What a view would receive, in order: "response 200", "data 1048576", "finish", "fail 5".
class RecordingTask final : public VaultPageTask {
public:
    void response(const VaultPageResponse& r) override
    {
        responses.push_back(r);
        events.push_back("response " + std::to_string(r.status));
    }
    void data(const QByteArray& chunk) override
    {
        body += chunk;
        events.push_back("data " + std::to_string(chunk.size()));
        // Counts down, with 0 meaning no limit. Set to 2, the first chunk leaves 1 and the second
        // reaches 0, so the task reports stopped from within the second data call, while the
        // server is still streaming.
        if (stopAfterChunks > 0 && --stopAfterChunks == 0) {
            isStopped = true;
            // Taken here because the file is still open at this point; after serve returns, the
            // count could no longer show that.
            descriptorsAtStop = openDescriptors();
        }
    }
    void finish() override { events.push_back("finish"); }
    void fail(int error) override { events.push_back("fail " + std::to_string(error)); }
    bool stopped() const override { return isStopped; }

    // Counts the entries the kernel lists for this process. The filter leaves out directories, so
    // the handle that reads the listing does not count itself.
    static int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size()); }

    std::vector<std::string> events;
    std::vector<VaultPageResponse> responses;
    QByteArray body;
    bool isStopped = false;
    int stopAfterChunks = 0;
    // The value -1 cannot be a real count, so a test can tell that the stop was not reached.
    int descriptorsAtStop = -1;
};

// Timers run when the test advances the time.
class FakeClock {
public:
    // Both functions capture this, so the FakeClock has to outlive each server that holds them and
    // must not be moved.
    VaultPageServer::Clock clock()
    {
        return {[this] { return now; }, [this](double seconds, std::function<void()> work) {
                    // Timers are stored under their absolute due time, so the map's order is the
                    // order they run in. Those due at the same moment keep the order they were
                    // added.
                    timers.emplace(now + seconds, std::move(work));
                }};
    }
    // Runs what falls due up to the new time, including timers added by the callbacks themselves.
    // A callback that re-arms itself every 0.25 s runs four times in advance(1.0).
    void advance(double seconds)
    {
        const double end = now + seconds;
        while (!timers.empty() && timers.begin()->first <= end) {
            // The timer is taken out of the map before it runs, so its callback can add new timers
            // and is not run twice.
            auto node = timers.extract(timers.begin());
            // Time stands at the due moment during the callback, not at the end of the step.
            // Otherwise a re-armed timer would be counted from the end and one long advance would
            // skip the checks in between.
            now = node.key();
            node.mapped()();
        }
        now = end;
    }
    double now = 1000;
    std::multimap<double, std::function<void()>> timers;
};

class VaultPageServerTest : public testsupport::TempDirTest {
protected:
    // The wait is the number of seconds a placeholder may hold a request back. A shared pointer is
    // used so that a test can drop the server and see whether a pending timer keeps it alive.
    std::shared_ptr<VaultPageServer> server(double wait = 3.0, bool listsStubs = false)
    {
        return std::make_shared<VaultPageServer>(VaultPageAddress(path("vault"), listsStubs), wait, clock.clock());
    }
    std::shared_ptr<RecordingTask> serve(VaultPageServer& s, const QString& relative)
    {
        auto task = std::make_shared<RecordingTask>();
        s.serve(task, VaultPageAddress::addressText(relative));
        return task;
    }
    FakeClock clock;
};

using Events = std::vector<std::string>;

// The length is counted in bytes: the accented letter takes two, so 3 + 3 + 2 + 4 gives 12.
TEST_F(VaultPageServerTest, SmallPageWithHeaders)
{
    writeFile(path("vault/Pages/a.html"), "<p>caf\xC3\xA9</p>");
    auto s = server();
    auto task = serve(*s, QStringLiteral("Pages/a.html"));
    EXPECT_EQ(task->events, (Events{"response 200", "data 12", "finish"}));
    const VaultPageResponse& r = task->responses.at(0);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), "12");
    EXPECT_EQ(r.header("Content-Security-Policy"), VaultPageAddress::contentSecurityPolicy().toUtf8());
    EXPECT_EQ(task->body, "<p>caf\xC3\xA9</p>");
    EXPECT_TRUE(s->served().contains(QStringLiteral("Pages/a.html")));

    // The switch takes effect on the next request to the same server; no new server is needed.
    s->setSendsContentSecurityPolicy(false);
    EXPECT_TRUE(serve(*s, QStringLiteral("Pages/a.html"))->responses.at(0).header("Content-Security-Policy").isEmpty());
}

// A missing page, a hidden file, a folder and a link get the same answer, and none is recorded as
// served. The link points to a page in the same vault, so links are refused even when they stay
// inside it. The task still ends with finish, not fail.
TEST_F(VaultPageServerTest, RefusalsAnswerNotFoundWithoutBody)
{
    writeFile(path("vault/Pages/.hidden.html"), "x");
    writeFile(path("vault/Pages/a.html"), "x");
    ASSERT_EQ(::symlink("a.html", path("vault/Pages/link.html").toUtf8().constData()), 0);
    auto s = server();
    for (const char* relative : {"Pages/none.html", "Pages/.hidden.html", "Pages", "Pages/link.html"}) {
        auto task = serve(*s, QString::fromUtf8(relative));
        EXPECT_EQ(task->events, (Events{"response 404", "finish"})) << relative;
        EXPECT_EQ(task->responses.at(0).header("Content-Length"), "0") << relative;
    }
    EXPECT_TRUE(s->served().isEmpty());
}

// Data goes out in pieces of 1048576 bytes with the rest last. For the file at the cap, 66 events
// are one response, 64 chunks and one finish. One byte more is refused before any data is sent, so
// the limit is inclusive.
TEST_F(VaultPageServerTest, ChunksAndTheSizeCap)
{
    writeFile(path("vault/big.bin"), QByteArray(2 * 1048576 + 524288, 'x'));
    writeFile(path("vault/cap.bin"), QByteArray(VaultPageFile::maxFileBytes, 'y'));
    writeFile(path("vault/over.bin"), QByteArray(VaultPageFile::maxFileBytes + 1, 'z'));
    auto s = server();
    EXPECT_EQ(serve(*s, QStringLiteral("big.bin"))->events,
              (Events{"response 200", "data 1048576", "data 1048576", "data 524288", "finish"}));
    auto capped = serve(*s, QStringLiteral("cap.bin"));
    EXPECT_EQ(capped->events.size(), 66u);
    EXPECT_EQ(capped->body.size(), VaultPageFile::maxFileBytes);
    EXPECT_EQ(serve(*s, QStringLiteral("over.bin"))->events, (Events{"response 404", "finish"}));
}

TEST_F(VaultPageServerTest, CharsetFromTheFirstChunk)
{
    // The two-byte letter straddles the chunk edge: its first byte is byte 1048576, the last of
    // the first chunk. A sequence cut off there must still count as UTF-8, or a long text would
    // lose its charset by chance of position.
    QByteArray cut(1048575, 'a');
    cut += "\xC3\xA9 and more";
    writeFile(path("vault/cut.txt"), cut);
    // A lone E9 byte is not valid UTF-8, so the type is sent without a charset instead of with a
    // wrong one.
    writeFile(path("vault/latin.txt"), "caf\xE9");
    writeFile(path("vault/image.png"), "\x89PNG plain ascii");
    auto s = server();
    EXPECT_EQ(serve(*s, QStringLiteral("cut.txt"))->responses.at(0).contentType, QStringLiteral("text/plain; charset=utf-8"));
    EXPECT_EQ(serve(*s, QStringLiteral("latin.txt"))->responses.at(0).contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(serve(*s, QStringLiteral("image.png"))->responses.at(0).contentType, QStringLiteral("image/png"));
}

TEST_F(VaultPageServerTest, StopMidStreamSendsNothingMoreAndClosesTheFile)
{
    writeFile(path("vault/big.bin"), QByteArray(4 * 1048576, 'x'));
    writeFile(path("vault/small.bin"), "x");
    auto s = server();
    // A first request opens what the process keeps open for good (run alone, the test would count it).
    ASSERT_EQ(serve(*s, QStringLiteral("small.bin"))->events.front(), "response 200");
    // The baseline has to be taken after the warm-up request and before the streamed one, or the
    // difference would include descriptors that stay open.
    const int before = RecordingTask::openDescriptors();
    auto task = std::make_shared<RecordingTask>();
    task->stopAfterChunks = 2;
    s->serve(task, VaultPageAddress::addressText(u"big.bin"));
    // The file would fill four chunks. The stop during the second suppresses the other two and
    // also the finish.
    EXPECT_EQ(task->events, (Events{"response 200", "data 1048576", "data 1048576"}));
    EXPECT_EQ(task->descriptorsAtStop, before + 1); // the file was open while streaming
    // The test still holds the task here, so the file must be closed by the end of serve itself
    // and not when the task is released.
    EXPECT_EQ(RecordingTask::openDescriptors(), before);
}

// The hook runs between resolving the path and opening the file. The link's target also holds an
// a.html, so opening the old path again by name would succeed and send "outside". The expected 404
// shows that the open step checks the folders too.
TEST_F(VaultPageServerTest, FolderSwappedForALinkAfterResolving)
{
    writeFile(path("vault/Pages/a.html"), "inside");
    writeFile(path("outside/a.html"), "outside");
    auto s = server();
    s->setBeforeOpenForTesting([this] {
        QDir(path("vault/Pages")).removeRecursively();
        ASSERT_EQ(::symlink(path("outside").toUtf8().constData(), path("vault/Pages").toUtf8().constData()), 0);
    });
    auto task = serve(*s, QStringLiteral("Pages/a.html"));
    EXPECT_EQ(task->events, (Events{"response 404", "finish"}));
    EXPECT_TRUE(task->body.isEmpty());
}

TEST_F(VaultPageServerTest, FileShorterThanAnnouncedFinishesEarly)
{
    writeFile(path("vault/a.bin"), QByteArray(2 * 1048576, 'x'));
    auto s = server();
    auto task = std::make_shared<RecordingTask>();
    s->setBeforeOpenForTesting({});
    // Shortens the file while it is being sent. The first chunk has already been read when the cut
    // to 1048576 bytes happens, so the next read starts exactly at the new end. The stream then
    // ends with finish and no empty chunk. The file member must be set before serving, as data
    // uses it.
    struct Shrinking final : VaultPageTask {
        QString file;
        std::vector<std::string> events;
        void response(const VaultPageResponse&) override { events.push_back("response"); }
        void data(const QByteArray& chunk) override
        {
            events.push_back("data " + std::to_string(chunk.size()));
            ::truncate(file.toUtf8().constData(), 1048576);
        }
        void finish() override { events.push_back("finish"); }
        void fail(int) override { events.push_back("fail"); }
        bool stopped() const override { return false; }
    };
    auto shrinking = std::make_shared<Shrinking>();
    shrinking->file = path("vault/a.bin");
    s->serve(shrinking, VaultPageAddress::addressText(u"a.bin"));
    EXPECT_EQ(shrinking->events, (Events{"response", "data 1048576", "finish"}));
}

TEST_F(VaultPageServerTest, PlaceholderServedWhenItArrivesWithinTheWait)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(path("vault"));
    writeFile(path("vault/Pages/a.html"), "<p>a</p>");
    // The file has its contents on disk, but the reported status decides: while it is a
    // placeholder, the page is held back and a download is requested.
    icloud.setStatus(path("vault/Pages/a.html"), UbiquityStatus::placeholder);
    auto s = server(3.0);
    auto task = serve(*s, QStringLiteral("Pages/a.html"));
    EXPECT_TRUE(task->events.empty());
    EXPECT_TRUE(s->isDownloading());
    EXPECT_EQ(icloud.downloadRequests, QStringList{path("vault/Pages/a.html")});
    clock.advance(1.0);
    EXPECT_TRUE(task->events.empty());
    icloud.setStatus(path("vault/Pages/a.html"), UbiquityStatus::materialised);
    // A quarter of a second is enough for the server to notice the change, well before the 3 s
    // wait is over.
    clock.advance(0.25);
    EXPECT_EQ(task->events, (Events{"response 200", "data 8", "finish"}));
    EXPECT_FALSE(s->isDownloading());
}

// Only the stub is on disk, and the owed path is the page name, not the stub name. The two steps
// enclose the limit: nothing at 2.9 s, the 404 by 3.1 s.
TEST_F(VaultPageServerTest, PlaceholderThatNeverArrivesIsOwed)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(path("vault"));
    writeFile(path("vault/Pages/.b.html.icloud"), "stub");
    auto s = server(3.0, true);
    auto task = serve(*s, QStringLiteral("Pages/b.html"));
    clock.advance(2.9);
    EXPECT_TRUE(task->events.empty());
    clock.advance(0.2);
    EXPECT_EQ(task->events, (Events{"response 404", "finish"}));
    EXPECT_EQ(s->owedPaths(), QSet<QString>{QStringLiteral("Pages/b.html")});
    EXPECT_FALSE(s->isDownloading());
}

TEST_F(VaultPageServerTest, StoppedWhileWaitingGetsNothing)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(path("vault"));
    writeFile(path("vault/a.html"), "a");
    icloud.setStatus(path("vault/a.html"), UbiquityStatus::downloading);
    auto s = server(3.0);
    auto task = serve(*s, QStringLiteral("a.html"));
    // The task is stopped from outside, before any data. The time then runs past the wait, yet
    // there is no 404 and the path is not owed, since nobody is left to want the page.
    task->isStopped = true;
    clock.advance(5);
    EXPECT_TRUE(task->events.empty());
    EXPECT_FALSE(s->isDownloading());
    EXPECT_TRUE(s->owedPaths().isEmpty());
}


// Owed paths: a placeholder that misses the download wait is answered 404 and watched; the tests drive its
// arrival through the fake service and the watch through the fake clock.
class OwedWatchTest : public VaultPageServerTest {
protected:
    void SetUp() override
    {
        VaultPageServerTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(path("vault")));
        icloud.addUbiquitousFolder(path("vault"));
    }
    // Serves a placeholder until the wait gives up; returns the time it became owed.
    double owe(VaultPageServer& s, const QString& relative)
    {
        writeFile(path("vault/" + relative), "<p>page</p>");
        // Sets the status back to placeholder, so the same path can be owed again after it has
        // arrived once.
        icloud.setStatus(path("vault/" + relative), UbiquityStatus::placeholder);
        auto task = serve(s, relative);
        while (task->events.empty())
            clock.advance(0.25);
        EXPECT_EQ(task->events, (Events{"response 404", "finish"}));
        EXPECT_TRUE(s.owedPaths().contains(relative));
        return clock.now;
    }
    // Changes only the reported status. The server learns of it when the clock is advanced.
    void arrive(const QString& relative) { icloud.setStatus(path("vault/" + relative), UbiquityStatus::materialised); }
    std::shared_ptr<VaultPageServer> announcingServer()
    {
        auto s = server();
        // Each call adds one set, so the list shows repeated announcements as well as their
        // contents. The callback captures the fixture, which outlives the servers made in its
        // tests.
        s->setOnOwedArrival([this](const QSet<QString>& paths) { announcements.push_back(paths); });
        return s;
    }
    fakes::FakeUbiquity icloud;
    std::vector<QSet<QString>> announcements;
};

// Announcing and owing end at different points. Arrival triggers one announcement and ends the
// watch, but the path stays owed until a request serves it; being owed anew then allows a second
// announcement.
TEST_F(OwedWatchTest, ArrivalIsAnnouncedOncePerTimeThePathIsOwed)
{
    const QString a = QStringLiteral("Pages/a.html");
    auto s = announcingServer();
    owe(*s, a);
    clock.advance(10);
    EXPECT_TRUE(announcements.empty()); // still a placeholder
    arrive(a);
    clock.advance(1);
    EXPECT_EQ(announcements, (std::vector<QSet<QString>>{{a}}));
    clock.advance(20);
    EXPECT_EQ(announcements.size(), 1u);         // seen again and again, told once
    EXPECT_EQ(s->owedPaths(), QSet<QString>{a}); // until a request serves it
    EXPECT_TRUE(clock.timers.empty());           // nothing left to watch

    EXPECT_EQ(serve(*s, a)->events, (Events{"response 200", "data 11", "finish"}));
    EXPECT_TRUE(s->owedPaths().isEmpty());

    // Owed again later: announced again.
    owe(*s, a);
    arrive(a);
    clock.advance(1);
    EXPECT_EQ(announcements, (std::vector<QSet<QString>>{{a}, {a}}));
}

// The first two rows place the end of the watch between 178.5 and 180.5 s. In the others the
// second path is requested at 100 s and owed at about 103 s after its own wait, so the watch runs
// on to about 283 s: an arrival at 250 s is announced, one at 284 s is not.
TEST_F(OwedWatchTest, WatchLastsFromTheLastPathOwed)
{
    struct Row {
        const char* name;
        double secondOwedAfter; // < 0: only one path owed
        double arrivesAfter;    // seconds after the first path became owed
        bool announced;
    };
    const Row rows[] = {
        {"arrives just before the watch ends", -1, 178.5, true},
        {"arrives after the watch ended", -1, 180.5, false},
        {"a later owed path extends the watch", 100, 250, true},
        {"an extended watch still ends", 100, 284, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        announcements.clear();
        QDir(path("vault")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path("vault")));
        auto s = announcingServer();
        const double owedAt = owe(*s, QStringLiteral("a.html"));
        if (row.secondOwedAfter >= 0) {
            // Steps are computed from owedAt because owe itself moves the clock. In the third row
            // b.html is owed at about 103 s, so the next step is about 147 s to reach 250 s.
            clock.advance(owedAt + row.secondOwedAfter - clock.now);
            owe(*s, QStringLiteral("b.html"));
        }
        clock.advance(owedAt + row.arrivesAfter - clock.now);
        arrive(QStringLiteral("a.html"));
        clock.advance(5);
        EXPECT_EQ(announcements, row.announced ? std::vector<QSet<QString>>{{QStringLiteral("a.html")}}
                                               : std::vector<QSet<QString>>{});
        // Outlasts any watch left over b.html, which does not arrive. The rows share one clock, so
        // a remaining timer would run on into the next row.
        clock.advance(400);
        EXPECT_TRUE(clock.timers.empty());
    }
}

// Clearing the callback silences a watch in progress. Destroying the server does too: the expired
// weak pointer shows that the scheduled timer does not own it, and the empty timer list shows that
// the timer ran without setting another.
TEST_F(OwedWatchTest, ClearedCallbackOrDestroyedServerHearsNothing)
{
    const QString a = QStringLiteral("a.html");
    {
        auto s = announcingServer();
        owe(*s, a);
        s->setOnOwedArrival({}); // the pane stopped following the page
        arrive(a);
        clock.advance(5);
        EXPECT_TRUE(announcements.empty());
    }
    {
        auto s = announcingServer();
        owe(*s, a);
        const std::weak_ptr<VaultPageServer> weak = s;
        s.reset(); // the page viewer closed while the watch was scheduled
        EXPECT_TRUE(weak.expired());
        arrive(a);
        clock.advance(5);
        EXPECT_TRUE(announcements.empty());
        EXPECT_TRUE(clock.timers.empty());
    }
}

} // namespace
} // namespace vesk
