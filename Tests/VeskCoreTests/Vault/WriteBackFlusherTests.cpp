#include "TestSupport/TestFiles.h"

#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/WriteBackFlusher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vesk {
namespace {

// A sync that counts its calls, answers from a list of results (0 once the list is used up) and, while
// `held`, waits to be let go: the test sees a flush under way and what the writer does meanwhile.
class FakeSync {
public:
    explicit FakeSync(std::vector<int> results = {}) : m_results(std::move(results)) {}

    // The returned function keeps a pointer to this object, so a FakeSync must outlive the flusher
    // that holds it. The tests declare the sync first, which makes it the last of the two to be
    // destroyed.
    WriteBackFlusher::Sync function()
    {
        return [this](int folderFd) {
            std::unique_lock lock(m_mutex);
            EXPECT_GE(folderFd, 0);
            // Counted before the wait, so a held sync already shows as entered while it is not yet
            // finished; waitFor(1, true) depends on that gap.
            ++m_entered;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_held; });
            // The number is taken after the wait and indexes the results in order of finishing:
            // with {EIO}, call 0 returns EIO and call 1 returns 0.
            const size_t call = size_t(m_finished++);
            m_changed.notify_all();
            return call < m_results.size() ? m_results[call] : 0;
        };
    }

    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // Waits until `count` syncs have finished (entered, for `entered`); false when they never do.
    bool waitFor(int count, bool entered = false)
    {
        std::unique_lock lock(m_mutex);
        // The limit turns a flush that never starts into a failed assertion instead of a test run
        // that hangs.
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return (entered ? m_entered : m_finished) >= count; });
    }
    int entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    int finished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_results;
    bool m_held = false;
    int m_entered = 0;
    int m_finished = 0;
};

class WriteBackFlusherTest : public testsupport::TempDirTest {
protected:
    WriteBackFlusherTest() : TempDirTest(QStringLiteral("flusher")) {}
    // The switch is static and outlives the test, so it is put back here even when a test leaves
    // early with syncing off.
    void TearDown() override { AtomicWrite::setSyncEnabled(true); }
};

struct FlushCase {
    const char* name;
    qint64 bytesPerFlush;
    int filesPerFlush;
    std::vector<qint64> files; // the sizes reported, in order
    std::vector<size_t> flushAfter; // indexes of `files` after which a flush starts
};

TEST_F(WriteBackFlusherTest, FlushesStartAfterEnoughFilesOrBytes)
{
    // In the second case 60 + 60 = 120 passes 100 at index 1, and the count restarts at zero; 10 +
    // 50 + 40 = 100 then starts a flush at index 4, so reaching the amount exactly is enough. A
    // remainder, such as the seventh file of the first case, is not flushed by finish().
    const std::vector<FlushCase> cases{
        {"by files", 1'000'000, 3, {1, 1, 1, 1, 1, 1, 1}, {2, 5}},
        {"by bytes, the count starting again after each", 100, 1000, {60, 60, 10, 50, 40}, {1, 4}},
        {"one file larger than the amount", 100, 1000, {500, 1}, {0}},
        {"too little for any", 100, 3, {10, 10}, {}},
        {"nothing written", 100, 3, {}, {}},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSync sync;
        WriteBackFlusher flusher(dir.path(), c.bytesPerFlush, c.filesPerFlush, sync.function());
        int expected = 0;
        for (size_t k = 0; k < c.files.size(); ++k) {
            flusher.wrote(c.files[k]);
            if (std::find(c.flushAfter.begin(), c.flushAfter.end(), k) != c.flushAfter.end()) {
                // Waiting here keeps the next flush from being asked for while this one still
                // runs, which would make the number of syncs depend on timing.
                ASSERT_TRUE(sync.waitFor(++expected));
            }
        }
        EXPECT_NO_THROW(flusher.finish());
        EXPECT_EQ(sync.finished(), expected);
        flusher.wrote(1'000'000); // after finish() nothing starts
        EXPECT_EQ(sync.entered(), expected);
    }
}

TEST_F(WriteBackFlusherTest, WriterNeverWaitsAndFinishReportsTheFailureOfTheFlushUnderWay)
{
    FakeSync sync({EIO});
    sync.hold();
    WriteBackFlusher flusher(dir.path(), 1'000'000, 1, sync.function());
    flusher.wrote(10);
    ASSERT_TRUE(sync.waitFor(1, true));
    // The flush is held; these return all the same, and the flush they ask for follows the one under way.
    for (int k = 0; k < 5; ++k)
        flusher.wrote(10);
    // If wrote() waited for the flush, this line would never be reached, since the same thread
    // does the writing and the letting go.
    sync.letGo();
    try {
        flusher.finish();
        FAIL() << "a failed flush was not reported";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorCode(), EIO);
        EXPECT_EQ(error.path(), dir.path());
    }
    // The two counts are compared with each other because the test does not fix how many syncs the
    // five later writes lead to.
    EXPECT_EQ(sync.entered(), sync.finished()); // nothing is left syncing
    // The failure was handed over by the first finish(), so a second call does not throw it again.
    EXPECT_NO_THROW(flusher.finish());
}

TEST_F(WriteBackFlusherTest, AnEarlierFailureIsNotHiddenByLaterFlushes)
{
    FakeSync sync({ENOSPC, 0, 0});
    WriteBackFlusher flusher(dir.path(), 1'000'000, 1, sync.function());
    // Each sync is waited for, so the three results go to three separate flushes and two successes
    // follow the failure before finish() is called.
    for (int k = 1; k <= 3; ++k) {
        flusher.wrote(1);
        ASSERT_TRUE(sync.waitFor(k));
    }
    try {
        flusher.finish();
        FAIL() << "the first flush's failure was lost";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorCode(), ENOSPC);
    }
}

TEST_F(WriteBackFlusherTest, NothingIsFlushedWithSyncingOffOrWithoutTheFolder)
{
    {
        AtomicWrite::setSyncEnabled(false);
        FakeSync sync;
        WriteBackFlusher flusher(dir.path(), 1, 1, sync.function());
        flusher.wrote(10);
        EXPECT_NO_THROW(flusher.finish());
        EXPECT_EQ(sync.entered(), 0);
        AtomicWrite::setSyncEnabled(true);
    }
    {
        FakeSync sync;
        WriteBackFlusher flusher(path(QStringLiteral("missing")), 1, 1, sync.function());
        flusher.wrote(10);
        EXPECT_NO_THROW(flusher.finish());
        EXPECT_EQ(sync.entered(), 0);
    }
}

TEST_F(WriteBackFlusherTest, RealFlushesOfTheFolderSucceed)
{
    WriteBackFlusher flusher(dir.path(), 1, 1);
    testsupport::writeFile(path(QStringLiteral("a.md")), "a");
    flusher.wrote(1);
    testsupport::writeFile(path(QStringLiteral("b.md")), "b");
    flusher.wrote(1);
    EXPECT_NO_THROW(flusher.finish());
}

} // namespace
} // namespace vesk
