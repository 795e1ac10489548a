/*
 * Runs a real FileWatcher over a temporary folder, changes files there with Qt, AtomicWrite, git
 * and shell commands, and checks which changes, rescans, trash notices and warnings come back. The
 * fixture builds the watcher and queues its callbacks into a Recorder, so a result arrives only
 * while the test thread runs its event loop in waitFor or settle. Files written before
 * startWatcher play the part of old files; files written after it are new. Most checks go through
 * onlyDelivery, which demands a single batch, so a test with several steps clears the recorded
 * deliveries between them.
 */
#include "Watch/FileWatcher.h"

#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/AtomicWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/inotify.h>
#include <sys/stat.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

using Kind = FileChange::Kind;

// What the owner saw, delivered on the test thread through the watcher's queued wrapper.
class Recorder : public QObject {
public:
    // One inner list per call of the change callback, so a test can tell changes batched into one
    // window from changes spread over several.
    std::vector<std::vector<FileChange>> deliveries;
    int rescans = 0;
    int trashChanges = 0;
    QStringList warnings;

    // Counts callbacks, not the changes inside them, and leaves warnings out: one delivery with
    // three changes and one rescan make 2.
    int total() const { return int(deliveries.size()) + rescans + trashChanges; }
};

class FileWatcherTest : public TempDirTest {
protected:
    FileWatcherTest()
        : TempDirTest(QStringLiteral("watch"))
    {
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        // The root is a subfolder, so a test can move it away to a sibling name. Its own name also
        // appears in the expected warning text.
        root = path(QStringLiteral("Vault"));
        QDir().mkpath(root);
    }

    // Files written before the watcher starts count as long since created.
    void writeOld(const QString& relative, const QByteArray& bytes = "old\n") { writeFile(at(relative), bytes); }

    QString at(const QString& relative) const { return root + u'/' + relative; }

    // Write the old files before calling this: their birth times are compared with the moment the
    // default seam is made. Seams set by the caller are kept, and the creation date is filled in
    // only when it was left empty.
    FileWatcher& startWatcher(double debounce = 0.15, FileWatcher::Seams seams = {})
    {
        if (!seams.creationDate) {
            // Files born before the watcher started count as created long ago.
            seams.creationDate = [startedAt = QDateTime::currentDateTimeUtc()](const QString& file) {
                std::optional<QDateTime> born = FileSystem::birthTime(file);
                // A file born 2 seconds before the start is given as born 62 seconds before it, so
                // that a quick test doesn't see its old files as freshly created. Files born later
                // keep their true time, and a missing birth time stays missing.
                if (born && *born <= startedAt)
                    born = born->addSecs(-60);
                return born;
            };
        }
        watcher = std::make_unique<FileWatcher>(root, debounce, 2.0, seams);
        // The queued wrappers run the lambdas on the recorder's thread, which is the test thread,
        // so the recorder needs no lock.
        watcher->setOnChange(FileWatcher::queued<const std::vector<FileChange>&>(
            &recorder, [this](const std::vector<FileChange>& changes) { recorder.deliveries.push_back(changes); }));
        watcher->setOnRescanRequired(FileWatcher::queued<>(&recorder, [this] { ++recorder.rescans; }));
        watcher->setOnTrashChange(FileWatcher::queued<>(&recorder, [this] { ++recorder.trashChanges; }));
        watcher->setOnWarning(FileWatcher::queued<const QString&>(
            &recorder, [this](const QString& sentence) { recorder.warnings.append(sentence); }));
        watcher->start();
        settle(); // the folder watches are added on the watcher's thread
        return *watcher;
    }

    // Runs the event loop until the condition holds (true) or 5 seconds pass (false).
    bool waitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the clock, so one that already holds returns at once, and
        // one that became true in the last round still counts after 5 seconds.
        while (!condition()) {
            if (timer.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // Runs the event loop for a few windows, so that anything still to come has arrived.
    void settle(int milliseconds = 450)
    {
        // The default of 450 ms is three of the default 0.15 s windows. A test with a longer
        // window has to pass a longer time.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Returns void because the ASSERT macros need it. A failed assertion leaves only this helper:
    // the test is marked as failed but goes on with its next line.
    static void run(const QString& program, const QStringList& arguments, const QString& workingDirectory = {})
    {
        QProcess process;
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        process.start(program, arguments);
        // Also false when the program could not be started, for example because it isn't
        // installed.
        ASSERT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    }

    // Waits for the first delivery, then keeps the event loop running so that a second one would
    // be caught by the count. It counts everything since the deliveries were last cleared and
    // doesn't clear them itself. With no delivery it returns an empty list, so the caller's
    // comparison fails instead of reading the front of an empty vector.
    std::vector<FileChange> onlyDelivery()
    {
        EXPECT_TRUE(waitFor([&] { return !recorder.deliveries.empty(); }));
        settle();
        EXPECT_EQ(recorder.deliveries.size(), 1u);
        return recorder.deliveries.empty() ? std::vector<FileChange>{} : recorder.deliveries.front();
    }

    // Builds an expected change with both its absolute and its relative path; the last argument is
    // the old relative path of a rename.
    FileChange change(const QString& relative, Kind kind, const QString& from = {}) const
    {
        return {at(relative), relative, kind, from};
    }

    QString root;
    // Declared before the watcher, so it is destroyed after it: the callbacks hold its address for
    // as long as the watcher lives.
    Recorder recorder;
    std::unique_ptr<FileWatcher> watcher;
};

} // namespace

namespace vesk {
// GoogleTest finds this by the namespace of its argument, so it has to stand in vesk and not in
// the unnamed namespace above. Failed comparisons then print a line such as {moved.md renamed from
// a.md}.
void PrintTo(const FileChange& change, std::ostream* out)
{
    // Indexed by the value of the kind, so the order must match the declaration of
    // FileChange::Kind.
    static const char* const kinds[] = {"renamed", "created", "modified", "deleted"};
    *out << "{" << change.relativePath.toStdString() << " " << kinds[int(change.kind)];
    if (!change.fromRelativePath.isEmpty())
        *out << " from " << change.fromRelativePath.toStdString();
    *out << "}";
}
} // namespace vesk

TEST_F(FileWatcherTest, InPlaceEditIsOneModifiedAfterTheWindow)
{
    writeOld(QStringLiteral("Notes/Plan.md"));
    startWatcher();
    // The file closes at the end of each round, so the watcher meets five separate edits, which
    // must come out as one change.
    for (int i = 0; i < 5; ++i) {
        QFile file(at(QStringLiteral("Notes/Plan.md")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more\n");
    }
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("Notes/Plan.md"), Kind::modified)});
}

TEST_F(FileWatcherTest, TheWindowIsNotPushedBackByLaterEvents)
{
    writeOld(QStringLiteral("Plan.md"));
    startWatcher(0.2);
    QElapsedTimer timer;
    timer.start();
    // Writes every 40 ms for a second: a window counted from the first event delivers while they go on.
    while (timer.elapsed() < 1000) {
        QFile file(at(QStringLiteral("Plan.md")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        settle(40);
    }
    // Read straight after the loop, with no further waiting. If each write restarted the 200 ms
    // window, writes about 40 ms apart would keep it from ever ending and nothing would be here
    // yet. A second of writing has room for about five windows; asking for two leaves slack for a
    // slow machine.
    EXPECT_GE(recorder.deliveries.size(), 2u);
}

TEST_F(FileWatcherTest, RealWritersGiveTheListedChanges)
{
    writeOld(QStringLiteral("a.md"));
    writeOld(QStringLiteral("b.md"));
    writeOld(QStringLiteral("t.md"));
    startWatcher();

    {
        SCOPED_TRACE("mv a b: deleted and renamed in one delivery");
        run(QStringLiteral("mv"), {at(QStringLiteral("a.md")), at(QStringLiteral("moved.md"))});
        // The comparison covers the order too: the old path's deletion comes first, then the
        // rename that names where the file came from.
        EXPECT_EQ(onlyDelivery(), (std::vector<FileChange>{change(QStringLiteral("a.md"), Kind::deleted),
                                                           change(QStringLiteral("moved.md"), Kind::renamed,
                                                                  QStringLiteral("a.md"))}));
        recorder.deliveries.clear();
    }
    {
        SCOPED_TRACE("write by rename, as editors and sync clients save: a new file at the path");
        // The renamed file brings its own birth time to b.md, later than the watcher's start, so
        // the change is created although the path existed before. The hidden temporary name must
        // not show up in the delivery.
        writeFile(at(QStringLiteral(".b.md.swp")), "new\n");
        ASSERT_EQ(std::rename(QFile::encodeName(at(QStringLiteral(".b.md.swp"))).constData(),
                              QFile::encodeName(at(QStringLiteral("b.md"))).constData()),
                  0);
        EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("b.md"), Kind::created)});
        recorder.deliveries.clear();
    }
    {
        SCOPED_TRACE("cp");
        run(QStringLiteral("cp"), {at(QStringLiteral("b.md")), at(QStringLiteral("copy.md"))});
        EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("copy.md"), Kind::created)});
        recorder.deliveries.clear();
    }
    {
        SCOPED_TRACE("touch of an old file");
        // Changes the times of the file and not its content, and still has to be reported.
        run(QStringLiteral("touch"), {at(QStringLiteral("t.md"))});
        EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("t.md"), Kind::modified)});
        recorder.deliveries.clear();
    }
    EXPECT_EQ(recorder.rescans, 0);
}

TEST_F(FileWatcherTest, CreatedAndDeletedWithinOneWindowGivesNothing)
{
    // The creation is classified alone, in one batch. While that runs, the file is written and removed, so the
    // write and the deletion arrive later and both find the file gone: two deletions of a file that was
    // created in this window, of which neither may be reported.
    struct Steps {
        // Set on the thread that asks for the creation date and read on the test thread, while
        // released goes the other way; hence the atomics.
        std::atomic<bool> classifying = false;
        std::atomic<bool> released = false;
    };
    // Shared, because the seam's copy lives on in the watcher, a fixture member that outlasts this
    // function's locals.
    auto steps = std::make_shared<Steps>();
    FileWatcher::Seams seams;
    seams.creationDate = [steps](const QString& file) {
        // Read before the wait, since the file is gone by the time the wait ends.
        const std::optional<QDateTime> born = FileSystem::birthTime(file);
        // The exchange returns the old value, so the first call alone is held back and later ones
        // pass straight through. The 5 second limit lets the watcher go on if an assertion ends
        // the test before the release.
        if (!steps->classifying.exchange(true)) {
            QElapsedTimer waited;
            waited.start();
            while (!steps->released && waited.elapsed() < 5000)
                QThread::msleep(5);
        }
        return born;
    };
    // The window is wide enough that a loaded machine still removes the file before the window ends.
    startWatcher(2.0, seams);
    const quint64 before = watcher->lastEventID();
    {
        QFile created(at(QStringLiteral("brief.md")));
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    }
    // From here on the creation is being classified, so the write and the removal below can't join
    // its batch.
    ASSERT_TRUE(waitFor([&] { return steps->classifying.load(); }));
    {
        QFile written(at(QStringLiteral("brief.md")));
        ASSERT_TRUE(written.open(QIODevice::Append));
        written.write("x");
    }
    QFile::remove(at(QStringLiteral("brief.md")));
    steps->released = true;
    // Longer than the 2 second window, so the flush has come and gone before the count is checked.
    settle(2400);
    EXPECT_EQ(recorder.total(), 0);
    EXPECT_GT(watcher->lastEventID(), before); // committed at the flush all the same
}

TEST_F(FileWatcherTest, GitCheckoutOfAnotherRevision)
{
    // Commits need a name and an address; passing them here keeps the test independent of the
    // machine's git settings.
    const QStringList git = {QStringLiteral("-c"), QStringLiteral("user.name=Test"), QStringLiteral("-c"),
                             QStringLiteral("user.email=test@example.com")};
    run(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), root});
    writeFile(at(QStringLiteral("a.md")), "one\n");
    writeFile(at(QStringLiteral("gone.md")), "gone\n");
    run(QStringLiteral("git"), git + QStringList{QStringLiteral("add"), QStringLiteral(".")}, root);
    run(QStringLiteral("git"), git + QStringList{QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}, root);
    writeFile(at(QStringLiteral("a.md")), "two\n");
    QFile::remove(at(QStringLiteral("gone.md")));
    writeFile(at(QStringLiteral("new.md")), "new\n");
    run(QStringLiteral("git"), git + QStringList{QStringLiteral("add"), QStringLiteral("-A")}, root);
    run(QStringLiteral("git"), git + QStringList{QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("two")}, root);

    // Started after both commits, so the checkout is the one operation it sees.
    startWatcher();
    // Going back one commit gives a.md its first content, restores gone.md and removes new.md.
    run(QStringLiteral("git"), git + QStringList{QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("HEAD~1")}, root);
    ASSERT_TRUE(waitFor([&] { return recorder.total() > 0; }));
    settle();
    ASSERT_EQ(recorder.rescans, 0);
    // The checkout may span more than one window, so all deliveries are folded together, and the
    // last kind seen for a path wins.
    QHash<QString, Kind> seen;
    for (const auto& delivery : recorder.deliveries)
        for (const FileChange& c : delivery)
            seen.insert(c.relativePath, c.kind);
    EXPECT_EQ(QSet<QString>(seen.keyBegin(), seen.keyEnd()),
              (QSet<QString>{QStringLiteral("a.md"), QStringLiteral("gone.md"), QStringLiteral("new.md")}));
    // Left open between created and modified, which depends on how git replaces the file; deleted
    // would be wrong, as the file is there at the end.
    EXPECT_NE(seen.value(QStringLiteral("a.md")), Kind::deleted);
    EXPECT_EQ(seen.value(QStringLiteral("gone.md")), Kind::created);
    EXPECT_EQ(seen.value(QStringLiteral("new.md")), Kind::deleted);
}

TEST_F(FileWatcherTest, TrashHiddenIgnoredAndOtherFilesGiveNoChanges)
{
    writeOld(QStringLiteral("a.md"));
    QDir().mkpath(at(QStringLiteral(".trash")));
    QDir().mkpath(at(QStringLiteral("node_modules")));
    startWatcher();

    // A move into the trash must not look like a rename: the note is reported as deleted, and the
    // trash itself as changed once.
    run(QStringLiteral("mv"), {at(QStringLiteral("a.md")), at(QStringLiteral(".trash/a.md"))});
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("a.md"), Kind::deleted)});
    EXPECT_EQ(recorder.trashChanges, 1);
    recorder.deliveries.clear();

    writeFile(at(QStringLiteral(".trash/b.md")), "x");
    writeFile(at(QStringLiteral(".hidden.md")), "x");
    writeFile(at(QStringLiteral(".git/notes.md")), "x");
    writeFile(at(QStringLiteral("node_modules/readme.md")), "x");
    writeFile(at(QStringLiteral("photo.png")), "x");
    // Of the five writes only the one in the trash has an effect to wait for, raising the count
    // from 1 to 2. The settling that follows gives the other four time to show up if they wrongly
    // would.
    ASSERT_TRUE(waitFor([&] { return recorder.trashChanges == 2; }));
    settle();
    EXPECT_TRUE(recorder.deliveries.empty());
    EXPECT_EQ(recorder.rescans, 0);
}

TEST_F(FileWatcherTest, NewFoldersAreWatchedAndScannedAtOnce)
{
    startWatcher();
    // Written straight after the folder was made, before its watch can exist.
    QDir().mkpath(at(QStringLiteral("New/Deeper")));
    writeFile(at(QStringLiteral("New/Deeper/first.md")), "x");
    writeFile(at(QStringLiteral("New/second.md")), "x");
    ASSERT_TRUE(waitFor([&] { return !recorder.deliveries.empty(); }));
    settle();
    // A set over all deliveries, because the two files may arrive in different windows.
    QSet<QString> created;
    for (const auto& delivery : recorder.deliveries)
        for (const FileChange& c : delivery)
            if (c.kind == Kind::created)
                created.insert(c.relativePath);
    EXPECT_EQ(created, (QSet<QString>{QStringLiteral("New/Deeper/first.md"), QStringLiteral("New/second.md")}));
    recorder.deliveries.clear();

    // The new folder's own watch reports later changes.
    writeFile(at(QStringLiteral("New/Deeper/third.md")), "x");
    // Back to the strict check: a file made in a folder that is already watched comes once, in a
    // single delivery.
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("New/Deeper/third.md"), Kind::created)});
}

// A name that begins with U+FEFF is reported with the mark, both from an event and from the scan of a new folder.
TEST_F(FileWatcherTest, NamesBeginningWithAByteOrderMarkAreReportedWithIt)
{
    // Text decoders often take a leading U+FEFF for a byte order mark and drop it, and the
    // shortened name would point at no file.
    const QString mark(QChar(0xFEFF));
    startWatcher();
    writeFile(at(mark + QStringLiteral("a.md")), "x");
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(mark + QStringLiteral("a.md"), Kind::created)});
    recorder.deliveries.clear();

    // Here the folder carries the mark, so it has to survive in the first part of a path put
    // together by the scan.
    QDir().mkpath(at(mark + QStringLiteral("New")));
    writeFile(at(mark + QStringLiteral("New/b.md")), "x");
    ASSERT_TRUE(waitFor([&] { return !recorder.deliveries.empty(); }));
    settle();
    QSet<QString> created;
    for (const auto& delivery : recorder.deliveries)
        for (const FileChange& c : delivery)
            if (c.kind == Kind::created)
                created.insert(c.relativePath);
    EXPECT_EQ(created, QSet<QString>{mark + QStringLiteral("New/b.md")});
}

TEST_F(FileWatcherTest, MovedOrRemovedFoldersAskForARescan)
{
    writeOld(QStringLiteral("Inbox/a.md"));
    writeOld(QStringLiteral(".hidden/a.md"));
    writeOld(QStringLiteral("node_modules/a.md"));
    startWatcher();

    // Neither folder holds files the watcher reports, so moving one and removing the other must
    // not cost a rescan.
    run(QStringLiteral("mv"), {at(QStringLiteral(".hidden")), at(QStringLiteral(".hidden2"))});
    run(QStringLiteral("rm"), {QStringLiteral("-r"), at(QStringLiteral("node_modules"))});
    settle();
    EXPECT_EQ(recorder.rescans, 0);

    run(QStringLiteral("mv"), {at(QStringLiteral("Inbox")), at(QStringLiteral("Archive"))});
    // A moved folder gives one request to scan again instead of a list of its files, which is why
    // no delivery may follow.
    ASSERT_TRUE(waitFor([&] { return recorder.rescans == 1; }));
    settle();
    EXPECT_TRUE(recorder.deliveries.empty());

    // The moved folder's watch follows it under its new name.
    writeFile(at(QStringLiteral("Archive/b.md")), "x");
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("Archive/b.md"), Kind::created)});
}

TEST_F(FileWatcherTest, OwnWritesAreDroppedForTheIgnoreWindow)
{
    writeOld(QStringLiteral("Plan.md"));
    writeOld(QStringLiteral("Other.md"));
    startWatcher();
    // Called before the write, so that the path is already ignored when the events come in.
    watcher->ignore(at(QStringLiteral("Plan.md")));
    AtomicWrite::write(QStringLiteral("mine\n"), at(QStringLiteral("Plan.md")));
    // Dropped as well: within the window the path decides, not who wrote or what the content is.
    writeFile(at(QStringLiteral("Plan.md")), "someone else, within the window\n");
    watcher->ignore(at(QStringLiteral("Fresh.md"))); // not there yet: its folder's real path is used
    AtomicWrite::write(QStringLiteral("new\n"), at(QStringLiteral("Fresh.md")));
    // The one change that must get through. It is written last, and its delivery holding nothing
    // else shows that the earlier writes were dropped.
    writeFile(at(QStringLiteral("Other.md")), "changed\n");
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("Other.md"), Kind::modified)});
}

TEST_F(FileWatcherTest, SavedPageAssetsSpeakOnlyWithoutTheirPage)
{
    writeOld(QStringLiteral("Page.html"));
    writeOld(QStringLiteral("Page_files/site.css"));
    startWatcher();
    // While Page.html stands beside Page_files, a change to the stylesheet inside is kept quiet.
    writeFile(at(QStringLiteral("Page_files/site.css")), "a{}");
    settle();
    EXPECT_TRUE(recorder.deliveries.empty());

    // Once the page is gone its stylesheet speaks. A busy machine may deliver the deletion and the write in one
    // window or in two: what counts is that both are reported, each once.
    QFile::remove(at(QStringLiteral("Page.html")));
    writeFile(at(QStringLiteral("Page_files/site.css")), "b{}");
    // Joins the deliveries afresh on each call, so the wait below sees new ones as they come.
    const auto delivered = [this] {
        std::vector<FileChange> all;
        for (const auto& delivery : recorder.deliveries)
            all.insert(all.end(), delivery.begin(), delivery.end());
        return all;
    };
    const std::vector<FileChange> expected{change(QStringLiteral("Page.html"), Kind::deleted),
                                           change(QStringLiteral("Page_files/site.css"), Kind::modified)};
    EXPECT_TRUE(waitFor([&] { return delivered().size() >= expected.size(); }));
    // The wait ends at two changes; this leaves time for a repeated one, which the exact match
    // below would then refuse.
    settle();
    EXPECT_THAT(delivered(), ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(FileWatcherTest, RunningOutOfWatchesKeepsTheRestAndWarnsOnce)
{
    writeOld(QStringLiteral("A/a.md"));
    writeOld(QStringLiteral("B/b.md"));
    writeOld(QStringLiteral("C/c.md"));
    std::atomic<int> allowed = 2; // the root and one folder
    FileWatcher::Seams seams;
    seams.addWatch = [&allowed](int fd, const QByteArray& path, quint32 mask) {
        // The test uses the value before the decrement: the calls see 2, 1, 0, so the first two
        // get a real watch and every later one fails.
        if (allowed-- <= 0) {
            // inotify_add_watch gives this error when the user's limit is reached. It has to be
            // set by hand because the real call is skipped.
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path.constData(), mask);
    };
    startWatcher(0.15, seams);
    // Two of the three folders are left without a watch, yet one rescan and one warning cover them
    // both.
    ASSERT_TRUE(waitFor([&] { return recorder.rescans == 1 && recorder.warnings.size() == 1; }));
    EXPECT_EQ(recorder.warnings.first(),
              QStringLiteral("Vesk can't watch every folder of \"Vault\" for changes: the system's limit on watched "
                             "folders (fs.inotify.max_user_watches) has been reached. Changes in the folders left out "
                             "show after the next full scan."));

    // The root got its watch before the limit was reached, so changes directly in it still arrive.
    writeFile(at(QStringLiteral("root.md")), "x");
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("root.md"), Kind::created)});
    recorder.deliveries.clear();
    QDir().mkpath(at(QStringLiteral("D"))); // another folder without a watch: another rescan, no new warning
    ASSERT_TRUE(waitFor([&] { return recorder.rescans == 2; }));
    settle();
    EXPECT_EQ(recorder.warnings.size(), 1);
}

TEST_F(FileWatcherTest, RootThatCannotBeWatchedOrComesBack)
{
    FileWatcher missing(path(QStringLiteral("Nowhere")), 0.1, 2.0);
    try {
        missing.start();
        FAIL() << "expected FileWatchError";
    } catch (const FileWatchError& error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Vesk can't watch \"Nowhere\" for changes. Check the folder still exists and that "
                                 "Vesk has permission to read it (the folder's permissions in the file manager)."));
    }
    // The largest value means that no event position is known yet; a failed start must leave it
    // so.
    EXPECT_EQ(missing.lastEventID(), std::numeric_limits<quint64>::max());

    writeOld(QStringLiteral("a.md"));
    startWatcher();
    run(QStringLiteral("mv"), {root, path(QStringLiteral("Elsewhere"))});
    settle();
    EXPECT_EQ(recorder.rescans, 0); // a vanished root raises nothing
    // A new, empty folder at the old path. The watcher has to notice it, ask for a rescan and
    // watch it in place of the one that moved away.
    QDir().mkpath(root);
    ASSERT_TRUE(waitFor([&] { return recorder.rescans == 1; }));
    writeFile(at(QStringLiteral("back.md")), "x");
    EXPECT_EQ(onlyDelivery(), std::vector<FileChange>{change(QStringLiteral("back.md"), Kind::created)});
}

TEST_F(FileWatcherTest, EventIdentifiersStartFromNowAndCommitAfterDeliveries)
{
    FileWatcher fresh(root, 0.1, 2.0);
    EXPECT_EQ(fresh.lastEventID(), std::numeric_limits<quint64>::max());
    // Taken before the start, because the identifier after it is compared with exactly this value.
    const quint64 now = FileWatcher::currentSystemEventID();
    fresh.start(now + 1000000); // from the future: watching starts from now
    EXPECT_EQ(fresh.lastEventID(), now);
    // Stopping keeps the identifier, so the owner can still read it afterwards.
    fresh.stop();
    EXPECT_EQ(fresh.lastEventID(), now);

    startWatcher();
    const quint64 started = watcher->lastEventID();
    writeFile(at(QStringLiteral("x.md")), "x");
    ASSERT_TRUE(waitFor([&] { return !recorder.deliveries.empty(); }));
    // The identifier is committed on the watcher's thread once the delivery has returned, so it may land a
    // moment after the recorder has seen the delivery.
    EXPECT_TRUE(waitFor([&] { return watcher->lastEventID() > started; }));
}

TEST_F(FileWatcherTest, StopWhileAFlushIsScheduledDeliversNothing)
{
    startWatcher(0.3);
    const quint64 started = watcher->lastEventID();
    writeFile(at(QStringLiteral("x.md")), "x");
    // Stops about 200 ms before the 0.3 s window would end.
    settle(100); // handled, not yet flushed
    watcher->stop();
    // Runs well past the moment at which the flush was due.
    settle(500);
    EXPECT_EQ(recorder.total(), 0);
    // The identifier moves on with a flush, so a change that was never delivered is not counted as
    // handled.
    EXPECT_EQ(watcher->lastEventID(), started);
}

TEST_F(FileWatcherTest, StopFromInsideTheCallbackReturns)
{
    // Built by hand without the queued wrapper, so the callback runs on the watcher's side. A stop
    // that waited there for the running callback to finish would wait for itself, and the flag
    // would stay false.
    watcher = std::make_unique<FileWatcher>(root, 0.05, 2.0);
    std::atomic<bool> returned = false;
    watcher->setOnChange([&](const std::vector<FileChange>&) {
        watcher->stop();
        returned = true;
    });
    watcher->start();
    settle(100);
    writeFile(at(QStringLiteral("x.md")), "x");
    EXPECT_TRUE(waitFor([&] { return returned.load(); }));
}

TEST(FileWatcherFilters, WatchedFiles)
{
    // Endings match in any letter case, as b.MARKDOWN shows, and web pages and stylesheets count
    // along with notes.
    for (const char* path : {"a.md", "Notes/b.MARKDOWN", "c.txt", "d.mdown", "Page.html", "x/y.htm", "s.css"})
        EXPECT_TRUE(FileWatcher::isWatchedFile(QString::fromUtf8(path))) << path;
    // A hidden or ignored folder at any depth rules a file out even when its ending is right; a
    // name without an ending and an empty path are refused too.
    for (const char* path : {".a.md", ".git/b.md", "node_modules/c.md", "x/.obsidian/d.md", "photo.png", "doc.pdf",
                             "README", ""})
        EXPECT_FALSE(FileWatcher::isWatchedFile(QString::fromUtf8(path))) << path;
}
