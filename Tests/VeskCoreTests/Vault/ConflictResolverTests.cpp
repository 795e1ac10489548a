/*
 * Tests how a sync conflict is settled by keeping both sides: the note stays as it is, its
 * conflicting versions are saved as copies beside it, and then they are marked resolved. An
 * in-memory version store serves the versions and records which notes were resolved, so a test can
 * tell a settled conflict from one left for later. The fixture makes a vault with one note; a test
 * writes version files, lists them in the store, runs the resolver and checks result, folder and
 * store. The copies' names are tested apart, without touching the disk.
 */
#include "FakeUbiquity.h"
#include "TestSupport/TestFiles.h"
#include "Platform/FileVersions.h"
#include "Vault/ConflictResolver.h"
#include "Vault/Vault.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSet>

using namespace vesk;
using namespace vesk::ConflictResolver;

namespace {

// In force for as long as it lives: the constructor registers it and the destructor clears the
// registration. Two must not overlap, because the first to end would clear it for both.
class FakeVersions final : public FileVersionStore {
public:
    FakeVersions() { setFileVersionStoreForTesting(this); }
    ~FakeVersions() override { setFileVersionStoreForTesting(nullptr); }

    std::optional<std::vector<Version>> unresolvedConflictVersions(const QString& itemPath) override
    {
        // A note that is not in the map gives nullopt, which differs from a known note with an
        // empty list.
        if (!versions.contains(itemPath))
            return std::nullopt;
        return versions.value(itemPath);
    }
    void markResolved(const QString& itemPath, const std::vector<Version>&) override
    {
        // Drops the note's whole entry, whichever versions were passed.
        versions.remove(itemPath);
        resolved.append(itemPath);
    }

    // Keyed by the note's full path, as `Vault::url` returns it.
    QHash<QString, std::vector<Version>> versions;
    QStringList resolved;
};

using testsupport::readFile;
using testsupport::writeFile;

} // namespace

TEST(KeepBothCopyPath, NamesAfterTheSavingComputer)
{
    QSet<QString> taken;
    // Captures the set by reference, so the names filled in further down count in the last check.
    const auto isTaken = [&](const QString& p) { return taken.contains(p); };
    struct Case { QString path; std::optional<QString> device; int index; QString expected; };
    // A copy of "Plan.txt" ends in .md as well. Without a device name the zero-based index is
    // used, plus one: 0 gives "device 1". In a device name ":" and "/" become "-", while spaces
    // and the apostrophe stay.
    const Case cases[] = {
        {QStringLiteral("Notes/Plan.md"), QStringLiteral("Studio"), 0, QStringLiteral("Notes/Plan (conflict from Studio).md")},
        {QStringLiteral("Plan.txt"), QStringLiteral("Studio"), 0, QStringLiteral("Plan (conflict from Studio).md")},
        {QStringLiteral("Plan.md"), std::nullopt, 0, QStringLiteral("Plan (conflict from device 1).md")},
        {QStringLiteral("Plan.md"), std::nullopt, 1, QStringLiteral("Plan (conflict from device 2).md")},
        {QStringLiteral("Plan.md"), QStringLiteral("Bob's: Mac/Pro"), 0, QStringLiteral("Plan (conflict from Bob's- Mac-Pro).md")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepBothCopyPath(c.path, c.device, c.index, isTaken), c.expected);
    // Numbering starts at 2 and follows the bracket; with the plain name and 2 taken, 3 is next.
    taken = {QStringLiteral("Plan (conflict from Studio).md"), QStringLiteral("Plan (conflict from Studio) 2.md")};
    EXPECT_EQ(keepBothCopyPath(QStringLiteral("Plan.md"), QStringLiteral("Studio"), 0, isTaken),
              QStringLiteral("Plan (conflict from Studio) 3.md"));
}

class KeepBoth : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        // This SetUp replaces the base one without calling it, so the check is repeated here.
        ASSERT_TRUE(dir.isValid());
        vault = std::make_unique<Vault>(dir.path(), SyncProvider::none);
        note = vault->url(QStringLiteral("Notes/Plan.md"));
        writeFile(note, "mine\n");
    }

    std::unique_ptr<Vault> vault;
    QString note;
    // Built with the fixture, so it is registered before SetUp creates the vault.
    FakeVersions store;
};

TEST_F(KeepBoth, NoVersionsIsSettled)
{
    // First the store doesn't know the note, then it knows it without versions; both count as
    // settled.
    EXPECT_EQ(keepBothKeepingVersions(note, QStringLiteral("Notes/Plan.md"), *vault), KeepBothResult::settled());
    store.versions.insert(note, {});
    EXPECT_EQ(keepBothKeepingVersions(note, QStringLiteral("Notes/Plan.md"), *vault), KeepBothResult::settled());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Notes"))).entryList(QDir::Files), QStringList{QStringLiteral("Plan.md")});
}

TEST_F(KeepBoth, EveryVersionBecomesACopyAndIsResolved)
{
    const QString v1 = dir.filePath(QStringLiteral(".versions/1"));
    const QString v2 = dir.filePath(QStringLiteral(".versions/2"));
    writeFile(v1, "theirs one\r\n");
    writeFile(v2, "theirs two");
    // Both versions come from one device, so the second copy must find the first one's name taken.
    store.versions.insert(note, {{v1, QStringLiteral("Studio")}, {v2, QStringLiteral("Studio")}});

    const auto result = keepBothKeepingVersions(note, QStringLiteral("Notes/Plan.md"), *vault);
    EXPECT_EQ(result, KeepBothResult::kept({QStringLiteral("Notes/Plan (conflict from Studio).md"),
                                            QStringLiteral("Notes/Plan (conflict from Studio) 2.md")}));
    // The versions' texts as they are: no line-break change.
    EXPECT_EQ(readFile(vault->url(result.copies[0])), QByteArray("theirs one\r\n"));
    EXPECT_EQ(readFile(vault->url(result.copies[1])), QByteArray("theirs two"));
    EXPECT_EQ(readFile(note), QByteArray("mine\n"));
    // Marked once for the note, not once for each version.
    EXPECT_EQ(store.resolved, QStringList{note});
}

TEST_F(KeepBoth, UnreadableVersionWaitsAndWritesNothing)
{
    const QString v1 = dir.filePath(QStringLiteral(".versions/1"));
    const QString bad = dir.filePath(QStringLiteral(".versions/bad"));
    writeFile(v1, "fine");
    // The byte FF can't occur in UTF-8, so this version can't be decoded.
    writeFile(bad, "\xff\xfe not utf-8");
    // The readable version comes first, so its copy would already exist if versions were written
    // before all had been read. The second path in the list has no file at all.
    for (const QString& second : {bad, dir.filePath(QStringLiteral(".versions/still-downloading"))}) {
        store.versions.insert(note, {{v1, std::nullopt}, {second, std::nullopt}});
        EXPECT_EQ(keepBothKeepingVersions(note, QStringLiteral("Notes/Plan.md"), *vault), KeepBothResult::waiting());
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Notes"))).entryList(QDir::Files), QStringList{QStringLiteral("Plan.md")});
        EXPECT_TRUE(store.resolved.isEmpty());
    }
}

TEST_F(KeepBoth, CoordinatorErrorAfterCopiesLeavesVersionsUnresolved)
{
    fakes::FakeUbiquity icloud;
    icloud.coordinatorFailsBeforeAccess = true;
    const QString v1 = dir.filePath(QStringLiteral(".versions/1"));
    writeFile(v1, "theirs");
    store.versions.insert(note, {{v1, QStringLiteral("Studio")}});
    // The error arrives between writing the copy and marking the version resolved. With that order
    // a failure leaves an extra copy at worst, and the version stays listed.
    EXPECT_THROW(keepBothKeepingVersions(note, QStringLiteral("Notes/Plan.md"), *vault), fakes::FakeCoordinatorError);
    EXPECT_TRUE(QFile::exists(vault->url(QStringLiteral("Notes/Plan (conflict from Studio).md"))));
    EXPECT_TRUE(store.resolved.isEmpty());
}
