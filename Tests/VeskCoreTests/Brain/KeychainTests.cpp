#include "Brain/Keychain.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;

namespace {

class KeychainTests : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setStore(store); }
    void TearDown() override { Keychain::setStore(nullptr); }
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>();
};

TEST_F(KeychainTests, SetGetAndRemove)
{
    EXPECT_EQ(Keychain::get("anthropic"), std::nullopt);
    EXPECT_EQ(Keychain::masked("anthropic"), std::nullopt);
    EXPECT_EQ(Keychain::set(QStringLiteral("sk-one "), "anthropic"), std::nullopt);
    EXPECT_EQ(Keychain::get("anthropic"), QStringLiteral("sk-one ")); // stored untrimmed
    EXPECT_EQ(Keychain::set(QStringLiteral("sk-two"), "anthropic"), std::nullopt);
    EXPECT_EQ(Keychain::get("anthropic"), QStringLiteral("sk-two"));
    EXPECT_EQ(store->count(), 1);
    EXPECT_TRUE(Keychain::has("anthropic"));
    EXPECT_FALSE(Keychain::has("gemini"));
    Keychain::set(QString(), "anthropic");
    EXPECT_EQ(Keychain::get("anthropic"), std::nullopt);
    EXPECT_EQ(store->count(), 0);
    Keychain::set(std::nullopt, "anthropic");
    EXPECT_EQ(store->count(), 0);
}

TEST_F(KeychainTests, UnreadableValuesReadAsNoKey)
{
    store->add(Keychain::service, "openai", QByteArray("\xff\xfe", 2));
    EXPECT_EQ(Keychain::get("openai"), std::nullopt);
    store->add(Keychain::service, "gemini", QByteArray());
    EXPECT_EQ(Keychain::get("gemini"), std::nullopt);
    store->add(QStringLiteral("another.service"), "custom", "k");
    EXPECT_EQ(Keychain::get("custom"), std::nullopt);
}

TEST_F(KeychainTests, FailedWriteReportsItsSentence)
{
    store->failAdds(QStringLiteral("No keyring."));
    EXPECT_EQ(Keychain::set(QStringLiteral("sk-x"), "openai"), QStringLiteral("No keyring."));
    EXPECT_EQ(Keychain::masked("openai"), std::nullopt);
}

TEST_F(KeychainTests, RefusedReplacementKeepsTheOldKey)
{
    ASSERT_EQ(Keychain::set(QStringLiteral("sk-old-key"), "anthropic"), std::nullopt);
    store->failAdds(QStringLiteral("The keyring refused."));
    EXPECT_EQ(Keychain::set(QStringLiteral("sk-new-key"), "anthropic"), QStringLiteral("The keyring refused."));
    EXPECT_EQ(Keychain::get("anthropic"), QStringLiteral("sk-old-key"));
}

TEST_F(KeychainTests, RemovalIsCheckedByReadingBack)
{
    ASSERT_EQ(Keychain::set(QStringLiteral("sk-kept"), "openai"), std::nullopt);
    store->keepOnRemove(true);
    EXPECT_EQ(Keychain::set(std::nullopt, "openai"), Keychain::keptAfterRemovalSentence());
    EXPECT_EQ(Keychain::set(QString(), "openai"), Keychain::keptAfterRemovalSentence());
    EXPECT_EQ(Keychain::get("openai"), QStringLiteral("sk-kept"));
    // Nothing stored: nothing to find afterwards, so nothing to report.
    EXPECT_EQ(Keychain::set(std::nullopt, "gemini"), std::nullopt);
    store->keepOnRemove(false);
    EXPECT_EQ(Keychain::set(std::nullopt, "openai"), std::nullopt);
    EXPECT_EQ(Keychain::get("openai"), std::nullopt);
}

TEST_F(KeychainTests, Masking)
{
    const QString bullet(QChar(0x2022));
    Keychain::set(QStringLiteral("abcdefghijkl"), "openai"); // 12 characters
    EXPECT_EQ(Keychain::masked("openai"), bullet.repeated(12));
    Keychain::set(QStringLiteral("abcdefghijklm"), "openai"); // 13
    EXPECT_EQ(Keychain::masked("openai"), QStringLiteral("abcdefg\u2026jklm"));
    Keychain::set(QStringLiteral("sk-ant-").append(QString(29, u'x')).append(QStringLiteral("WXYZ")), "openai");
    EXPECT_EQ(Keychain::masked("openai"), QStringLiteral("sk-ant-\u2026WXYZ"));
    // Characters are grapheme clusters: five accented letters are five bullets.
    Keychain::set(QStringLiteral("e\u0301").repeated(5), "openai");
    EXPECT_EQ(Keychain::masked("openai"), bullet.repeated(5));
}

TEST(CustomEndpointTests, Normalise)
{
    const struct {
        const char* typed;
        const char* expected; // empty: no address
    } rows[] = {
        {"localhost:8080", "https://localhost:8080/v1"},
        {"https://api.example.com/v1/chat/completions/", "https://api.example.com/v1"},
        {"https://api.example.com/completions", "https://api.example.com/v1"},
        {"https://api.example.com/api", "https://api.example.com/api/v1"},
        {"  https://api.example.com/openai/v1beta//  ", "https://api.example.com/openai/v1beta"},
        {"http://10.0.0.2:1234", "http://10.0.0.2:1234/v1"},
        {"   ", ""},
        {"https://", ""},
    };
    for (const auto& row : rows) {
        const auto url = CustomEndpoint::normalise(QString::fromUtf8(row.typed));
        if (*row.expected == 0)
            EXPECT_EQ(url, std::nullopt) << row.typed;
        else
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromUtf8(row.expected)) << row.typed;
    }
}

TEST(CustomEndpointTests, SettingsRoundTrip)
{
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    CustomEndpoint::setBaseURL(QUrl(QStringLiteral("https://llm.example.com:8443/v1")));
    EXPECT_EQ(CustomEndpoint::baseURL(), QUrl(QStringLiteral("https://llm.example.com:8443/v1")));
    EXPECT_TRUE(CustomEndpoint::isConfigured());
    CustomEndpoint::setModel(QString());
    EXPECT_EQ(CustomEndpoint::model(), QString());
    CustomEndpoint::setModel(QStringLiteral("qwen3"));
    EXPECT_EQ(CustomEndpoint::model(), QStringLiteral("qwen3"));
    CustomEndpoint::setBaseURL(std::nullopt);
    EXPECT_EQ(CustomEndpoint::baseURL(), std::nullopt);
    EXPECT_FALSE(CustomEndpoint::isConfigured());
    QSettings().setValue(QStringLiteral("vesk.custom.baseURL"), QStringLiteral("http://exa mple.com"));
    EXPECT_EQ(CustomEndpoint::baseURL(), std::nullopt);
}

// ---- The real keyring, on a private session bus ----
//
// The test runs this program again under dbus-run-session with a gnome-keyring-daemon unlocked for it,
// in a throw-away home folder, so the user's own keyring is never touched.

constexpr const char* privateBusVariable = "VESK_TEST_PRIVATE_SECRET_SERVICE";
constexpr const char* noBusVariable = "VESK_TEST_NO_SECRET_SERVICE";
constexpr const char* hungBusVariable = "VESK_TEST_HUNG_SECRET_SERVICE";

// The bus the child runs on: none (an address that fails at once), a private one with a keyring daemon, or a
// private one where a stand-in owns the keyring's name and never answers a call.
enum class ChildBus { none, keyring, hungKeyring };

struct ChildRun {
    int exitCode = -1;
    QString output;
};

QString hungServicesScript()
{
    return QStringLiteral(VESK_FIXTURES_DIR "/../VeskTests/EndToEnd/hung-services.py");
}

ChildRun runChild(const QString& filter, const QString& variable, ChildBus bus)
{
    QTemporaryDir home(QStringLiteral("/var/tmp/vesk-keyring-XXXXXX"));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    environment.insert(variable, QStringLiteral("1"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QCoreApplication::applicationFilePath();
    if (bus == ChildBus::keyring) {
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
        const QString script = QStringLiteral(
            "printf vesk | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
            "exec \"$0\" --gtest_filter=\"$1\"");
        process.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, self, filter});
    } else if (bus == ChildBus::hungKeyring) {
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
        const QString script = QStringLiteral(
            "/usr/bin/python3 \"$2\" --ready \"$3\" org.freedesktop.secrets & "
            "for i in $(seq 200); do [ -s \"$3\" ] && break; sleep 0.05; done; "
            "\"$0\" --gtest_filter=\"$1\"; status=$?; kill $! 2>/dev/null; exit $status");
        process.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, self, filter,
                       hungServicesScript(), home.path() + QStringLiteral("/hung-ready")});
    } else {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.path()
                                                                           + QStringLiteral("/no-such-bus"));
        process.setProcessEnvironment(environment);
        process.start(self, {QStringLiteral("--gtest_filter=") + filter});
    }
    if (!process.waitForFinished(120'000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

TEST(SecretServiceKeyStoreTests, StoresReadsAndRemovesKeysInAPrivateKeyring)
{
    if (qEnvironmentVariableIsEmpty(privateBusVariable)) {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
        }
        const ChildRun child = runChild(QStringLiteral("SecretServiceKeyStoreTests.StoresReads*"),
                                        QString::fromUtf8(privateBusVariable), ChildBus::keyring);
        if (child.output.contains(QStringLiteral("no keyring answered on the private bus")))
            GTEST_SKIP() << "the private keyring daemon could not start here:\n" << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
        return;
    }
    // In the child, on the private bus.
    SecretServiceKeyStore store;
    const auto firstWrite = store.add(Keychain::service, "anthropic", "sk-ant-probe");
    if (firstWrite)
        GTEST_SKIP() << "no keyring answered on the private bus: " << firstWrite->toStdString();
    Keychain::setStore(std::make_shared<SecretServiceKeyStore>());
    EXPECT_EQ(Keychain::set(QStringLiteral("sk-ant-0123456789-WXYZ "), "anthropic"), std::nullopt);
    EXPECT_EQ(Keychain::get("anthropic"), QStringLiteral("sk-ant-0123456789-WXYZ "));
    EXPECT_EQ(Keychain::masked("anthropic"), QStringLiteral("sk-ant-\u2026XYZ "));
    EXPECT_EQ(Keychain::set(QStringLiteral("second"), "anthropic"), std::nullopt);
    EXPECT_EQ(Keychain::get("anthropic"), QStringLiteral("second"));
    EXPECT_EQ(Keychain::get("gemini"), std::nullopt);
    Keychain::set(QStringLiteral("g-key"), "gemini");
    EXPECT_EQ(Keychain::get("gemini"), QStringLiteral("g-key"));
    EXPECT_EQ(Keychain::get("anthropic"), QStringLiteral("second"));
    Keychain::set(std::nullopt, "anthropic");
    EXPECT_EQ(Keychain::get("anthropic"), std::nullopt);
    // The key never reaches a file in clear: the login keyring on disk is encrypted.
    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains("g-key")) << file.fileName().toStdString();
        }
    }
    Keychain::setStore(nullptr);
}

TEST(SecretServiceKeyStoreTests, WithoutAKeyringSavingFailsWithASentence)
{
    if (qEnvironmentVariableIsEmpty(noBusVariable)) {
        const ChildRun child = runChild(QStringLiteral("SecretServiceKeyStoreTests.WithoutAKeyring*"),
                                        QString::fromUtf8(noBusVariable), ChildBus::none);
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
        return;
    }
    Keychain::setStore(std::make_shared<SecretServiceKeyStore>());
    const auto failure = Keychain::set(QStringLiteral("sk-secret-value"), "openai");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, QStringLiteral("Vesk couldn't store the key because no keyring (Secret Service) is running. "
                                       "Start your desktop's keyring, then save the key again."));
    EXPECT_FALSE(failure->contains(QStringLiteral("sk-secret-value")));
    EXPECT_EQ(Keychain::get("openai"), std::nullopt);
    EXPECT_EQ(Keychain::masked("openai"), std::nullopt);
    Keychain::setStore(nullptr);
}

// A read that waits on a keyring that never answers returns when it is stopped, without waiting for the bus's
// own limit (25 seconds a call, and libsecret makes several): the real libsecret path, on a private bus where
// a stand-in owns the keyring's name. The read is stopped once it has been under way for a moment; the bound
// on its end is generous, far below what the keyring's silence would cost.
TEST(SecretServiceKeyStoreTests, AStoppedReadDoesNotWaitForAKeyringThatNeverAnswers)
{
    if (qEnvironmentVariableIsEmpty(hungBusVariable)) {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbus, gi")})
                   != 0) {
            GTEST_SKIP() << "dbus-run-session, python3-dbus or python3-gi is not installed";
        }
        QElapsedTimer timer;
        timer.start();
        const ChildRun child = runChild(QStringLiteral("SecretServiceKeyStoreTests.AStoppedRead*"),
                                        QString::fromUtf8(hungBusVariable), ChildBus::hungKeyring);
        // The child exits while the lookups it left behind may still wait on the bus: the exit does not wait
        // for them either.
        EXPECT_LT(timer.elapsed(), 20'000) << "the child's reads or its exit waited for the keyring";
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
        return;
    }
    // In the child, on the private bus.
    SecretServiceKeyStore store;
    EXPECT_FALSE(store.answersWithin(Keychain::service, "anthropic", std::chrono::milliseconds(200)))
        << "the stand-in answered: this is not a keyring that never answers";
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "as the application quits" : "stopped by its request");
        Keychain::setStore(std::make_shared<SecretServiceKeyStore>());
        std::stop_source stop;
        std::thread stopper([&stop, quitting] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (quitting)
                Keychain::cancelReads();
            else
                stop.request_stop();
        });
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(Keychain::get(QStringLiteral("anthropic"), stop.get_token()), std::nullopt);
        const qint64 elapsed = timer.elapsed();
        stopper.join();
        EXPECT_LT(elapsed, 10'000) << "the read waited for the keyring";
        Keychain::resumeReads();
        Keychain::setStore(nullptr);
    }
}

} // namespace
