#include "NoEmbedder.h"
#include "Model/Session/VaultSession.h"

#include "Brain/BrainProvider.h"
#include "Index/EmbeddingProvider.h"
#include "Index/SearchEngine.h"
#include "TestSupport/FullDiskVfs.h"
#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"
#include "Watch/HeldTextStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <future>
#include <sqlite3.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// An embedder whose every answer is unusable: the back-fill must stop instead of selecting the same batch
// again and again.
class UselessEmbedder : public EmbeddingProvider {
public:
    enum class Mode { empties, throws, shortList };
    explicit UselessEmbedder(Mode mode) : m_mode(mode) {}
    QString id() const override { return QStringLiteral("test-embedder@4"); }
    QString displayName() const override { return QStringLiteral("Test"); }
    int dimensions() const override { return 4; }
    bool isConfigured() const override { return true; }
    int maxChunkCharacters() const override { return 1500; }
    std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token = {}) const override
    {
        ++calls;
        if (m_mode == Mode::throws)
            throw Error(QStringLiteral("no model"));
        if (m_mode == Mode::shortList)
            return {};
        return std::vector<std::vector<float>>(std::size_t(texts.size()));
    }
    mutable std::atomic_int calls{0};

private:
    Mode m_mode;
};

// An embedder that answers every text; `duringFirstCall` runs inside its first call.
class WorkingEmbedder : public EmbeddingProvider {
public:
    QString id() const override { return QStringLiteral("working-embedder@1"); }
    QString displayName() const override { return QStringLiteral("Working"); }
    int dimensions() const override { return 4; }
    bool isConfigured() const override { return true; }
    int maxChunkCharacters() const override { return 1500; }
    std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token = {}) const override
    {
        if (calls++ == 0 && duringFirstCall)
            duringFirstCall();
        return std::vector<std::vector<float>>(std::size_t(texts.size()), std::vector<float>{1, 0, 0, 0});
    }
    std::function<void()> duringFirstCall;
    mutable std::atomic_int calls{0};
};

class VaultSessionTest : public TempDirTest {
protected:
    VaultSessionTest() : TempDirTest(QStringLiteral("session")) {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path(QStringLiteral("vault")));
        QDir().mkpath(path(QStringLiteral("data")));
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        root = QFileInfo(path(QStringLiteral("vault"))).canonicalFilePath();
    }

    VaultSession::Options options(std::shared_ptr<EmbeddingProvider> embedder = {})
    {
        VaultSession::Options o;
        o.settingsFile = path(QStringLiteral("settings.ini"));
        o.timing.echoRecheck = 150;
        o.timing.versionCheck = 20;
        o.timing.pendingPoll = 50;
        o.timing.watcherDebounce = 0.05;
        o.timing.watcherIgnoreWindow = 0.5;
        o.timing.captureSettingsQuiet = 50;
        o.embedder = embedder ? embedder : std::make_shared<NoEmbedder>();
        return o;
    }

    std::unique_ptr<VaultSession> started(std::shared_ptr<EmbeddingProvider> embedder = {})
    {
        auto session = std::make_unique<VaultSession>(Vault(root), options(std::move(embedder)));
        session->onExternalChange = [this] { ++externalChanges; };
        session->onNoteWritten = [this](const QString& p) { written << p; };
        session->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !session->indexing(); }, 30000));
        return session;
    }

    void put(const QString& relative, const QByteArray& text) { writeFile(root + u'/' + relative, text); }
    QString read(const QString& relative) const { return QString::fromUtf8(readFile(root + u'/' + relative)); }

    QString root;
    int externalChanges = 0;
    QStringList written;
};

TEST(VaultSessionKeys, StoredPositionParsesOnlyUnsignedDecimals)
{
    const struct {
        const char* text;
        std::optional<quint64> expected;
    } rows[] = {
        {"", std::nullopt},          {"42", 42},       {"+42", 42},
        {"-5", std::nullopt},        {"-0", 0},        {"-000", 0},
        {"-", std::nullopt},         {"+", std::nullopt}, {"++1", std::nullopt},
        {"4a2", std::nullopt},       {" 42", std::nullopt},
        {"18446744073709551615", std::numeric_limits<quint64>::max()},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VaultSession::parseEventID(QString::fromLatin1(row.text)), row.expected) << row.text;
}

TEST(VaultSessionKeys, EventKeyIsStableAndDiffersByPath)
{
    const QString a = VaultSession::eventIDKey(QStringLiteral("/home/u/Notes"));
    EXPECT_EQ(a, VaultSession::eventIDKey(QStringLiteral("/home/u/Notes")));
    EXPECT_NE(a, VaultSession::eventIDKey(QStringLiteral("/home/u/notes")));
    EXPECT_TRUE(a.startsWith(QStringLiteral("vesk.lastEventID.")));
    bool ok = false;
    a.mid(17).toLongLong(&ok);
    EXPECT_TRUE(ok) << a.toStdString();
}

// A note whose content is not readable yet is counted in the status line; only a vault that iCloud Drive keeps
// names iCloud there.
TEST_F(VaultSessionTest, TheStatusLineNamesICloudOnlyForAVaultItKeeps)
{
    const struct {
        SyncProvider provider;
        const char* waiting;
    } rows[] = {{SyncProvider::none, "1 waiting to be readable"}, {SyncProvider::iCloudDrive, "1 waiting on iCloud"}};
    put(QStringLiteral("Here.md"), "here");
    put(QStringLiteral("Away.md"), "away");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.waiting);
        fakes::FakeUbiquity sync;
        sync.addUbiquitousFolder(root);
        sync.setStatus(root + QStringLiteral("/Away.md"), UbiquityStatus::placeholder);
        VaultSession session(Vault(root, row.provider), options());
        session.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.indexing(); }, 30000));
        EXPECT_EQ(session.pendingDownload(), QStringList{QStringLiteral("Away.md")});
        EXPECT_TRUE(session.status().contains(QString::fromUtf8(row.waiting))) << session.status().toStdString();
        EXPECT_EQ(session.status().contains(QStringLiteral("iCloud")), row.provider == SyncProvider::iCloudDrive)
            << session.status().toStdString();
        session.stop();
    }
}

TEST_F(VaultSessionTest, ConstructionFailsWhenTheSupportFolderCannotBeMade)
{
    touch(root + QStringLiteral("/.vesk")); // a file where the folder must go
    EXPECT_THROW(VaultSession(Vault(root), options()), std::exception);
}

TEST_F(VaultSessionTest, StartRebuildsTheIndexAndComposesTheStatusLine)
{
    put(QStringLiteral("One.md"), "# One\nalpha words");
    put(QStringLiteral("Sub/Two.md"), "beta words");
    auto session = started();
    EXPECT_EQ(session->index()->noteCount(), 2);
    EXPECT_DOUBLE_EQ(session->indexProgress(), 1.0);
    EXPECT_EQ(session->status(), QStringLiteral("2 notes \u00B7 this computer only"));
    session->setListedNotes({QStringLiteral("One.md")});
    EXPECT_EQ(session->status(), QStringLiteral("1 note \u00B7 this computer only"));

    auto hits = session->searchNotes(QStringLiteral("alpha"), 50);
    hits.waitForFinished();
    ASSERT_EQ(hits.result().size(), 1u);
    EXPECT_EQ(hits.result().front().notePath, QStringLiteral("One.md"));
    auto blank = session->searchNotes(QStringLiteral(" \t "), 50);
    EXPECT_TRUE(blank.result().empty());
    session->stop();
}

TEST_F(VaultSessionTest, ADamagedIndexMetBySearchIsRebuiltFromTheNotesAndTheStatusLineSaysSo)
{
    put(QStringLiteral("One.md"), "# One\nalpha words");
    put(QStringLiteral("Two.md"), "beta words");
    auto session = started();
    // The notes table points past the end of the file: every statement finds the file malformed.
    session->index()->exec(QStringLiteral("PRAGMA writable_schema = ON;\n"
                                          "UPDATE sqlite_master SET rootpage = 1000000 WHERE name = 'notes';\n"
                                          "PRAGMA writable_schema = RESET;\n"
                                          "PRAGMA writable_schema = OFF;"));
    auto failed = session->searchNotes(QStringLiteral("alpha"), 50);
    failed.waitForFinished();
    EXPECT_TRUE(failed.result().empty());
    // The file was made anew, and the session fills it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->index()->noteCount() == 2 && !session->indexing(); }, 30000));
    EXPECT_TRUE(session->index()->rebuiltAfterDamage());
    EXPECT_EQ(session->status(), QStringLiteral("2 notes \u00B7 this computer only \u00B7 index rebuilt after damage"));
    auto hits = session->searchNotes(QStringLiteral("alpha"), 50);
    hits.waitForFinished();
    ASSERT_EQ(hits.result().size(), 1u);
    EXPECT_EQ(hits.result().front().notePath, QStringLiteral("One.md"));
    session->stop();
}

TEST_F(VaultSessionTest, AFullDiskKeepsTheIndexSaysSoAndIndexesTheChangesOnceThereIsRoom)
{
    put(QStringLiteral("One.md"), "# One\nalpha words");
    {
        auto first = started();
        EXPECT_EQ(first->index()->noteCount(), 1);
        first->stop();
    }
    put(QStringLiteral("Two.md"), "# Two\nbeta words"); // written while Vesk was not running
    const auto found = [](VaultSession& session, const QString& query) {
        auto hits = session.searchNotes(query, 50);
        hits.waitForFinished();
        QStringList paths;
        for (const SearchHit& hit : hits.result())
            paths << hit.notePath;
        return paths;
    };

    testsupport::FullDiskVfs disk;
    disk.setFull(true);
    VaultSession::Options full = options();
    full.timing.diskFullRetry = 30;
    VaultSession session(Vault(root), full);
    session.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.indexing(); }, 30000));
    EXPECT_EQ(session.status(), VaultSession::diskFullStatus());
    EXPECT_TRUE(session.status().startsWith(QStringLiteral("The disk is full"))) << session.status().toStdString();
    EXPECT_FALSE(session.index()->rebuiltAfterDamage());
    EXPECT_EQ(found(session, QStringLiteral("alpha")), QStringList{QStringLiteral("One.md")});
    EXPECT_TRUE(found(session, QStringLiteral("beta")).isEmpty());
    QTest::qWait(150); // several tries, each finding the disk still full
    EXPECT_TRUE(session.indexDiskFull());
    EXPECT_EQ(session.status(), VaultSession::diskFullStatus());

    disk.setFull(false);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !session.indexDiskFull() && !session.indexing() && session.index()->noteCount() == 2;
    }, 10000));
    EXPECT_FALSE(session.status().contains(QStringLiteral("disk"))) << session.status().toStdString();
    EXPECT_EQ(found(session, QStringLiteral("beta")), QStringList{QStringLiteral("Two.md")});
    EXPECT_EQ(found(session, QStringLiteral("alpha")), QStringList{QStringLiteral("One.md")});
    session.stop();
}

TEST_F(VaultSessionTest, StopStoresTheWatcherPositionUnderTheStableKey)
{
    auto session = started();
    session->stop();
    QSettings settings(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    EXPECT_TRUE(VaultSession::parseEventID(settings.value(session->eventIDKey()).toString()).has_value());
    EXPECT_EQ(session->pendingEchoChecks(), 0);
    EXPECT_FALSE(session->embeddingRunning());
}

TEST_F(VaultSessionTest, AWriteByAnotherProgramReachesTheIndexAndRaisesTheRevision)
{
    put(QStringLiteral("Old.md"), "old text");
    auto session = started();
    const qint64 before = session->diskRevision();
    put(QStringLiteral("New.md"), "zebracorn arrives");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->index()->title(QStringLiteral("New.md")).has_value(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return session->diskRevision() > before; }, 30000));
    EXPECT_GT(session->diskRevision(QStringLiteral("New.md")), 0);
    EXPECT_GE(externalChanges, 1);

    // A deletion leaves the index but does not raise the note's revision.
    const qint64 revision = session->diskRevision(QStringLiteral("Old.md"));
    QFile::remove(root + QStringLiteral("/Old.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->index()->title(QStringLiteral("Old.md")).has_value(); }, 30000));
    EXPECT_EQ(session->diskRevision(QStringLiteral("Old.md")), revision);
    session->stop();
}

TEST_F(VaultSessionTest, ANoteRenamedElsewhereTakesItsHeldTextAndDeparturesAlong)
{
    put(QStringLiteral("A.md"), "text of a");
    auto session = started();
    session->heldText()->keep(QStringLiteral("unsaved"), QStringLiteral("A.md"), QUuid::createUuid(), std::nullopt);
    QFile::rename(root + QStringLiteral("/A.md"), root + QStringLiteral("/B.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->index()->title(QStringLiteral("B.md")).has_value(); }, 30000));
    EXPECT_FALSE(session->index()->title(QStringLiteral("A.md")).has_value());
    EXPECT_EQ(session->departures().destination(QStringLiteral("A.md")), QStringLiteral("B.md"));
    const auto held = session->heldText()->leftovers(true);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front().entry.relativePath, QStringLiteral("B.md"));
    session->stop();
}

TEST_F(VaultSessionTest, SavesReachTheOutcomeOfEachRule)
{
    put(QStringLiteral("N.md"), "first");
    auto session = started();
    const QString note = QStringLiteral("N.md");

    // Same text as the disk: nothing written, no revision.
    const qint64 r0 = session->diskRevision(note);
    EXPECT_EQ(session->saveEditorText(QStringLiteral("first"), note, QStringLiteral("first"), false).kind,
              ForeignEdit::Outcome::Kind::alreadyOnDisk);
    EXPECT_EQ(session->diskRevision(note), r0);
    EXPECT_TRUE(written.isEmpty());

    // Plain save: written, re-indexed, revision raised, the owner told.
    EXPECT_EQ(session->saveEditorText(QStringLiteral("second quokka"), note, QStringLiteral("first"), false).kind,
              ForeignEdit::Outcome::Kind::wrote);
    EXPECT_EQ(read(note), QStringLiteral("second quokka"));
    EXPECT_GT(session->diskRevision(note), r0);
    EXPECT_EQ(written, QStringList{note});
    // The index takes the text on the session's change queue.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return session->index()->body(note).value_or(QString()).contains(QStringLiteral("quokka")); }, 5000));

    // A foreign edit in between with an editor change on the same line: both versions are kept.
    put(note, "foreign edit");
    const auto both = session->saveEditorText(QStringLiteral("editor edit"), note, QStringLiteral("second quokka"), false);
    ASSERT_EQ(both.kind, ForeignEdit::Outcome::Kind::keptBoth);
    EXPECT_EQ(read(note), QStringLiteral("editor edit"));
    EXPECT_EQ(read(both.path), QStringLiteral("foreign edit"));

    // The disk changed and the editor did not: the disk wins and nothing is written.
    put(note, "newer on disk");
    const auto wins = session->saveEditorText(QStringLiteral("editor edit"), note, QStringLiteral("editor edit"), false);
    EXPECT_EQ(wins.kind, ForeignEdit::Outcome::Kind::diskWins);
    EXPECT_EQ(read(note), QStringLiteral("newer on disk"));

    // The note is gone: the editor's text goes to a recovered copy, and the owner reloads.
    QFile::remove(root + u'/' + note);
    const int calls = externalChanges;
    const auto copy = session->saveEditorText(QStringLiteral("last words"), note, QStringLiteral("newer on disk"), false);
    ASSERT_EQ(copy.kind, ForeignEdit::Outcome::Kind::keptAsCopy);
    EXPECT_EQ(copy.path, QStringLiteral("N (recovered).md"));
    EXPECT_EQ(read(copy.path), QStringLiteral("last words"));
    EXPECT_GT(externalChanges, calls);

    // The note was trashed: nothing is written.
    put(QStringLiteral("T.md"), "to trash");
    session->notesTrashed({QStringLiteral("T.md")});
    QFile::remove(root + QStringLiteral("/T.md"));
    EXPECT_EQ(session->saveEditorText(QStringLiteral("edit"), QStringLiteral("T.md"), QStringLiteral("to trash"), false).kind,
              ForeignEdit::Outcome::Kind::noteTrashed);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/T.md")));
    session->stop();
}

// Another program writes the note again and again while a line is typed, and every save in between keeps
// both versions: the burst leaves one conflict copy, with the other program's latest version. A copy the
// user changed meanwhile is left alone.
TEST_F(VaultSessionTest, SavesOfOneBurstOfOutsideWritesShareOneConflictCopy)
{
    const QString note = QStringLiteral("N.md");
    const QString copy = QStringLiteral("N (conflict from another device).md");
    put(note, "start\n");
    auto session = started();
    QString typed = QStringLiteral("start\n");
    QString baseline = typed;
    for (int write = 1; write <= 6; ++write) {
        SCOPED_TRACE(write);
        put(note, "outside " + QByteArray::number(write) + "\n");
        typed += QStringLiteral("w%1 ").arg(write);
        const ForeignEdit::Outcome outcome = session->saveEditorText(typed, note, baseline, true);
        ASSERT_EQ(outcome.kind, ForeignEdit::Outcome::Kind::keptBoth);
        EXPECT_EQ(outcome.path, copy);
        EXPECT_EQ(read(copy), QStringLiteral("outside %1\n").arg(write));
        EXPECT_EQ(read(note), typed);
        baseline = typed;
    }
    EXPECT_EQ(QDir(root).entryList({QStringLiteral("*.md")}, QDir::Files),
              (QStringList{copy, note}));

    put(copy, "the user's own change\n");
    put(note, "outside again\n");
    typed += QStringLiteral("last");
    const ForeignEdit::Outcome outcome = session->saveEditorText(typed, note, baseline, true);
    ASSERT_EQ(outcome.kind, ForeignEdit::Outcome::Kind::keptBoth);
    EXPECT_EQ(outcome.path, QStringLiteral("N (conflict from another device 2).md"));
    EXPECT_EQ(read(copy), QStringLiteral("the user's own change\n"));
    EXPECT_EQ(read(outcome.path), QStringLiteral("outside again\n"));
    session->stop();
}

// Two programs in a row while a line is typed: one edits the note in place, and once the save kept that
// version as a copy, another appends to the note as Vesk saved it. The append's version goes to a copy of
// its own: replacing the first copy would lose the in-place edit, held nowhere else.
TEST_F(VaultSessionTest, AnOutsideEditBuiltOnTheSavedNoteNeverReplacesAnEarlierConflictCopy)
{
    const QString note = QStringLiteral("N.md");
    put(note, "# N\n- a\n");
    auto session = started();
    QString baseline = QStringLiteral("# N\n- a\n");
    put(note, "# N\n- a\nsed line\n");
    QString typed = baseline + QStringLiteral("w1");
    const ForeignEdit::Outcome first = session->saveEditorText(typed, note, baseline, true);
    ASSERT_EQ(first.kind, ForeignEdit::Outcome::Kind::keptBoth);
    baseline = typed;
    typed += QStringLiteral(" w2");
    ASSERT_EQ(session->saveEditorText(typed, note, baseline, true).kind, ForeignEdit::Outcome::Kind::wrote);
    baseline = typed;

    QFile file(root + u'/' + note);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("appended\n");
    file.close();
    typed += QStringLiteral(" w3");
    const ForeignEdit::Outcome second = session->saveEditorText(typed, note, baseline, true);
    ASSERT_EQ(second.kind, ForeignEdit::Outcome::Kind::keptBoth);
    EXPECT_NE(second.path, first.path);
    EXPECT_EQ(read(first.path), QStringLiteral("# N\n- a\nsed line\n"));
    EXPECT_EQ(read(second.path), QStringLiteral("# N\n- a\nw1 w2appended\n"));
    EXPECT_EQ(read(note), typed);
    session->stop();
}

// The vault folder is renamed (or moved into another folder) while a note is open: the session follows it by
// its identity, the typed text lands in the note at its new place, and the old folder is never made again.
TEST_F(VaultSessionTest, ASaveAfterTheVaultFolderWasMovedFollowsItAndMakesNoFolderAtTheOldPlace)
{
    const struct {
        const char* name;
        const char* movedTo; // below the test's folder
    } rows[] = {{"renamed in place", "vault renamed"}, {"moved into another folder", "elsewhere/deeper/Vault"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir().mkpath(root + QStringLiteral("/Projects"));
        put(QStringLiteral("Projects/Plan.md"), "start\n");
        auto session = started();
        QSignalSpy moved(session.get(), &VaultSession::vaultFolderMoved);
        const QString movedTo = path(QString::fromUtf8(row.movedTo));
        QDir().mkpath(QFileInfo(movedTo).path());
        ASSERT_TRUE(QDir().rename(root, movedTo));

        const ForeignEdit::Outcome outcome = session->saveEditorText(
            QStringLiteral("start\ntyped"), QStringLiteral("Projects/Plan.md"), QStringLiteral("start\n"), true);
        EXPECT_EQ(outcome.kind, ForeignEdit::Outcome::Kind::wrote);
        EXPECT_EQ(readFile(movedTo + QStringLiteral("/Projects/Plan.md")), QByteArray("start\ntyped"));
        EXPECT_FALSE(QFileInfo::exists(root));
        EXPECT_EQ(session->vault().root(), QFileInfo(movedTo).canonicalFilePath());
        ASSERT_EQ(moved.count(), 1);
        EXPECT_EQ(moved.at(0).at(0).toString(), root);
        EXPECT_EQ(moved.at(0).at(1).toString(), session->vault().root());
        EXPECT_EQ(QDir(movedTo + QStringLiteral("/Projects")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Plan.md")});

        // The next save goes on at the new place, with no second move said.
        session->saveEditorText(QStringLiteral("start\ntyped more"), QStringLiteral("Projects/Plan.md"),
                                QStringLiteral("start\ntyped"), true);
        EXPECT_EQ(readFile(movedTo + QStringLiteral("/Projects/Plan.md")), QByteArray("start\ntyped more"));
        EXPECT_EQ(moved.count(), 1);
        EXPECT_FALSE(QFileInfo::exists(root));
        session->stop();
        session.reset();
        ASSERT_TRUE(QDir().rename(movedTo, root));
    }
}

// The vault folder is deleted while a note is open: nothing is made at the old place; the typed text goes to
// a "(recovered)" copy beside where the folder was, and the save fails with a sentence that names the copy.
// Later saves of the note write that same copy again.
TEST_F(VaultSessionTest, ASaveAfterTheVaultFolderWasDeletedKeepsTheTextInANamedCopyOutsideIt)
{
    QDir().mkpath(root + QStringLiteral("/Projects"));
    put(QStringLiteral("Projects/Plan.md"), "start\n");
    auto session = started();
    QSignalSpy moved(session.get(), &VaultSession::vaultFolderMoved);
    ASSERT_TRUE(QDir(root).removeRecursively());
    const QString copy = QFileInfo(root).path() + QStringLiteral("/Plan (recovered).md");
    for (const QString& typed : {QStringLiteral("start\ntyped"), QStringLiteral("start\ntyped more")}) {
        try {
            session->saveEditorText(typed, QStringLiteral("Projects/Plan.md"), QStringLiteral("start\n"), true);
            FAIL() << "a save into a vault folder that is gone must fail";
        } catch (const Error& error) {
            EXPECT_TRUE(error.description().contains(copy)) << error.description().toStdString();
        }
        EXPECT_EQ(QString::fromUtf8(readFile(copy)), typed);
        EXPECT_FALSE(QFileInfo::exists(root));
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root).path() + QStringLiteral("/Plan (recovered 2).md")));
    EXPECT_EQ(moved.count(), 0);
    session->stop();
    QDir().mkpath(root);
}

// A full reindex on another thread, held midway between its batches (after 300 notes): its transaction is
// open, and other writers would wait for it until it is released.
class HeldPass {
public:
    HeldPass(NoteIndex& index, const Vault& vault)
        : m_thread([this, &index, vault] {
              index.fullReindex(vault, [this](const IndexProgress& progress) {
                  if (progress.completed != 300)
                      return;
                  std::unique_lock lock(m_mutex);
                  m_midway = true;
                  m_changed.notify_all();
                  m_timedOut = !m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_released; });
              });
          })
    {
        std::unique_lock lock(m_mutex);
        m_reached = m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_midway; });
    }
    ~HeldPass() { release(); }

    bool reached() const { return m_reached; }
    // Lets the pass go on and waits for its end; false when the pass had to give up waiting, that is when
    // the caller was held up for seconds.
    bool release()
    {
        if (!m_thread.joinable())
            return !m_timedOut;
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
            m_changed.notify_all();
        }
        m_thread.join();
        return !m_timedOut;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_midway = false;
    bool m_released = false;
    bool m_timedOut = false;
    bool m_reached = false;
    std::thread m_thread;
};

TEST_F(VaultSessionTest, ASaveDuringAFullReindexOnAnotherThreadReturnsAtOnceAndReachesTheIndexAfterIt)
{
    const QString note = QStringLiteral("N.md"); // first in path order: the pass has read it before it stops
    put(note, "first");
    for (int i = 0; i < 600; ++i)
        put(QStringLiteral("f/n%1.md").arg(i, 3, 10, QLatin1Char('0')), "filler");
    auto session = started();

    HeldPass pass(*session->index(), Vault(root));
    ASSERT_TRUE(pass.reached());
    EXPECT_TRUE(session->index()->fullReindexElsewhere());
    EXPECT_EQ(session->saveEditorText(QStringLiteral("second quokka"), note, QStringLiteral("first"), false).kind,
              ForeignEdit::Outcome::Kind::wrote);
    EXPECT_EQ(read(note), QStringLiteral("second quokka"));
    EXPECT_TRUE(pass.release()); // the save did not wait for the pass
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return session->index()->body(note).value_or(QString()).contains(QStringLiteral("quokka")); }, 5000));
    session->stop();
}

TEST_F(VaultSessionTest, AMoveOrAReadBackDuringAFullReindexOnAnotherThreadReachesTheIndexAfterIt)
{
    // Both notes come first in path order: the pass has read them before it stops.
    put(QStringLiteral("A.md"), "moved away");
    put(QStringLiteral("B.md"), "before");
    for (int i = 0; i < 600; ++i)
        put(QStringLiteral("f/n%1.md").arg(i, 3, 10, QLatin1Char('0')), "filler");
    auto session = started();

    HeldPass pass(*session->index(), Vault(root));
    ASSERT_TRUE(pass.reached());
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("g")));
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/A.md"), root + QStringLiteral("/g/Moved.md")));
    session->noteMoved(QStringLiteral("A.md"), QStringLiteral("g/Moved.md"));
    put(QStringLiteral("B.md"), "after the wombat");
    session->reindexOne(QStringLiteral("B.md"), root + QStringLiteral("/B.md"), std::nullopt);
    EXPECT_TRUE(pass.release()); // neither waited for the pass

    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return session->index()->title(QStringLiteral("g/Moved.md")).has_value()
                && !session->index()->title(QStringLiteral("A.md")).has_value()
                && session->index()->body(QStringLiteral("B.md")).value_or(QString()).contains(QStringLiteral("wombat"));
        },
        5000));
    session->stop();
}

// A move settles the links the moved note's old and new names can answer, and no other: the links of other
// names are not resolved again (which, over a large vault, took seconds).
TEST_F(VaultSessionTest, AMoveSettlesOnlyTheLinksItsNamesCanAnswer)
{
    put(QStringLiteral("A.md"), "a");
    put(QStringLiteral("B.md"), "[[A]] [[Moved]] [[Other]]");
    put(QStringLiteral("Other.md"), "o");
    auto session = started();
    NoteIndex& index = *session->index();
    // A link of another name whose stored answer only a resolution of every link would change.
    index.exec(QStringLiteral("UPDATE links SET target_resolved_path = 'Elsewhere.md' WHERE target_name = 'Other'"));

    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("g")));
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/A.md"), root + QStringLiteral("/g/Moved.md")));
    session->noteMoved(QStringLiteral("A.md"), QStringLiteral("g/Moved.md"));
    // The change queue runs in order: once a later note is indexed, the move's work is done.
    put(QStringLiteral("C.md"), "c");
    session->reindexOne(QStringLiteral("C.md"), root + QStringLiteral("/C.md"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return index.title(QStringLiteral("C.md")).has_value(); }, 5000));

    const auto resolved = [&](const QString& target) -> QString {
        for (const NoteIndex::OutgoingLink& link : index.outgoingLinks(QStringLiteral("B.md")))
            if (link.target == target)
                return link.resolved.value_or(QStringLiteral("-"));
        return QString();
    };
    EXPECT_EQ(resolved(QStringLiteral("A")), QStringLiteral("-"));
    EXPECT_EQ(resolved(QStringLiteral("Moved")), QStringLiteral("g/Moved.md"));
    EXPECT_EQ(resolved(QStringLiteral("Other")), QStringLiteral("Elsewhere.md"));
    session->stop();
}

TEST_F(VaultSessionTest, WritesOutsideTheVaultAndToDocumentsChangeNothingOfTheVault)
{
    auto session = started();
    const qint64 revision = session->revisionCounter();
    session->write(QStringLiteral("outside"), path(QStringLiteral("outside.md")));
    EXPECT_EQ(QString::fromUtf8(readFile(path(QStringLiteral("outside.md")))), QStringLiteral("outside"));
    EXPECT_EQ(session->revisionCounter(), revision);
    EXPECT_TRUE(written.isEmpty());

    put(QStringLiteral("page.html"), "<p>x</p>");
    EXPECT_THROW(session->write(QStringLiteral("y"), root + QStringLiteral("/page.html")), std::exception);
    EXPECT_EQ(session->revisionCounter(), revision);
    session->stop();
}

TEST_F(VaultSessionTest, EchoCheckSeesAChangeOrDeletionInsideTheIgnoreWindow)
{
    auto session = started();
    const QString url = root + QStringLiteral("/E.md");
    session->write(QStringLiteral("one"), url);
    session->write(QStringLiteral("two"), url);
    session->write(QStringLiteral("three"), url);
    EXPECT_EQ(session->pendingEchoChecks(), 1);

    // Another program rewrites the file right after our own write (its event falls in the ignore window).
    const int calls = externalChanges;
    const qint64 revision = session->diskRevision(QStringLiteral("E.md"));
    writeFile(url, "someone else wrote this");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->pendingEchoChecks() == 0; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return session->index()->body(QStringLiteral("E.md")).value_or(QString()).contains(QStringLiteral("someone")); },
        30000));
    EXPECT_GT(session->diskRevision(QStringLiteral("E.md")), revision);
    EXPECT_GT(externalChanges, calls);

    // Another program deletes it right after our own write: the check removes it from the index.
    session->write(QStringLiteral("four"), url);
    QFile::remove(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->pendingEchoChecks() == 0; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->index()->title(QStringLiteral("E.md")).has_value(); }, 30000));
    session->stop();
}

TEST_F(VaultSessionTest, TypedTextSavedOverAnOutsideChangeIsKeptWhenALaterOutsideWriteReplacesIt)
{
    const struct Row {
        const char* name;
        QString baseline;
        QByteArray disk; // the note when the editor saves
        QString typed;
        QByteArray later; // what another program writes right after the save
        bool kept;
    } rows[] = {
        {"kept both", QStringLiteral("Base\n"), "Other\n", QStringLiteral("Base\nTyped\n"), "Third\n", true},
        {"merged", QStringLiteral("# A\n"), "---\npriority: high\n---\n# A\n", QStringLiteral("# A\nTyped\n"), "Third\n",
         true},
        {"a plain write", QStringLiteral("Base\n"), "Base\n", QStringLiteral("Base\nTyped\n"), "Third\n", false},
        {"a later write that keeps the text", QStringLiteral("Base\n"), "Other\n", QStringLiteral("Base\nTyped\n"),
         "Base\nTyped\nAppended\n", false},
        {"a later write of a reminder key", QStringLiteral("# A\n"), "---\npriority: high\n---\n# A\n",
         QStringLiteral("# A\nTyped\n"), "---\npriority: low\n---\n# A\nTyped\n", false},
        {"nothing written later", QStringLiteral("Base\n"), "Other\n", QStringLiteral("Base\nTyped\n"), {}, false},
    };
    auto session = started();
    QSignalSpy kept(session.get(), &VaultSession::typedTextKept);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString note = QStringLiteral("N%1.md").arg(++n);
        const QString copy = QStringLiteral("N%1 (recovered).md").arg(n);
        put(note, row.disk);
        session->saveEditorText(row.typed, note, row.baseline, true);
        const QString saved = read(note);
        ASSERT_TRUE(saved.contains(QStringLiteral("Typed"))) << saved.toStdString();
        if (!row.later.isEmpty())
            put(note, row.later);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->pendingEchoChecks() == 0; }, 30000));
        EXPECT_EQ(QFile::exists(root + u'/' + copy), row.kept);
        if (row.kept) {
            EXPECT_EQ(read(copy), saved);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(kept.takeFirst(), (QVariantList{note, copy}));
        } else {
            EXPECT_TRUE(kept.isEmpty());
        }
        kept.clear();
    }
    session->stop();
}

TEST_F(VaultSessionTest, HeldTextOfACrashedRunComesBackAsARecoveredCopy)
{
    put(QStringLiteral("Crash.md"), "what the disk has");
    // A held file left behind by an earlier process.
    HeldTextStore::Entry entry;
    entry.relativePath = QStringLiteral("Crash.md");
    entry.text = QStringLiteral("typed before the crash");
    entry.savedAt = QDateTime::currentDateTimeUtc();
    entry.baseline = QStringLiteral("an older text");
    const QString folder = HeldTextStore::directoryFor(root);
    writeFile(folder + QStringLiteral("/leftover.json"), QJsonDocument(entry.toJson()).toJson());
    // And one whose note and folder are gone: the copy goes to the top of the vault.
    HeldTextStore::Entry lost = entry;
    lost.relativePath = QStringLiteral("Gone/Lost.md");
    lost.text = QStringLiteral("lost words");
    lost.savedAt = entry.savedAt.addSecs(1);
    writeFile(folder + QStringLiteral("/lost.json"), QJsonDocument(lost.toJson()).toJson());

    auto session = started();
    ASSERT_EQ(session->recoveredHeldText().size(), 2u);
    const QString copy = session->recoveredHeldText().front().copy;
    EXPECT_EQ(session->recoveredHeldText().front().goneFolder, std::nullopt);
    EXPECT_EQ(read(copy), QStringLiteral("typed before the crash"));
    const auto& second = session->recoveredHeldText().back();
    EXPECT_EQ(second.copy, QStringLiteral("Lost (recovered).md"));
    EXPECT_EQ(second.goneFolder, QStringLiteral("Gone"));
    EXPECT_EQ(read(second.copy), QStringLiteral("lost words"));
    EXPECT_EQ(read(QStringLiteral("Crash.md")), QStringLiteral("what the disk has"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/leftover.json")));
    EXPECT_GE(externalChanges, 1);
    session->stop();
}

// Held texts whose every line is already in the note or in a kept copy beside it make no recovered copy: two
// panes' texts of one note whose folder is gone make one copy at the top of the vault, and a text older than
// the note none. Each held file goes.
TEST_F(VaultSessionTest, HeldTextMakesACopyOnlyOfLinesFoundNowhereElse)
{
    put(QStringLiteral("Plan.md"), "# Plan\n\nFirst line\nSecond line\n");
    put(QStringLiteral("Notes/Idea (conflict from another device).md"), "An idea\nfrom elsewhere\n");
    const QString folder = HeldTextStore::directoryFor(root);
    const auto leave = [&](const QString& name, const QString& path, const QString& text, int second) {
        HeldTextStore::Entry entry;
        entry.relativePath = path;
        entry.text = text;
        entry.savedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0, second), Qt::UTC);
        writeFile(folder + u'/' + name + QStringLiteral(".json"), QJsonDocument(entry.toJson()).toJson());
    };
    leave(QStringLiteral("older"), QStringLiteral("Plan.md"), QStringLiteral("# Plan\n\nFirst line\n"), 0);
    leave(QStringLiteral("pane1"), QStringLiteral("Gone/Lost.md"), QStringLiteral("lost words\n"), 1);
    leave(QStringLiteral("pane2"), QStringLiteral("Gone/Lost.md"), QStringLiteral("lost words"), 2);
    leave(QStringLiteral("idea"), QStringLiteral("Notes/Idea.md"), QStringLiteral("from elsewhere\n"), 3);

    auto session = started();
    ASSERT_EQ(session->recoveredHeldText().size(), 1u);
    EXPECT_EQ(session->recoveredHeldText().front().copy, QStringLiteral("Lost (recovered).md"));
    EXPECT_EQ(read(QStringLiteral("Lost (recovered).md")), QStringLiteral("lost words\n"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Plan (recovered).md")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Notes/Idea (recovered).md")));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << QDir(folder).entryList(QDir::Files).join(u' ').toStdString();
    session->stop();
}

TEST_F(VaultSessionTest, OverlappingRebuildsKeepIndexingUntilTheLastEnds)
{
    for (int i = 0; i < 50; ++i)
        put(QStringLiteral("n%1.md").arg(i), QByteArray("note ") + QByteArray::number(i));
    auto session = started();
    QSignalSpy spy(session.get(), &VaultSession::indexingChanged);
    int finished = 0;
    session->rebuildIndex([&] { ++finished; });
    session->rebuildIndex([&] { ++finished; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 30000));
    EXPECT_FALSE(session->indexing());
    EXPECT_EQ(spy.count(), 2); // true once, false once
    session->stop();
}

TEST_F(VaultSessionTest, AHeldStartUpRebuildWaitsForTheListingAndIndexingIsOwedMeanwhile)
{
    put(QStringLiteral("A.md"), "alpha");
    put(QStringLiteral("B.md"), "beta");
    auto session = std::make_unique<VaultSession>(Vault(root), options());
    QSignalSpy spy(session.get(), &VaultSession::indexingChanged);
    session->startHoldingRebuild();
    EXPECT_TRUE(session->indexing());
    QTest::qWait(300);
    EXPECT_EQ(session->index()->noteCount(), 0);
    EXPECT_TRUE(session->indexing());

    // A rescan landing while the rebuild is held ends on its own; `indexing` stays until the held one has run.
    int rescans = 0;
    session->rebuildIndex([&] { ++rescans; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rescans == 1; }, 30000));
    EXPECT_TRUE(session->indexing());

    session->listingPublished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->indexing(); }, 30000));
    EXPECT_EQ(session->index()->noteCount(), 2);
    session->listingPublished(); // only the first one starts a rebuild
    EXPECT_FALSE(session->indexing());
    EXPECT_EQ(spy.count(), 2); // true once, false once
    session->stop();
}

TEST_F(VaultSessionTest, BackfillThatStoresNothingStopsAndSaysSo)
{
    put(QStringLiteral("Chunky.md"), "Some text that makes a chunk to embed.");
    for (auto mode : {UselessEmbedder::Mode::empties, UselessEmbedder::Mode::throws, UselessEmbedder::Mode::shortList}) {
        auto embedder = std::make_shared<UselessEmbedder>(mode);
        auto session = started(embedder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->embeddingRunning() || session->status().contains(QStringLiteral("embeddings incomplete")); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->status().contains(QStringLiteral("embeddings incomplete")); }, 30000))
            << session->status().toStdString();
        EXPECT_EQ(embedder->calls.load(), 1);
        session->stop();
    }
}

TEST_F(VaultSessionTest, BackfillEmbedsEveryBatchAndAChunkRewrittenBehindItsWalk)
{
    for (int i = 0; i < 80; ++i)
        put(QStringLiteral("n%1.md").arg(i, 2, 10, QChar(u'0')), QByteArray("Note number ") + QByteArray::number(i));
    auto embedder = std::make_shared<WorkingEmbedder>();
    // While the first batch (which holds n00.md) is embedded, another writer rewrites n00.md's chunk: its
    // vector is not stored, and the walk has moved past it by the time it could be picked again.
    const QByteArray indexFile = QFile::encodeName(NoteIndex::indexLocation(root));
    embedder->duringFirstCall = [indexFile] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(indexFile.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "UPDATE chunks SET trail = 'Rewritten meanwhile' WHERE note_path = 'n00.md'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    auto session = started(embedder);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return embedder->calls.load() > 2 && session->index()->chunksNeedingEmbedding(embedder->id(), 10).empty();
    }, 10000));
    EXPECT_EQ(session->index()->embeddedChunkCount(), 80);
    // Once the walk has nothing left the back-fill is over and no longer reported as running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->embeddingRunning(); }, 30000));
    EXPECT_FALSE(session->status().contains(QStringLiteral("embeddings incomplete"))) << session->status().toStdString();
    session->stop();
}

TEST_F(VaultSessionTest, BackfillLeavesTheIndexLogEmpty)
{
    for (int i = 0; i < 200; ++i)
        put(QStringLiteral("n%1.md").arg(i, 3, 10, QChar(u'0')), QByteArray("Note number ") + QByteArray::number(i));
    auto embedder = std::make_shared<WorkingEmbedder>();
    auto session = started(embedder);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !session->indexing() && embedder->calls.load() > 0 && !session->embeddingRunning();
    }, 10000));
    EXPECT_EQ(session->index()->embeddedChunkCount(), 200);
    // The stores of the back-fill went through the log; once it is over the log is in the file.
    EXPECT_EQ(QFileInfo(NoteIndex::indexLocation(root) + QStringLiteral("-wal")).size(), 0);
    session->stop();
}

TEST_F(VaultSessionTest, BackfillGivesWayToASearchOnlyForAWhile)
{
    // The search's own query embedding holds it under way until released: the back-fill, which gives way
    // to running searches, must still get through every batch meanwhile, and the search then completes.
    class HoldingEmbedder : public WorkingEmbedder {
    public:
        std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token stop = {}) const override
        {
            if (texts == QStringList{QStringLiteral("held query")})
                released.wait();
            return WorkingEmbedder::embed(texts, stop);
        }
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    for (int i = 0; i < 40; ++i)
        put(QStringLiteral("n%1.md").arg(i, 2, 10, QChar(u'0')), QByteArray("Held note number ") + QByteArray::number(i));
    auto embedder = std::make_shared<HoldingEmbedder>();
    auto session = started(embedder);
    auto search = session->searchNotes(QStringLiteral("held query"), 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session->index()->embeddedChunkCount() == 40; }, 20000));
    EXPECT_FALSE(search.isFinished());
    embedder->release.set_value();
    search.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->embeddingRunning(); }, 30000));
    session->stop();
}

TEST_F(VaultSessionTest, RevisionsOfOneBatchAreEqualAndPublishedOnce)
{
    auto session = started();
    QSignalSpy spy(session.get(), &VaultSession::diskRevisionChanged);
    session->notesChanged({QStringLiteral("a.md"), QStringLiteral("b.md")});
    session->notesChanged({QStringLiteral("c.md")});
    EXPECT_EQ(session->diskRevision(QStringLiteral("a.md")), session->diskRevision(QStringLiteral("b.md")));
    EXPECT_EQ(session->diskRevision(QStringLiteral("c.md")), session->diskRevision(QStringLiteral("a.md")) + 1);
    EXPECT_EQ(session->diskRevision(QStringLiteral("never.md")), 0);
    ASSERT_TRUE(spy.wait(1000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(session->diskRevision(), session->revisionCounter());
    session->stop();
}

QStringList protectedFolders(const QString& root)
{
    QFile file(root + QStringLiteral("/.vesk/organise.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    QStringList list;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("protected")).toArray())
        list << value.toString();
    return list;
}

TEST_F(VaultSessionTest, CaptureFoldersAreRecordedAsProtectedUnlessTheRulesProtectThemAlready)
{
    Vault vault(root);
    vault.ensureSupportDirectory();
    const struct {
        QStringList folders;
        QStringList expected;
    } rows[] = {
        {{QStringLiteral("Daily"), QStringLiteral("Templates")}, {QStringLiteral("<no file>")}},
        {{QStringLiteral("Journal/Days"), QStringLiteral("")}, {QStringLiteral("<no file>")}},
        {{QStringLiteral(" /Notes/Days/ "), QStringLiteral("./Notes/Days")}, {QStringLiteral("Notes/Days")}},
        {{QStringLiteral("Inbox"), QStringLiteral("Inbox")}, {QStringLiteral("Inbox")}},
        {{QStringLiteral(".hidden/x"), QStringLiteral("Work/attachments")}, {QStringLiteral("<no file>")}},
    };
    for (const auto& row : rows) {
        QFile::remove(root + QStringLiteral("/.vesk/organise.json"));
        VaultSession::recordProtectedFolders(row.folders, vault);
        EXPECT_EQ(protectedFolders(root), row.expected) << row.folders.join(u'|').toStdString();
    }

    // Unknown keys survive; a folder already inside a protected one adds nothing.
    writeFile(root + QStringLiteral("/.vesk/organise.json"),
              R"({"version":1,"inbox":["In"],"notInbox":[],"protected":["Notes"],"rules":{"x":1}})");
    VaultSession::recordProtectedFolders({QStringLiteral("Notes/Days"), QStringLiteral("Capture")}, vault);
    const QJsonObject kept = QJsonDocument::fromJson(readFile(root + QStringLiteral("/.vesk/organise.json"))).object();
    EXPECT_EQ(protectedFolders(root), (QStringList{QStringLiteral("Notes"), QStringLiteral("Capture")}));
    EXPECT_EQ(kept.value(QStringLiteral("rules")).toObject().value(QStringLiteral("x")).toInt(), 1);
    EXPECT_EQ(kept.value(QStringLiteral("inbox")).toArray().size(), 1);

    // An undecodable file is left as it is.
    writeFile(root + QStringLiteral("/.vesk/organise.json"), "{not json");
    VaultSession::recordProtectedFolders({QStringLiteral("Capture")}, vault);
    EXPECT_EQ(readFile(root + QStringLiteral("/.vesk/organise.json")), QByteArray("{not json"));
}

TEST_F(VaultSessionTest, ConcurrentProtectedFolderUpdatesKeepEveryAddition)
{
    Vault vault(root);
    vault.ensureSupportDirectory();
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back(QThread::create([&vault, i] {
            for (int j = 0; j < 5; ++j)
                VaultSession::recordProtectedFolders({QStringLiteral("F%1-%2").arg(i).arg(j)}, vault);
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(protectedFolders(root).size(), 40);
}

TEST_F(VaultSessionTest, CaptureSettingChangesAreDebouncedIntoOneUpdate)
{
    {
        QSettings settings(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("vesk.capture.dailyFolder"), QStringLiteral("Notes/Days"));
    }
    auto session = started();
    EXPECT_EQ(session->organiseSettingsUpdates(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return protectedFolders(root) == QStringList{QStringLiteral("Notes/Days")}; }, 30000));

    session->captureSettingsChanged();
    QTest::qWait(20);
    session->captureSettingsChanged();
    QTest::qWait(20);
    session->captureSettingsChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->organiseSettingsUpdates() == 2; }, 30000));
    QTest::qWait(150);
    EXPECT_EQ(session->organiseSettingsUpdates(), 2);
    session->stop();
}

} // namespace
