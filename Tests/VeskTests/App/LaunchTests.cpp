#include "App/LaunchRequest.h"
#include "App/SingleInstance.h"
#include "Support/BrandFont.h"

#include "TestSupport/TestFiles.h"

#include <QFile>
#include <QFontDatabase>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <future>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

TEST(LaunchRequest, ArgumentsTable)
{
    struct Case {
        const char* intent;
        QStringList arguments;
        LaunchRequest expected;
    };
    const auto folder = [](const char* f) {
        LaunchRequest r;
        r.folder = QString::fromUtf8(f);
        return r;
    };
    const auto note = [](const char* p) {
        LaunchRequest r;
        r.notePath = QString::fromUtf8(p);
        return r;
    };
    LaunchRequest quiet;
    quiet.desktopServices = false;
    quiet.folder = QStringLiteral("/home/u/Notes");
    LaunchRequest unknown;
    unknown.problem = QStringLiteral("Unknown option \u201C--frobnicate\u201D.");
    LaunchRequest escape;
    escape.problem = QStringLiteral("Vesk can't open the address \u201Cvesk-vault://vault/a/../../etc/passwd\u201D.");
    const std::vector<Case> cases{
        {"nothing", {}, LaunchRequest{}},
        {"relative folder from the working folder", {"Notes"}, folder("/home/u/Notes")},
        {"absolute folder cleaned", {"/srv//vault/./x/.."}, folder("/srv/vault")},
        {"file address", {"file:///srv/My%20Vault"}, folder("/srv/My Vault")},
        {"dash folder after --", {"--", "-odd"}, folder("/home/u/-odd")},
        {"note address", {"vesk-vault://vault/Projects/Plan%20A.md"}, note("Projects/Plan A.md")},
        {"no desktop services", {"--no-desktop-services", "Notes"}, quiet},
        {"unknown option", {"--frobnicate"}, unknown},
        {"address leaving the vault", {"vesk-vault://vault/a/../../etc/passwd"}, escape},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseLaunchArguments(c.arguments, QStringLiteral("/home/u")), c.expected) << c.intent;
}

TEST(LaunchRequest, VaultAddressesThatCouldLeaveTheVaultAreRefused)
{
    for (const char* address : {"vesk-vault://vault/%2E%2E/secret.md", "vesk-vault://vault/", "vesk-vault://other/a.md",
                                "vesk-vault://vault//etc/passwd", "vesk-vault://vault/a%00b.md",
                                "vesk-vault://vault/a%5C..%5Cb.md", "vesk-vault://vault/a.md?x=1",
                                "https://vault/a.md"})
        EXPECT_FALSE(vaultRelativePath(QUrl(QString::fromUtf8(address)))) << address;
    EXPECT_EQ(vaultRelativePath(QUrl(QStringLiteral("vesk-vault://vault/Caf%C3%A9/n%23ote.md"))),
              QStringLiteral("Café/n#ote.md"));
}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheRunningOne)
{
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/vesk.socket");
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activationRequested);

    SingleInstance later(name);
    auto handed = std::async(std::launch::async, [&] { return later.forwardToRunning({QStringLiteral("/srv/Notes")}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 5000));
    EXPECT_TRUE(handed.get());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.front().front().toStringList(), QStringList{QStringLiteral("/srv/Notes")});

    // A second listener on the same socket is refused while the first runs.
    SingleInstance rival(name);
    EXPECT_FALSE(rival.listen());
}

TEST(SingleInstance, NoRunningInstanceAndAStaleSocketIsTakenOver)
{
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/vesk.socket");
    EXPECT_FALSE(SingleInstance(name).forwardToRunning({}, 500));
    // A socket file whose process is gone.
    touch(name);
    SingleInstance next(name);
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(SingleInstance::defaultName().contains(QStringLiteral("/vesk-")));
}

TEST(BrandFont, OnlyTrueTypeFilesOfTheFolderAreRegistered)
{
    QTemporaryDir dir;
    const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    if (!QFile::exists(source))
        GTEST_SKIP() << "no TrueType file to register";
    ASSERT_TRUE(QFile::copy(source, dir.path() + QStringLiteral("/Brand-Bold.TTF")));
    ASSERT_TRUE(QFile::copy(source, dir.path() + QStringLiteral("/Brand-Bold.otf")));
    touch(dir.path() + QStringLiteral("/readme.txt"));
    EXPECT_EQ(BrandFont::registerFonts(dir.path()), 1);
    EXPECT_EQ(BrandFont::registerFonts(dir.path() + QStringLiteral("/missing")), 0);

    // Without the brand face, the wordmark is the bold fixed-pitch system font.
    const QFont mark = BrandFont::wordmark(15);
    EXPECT_TRUE(mark.bold());
    EXPECT_EQ(mark.pointSizeF(), 15);
    EXPECT_EQ(mark.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}
