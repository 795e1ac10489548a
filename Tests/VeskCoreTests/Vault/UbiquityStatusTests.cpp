/*
 * Checks how a file's iCloud state is worked out and how missing content is requested. The
 * service's raw values are classified into a status, the files and stubs on disk refine it, and
 * the download functions act on the outcome. Tests that need iCloud states construct a
 * FakeUbiquity in their body, which replaces the process-wide service until the test ends; without
 * one the platform's own service answers. The fake's download log shows which path was really
 * asked for.
 */
#include "FakeUbiquity.h"
#include "TestSupport/TestFiles.h"

#include "Platform/FileSystem.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/UbiquityStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

namespace vesk {
namespace {

using testsupport::touch;

// Holds folders only. The fake is left to each test, because LinuxSaysNothingIsAnICloudItem needs
// the platform's service in place.
class UbiquityStatusTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = path(QStringLiteral("cloud"));
        local = path(QStringLiteral("local"));
        QDir().mkpath(cloud);
        QDir().mkpath(local);
    }

    QString cloud;
    QString local;
};

TEST(UbiquityStatus, Classify)
{
    using DS = UbiquityDownloadingStatus;
    struct ClassifyCase {
        bool isUbiquitous;
        bool isDownloading;
        std::optional<DS> status;
        UbiquityStatus expected;
    };
    // The checks have an order of precedence. An item that is not ubiquitous stays so even while
    // downloading, and a running download outranks the status, so {true, true, current} is
    // downloading. After that only notDownloaded and downloaded matter; a missing or other status
    // counts as materialised.
    const ClassifyCase cases[] = {
        {false, true, DS::notDownloaded, UbiquityStatus::notUbiquitous},
        {false, false, std::nullopt, UbiquityStatus::notUbiquitous},
        {true, true, DS::current, UbiquityStatus::downloading},
        {true, true, DS::notDownloaded, UbiquityStatus::downloading},
        {true, false, std::nullopt, UbiquityStatus::materialised},
        {true, false, DS::notDownloaded, UbiquityStatus::placeholder},
        {true, false, DS::downloaded, UbiquityStatus::stale},
        {true, false, DS::current, UbiquityStatus::materialised},
        {true, false, DS::other, UbiquityStatus::materialised},
    };
    for (const ClassifyCase& c : cases)
        EXPECT_EQ(ubiquity::classify(c.isUbiquitous, c.isDownloading, c.status), c.expected);

    EXPECT_FALSE(needsDownload(UbiquityStatus::materialised));
    EXPECT_TRUE(needsDownload(UbiquityStatus::stale));
    EXPECT_TRUE(needsDownload(UbiquityStatus::placeholder));
    EXPECT_TRUE(needsDownload(UbiquityStatus::downloading));
    EXPECT_FALSE(needsDownload(UbiquityStatus::notUbiquitous));
    // Stale is the one state here that has local content and still needs a download: it can be
    // shown while the newer version is fetched.
    EXPECT_TRUE(hasLocalContent(UbiquityStatus::stale));
    EXPECT_FALSE(hasLocalContent(UbiquityStatus::placeholder));
    EXPECT_FALSE(hasLocalContent(UbiquityStatus::downloading));
    EXPECT_TRUE(hasLocalContent(UbiquityStatus::notUbiquitous));
}

TEST(UbiquityStatus, LogicalNameAndStubURL)
{
    struct NameCase {
        QString stub;
        std::optional<QString> name;
    };
    // The shortest stub is the dot, one character and the seven of ".icloud", nine in all. The
    // suffix matches in either case, and the name comes back without Unicode normalisation: the
    // accented row keeps both its combining and its precomposed form.
    const NameCase cases[] = {
        {QStringLiteral(".Plan.md.icloud"), QStringLiteral("Plan.md")},
        {QStringLiteral(".Plan.md.ICLOUD"), QStringLiteral("Plan.md")},
        {QStringLiteral(".a.icloud"), QStringLiteral("a")}, // nine characters: the shortest
        {QStringLiteral("..icloud"), std::nullopt},         // eight characters
        {QStringLiteral(".icloud"), std::nullopt},
        {QStringLiteral("..hidden.icloud"), std::nullopt}, // a hidden file's placeholder
        {QStringLiteral("Plan.md.icloud"), std::nullopt},  // no leading dot
        {QStringLiteral(".Plan.md"), std::nullopt},
        {QStringLiteral(".e\u0301t\u00E9.md.icloud"), QStringLiteral("e\u0301t\u00E9.md")},
        {QStringLiteral(".\u0301ab.icloud"), std::nullopt}, // the first character is not a plain dot
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ubiquity::logicalName(c.stub), c.name) << c.stub.toStdString();

    EXPECT_EQ(ubiquity::stubURL(QStringLiteral("/v/Work/Plan.md")), QStringLiteral("/v/Work/.Plan.md.icloud"));
    // The trailing slash is dropped first, so the stub lies beside the folder and not inside it.
    EXPECT_EQ(ubiquity::stubURL(QStringLiteral("/v/Work/")), QStringLiteral("/v/.Work.icloud"));
}

TEST_F(UbiquityStatusTest, LinuxSaysNothingIsAnICloudItem)
{
    const QString file = cloud + QStringLiteral("/Plan.md");
    touch(file);
    // This stub would make Missing.md a placeholder in iCloud storage. Here neither the status nor
    // materialiseAll() may react to it.
    touch(cloud + QStringLiteral("/.Missing.md.icloud"));
    EXPECT_EQ(ubiquity::of(file), UbiquityStatus::notUbiquitous);
    EXPECT_EQ(ubiquity::of(cloud + QStringLiteral("/Missing.md")), UbiquityStatus::notUbiquitous);
    EXPECT_FALSE(ubiquity::isDataless(file));
    EXPECT_FALSE(CoordinatedIO::needsCoordination(file));
    EXPECT_FALSE(CoordinatedIO::needsCoordination(QStringLiteral("/Users/a/Library/Mobile Documents/x/New.md")));
    EXPECT_EQ(ubiquity::materialiseAll(cloud), 0);
    EXPECT_THROW(ubiquity::startDownload(file), FileSystemError);

    // errno 11 is EAGAIN on Linux: never an eviction.
    EXPECT_FALSE(ubiquity::isEvictionError(FileSystemError(QStringLiteral("read"), file, EAGAIN)));
    // No fake is installed in this test, so even its own eviction error is not recognised: the
    // decision belongs to the active service.
    EXPECT_FALSE(ubiquity::isEvictionError(fakes::FakeEvictionError(file)));
}

TEST_F(UbiquityStatusTest, StatesFromTheService)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(cloud);
    const QString current = cloud + QStringLiteral("/Current.md");
    const QString evicted = cloud + QStringLiteral("/Evicted.md");
    const QString downloading = cloud + QStringLiteral("/Downloading.md");
    const QString unreadable = cloud + QStringLiteral("/Unreadable.md");
    const QString plain = local + QStringLiteral("/Plain.md");
    // The files have to exist, since a path with neither a file nor a stub is reported as not
    // ubiquitous whatever the service says.
    for (const QString& file : {current, evicted, downloading, unreadable, plain})
        touch(file);
    icloud.setDataless(evicted); // reported current, but its content is gone
    // Set as raw values because setStatus() would pair downloading with current. With
    // notDownloaded, the running download has to win over placeholder.
    icloud.setValues(downloading, {true, true, UbiquityDownloadingStatus::notDownloaded});
    icloud.setValuesUnreadable(unreadable);

    EXPECT_EQ(ubiquity::of(current), UbiquityStatus::materialised);
    EXPECT_EQ(ubiquity::of(evicted), UbiquityStatus::placeholder);
    EXPECT_TRUE(ubiquity::isDataless(evicted));
    EXPECT_EQ(ubiquity::of(downloading), UbiquityStatus::downloading);
    // A failed request for the values counts as not ubiquitous, even though the file lies below
    // the registered folder.
    EXPECT_EQ(ubiquity::of(unreadable), UbiquityStatus::notUbiquitous);
    EXPECT_EQ(ubiquity::of(plain), UbiquityStatus::notUbiquitous);
}

TEST_F(UbiquityStatusTest, MissingFileWithPlaceholderIsPlaceholderOnlyInICloudStorage)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(cloud);
    touch(cloud + QStringLiteral("/.Plan.md.icloud"));
    touch(local + QStringLiteral("/.Plan.md.icloud"));
    EXPECT_EQ(ubiquity::of(cloud + QStringLiteral("/Plan.md")), UbiquityStatus::placeholder);
    EXPECT_EQ(ubiquity::of(local + QStringLiteral("/Plan.md")), UbiquityStatus::notUbiquitous);
    // With neither file nor stub there is no placeholder, although the fake reports any path below
    // this folder as current.
    EXPECT_EQ(ubiquity::of(cloud + QStringLiteral("/Other.md")), UbiquityStatus::notUbiquitous);
}

TEST_F(UbiquityStatusTest, StartDownloadFallsBackToThePlaceholder)
{
    fakes::FakeUbiquity icloud;
    const QString missing = cloud + QStringLiteral("/Plan.md");
    const QString stub = cloud + QStringLiteral("/.Plan.md.icloud");
    touch(stub);
    // The fake throws before it logs a refused request, so the log below holds only the second
    // attempt, the one for the stub.
    icloud.refuseDownload(missing);
    ubiquity::startDownload(missing);
    EXPECT_EQ(icloud.downloadRequests, QStringList{stub});

    // Both refused: the file's own error, not the placeholder's.
    icloud.refuseDownload(stub);
    try {
        ubiquity::startDownload(missing);
        FAIL();
    } catch (const fakes::FakeDownloadRefused& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Download refused: ") + missing);
    }
}

TEST_F(UbiquityStatusTest, EvictionErrorIsRecognisedThroughTheService)
{
    fakes::FakeUbiquity icloud;
    EXPECT_TRUE(ubiquity::isEvictionError(fakes::FakeEvictionError(cloud)));
    // The fake recognises an eviction by the error's type, so an errno alone does not count.
    EXPECT_FALSE(ubiquity::isEvictionError(FileSystemError(QStringLiteral("read"), cloud, EAGAIN)));
}

TEST_F(UbiquityStatusTest, MaterialiseAllStartsEveryMissingDownloadOnce)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(cloud);
    // Counted: a placeholder without its file, a stale note, an evicted photo.
    touch(cloud + QStringLiteral("/.Plan.md.icloud"));
    touch(cloud + QStringLiteral("/Work/Stale.md"));
    icloud.setStatus(cloud + QStringLiteral("/Work/Stale.md"), UbiquityStatus::stale);
    touch(cloud + QStringLiteral("/Work/Photo.png"));
    icloud.setDataless(cloud + QStringLiteral("/Work/Photo.png"));
    // Not counted: a placeholder whose file is here, anything in a dot folder, other dot files,
    // current files, and a refused request.
    touch(cloud + QStringLiteral("/Here.md"));
    touch(cloud + QStringLiteral("/.Here.md.icloud"));
    touch(cloud + QStringLiteral("/.git/.Hidden.md.icloud"));
    touch(cloud + QStringLiteral("/.trash/.Gone.md.icloud"));
    touch(cloud + QStringLiteral("/.DS_Store"));
    touch(cloud + QStringLiteral("/Refused.md"));
    icloud.setStatus(cloud + QStringLiteral("/Refused.md"), UbiquityStatus::placeholder);
    // Both paths have to be refused: with only the first, startDownload() would fall back to the
    // stub and the note would be counted.
    icloud.refuseDownload(cloud + QStringLiteral("/Refused.md"));
    icloud.refuseDownload(cloud + QStringLiteral("/.Refused.md.icloud"));
    touch(cloud + QStringLiteral("/.Photo2.png.icloud"));

    // The filter leaves Plan.md and Work/Stale.md; both photos are dropped by their extension.
    EXPECT_EQ(ubiquity::materialiseAll(cloud, QSet<QString>{QStringLiteral("md")}), 2);
    QStringList requested = icloud.downloadRequests;
    // Sorted because the order in which the folders are walked is not part of what is checked.
    requested.sort();
    // The placeholder is requested by its note's path, not by the stub's.
    EXPECT_EQ(requested, (QStringList{cloud + QStringLiteral("/Plan.md"), cloud + QStringLiteral("/Work/Stale.md")}));

    icloud.downloadRequests.clear();
    // The fake does not change an item's state when a download is requested, so the two notes
    // count again beside Photo.png and Photo2.png.
    EXPECT_EQ(ubiquity::materialiseAll(cloud), 4); // the photo and its placeholder-only sibling too
    EXPECT_EQ(ubiquity::materialiseAll(cloud + QStringLiteral("/missing")), 0);
}

TEST(UbiquityStatus, WithoutMaterialisingRunsThroughTheService)
{
    fakes::FakeUbiquity icloud;
    // The service takes an operation that returns nothing, so the value has to be carried out of
    // it to the caller.
    EXPECT_EQ(ubiquity::withoutMaterialising([] { return 42; }), 42);
    EXPECT_THROW(ubiquity::withoutMaterialising([]() -> int { throw fakes::FakeEvictionError(QStringLiteral("x")); }),
                 fakes::FakeEvictionError);
    int calls = 0;
    ubiquity::withoutMaterialising([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    // One run each for the value, the exception and the void call. The fake counts before it runs
    // the operation, so the one that throws is included.
    EXPECT_EQ(icloud.runsWithoutMaterialising, 3);
}

} // namespace
} // namespace vesk
