/*
 * Tests the listing that Vault::walk builds from a folder: notes, documents, folders, stamps and,
 * for an iCloud vault, how much is still owed and asked for. The rules for counting notes and for
 * asking for a document are static and are checked first without any files. The walk tests then
 * set file states through FakeUbiquity and record each request in the callback. Being owed and
 * being requested are counted apart, as a file can be owed while its request is held back or
 * fails.
 */
#include "FakeUbiquity.h"
#include "Support/Error.h"
#include "TestSupport/TestFiles.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"
#include "Vault/VaultListing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace vesk;

TEST(VaultListingRulesTest, CountedNotes)
{
    // The first list is counted without duplicates and without the names in the second: a.md
    // counts once, b.md is taken out, and c.md changes nothing because it was not listed. Names
    // that differ only in case stay two notes.
    EXPECT_EQ(Vault::countedNotes({"a.md", "a.md", "b.md"}, {"b.md", "c.md"}), 1);
    EXPECT_EQ(Vault::countedNotes({}, {"a.md"}), 0);
    EXPECT_EQ(Vault::countedNotes({"a.md", "A.md"}, {}), 2);
}

TEST(VaultListingRulesTest, AsksForDocument)
{
    constexpr qint64 ceiling = Vault::documentAskCeiling;
    // Fails the build if the ceiling moves away from 5 * 1024 * 1024 bytes, the value the rows
    // below are meant for.
    static_assert(ceiling == 5242880);
    using S = UbiquityStatus;
    struct Row {
        const char* name;
        S status;
        std::optional<qint64> size;
        DownloadAsk ask;
        bool expected;
    };
    // The ceiling is inclusive: a downloading document of 5242880 bytes is asked for, one of
    // 5242881 is not. A stale one is asked for even above it. A placeholder has no size to
    // compare, so it passes, but only when everything owed is wanted.
    const Row rows[] = {
        {"large stale is asked", S::stale, ceiling + 1, DownloadAsk::staleOnly, true},
        {"large downloading held back", S::downloading, ceiling + 1, DownloadAsk::everythingOwed, false},
        {"exactly the ceiling passes", S::downloading, ceiling, DownloadAsk::everythingOwed, true},
        {"not on disk: no size", S::placeholder, std::nullopt, DownloadAsk::everythingOwed, true},
        {"placeholder under staleOnly", S::placeholder, std::nullopt, DownloadAsk::staleOnly, false},
        {"nothing asks nothing", S::stale, 10, DownloadAsk::nothing, false},
        {"materialised is not owed", S::materialised, 10, DownloadAsk::everythingOwed, false},
        {"not ubiquitous is not owed", S::notUbiquitous, 10, DownloadAsk::everythingOwed, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Vault::asksForDocument(row.status, row.size, row.ask), row.expected);
    }
}

class VaultListingTest : public testsupport::TempDirTest {
protected:
    VaultListingTest() : TempDirTest(QStringLiteral("listing")) {}

    fakes::FakeUbiquity icloud;

    // A file of `size` bytes (sparse, so large sizes cost nothing).
    void makeFile(const QString& relative, qint64 size = 1) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        // A failed ASSERT leaves only this helper and not the test that called it, so the test
        // goes on and may report further failures.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
};

TEST_F(VaultListingTest, AVaultOutsideICloudCountsNothing)
{
    makeFile("Work/Plan.md", 7);
    makeFile("Page.html");
    QDir().mkpath(path("Empty"));
    // The folder and the note are given iCloud states on purpose. Zero counts then show that the
    // provider decides, and not that there was nothing to find.
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path("Work/Plan.md"), UbiquityStatus::stale);

    int asked = 0;
    const VaultListing listing = Vault(dir.path(), SyncProvider::dropbox)
                                     .walk(DownloadAsk::everythingOwed, DownloadAsk::everythingOwed,
                                           [&](const QString&) { ++asked; });
    EXPECT_EQ(asked, 0);
    // One check on the sum covers all five counters, as none of them should leave zero.
    EXPECT_EQ(listing.stubCount + listing.owedCount + listing.requested + listing.documentOwedCount
                  + listing.documentRequested,
              0);
    ASSERT_EQ(listing.notes.size(), 1u);
    ASSERT_TRUE(listing.stamps.contains("Work/Plan.md"));
    EXPECT_EQ(listing.stamps["Work/Plan.md"].size, 7);
    EXPECT_FALSE(listing.stamps["Work/Plan.md"].needsDownload);
    EXPECT_TRUE(listing.documentStamps.contains("Page.html"));
    // A folder is listed even when it holds no files. Sets are used because the order of the walk
    // does not matter here.
    EXPECT_EQ(QSet<QString>(listing.folders.begin(), listing.folders.end()), (QSet<QString>{"Work", "Empty"}));
    EXPECT_TRUE(listing.takenAt.isValid());
    EXPECT_GE(listing.duration, 0.0);
}

TEST_F(VaultListingTest, ICloudCountsAndRequests)
{
    icloud.addUbiquitousFolder(dir.path());
    makeFile(".Stub.md.icloud");   // a note only present as its placeholder
    makeFile("Stale.md");
    makeFile("Refused.md");
    makeFile("Current.md");
    makeFile("Big.html", Vault::documentAskCeiling + 1);
    makeFile("BigStale.html", Vault::documentAskCeiling + 1);
    icloud.setStatus(path("Stale.md"), UbiquityStatus::stale);
    icloud.setStatus(path("Refused.md"), UbiquityStatus::stale);
    icloud.setStatus(path("Big.html"), UbiquityStatus::downloading);
    icloud.setStatus(path("BigStale.html"), UbiquityStatus::stale);

    // The list holds notes and documents together, but the number beside it counts notes alone. So
    // "stale only" expects two names and a count of 1, with BigStale.html counted under
    // documentRequested.
    struct Row {
        const char* name;
        DownloadAsk ask;
        QStringList requested;
        int requestedCount;
    };
    const Row rows[] = {
        {"stale only", DownloadAsk::staleOnly, {"Stale.md", "BigStale.html"}, 1},
        {"everything owed", DownloadAsk::everythingOwed, {"Stub.md", "Stale.md", "BigStale.html"}, 2},
        {"nothing", DownloadAsk::nothing, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList asked;
        const VaultListing listing =
            Vault(dir.path(), SyncProvider::iCloudDrive).walk(row.ask, row.ask, [&](const QString& url) {
                asked << url.mid(dir.path().size() + 1);
                if (url.endsWith("Refused.md"))
                    throw Error("refused");
            });
        // The attempt for this note is recorded before the throw, so it is removed to leave the
        // requests that succeeded. When nothing was asked for, this does nothing.
        asked.removeAll("Refused.md");
        EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()),
                  QSet<QString>(row.requested.begin(), row.requested.end()));
        EXPECT_EQ(listing.stubCount, 1);
        // The owed counts are the same in each row, since they describe the files and not the
        // level of asking. A refused request leaves its note owed and is missing from the
        // requested count.
        EXPECT_EQ(listing.owedCount, 3); // Stub, Stale, Refused
        EXPECT_EQ(listing.requested, row.requestedCount);
        // Big.html and BigStale.html. Only the second can be requested, because the first is
        // downloading and lies one byte above the ceiling.
        EXPECT_EQ(listing.documentOwedCount, 2);
        EXPECT_EQ(listing.documentRequested, row.requested.contains("BigStale.html") ? 1 : 0);
        EXPECT_TRUE(listing.stamps["Stub.md"].needsDownload);
        EXPECT_TRUE(listing.stamps["Refused.md"].needsDownload);
        EXPECT_FALSE(listing.stamps["Current.md"].needsDownload);
        // Held back by the ceiling, still owed.
        EXPECT_TRUE(listing.documentStamps["Big.html"].needsDownload);
    }
}
