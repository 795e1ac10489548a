// The window's reads of the index run off the GUI thread: while another thread holds the index lock (a
// rebuild, the embedding back-fill, filing), the reminder list, the flagged notes and the note icons are
// read again without the GUI thread ever waiting for the lock, and the results arrive once it is let go.

#include "WorkspaceFixture.h"
#include "Model/Workspace/Workspace.h"

#include "Index/NoteIndex.h"
#include "TestSupport/TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

std::atomic<bool> guiThreadWaited{false};

void noteWaiter()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        guiThreadWaited = true;
}

class GuiThreadIndexTest : public WorkspaceFixture {
protected:
    GuiThreadIndexTest() : WorkspaceFixture(QStringLiteral("guiindex")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("V"));
        guiThreadWaited = false;
        IndexLock::setWaitObserverForTesting(&noteWaiter);
    }
    void TearDown() override
    {
        IndexLock::setWaitObserverForTesting(nullptr);
        WorkspaceFixture::TearDown();
    }

    QString file(const QString& relative) const { return root + u'/' + relative; }

    QString root;
};

// Another thread takes the index lock and keeps it until released, or until the GUI thread is seen waiting
// for it (then the test has failed, and ends instead of hanging).
class HeldIndex {
public:
    explicit HeldIndex(NoteIndex& index)
        : m_holder([this, &index] {
            std::lock_guard guard(index.lock());
            m_held = true;
            while (!m_release && !guiThreadWaited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        })
    {
    }
    ~HeldIndex() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        m_release = true;
        if (m_holder.joinable())
            m_holder.join();
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    std::thread m_holder;
};

// Turns the event loop a number of rounds (not a length of time), or until the GUI thread waited.
void turnEventLoop(int rounds)
{
    int turned = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turned; });
    ticker.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return turned >= rounds || guiThreadWaited; }, 30000));
}

TEST_F(GuiThreadIndexTest, ASaveAndAMoveReachTheIndexWithoutTheGuiThreadWaitingForAHeldIndex)
{
    writeFile(file(QStringLiteral("saved.md")), "before\n");
    writeFile(file(QStringLiteral("moved.md")), "on the move\n");
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.session() && !workspace.session()->indexing(); }, 30000));
    VaultSession* session = workspace.session();
    std::shared_ptr<NoteIndex> index = session->index();
    const qint64 revisionBefore = session->diskRevision();

    auto holder = std::make_unique<HeldIndex>(*index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder->held(); }, 30000));
    session->write(QStringLiteral("---\nremind: 2030-05-06T09:00\n---\nafter [[moved]]\n"), file(QStringLiteral("saved.md")));
    const qint64 savedRevision = session->diskRevision(QStringLiteral("saved.md"));
    EXPECT_GT(savedRevision, 0) << "the note's own revision moves with the write";
    const auto moved = std::find_if(workspace.notes().begin(), workspace.notes().end(),
                                    [](const Note& note) { return note.relativePath == QStringLiteral("moved.md"); });
    ASSERT_NE(moved, workspace.notes().end());
    EXPECT_EQ(workspace.renameNote(*moved, QStringLiteral("arrived")), QStringLiteral("arrived.md"));
    turnEventLoop(100);
    EXPECT_FALSE(guiThreadWaited) << "the GUI thread waited for the index lock";
    // Nothing tells the views to read the index again while it does not hold the change.
    EXPECT_EQ(session->diskRevision(), revisionBefore);

    holder->release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return index->title(QStringLiteral("arrived.md")).has_value() && !index->title(QStringLiteral("moved.md"))
                && session->reminders().size() == 1 && session->diskRevision() > revisionBefore;
        },
        10000));
    EXPECT_EQ(session->reminders()[0].path, QStringLiteral("saved.md"));
}

TEST_F(GuiThreadIndexTest, AVanishedDocumentLeavesTheIndexWithoutTheGuiThreadWaitingForAHeldIndex)
{
    writeFile(file(QStringLiteral("style.css")), "p { color: red }\n");
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.session() && !workspace.session()->indexing(); }, 30000));
    VaultSession* session = workspace.session();
    std::shared_ptr<NoteIndex> index = session->index();
    ASSERT_TRUE(index->storedDocumentStamps().contains(QStringLiteral("style.css")));
    // That check is the test's own read on the GUI thread, and may have waited for the back-fill: only what
    // follows counts.
    guiThreadWaited = false;

    // The stylesheet is deleted while another thread holds the index, and a check of it finds it gone.
    auto holder = std::make_unique<HeldIndex>(*index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder->held(); }, 30000));
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("style.css"))));
    session->indexDocuments({QStringLiteral("style.css")});
    turnEventLoop(100);
    EXPECT_FALSE(guiThreadWaited) << "the GUI thread waited for the index lock";

    holder->release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !index->storedDocumentStamps().contains(QStringLiteral("style.css")); },
                                10000));
}

TEST_F(GuiThreadIndexTest, RemindersFlagsAndIconsAreReadWithoutTheGuiThreadWaitingForAHeldIndex)
{
    writeFile(file(QStringLiteral("r.md")), "Call back\n");
    writeFile(file(QStringLiteral("i.md")), "body\n");
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.session() && !workspace.session()->indexing(); }, 30000));
    VaultSession* session = workspace.session();
    std::shared_ptr<NoteIndex> index = session->index();

    // Another thread takes the lock and keeps it until told, or until the GUI thread is seen waiting for it
    // (then the test has failed, and ends instead of hanging).
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        std::lock_guard guard(index->lock());
        held = true;
        while (!release && !guiThreadWaited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Releasing {
        std::atomic<bool>& release;
        std::thread& holder;
        ~Releasing()
        {
            release = true;
            if (holder.joinable())
                holder.join();
        }
    } releasing{release, holder};
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 30000));

    // Another program writes a reminder, a priority and an icon: the watcher's batch reaches the session,
    // whose index work waits behind the lock on its change queue. The window also asks for both lists anew.
    writeFile(file(QStringLiteral("r.md")), "---\nremind: 2030-05-06T09:00\npriority: high\n---\nCall back\n");
    writeFile(file(QStringLiteral("i.md")), "---\nicon: star\n---\nbody\n");
    session->refreshReminders();
    workspace.refreshNoteIcons();

    // The event loop keeps turning while the lock is held: rounds are counted, not time.
    int rounds = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++rounds; });
    ticker.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rounds >= 50 || guiThreadWaited; }, 30000));
    // Long enough for the watcher's debounce to hand its batch to the session.
    QTest::qWait(300);
    session->refreshReminders();
    workspace.refreshNoteIcons();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rounds >= 100 || guiThreadWaited; }, 30000));
    ticker.stop();
    EXPECT_FALSE(guiThreadWaited) << "the GUI thread waited for the index lock";
    EXPECT_TRUE(session->reminders().empty());
    EXPECT_TRUE(workspace.noteIcons().isEmpty());

    release = true;
    holder.join();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return session->reminders().size() == 1 && session->flaggedNotes().contains(QStringLiteral("r.md"))
                && workspace.noteIcons().value(QStringLiteral("i.md")) == QStringLiteral("star");
        },
        10000)) << session->reminders().size() << " " << session->flaggedNotes().size() << " "
                  << workspace.noteIcons().size() << " " << index->title(QStringLiteral("i.md")).value_or("-").toStdString();
    ASSERT_EQ(session->reminders().size(), 1u);
    EXPECT_EQ(session->reminders()[0].path, QStringLiteral("r.md"));
}

} // namespace
