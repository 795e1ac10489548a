/*
 * Checks how launch arguments become a LaunchRequest, how a later process passes them to a running
 * one, and how the brand font is found. Parsing is compared on made-up paths, while the checks
 * after it run against real files and bookmarks in a temporary folder. The socket tests give each
 * case its own socket name, so a Vesk already running on the machine plays no part. Where a
 * SingleInstance has to answer, the test thread must keep its event loop turning, so blocking
 * calls go to another thread. State shared by the whole process, such as the bus address, is put
 * back.
 */
#include "App/LaunchRequest.h"
#include "App/SingleInstance.h"
#include "Model/Workspace/VaultBookmarks.h"
#include "Support/BrandFont.h"

#include "TestSupport/TestFiles.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocalSocket>
#include <QSettings>
#include <QTemporaryDir>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

// Compares whole requests rather than chosen fields, so a row also fails when parsing sets
// something it should have left alone. The paths need not exist here: whether there is anything at
// them is decided later, by readLaunchArguments.
TEST(LaunchRequest, ArgumentsTable)
{
    struct Case {
        const char* intent;
        QStringList arguments;
        LaunchRequest expected;
    };
    // Sets the folder alone and leaves the rest at its defaults, so a row built with it also says
    // that there is no note and no problem. The next two helpers do the same for their own field.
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
    const auto problem = [](const char* title, const char* detail) {
        LaunchRequest r;
        r.problem = LaunchRequest::Problem{QString::fromUtf8(title), QString::fromUtf8(detail)};
        return r;
    };
    // The option changes desktopServices alone; the argument after it is still read as a folder,
    // so "Notes" becomes /home/u/Notes.
    LaunchRequest quiet;
    quiet.desktopServices = false;
    quiet.folder = QStringLiteral("/home/u/Notes");
    // In "/srv//vault/./x/.." the doubled slash collapses, "." drops out and ".." cancels x, which
    // leaves /srv/vault. In the last row the first ".." only cancels a, but the second would climb
    // above the vault's root, so the address is a problem and not a note path.
    const std::vector<Case> cases{
        {"nothing", {}, LaunchRequest{}},
        {"relative folder from the working folder", {"Notes"}, folder("/home/u/Notes")},
        {"absolute folder cleaned", {"/srv//vault/./x/.."}, folder("/srv/vault")},
        {"file address", {"file:///srv/My%20Vault"}, folder("/srv/My Vault")},
        {"file address of another host", {"file://elsewhere/srv/x"},
         problem("Vesk couldn't open \u201Cx\u201D", "Vesk can't open the address \u201Cfile://elsewhere/srv/x\u201D.")},
        {"dash folder after --", {"--", "-odd"}, folder("/home/u/-odd")},
        {"a colon is a file name, not a resource", {":"}, folder("/home/u/:")},
        {"colon slash too", {":/"}, folder("/home/u/:")},
        {"colon path", {":/.vesk"}, folder("/home/u/:/.vesk")},
        {"a Markdown file is a path like any other", {"notes/a.md"}, folder("/home/u/notes/a.md")},
        {"note address", {"vesk-vault://vault/Projects/Plan%20A.md"}, note("Projects/Plan A.md")},
        {"no desktop services", {"--no-desktop-services", "Notes"}, quiet},
        {"unknown option", {"--frobnicate"},
         problem("Vesk didn't understand how it was started", "Unknown option \u201C--frobnicate\u201D.")},
        {"address leaving the vault", {"vesk-vault://vault/a/../../etc/passwd"},
         problem("Vesk couldn't open a link",
                 "Vesk can't open the address \u201Cvesk-vault://vault/a/../../etc/passwd\u201D.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseLaunchArguments(c.arguments, QStringLiteral("/home/u")), c.expected) << c.intent;
}

// Without a session bus named, libdbus would launch a private one (dbus-launch) for Qt's accessibility
// bridge, which outlives Vesk; with --no-desktop-services none may be launched, and a named bus is kept.
TEST(LaunchRequest, NoDesktopServicesKeepsOffAnAutolaunchedSessionBus)
{
    struct Case {
        const char* intent;
        // Holds the program's name at index 0, as main receives it. The last row puts the option's
        // text there to show that index 0 is not read as an option.
        std::vector<const char*> argv;
        // nullopt means the variable is unset, while an empty QByteArray means it is set to
        // nothing. The two are separate starting points and both occur in the table.
        std::optional<QByteArray> address; // the session bus named before
        std::optional<QByteArray> expected; // after
    };
    const QByteArray named = QByteArrayLiteral("unix:path=/run/user/1000/bus");
    // With the option given, an unset or empty address becomes "disabled:", while a named bus
    // stays as it was. After "--" the same text is only a folder name, so the environment is left
    // alone.
    const std::vector<Case> cases{
        {"the option without a bus", {"vesk", "--no-desktop-services"}, std::nullopt, QByteArrayLiteral("disabled:")},
        {"the option with an empty address", {"vesk", "Notes", "--no-desktop-services"}, QByteArray(),
         QByteArrayLiteral("disabled:")},
        {"the option with a bus named", {"vesk", "--no-desktop-services"}, named, named},
        {"no option", {"vesk", "Notes"}, std::nullopt, std::nullopt},
        {"the option's text as a folder after --", {"vesk", "--", "--no-desktop-services"}, std::nullopt, std::nullopt},
        {"the program's own name is no option", {"--no-desktop-services"}, std::nullopt, std::nullopt},
    };
    // The environment belongs to the whole process, so the value found here is kept for the end of
    // the test. Asking whether it is set comes first, because qgetenv's results for an unset and
    // an empty variable compare equal.
    const std::optional<QByteArray> before = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        ? std::optional<QByteArray>(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
        : std::nullopt;
    for (const Case& c : cases) {
        // Each row sets up its own starting state; otherwise the "disabled:" left by one row would
        // count as a named bus in the next.
        if (c.address)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *c.address);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const bool changed = keepOffAutolaunchedSessionBus(int(c.argv.size()), c.argv.data());
        const std::optional<QByteArray> after = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
            ? std::optional<QByteArray>(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
            : std::nullopt;
        EXPECT_EQ(after, c.expected) << c.intent;
        // The return value has to tell whether the variable really changed: true for the first two
        // rows, false for a named bus although the option was given.
        EXPECT_EQ(changed, after != c.address) << c.intent;
    }
    // A variable that was unset before is unset again, not left behind as an empty one.
    if (before)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *before);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The checks after parsing, against a working folder with a remembered vault (holding notes, a nested
// remembered vault and a hidden folder), a note outside every vault, a picture and nothing at some names.
TEST(LaunchRequest, ChecksTable)
{
    QTemporaryDir dir;
    // The temporary folder may itself be reached through a link. Notes are reported under their
    // real path, so the expected paths have to start from the real one too.
    const QString top = QFileInfo(dir.path()).canonicalFilePath();
    // Keeps the bookmarks in a file of the test's own, away from the settings of the user who runs
    // it.
    const QString settings = top + QStringLiteral("/settings.ini");
    for (const char* file : {"Vault/Welcome.md", "Vault/Projects/Plan.md", "Vault/Inner/Deep.md", "Vault/.git/x.md",
                             "Vault/.vesk/held.md", "Loose/Stray.md", "Loose/photo.png", "Vault/readme.txt"})
        writeFile(top + u'/' + QString::fromUtf8(file), "text");
    // None of the files above lies in this folder, so it has to be made by itself.
    QDir().mkpath(top + QStringLiteral("/Empty"));
    VaultBookmarks remembered(QStringLiteral("vesk.vault.bookmarks"), settings);
    remembered.store(top + QStringLiteral("/Vault"));
    // Deep.md now lies in two remembered vaults. The innermost wins: the request is Vault/Inner
    // with Deep.md, not Vault with Inner/Deep.md.
    remembered.store(top + QStringLiteral("/Vault/Inner"));
    // A link to the vault: a note given through it is found by its real path.
    ASSERT_TRUE(QFile::link(top + QStringLiteral("/Vault"), top + QStringLiteral("/Linked")));

    struct Case {
        const char* intent;
        const char* argument;
        std::optional<QString> folder;
        std::optional<QString> note;
        // Only a part is compared because the wording around it may name the path, which differs
        // from run to run.
        const char* problem; // part of the detail, or null
    };
    // Folders are expected as full paths below the temporary folder, notes as paths relative to
    // their vault; the two helpers keep these forms apart.
    const auto at = [&](const char* relative) { return std::optional<QString>(top + u'/' + QString::fromUtf8(relative)); };
    const auto path = [](const char* p) { return std::optional<QString>(QString::fromUtf8(p)); };
    // A row has either a folder, with or without a note, or a problem. Linked/Welcome.md shows the
    // real path at work: the link itself was not remembered, yet the note is found in Vault. The
    // rows for .git and .vesk show that lying inside a remembered vault is not enough.
    const std::vector<Case> cases{
        {"an existing folder", "Empty", at("Empty"), std::nullopt, nullptr},
        {"a missing folder is never made", "Gone", std::nullopt, std::nullopt, "There is no folder or note at"},
        {"a colon names a missing file here", ":", std::nullopt, std::nullopt, "There is no folder or note at"},
        {"a colon and a slash", ":/", std::nullopt, std::nullopt, "There is no folder or note at"},
        {"a note in a remembered vault", "Vault/Projects/Plan.md", at("Vault"), path("Projects/Plan.md"), nullptr},
        {"the innermost remembered vault", "Vault/Inner/Deep.md", at("Vault/Inner"), path("Deep.md"), nullptr},
        {"a note reached through a link", "Linked/Welcome.md", at("Vault"), path("Welcome.md"), nullptr},
        {"a note outside every vault", "Loose/Stray.md", std::nullopt, std::nullopt,
         "is not in a vault you have opened in Vesk"},
        {"a note in a hidden folder", "Vault/.git/x.md", std::nullopt, std::nullopt, "which Vesk doesn't show"},
        {"a note in the vault's own folder", "Vault/.vesk/held.md", std::nullopt, std::nullopt, "which Vesk doesn't show"},
        {"a picture", "Loose/photo.png", std::nullopt, std::nullopt, "is neither a folder of notes nor a Markdown note"},
        {"a plain-text note is a note too", "Vault/readme.txt", at("Vault"), path("readme.txt"), nullptr},
    };
    for (const Case& c : cases) {
        const LaunchRequest request = readLaunchArguments({QString::fromUtf8(c.argument)}, top, remembered);
        EXPECT_EQ(request.folder, c.folder) << c.intent;
        EXPECT_EQ(request.notePath, c.note) << c.intent;
        if (c.problem) {
            // Must stop the test when there is no problem, since the lines below read through the
            // optional.
            ASSERT_TRUE(request.problem) << c.intent;
            EXPECT_TRUE(request.problem->detail.contains(QString::fromUtf8(c.problem))) << c.intent << ": "
                                                                                        << request.problem->detail.toStdString();
            EXPECT_TRUE(request.problem->title.startsWith(QStringLiteral("Vesk couldn't open \u201C"))) << c.intent;
        } else {
            // The text after << is evaluated only when the expectation fails, which is exactly
            // when a problem exists to be read.
            EXPECT_FALSE(request.problem) << c.intent << ": " << request.problem->detail.toStdString();
        }
    }
    // Nothing was made by the checks.
    EXPECT_FALSE(QFileInfo::exists(top + QStringLiteral("/Gone")));
    // The colon was joined to the working folder, so a folder made by mistake would turn up here.
    EXPECT_FALSE(QFileInfo::exists(top + QStringLiteral("/:")));
}

// Each address breaks one rule: encoded dots that climb out, an empty path, another host, a second
// slash that makes the path absolute, an encoded null, encoded backslashes, a query, and another
// scheme. A refusal is an empty optional.
TEST(LaunchRequest, VaultAddressesThatCouldLeaveTheVaultAreRefused)
{
    for (const char* address : {"vesk-vault://vault/%2E%2E/secret.md", "vesk-vault://vault/", "vesk-vault://other/a.md",
                                "vesk-vault://vault//etc/passwd", "vesk-vault://vault/a%00b.md",
                                "vesk-vault://vault/a%5C..%5Cb.md", "vesk-vault://vault/a.md?x=1",
                                "https://vault/a.md"})
        EXPECT_FALSE(vaultRelativePath(QUrl(QString::fromUtf8(address)))) << address;
    // Percent codes are decoded as UTF-8, so %C3%A9 becomes one é. The # has to arrive as %23,
    // because a bare one would begin the address's fragment and cut the path short.
    EXPECT_EQ(vaultRelativePath(QUrl(QStringLiteral("vesk-vault://vault/Caf%C3%A9/n%23ote.md"))),
              QStringLiteral("Café/n#ote.md"));
}

// A colon, or a relative path, is never remembered as a vault, and one remembered by an earlier version is
// never reopened (through QDir it would be Qt's resource root, whose "folder" exists).
TEST(LaunchRequest, OnlyAbsoluteFoldersAreRemembered)
{
    QTemporaryDir dir;
    const QString settings = dir.path() + QStringLiteral("/settings.ini");
    VaultBookmarks remembered(QStringLiteral("vesk.vault.bookmarks"), settings);
    for (const char* folder : {":", ":/", "relative"})
        remembered.store(QString::fromUtf8(folder));
    // store gives no sign of refusal here; the list simply stays empty.
    EXPECT_TRUE(remembered.entries().empty());
    {
        // Writes the record directly, since store would not take it. The inner scope destroys the
        // QSettings object, and with it any pending write reaches the file before the bookmarks
        // are read.
        QSettings written(settings, QSettings::IniFormat);
        written.setValue(QStringLiteral("vesk.vault.bookmarks"),
                         QStringList{QStringLiteral(R"({"path":":","device":"0","inode":"0"})")});
    }
    // The entry is still listed. It is turned down only when it is to be opened, both by
    // restoreMostRecent and by resolve.
    ASSERT_EQ(remembered.entries().size(), 1u);
    EXPECT_EQ(remembered.restoreMostRecent().kind, VaultBookmarks::Restored::Kind::unavailable);
    EXPECT_FALSE(VaultBookmarks::resolve(remembered.entries().front()));
}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsAndWorkingFolderToTheRunningOne)
{
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/vesk.socket");
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    // The spy has to exist before the hand-over starts, or the signal could pass unrecorded.
    QSignalSpy activated(&running, &SingleInstance::activationRequested);

    SingleInstance later(name);
    // forwardToRunning blocks until it is answered, and the answer comes from the running instance
    // on this thread. Called here directly, it would wait for an event loop that it holds up
    // itself.
    auto handed = std::async(std::launch::async, [&] {
        return later.forwardToRunning({QStringLiteral("Notes"), QStringLiteral(":")}, QStringLiteral("/srv/work"));
    });
    // Polls the future with a wait of zero, so that qWaitFor can go on handling the running
    // instance's socket events between looks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    EXPECT_TRUE(handed.get());
    ASSERT_EQ(activated.size(), 1);
    // The arguments as written: the running instance reads them as a first launch would.
    EXPECT_EQ(activated.front().at(0).toStringList(), (QStringList{QStringLiteral("Notes"), QStringLiteral(":")}));
    EXPECT_EQ(activated.front().at(1).toString(), QStringLiteral("/srv/work"));

    // A second listener on the same socket is refused while the first runs.
    SingleInstance rival(name);
    // The first instance is still in scope and holds the socket, so this one must not push it
    // aside.
    EXPECT_FALSE(rival.listen());
}

// What a connection sends, and whether the running instance takes it or closes the connection. The timeout
// is shortened; a connection that finishes its request is answered at once whatever the timeout.
TEST(SingleInstance, ConnectionsThatNeverFinishARequestAreClosed)
{
    const QByteArray request = R"({"workingFolder":"/srv","arguments":["Notes"]})";
    // Fills with spaces, which JSON allows after the object, so only the length changes. The
    // request is 46 bytes long: for a total of 100 it gets 53 spaces and the line feed.
    const auto padded = [&](qsizetype total) { return request + QByteArray(total - request.size() - 1, ' ') + '\n'; };
    struct Case {
        const char* intent;
        QByteArray sent;
        bool taken;
    };
    const std::vector<Case> cases{
        {"a whole request", request + '\n', true},
        {"a request of exactly 64 KiB with its line feed", padded(SingleInstance::maxRequest), true},
        {"one byte more", padded(SingleInstance::maxRequest + 1), false},
        {"no line feed, ever", request, false},
        {"a few bytes and silence", "{", false},
        {"nothing at all", "", false},
        {"a relative working folder", R"({"workingFolder":"srv","arguments":[]})" "\n", false},
        {"a resource path as working folder", R"({"workingFolder":":/","arguments":[]})" "\n", false},
        {"the old form, a bare list", R"(["/srv/Notes"])" "\n", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString name = dir.path() + QStringLiteral("/vesk.socket");
        SingleInstance running(name);
        // 300 ms is far below the 5 seconds waited for the close further down, so a connection
        // that stays silent is given up well within that wait.
        running.setRequestTimeout(300);
        ASSERT_TRUE(running.listen());
        QSignalSpy activated(&running, &SingleInstance::activationRequested);
        QLocalSocket peer;
        peer.connectToServer(name);
        ASSERT_TRUE(peer.waitForConnected(2000)) << c.intent;
        QSignalSpy closed(&peer, &QLocalSocket::disconnected);
        // The "nothing at all" row only connects and sends no byte, so the timeout must also cover
        // a connection that never begins.
        if (!c.sent.isEmpty()) {
            peer.write(c.sent);
            peer.flush();
        }
        // Closed by the running instance: after its answer, or without one.
        ASSERT_TRUE(closed.wait(5000)) << c.intent;
        EXPECT_EQ(activated.size(), c.taken ? 1 : 0) << c.intent;
        // A request that is taken gets "ok" and a refused one gets nothing, so the answer has to
        // agree with the signal counted above. What arrived before the close can still be read.
        EXPECT_EQ(peer.readAll() == "ok\n", c.taken) << c.intent;
    }
}

TEST(SingleInstance, NoRunningInstanceAndAStaleSocketIsTakenOver)
{
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/vesk.socket");
    EXPECT_FALSE(SingleInstance(name).forwardToRunning({}, QStringLiteral("/"), 500));
    // A socket file whose process is gone.
    touch(name);
    // Connecting to a plain file at that path is refused, as it is for a socket file without a
    // listener, so listen may clear it away and bind.
    SingleInstance next(name);
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(SingleInstance::defaultName().contains(QStringLiteral("/vesk-")));
}

// A running instance that holds its socket but does not answer (busy, or stopped) is a running instance:
// the launch waits once more (saying so), then reports it as not answering, and the socket is never taken
// over. The listener here is a bare socket whose accepting and answering the test controls.
TEST(SingleInstance, AnInstanceThatHoldsItsSocketButDoesNotAnswerIsWaitedForAndNeverReplaced)
{
    struct Case {
        const char* intent;
        int answerAfterMs; // -1: never
        SingleInstance::Handover expected;
    };
    // 400 ms is later than the 100 and earlier than the 1500 passed to handOver, so this answer
    // misses the first wait and falls within the longer one.
    const std::vector<Case> cases{
        {"stopped for good", -1, SingleInstance::Handover::notAnswering},
        {"answering during the longer wait", 400, SingleInstance::Handover::forwarded},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString name = dir.path() + QStringLiteral("/vesk.socket");
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        // The address was zeroed when it was declared, so the copied path stays null-terminated as
        // long as it is shorter than sun_path.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // From here on the kernel completes connections by itself, before accept is called. That
        // gives the state wanted: a launch can connect and send, yet nobody answers.
        ASSERT_EQ(::listen(listener, 4), 0);
        std::thread answering;
        if (c.answerAfterMs >= 0) {
            answering = std::thread([listener, after = c.answerAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(after));
                const int peer = ::accept(listener, nullptr, nullptr);
                char byte = 0;
                // Reads up to the line feed that ends the request, so the answer is not sent
                // before the whole of it has come. The end of the connection or an error also ends
                // the loop.
                while (::read(peer, &byte, 1) == 1 && byte != '\n') {
                }
                [[maybe_unused]] const ssize_t written = ::write(peer, "ok\n", 3);
                ::close(peer);
            });
        }
        int waited = 0;
        // Blocks this thread for the length of its waits, which is why the answer has to come from
        // a thread of its own.
        const SingleInstance::Handover result = SingleInstance(name).handOver(
            {QStringLiteral("Notes/Plan.md")}, QStringLiteral("/srv"), {1000, 100, 1500}, [&waited] { ++waited; });
        EXPECT_EQ(result, c.expected) << c.intent;
        // The notice is given once in both rows, whether or not an answer follows.
        EXPECT_EQ(waited, 1) << c.intent;
        // Only the answering row started a thread. It must be joined before the listener closes,
        // and a std::thread destroyed while still joinable ends the program.
        if (answering.joinable())
            answering.join();
        // The socket still belongs to the listener: a new process may not take it over.
        EXPECT_FALSE(SingleInstance(name).listen()) << c.intent;
        ::close(listener);
    }
    // Nobody there: no wait, and the launch may become the running instance.
    QTemporaryDir dir;
    int waited = 0;
    EXPECT_EQ(SingleInstance(dir.path() + QStringLiteral("/none.socket"))
                  .handOver({}, QStringLiteral("/"), {500, 100, 100}, [&waited] { ++waited; }),
              SingleInstance::Handover::noInstance);
    EXPECT_EQ(waited, 0);
}

TEST(BrandFont, OnlyTrueTypeFilesOfTheFolderAreRegistered)
{
    QTemporaryDir dir;
    const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    // The font is one of the machine's own, so without it there is nothing to copy and the test is
    // skipped, not failed.
    if (!QFile::exists(source))
        GTEST_SKIP() << "no TrueType file to register";
    // The same bytes are copied under two names, so the count of 1 shows that the ending decides,
    // and that .TTF in capitals counts.
    ASSERT_TRUE(QFile::copy(source, dir.path() + QStringLiteral("/Brand-Bold.TTF")));
    ASSERT_TRUE(QFile::copy(source, dir.path() + QStringLiteral("/Brand-Bold.otf")));
    touch(dir.path() + QStringLiteral("/readme.txt"));
    EXPECT_EQ(BrandFont::registerFonts(dir.path()), 1);
    // A folder that isn't there yields zero, not an error.
    EXPECT_EQ(BrandFont::registerFonts(dir.path() + QStringLiteral("/missing")), 0);

    // Without the brand face, the wordmark is the bold fixed-pitch system font.
    const QFont mark = BrandFont::wordmark(15);
    EXPECT_TRUE(mark.bold());
    EXPECT_EQ(mark.pointSizeF(), 15);
    EXPECT_EQ(mark.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}
