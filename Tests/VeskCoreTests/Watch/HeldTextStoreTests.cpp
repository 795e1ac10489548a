#include "Watch/HeldTextStore.h"
#include "Platform/ShortSlices.h"

#include "TestSupport/TestFiles.h"
#include "Vault/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <dlfcn.h>

using namespace vesk;
using namespace vesk::testsupport;

// Every fsync and fdatasync of this program goes through these, which count them and call the system's.
namespace {
std::atomic<int> diskSyncs{0};

template <typename Function>
Function systemCall(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int fsync(int fd)
{
    ++diskSyncs;
    static const auto call = systemCall<int (*)(int)>("fsync");
    return call(fd);
}

extern "C" int fdatasync(int fd)
{
    ++diskSyncs;
    static const auto call = systemCall<int (*)(int)>("fdatasync");
    return call(fd);
}

namespace {

class HeldTextStoreTest : public TempDirTest {
protected:
    std::shared_ptr<HeldTextStore> makeStore()
    {
        return HeldTextStore::inDirectory(path(QStringLiteral("Held")), [this] { return clock; });
    }
    QStringList files() const
    {
        return QDir(dir.path() + QStringLiteral("/Held")).entryList(QDir::Files, QDir::Name);
    }
    void writeJson(const QString& name, const QByteArray& json) { writeFile(path(QStringLiteral("Held/") + name), json); }

    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    const QUuid owner = QUuid::fromString(QStringLiteral("{6f1c2a8e-3b7d-4e52-9a10-0c4d8e2f7b31}"));
};

} // namespace

TEST(HeldTextStoreNames, DigestsAndFolder)
{
    EXPECT_EQ(HeldTextStore::digest(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea414140de5dae2223"));
    const QString folder = HeldTextStore::directoryFor(QStringLiteral("/home/me/Vault/"));
    EXPECT_EQ(folder, HeldTextStore::directoryFor(QStringLiteral("/home/me/Vault")));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Vesk/Held/") + HeldTextStore::digest(QStringLiteral("/home/me/Vault"))));
}

TEST_F(HeldTextStoreTest, KeepWritesTheEntryOnceAndRewritesOnAChange)
{
    auto store = makeStore();
    store->keep(QStringLiteral("text"), QStringLiteral("Inbox/Idea.md"), owner, std::nullopt);
    const QString file = store->fileFor(QStringLiteral("Inbox/Idea.md"), owner);
    EXPECT_EQ(QFileInfo(file).fileName(),
              HeldTextStore::digest(QStringLiteral("6F1C2A8E-3B7D-4E52-9A10-0C4D8E2F7B31") + QChar(0)
                                    + QStringLiteral("Inbox/Idea.md"))
                  + QStringLiteral(".json"));
    const QJsonObject written = QJsonDocument::fromJson(readFile(file)).object();
    EXPECT_EQ(written.value(QStringLiteral("relativePath")).toString(), QStringLiteral("Inbox/Idea.md"));
    EXPECT_EQ(written.value(QStringLiteral("savedAt")).toDouble(), 794048400.0);
    EXPECT_FALSE(written.value(QStringLiteral("trashed")).toBool(true));
    EXPECT_FALSE(written.contains(QStringLiteral("baseline")));

    clock = clock.addSecs(5);
    store->keep(QStringLiteral("text"), QStringLiteral("Inbox/Idea.md"), owner, std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(file)).object().value(QStringLiteral("savedAt")).toDouble(), 794048400.0);
    store->keep(QStringLiteral("text"), QStringLiteral("Inbox/Idea.md"), owner, QStringLiteral("base"));
    EXPECT_EQ(QJsonDocument::fromJson(readFile(file)).object().value(QStringLiteral("savedAt")).toDouble(), 794048405.0);

    store->discard(QStringLiteral("Other.md"), owner);
    EXPECT_EQ(files().size(), 1);
    store->discard(QStringLiteral("Inbox/Idea.md"), owner);
    EXPECT_TRUE(files().isEmpty());
}

// Typed text is held off the caller's thread. Once the file holds the entry, each later text adds only its
// change to the file; reading it back gives the last text kept, also when the last change was cut short.
TEST_F(HeldTextStoreTest, TypedTextAppendsItsChangesAndReadsBackWhole)
{
    auto store = makeStore();
    const QString path = QStringLiteral("Projects/Plan.md");
    const QString base = QStringLiteral("# Plan\n\n") + QString(20000, u'a') + QStringLiteral("\nend 😀\n");
    store->keepTyped(base + u'x', path, owner, base);
    HeldTextStore::settle();
    const QString file = store->fileFor(path, owner);
    const QByteArray entry = readFile(file);
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(entry).object().value(QStringLiteral("text")).toString(), base + u'x');

    const struct Step {
        const char* name;
        QString text;
    } steps[] = {
        {"a key at the end", base + QStringLiteral("xy")},
        {"a word in the middle", QStringLiteral("# Plan\n\nword ") + QString(20000, u'a') + QStringLiteral("\nend 😀\nxy")},
        {"a key taken back", QStringLiteral("# Plan\n\nword ") + QString(20000, u'a') + QStringLiteral("\nend 😀\nx")},
        {"one emoji for another", QStringLiteral("# Plan\n\nword ") + QString(20000, u'a') + QStringLiteral("\nend 😃\nx")},
        {"a line break", QStringLiteral("# Plan\n\nword ") + QString(20000, u'a') + QStringLiteral("\nend 😃\nx\n")},
    };
    qint64 size = QFileInfo(file).size();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        store->keepTyped(step.text, path, owner, base);
        HeldTextStore::settle();
        const QByteArray bytes = readFile(file);
        EXPECT_TRUE(bytes.startsWith(entry + '\n')); // the entry stays; the change follows it
        EXPECT_LT(bytes.size() - size, 100);
        size = bytes.size();
        const std::vector<HeldTextStore::Leftover> held = store->leftovers(true);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].entry.text, step.text);
        EXPECT_EQ(held[0].entry.baseline, base);
        EXPECT_EQ(held[0].entry.relativePath, path);
    }
    // A change cut short by a kill is left out: the text is that of the last whole change.
    QFile torn(file);
    ASSERT_TRUE(torn.open(QIODevice::Append));
    torn.write("\n{\"at\":3,\"cut\":1,\"pu");
    torn.close();
    EXPECT_EQ(store->leftovers(true).at(0).entry.text, std::end(steps)[-1].text);

    // A new baseline (a save landed in between) writes the entry again.
    store->keepTyped(QStringLiteral("saved!"), path, owner, QStringLiteral("saved"));
    HeldTextStore::settle();
    EXPECT_EQ(QJsonDocument::fromJson(readFile(file)).object().value(QStringLiteral("baseline")).toString(),
              QStringLiteral("saved"));
    // A discard drops typed text still waiting, and a leftover of this run never comes back.
    store->keepTyped(QStringLiteral("saved!!"), path, owner, QStringLiteral("saved"));
    store->discard(path, owner);
    HeldTextStore::settle();
    EXPECT_TRUE(files().isEmpty());
}

// Typed text goes to the file without a disk sync, neither for its first entry nor for the keys appended
// after it: a sync per key made keys typed while the disk was busy wait in memory, where a kill lost them.
// Text whose save failed is still synced.
TEST_F(HeldTextStoreTest, TypedTextIsWrittenWithoutADiskSync)
{
    auto store = makeStore();
    const QString path = QStringLiteral("Projects/Plan.md");
    const QString base = QStringLiteral("# Plan\n");
    HeldTextStore::settle();
    AtomicWrite::awaitFolderSyncs();
    diskSyncs = 0;
    QString typed = base;
    for (const QChar key : QStringLiteral("typed fast")) {
        typed += key;
        store->keepTyped(typed, path, owner, base);
        HeldTextStore::settle();
    }
    EXPECT_EQ(diskSyncs, 0);
    const std::vector<HeldTextStore::Leftover> held = store->leftovers(true);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].entry.text, typed);

    store->keep(typed + QStringLiteral(" and saved"), path, owner, base);
    EXPECT_GT(diskSyncs, 0);
    EXPECT_EQ(store->leftovers(true).at(0).entry.text, typed + QStringLiteral(" and saved"));
}

// The writer of typed text runs the moment it is woken, even on a machine busy with longer work: it asks the
// scheduler for short slices. Without them, one key in five waited for the writer over 10 ms on two cores
// beside a dozen busy loops (BenchKeyHeld), and a kill in that wait lost the key.
TEST_F(HeldTextStoreTest, TheWriterOfTypedTextAsksToRunAsSoonAsItIsWoken)
{
    if (!shortslices::ofThisThread())
        GTEST_SKIP() << "this kernel keeps no slice length per thread";
    static std::optional<std::chrono::microseconds> writerSlice;
    writerSlice.reset();
    HeldTextStore::setTypedWriteObserverForTesting([] { writerSlice = shortslices::ofThisThread(); });
    auto store = makeStore();
    store->keepTyped(QStringLiteral("typed"), QStringLiteral("Plan.md"), owner, std::nullopt);
    HeldTextStore::settle();
    HeldTextStore::setTypedWriteObserverForTesting(nullptr);
    ASSERT_TRUE(writerSlice.has_value());
    EXPECT_EQ(*writerSlice, std::chrono::microseconds(200));
    EXPECT_NE(*shortslices::ofThisThread(), std::chrono::microseconds(200)); // the caller's own stay as they were
}

// The editor hands typed text over from the GUI thread while the writer writes and syncs another text: the
// handing over never waits for that write, and the text handed over is written after it.
TEST_F(HeldTextStoreTest, TypedTextIsHandedOverWhileTheWriterSyncsAFile)
{
    static std::atomic<bool> writing{false};
    static std::atomic<bool> release{false};
    writing = false;
    release = false;
    HeldTextStore::setTypedWriteObserverForTesting([] {
        writing = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Restore {
        ~Restore()
        {
            release = true;
            HeldTextStore::settle();
            HeldTextStore::setTypedWriteObserverForTesting(nullptr);
        }
    } restore;

    auto store = makeStore();
    store->keepTyped(QStringLiteral("first"), QStringLiteral("A.md"), owner, std::nullopt);
    while (!writing)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The writer holds the store while it writes "A.md"'s text. The next keystrokes, for this note and another,
    // are handed over at once; had they waited for the writer, the wait below would end with the writer still held.
    auto handedOver = std::async(std::launch::async, [&] {
        store->keepTyped(QStringLiteral("first and more"), QStringLiteral("A.md"), owner, std::nullopt);
        store->keepTyped(QStringLiteral("other"), QStringLiteral("B.md"), owner, std::nullopt);
    });
    EXPECT_EQ(handedOver.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "keepTyped waited for the writer";
    release = true;
    handedOver.wait();
    HeldTextStore::settle();
    std::map<QString, QString> held;
    for (const HeldTextStore::Leftover& leftover : store->leftovers(true))
        held[leftover.entry.relativePath] = leftover.entry.text;
    EXPECT_EQ(held, (std::map<QString, QString>{{QStringLiteral("A.md"), QStringLiteral("first and more")},
                                                {QStringLiteral("B.md"), QStringLiteral("other")}}));
}

TEST_F(HeldTextStoreTest, LeftoversOfEarlierRunsOldestFirst)
{
    writeJson(QStringLiteral("b.json"),
              R"({"relativePath":"B.md","text":"b","savedAt":100.5,"trashed":true,"baseline":"base"})");
    writeJson(QStringLiteral("a.json"), R"({"relativePath":"A.md","text":"a","savedAt":99.5})");
    writeJson(QStringLiteral("broken.json"), R"({"relativePath":"C.md","text":"c"})");
    writeJson(QStringLiteral("notes.txt"), R"({"relativePath":"D.md","text":"d","savedAt":1})");
    writeJson(QStringLiteral("garbage.json"), "not json");

    auto store = makeStore();
    store->keep(QStringLiteral("mine"), QStringLiteral("Mine.md"), owner, std::nullopt);
    const std::vector<HeldTextStore::Leftover> earlier = store->leftovers(false);
    ASSERT_EQ(earlier.size(), 2u);
    EXPECT_EQ(earlier[0].entry, (HeldTextStore::Entry{QStringLiteral("A.md"), QStringLiteral("a"),
                                                      QDateTime(QDate(2001, 1, 1), QTime(0, 1, 39, 500), Qt::UTC),
                                                      false, std::nullopt}));
    EXPECT_EQ(earlier[1].entry.relativePath, QStringLiteral("B.md"));
    EXPECT_TRUE(earlier[1].entry.trashed);
    EXPECT_EQ(earlier[1].entry.baseline, QStringLiteral("base"));
    EXPECT_EQ(store->leftovers(true).size(), 3u);

    store->remove(earlier[0].file);
    EXPECT_EQ(store->leftovers(false).size(), 1u);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Held/broken.json")))); // undecodable files stay
}

TEST_F(HeldTextStoreTest, HeldTextFollowsAMoveAndIsFoundByTheDiscardAfterASave)
{
    auto store = makeStore();
    store->keep(QStringLiteral("unsaved"), QStringLiteral("Inbox/Idea.md"), owner, QStringLiteral("base"));
    store->moved(QStringLiteral("Inbox"), QStringLiteral("Archive"));

    const QString movedFile = store->fileFor(QStringLiteral("Archive/Idea.md"), owner);
    EXPECT_EQ(files(), QStringList{QFileInfo(movedFile).fileName()});
    const std::vector<HeldTextStore::Leftover> held = store->leftovers(true);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].entry.relativePath, QStringLiteral("Archive/Idea.md"));
    EXPECT_EQ(held[0].entry.baseline, QStringLiteral("base"));

    // The save at the new path succeeded: nothing may come back as "(recovered)" at the next launch.
    store->discard(QStringLiteral("Archive/Idea.md"), owner);
    EXPECT_TRUE(files().isEmpty());

    // A note renamed into a saved page is not followed.
    store->keep(QStringLiteral("unsaved"), QStringLiteral("A.md"), owner, std::nullopt);
    store->moved(QStringLiteral("A.md"), QStringLiteral("A.html"));
    EXPECT_EQ(store->leftovers(true).at(0).entry.relativePath, QStringLiteral("A.md"));
}

TEST_F(HeldTextStoreTest, TrashingMarksEntriesUnderTheFolderAndTheirRecoveryIsNoteTrashed)
{
    auto store = makeStore();
    store->keep(QStringLiteral("x"), QStringLiteral("Inbox/Idea.md"), owner, std::nullopt);
    store->keep(QStringLiteral("y"), QStringLiteral("Inboxes/Other.md"), owner, std::nullopt);
    store->markTrashed({QStringLiteral("Inbox")});
    for (const HeldTextStore::Leftover& leftover : store->leftovers(true)) {
        const bool inside = leftover.entry.relativePath == QLatin1String("Inbox/Idea.md");
        EXPECT_EQ(leftover.entry.trashed, inside) << leftover.entry.relativePath.toStdString();
        if (inside) {
            EXPECT_EQ(HeldTextStore::recovery(leftover.entry, HeldTextStore::NoteOnDisk::ofText(QStringLiteral("x"))).kind,
                      HeldTextStore::Recovery::Kind::noteTrashed);
        }
    }
    // Keeping text again clears the mark.
    store->keep(QStringLiteral("x"), QStringLiteral("Inbox/Idea.md"), owner, std::nullopt);
    for (const HeldTextStore::Leftover& leftover : store->leftovers(true))
        EXPECT_FALSE(leftover.entry.trashed);

    store->discardEverythingKept();
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(HeldTextStoreTest, DiscardEverythingKeptThisRunReachesEveryStore)
{
    auto first = makeStore();
    auto second = HeldTextStore::inDirectory(path(QStringLiteral("Other")));
    first->keep(QStringLiteral("a"), QStringLiteral("A.md"), owner, std::nullopt);
    second->keep(QStringLiteral("b"), QStringLiteral("B.md"), owner, std::nullopt);
    writeJson(QStringLiteral("earlier.json"), R"({"relativePath":"E.md","text":"e","savedAt":1})");
    HeldTextStore::discardEverythingKeptThisRun();
    EXPECT_EQ(files(), QStringList{QStringLiteral("earlier.json")});
    EXPECT_TRUE(QDir(path(QStringLiteral("Other"))).entryList(QDir::Files).isEmpty());
}

TEST_F(HeldTextStoreTest, FailedWritesLeaveTheRecordAsItWas)
{
    writeFile(path(QStringLiteral("Held")), "a file where the folder should be");
    auto store = makeStore();
    store->keep(QStringLiteral("x"), QStringLiteral("A.md"), owner, std::nullopt);
    EXPECT_TRUE(store->leftovers(true).empty());
    store->discard(QStringLiteral("A.md"), owner); // nothing recorded, nothing deleted
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Held"))).isFile());
}

TEST(HeldTextRecovery, EveryRow)
{
    using Kind = HeldTextStore::Recovery::Kind;
    using Note = HeldTextStore::NoteOnDisk;
    const QString base = QStringLiteral("---\ntitle: A\n---\nBody\n");
    const QString reminded = QStringLiteral("---\ntitle: A\nremind: 2026-12-24\n---\nBody\n");
    const QString otherReminder = QStringLiteral("---\ntitle: A\nremind: 2026-12-31\n---\nBody\n");
    const QString edited = QStringLiteral("---\ntitle: A\nremind: 2026-12-24\n---\nBody and more\n");
    const QString editedWithout = QStringLiteral("---\ntitle: A\n---\nBody and more\n");
    ForeignEdit::ReminderKeyChange setRemind;
    setRemind.written.insert(QStringLiteral("remind"), QStringLiteral("2026-12-24"));

    auto entry = [](QString text, std::optional<QString> baseline, bool trashed = false) {
        return HeldTextStore::Entry{QStringLiteral("A.md"), std::move(text), QDateTime(), trashed, std::move(baseline)};
    };
    struct Row {
        const char* name;
        HeldTextStore::Entry entry;
        Note note;
        HeldTextStore::Recovery expected;
    };
    const std::vector<Row> rows = {
        {"1 trashed entry", entry(edited, base, true), Note::ofText(base), {Kind::noteTrashed, {}, {}, false}},
        {"2 not current", entry(edited, base), Note::notCurrent(), {Kind::wait, {}, {}, false}},
        {"3 gone into the trash", entry(edited, base), Note::gone(true), {Kind::keepInTrash, editedWithout, {}, false}},
        {"4 gone", entry(edited, base), Note::gone(false), {Kind::copy, editedWithout, {}, true}},
        {"4 gone, nothing to leave off", entry(editedWithout, base), Note::gone(false),
         {Kind::copy, editedWithout, {}, false}},
        {"5 already in the note", entry(edited, base), Note::ofText(edited), {Kind::alreadyInNote, {}, {}, false}},
        {"6 owed reminder on unchanged keys", entry(reminded, base), Note::ofText(base + QStringLiteral("Later\n")),
         {Kind::applyKeys, {}, setRemind, false}},
        {"7 keys changed since: the note's stand", entry(reminded, base), Note::ofText(otherReminder),
         {Kind::onlyReminderKeys, {}, {}, false}},
        {"7 without baseline", entry(reminded, std::nullopt), Note::ofText(base), {Kind::onlyReminderKeys, {}, {}, false}},
        {"8 otherwise a copy", entry(edited, base), Note::ofText(otherReminder + QStringLiteral("x")),
         {Kind::copy, editedWithout, {}, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HeldTextStore::recovery(row.entry, row.note), row.expected);
    }
}

// A held text left by an earlier run becomes a recovered copy only when it holds a line (not blank) that is
// found nowhere else: not in the note, nor in a kept copy of it. An outside program rewriting the note while
// it was typed leaves held texts whose lines the note already has.
TEST(HeldTextRecovery, ACopyIsMadeOnlyOfALineFoundNowhereElse)
{
    using Kind = HeldTextStore::Recovery::Kind;
    using Note = HeldTextStore::NoteOnDisk;
    const QString note = QStringLiteral("# Plan\n\nFirst line\nSecond line\n");
    struct Row {
        const char* name;
        QString held;
        Note onDisk;
        QStringList copies;
        Kind expected;
    };
    const std::vector<Row> rows = {
        // Every line in the note, but not all of the note's lines, or not in its order: no copy, and with no
        // known start the edit cannot be told to be in the note (an older text and a line deleted look alike).
        {"an older text of the note", QStringLiteral("# Plan\n\nFirst line\n"), Note::ofText(note), {},
         Kind::editNotKept},
        {"lines in another order, one deleted", QStringLiteral("Second line\n# Plan\n"), Note::ofText(note), {},
         Kind::editNotKept},
        {"a blank line more", QStringLiteral("# Plan\n\nFirst line\n \t\n\nSecond line\n"), Note::ofText(note), {},
         Kind::alreadyInNote},
        {"a new line", note + QStringLiteral("Third line\n"), Note::ofText(note), {}, Kind::copy},
        {"a line typed halfway", QStringLiteral("# Plan\n\nFirst line\nSecond li"), Note::ofText(note), {}, Kind::copy},
        {"a line cut short at its start", QStringLiteral("# Plan\n\nirst line\n"), Note::ofText(note), {}, Kind::copy},
        {"the new line in a recovered copy", note + QStringLiteral("Third line\n"), Note::ofText(note),
         {QStringLiteral("Third line\nother")}, Kind::alreadyInNote},
        {"the new lines spread over the copies", note + QStringLiteral("Third line\nFourth line"), Note::ofText(note),
         {QStringLiteral("Third line"), QStringLiteral("x\nFourth line\n")}, Kind::alreadyInNote},
        {"a copy that lacks one new line", note + QStringLiteral("Third line\nFourth line"), Note::ofText(note),
         {QStringLiteral("Third line")}, Kind::copy},
        {"the same line, composed differently", QStringLiteral("Caf\u00e9\n"),
         Note::ofText(QStringLiteral("Cafe\u0301\n")), {}, Kind::alreadyInNote},
        {"a note written with CR LF", QStringLiteral("First line\nSecond line"),
         Note::ofText(QStringLiteral("First line\r\nSecond line\r\n")), {}, Kind::alreadyInNote},
        {"note gone, no copy", note, Note::gone(false), {}, Kind::copy},
        {"note gone, a copy holds every line", note, Note::gone(false), {note + QStringLiteral("more\n")},
         Kind::alreadyInNote},
        {"note gone, a copy lacks a line", note, Note::gone(false), {QStringLiteral("# Plan\nFirst line\n")}, Kind::copy},
        {"note gone, nothing but blank lines", QStringLiteral("\n  \n"), Note::gone(false), {}, Kind::alreadyInNote},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HeldTextStore::Entry entry{QStringLiteral("Plan.md"), row.held, QDateTime(), false, std::nullopt};
        const HeldTextStore::Recovery recovery = HeldTextStore::recovery(entry, row.onDisk, row.copies);
        EXPECT_EQ(recovery.kind, row.expected);
        if (row.expected == Kind::copy)
            EXPECT_EQ(recovery.text, row.held);
    }
}

TEST_F(HeldTextStoreTest, DistinctNormalisationsAreDistinctNotes)
{
    const QString composed = QStringLiteral("Caf\u00e9.md");
    const QString decomposed = QStringLiteral("Cafe\u0301.md");
    auto store = makeStore();
    store->keep(QStringLiteral("composed"), composed, owner, std::nullopt);
    store->keep(QStringLiteral("decomposed"), decomposed, owner, std::nullopt);
    EXPECT_EQ(files().size(), 2);

    store->moved(composed, QStringLiteral("Moved.md"));
    store->markTrashed({decomposed});
    QHash<QString, bool> trashedByPath;
    for (const HeldTextStore::Leftover& leftover : store->leftovers(true))
        trashedByPath.insert(leftover.entry.relativePath, leftover.entry.trashed);
    EXPECT_EQ(trashedByPath, (QHash<QString, bool>{{QStringLiteral("Moved.md"), false}, {decomposed, true}}));
}

TEST(HeldTextEntry, SavedAtOutOfRangeMakesTheEntryUnreadable)
{
    // "savedAt" is seconds since 2001-01-01 as a double; a moment whose milliseconds no 64-bit integer holds
    // is unreadable rather than cast.
    struct Case { const char* name; QByteArray savedAt; std::optional<qint64> msecs; };
    const Case cases[] = {
        {"a whole second", "794048400", 794048400000},
        {"a fraction is rounded to milliseconds", "1.0006", 1001},
        {"before the reference date", "-2.5", -2500},
        {"far beyond", "1e300", std::nullopt},
        {"far before", "-1e300", std::nullopt},
        {"milliseconds just beyond 64 bits", "9223372036854776", std::nullopt},
    };
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    for (const Case& c : cases) {
        const QJsonObject object = QJsonDocument::fromJson("{\"relativePath\":\"a.md\",\"text\":\"x\",\"savedAt\":"
                                                           + c.savedAt + "}").object();
        const std::optional<HeldTextStore::Entry> entry = HeldTextStore::Entry::fromJson(object);
        ASSERT_EQ(entry.has_value(), c.msecs.has_value()) << c.name;
        if (entry) {
            EXPECT_EQ(reference.msecsTo(entry->savedAt), *c.msecs) << c.name;
        }
    }
}

// A held text whose every line is in the note only removed or reordered lines (a paragraph deleted, lines
// moved) inside the save delay. Dropping it undoes the user's last edit without a word: it is finished in the
// note while the note is what the edit started from, taken as kept when the note shows the edit, and
// otherwise (the start unknown included) let go with a word to the user.
TEST(HeldTextRecovery, AnEditThatOnlyRemovesOrReordersLinesIsFinishedOrReported)
{
    using Kind = HeldTextStore::Recovery::Kind;
    using Note = HeldTextStore::NoteOnDisk;
    const QString start = QStringLiteral("# Plan\n\nFirst line\nSecond line\nThird line\n");
    const QString deleted = QStringLiteral("# Plan\n\nFirst line\nThird line\n");
    const QString reordered = QStringLiteral("# Plan\n\nThird line\nFirst line\nSecond line\n");
    struct Row {
        const char* name;
        QString held;
        std::optional<QString> baseline;
        QString onDisk;
        Kind expected;
    };
    const std::vector<Row> rows = {
        {"a line deleted, the note as the edit found it", deleted, start, start, Kind::finishEdit},
        {"lines reordered, the note as the edit found it", reordered, start, start, Kind::finishEdit},
        {"a line deleted, the note changed since", deleted, start, start + QStringLiteral("Elsewhere\n"),
         Kind::editNotKept},
        {"lines reordered, the note changed since", reordered, start, start + QStringLiteral("Elsewhere\n"),
         Kind::editNotKept},
        {"a line deleted, the note already without it", deleted, start, deleted + QStringLiteral("More\n"),
         Kind::alreadyInNote},
        {"lines reordered, the note already in that order", reordered, start, reordered + QStringLiteral("More\n"),
         Kind::alreadyInNote},
        {"lines added, saved, then more typed", start + QStringLiteral("Fourth\n"), start,
         start + QStringLiteral("Fourth\nFifth\n"), Kind::alreadyInNote},
        {"nothing edited, the note changed since", start, start, start + QStringLiteral("Elsewhere\n"),
         Kind::alreadyInNote},
        // No known start (the save over another program's change left none): whether the note's other lines
        // are the ones the edit removed or were written elsewhere since cannot be told, so the user is told.
        {"a line deleted, no known start", deleted, std::nullopt, start, Kind::editNotKept},
        {"a line deleted, no known start, the note changed since", deleted, std::nullopt,
         start + QStringLiteral("Elsewhere\n"), Kind::editNotKept},
        {"lines reordered, no known start, the note changed since", reordered, std::nullopt,
         start + QStringLiteral("Elsewhere\n"), Kind::editNotKept},
        {"a new line besides", deleted + QStringLiteral("New\n"), start, start, Kind::copy},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HeldTextStore::Entry entry{QStringLiteral("Plan.md"), row.held, QDateTime(), false, row.baseline};
        const HeldTextStore::Recovery recovery = HeldTextStore::recovery(entry, Note::ofText(row.onDisk));
        EXPECT_EQ(recovery.kind, row.expected);
        if (row.expected == Kind::finishEdit)
            EXPECT_EQ(recovery.text, row.held);
    }
}
