// The API-key field over an in-memory key store, and once over a private Secret Service (gnome-keyring on
// a private session bus) and with no Secret Service at all.

#include "Brain/Keychain.h"
#include "Model/Settings/KeyFieldModel.h"
#include "Settings/KeyField.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

bool settleKeyField(const KeyFieldModel& model)
{
    return QTest::qWaitFor([&model] { return !model.pending(); }, 10'000);
}

class KeyFieldModelTest : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setStore(store); }
    void TearDown() override { Keychain::setStore(nullptr); }

    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>();
    KeyFieldModel model{QStringLiteral("anthropic"), APIKeyAccess::keychain()};
};

const QString longKey = QStringLiteral("sk-ant-api03-abcdefghijklmnop-WXYZ");
const QString longKeyMasked = QStringLiteral("sk-ant-\u2026WXYZ");

} // namespace

TEST_F(KeyFieldModelTest, ASavedKeyIsStoredTrimmedAndShownMasked)
{
    model.setEntry(QStringLiteral(" \n\t") + longKey + QStringLiteral("  \r\n"));
    ASSERT_TRUE(model.canSave());
    model.save();
    ASSERT_TRUE(settleKeyField(model));
    EXPECT_EQ(Keychain::get(QStringLiteral("anthropic")), longKey);
    EXPECT_EQ(model.saved(), longKeyMasked);
    EXPECT_EQ(model.entry(), QString());
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(model.look(), KeyFieldModel::Look::keyStored);
}

TEST_F(KeyFieldModelTest, BlankEntriesCannotBeSaved)
{
    for (const char* entry : {"", "   ", " \n \r\n\t", "\u2028"}) {
        model.setEntry(QString::fromUtf8(entry));
        EXPECT_FALSE(model.canSave()) << entry;
        model.save();
        EXPECT_FALSE(model.pending()) << entry;
    }
    EXPECT_EQ(store->count(), 0);
}

TEST_F(KeyFieldModelTest, ChangeThenARefusedWriteKeepsTheOldKey)
{
    ASSERT_EQ(Keychain::set(longKey, QStringLiteral("anthropic")), std::nullopt);
    model.load();
    ASSERT_TRUE(settleKeyField(model));
    ASSERT_EQ(model.look(), KeyFieldModel::Look::keyStored);

    model.change();
    EXPECT_EQ(model.look(), KeyFieldModel::Look::replacing);
    EXPECT_EQ(model.saved(), longKeyMasked);
    store->failAdds(QStringLiteral("The keyring is locked."));
    model.setEntry(QStringLiteral("sk-ant-new-key-000000"));
    model.save();
    ASSERT_TRUE(settleKeyField(model));
    EXPECT_EQ(model.problem(), KeyFieldModel::storeFailureSentence());
    EXPECT_EQ(model.entry(), QStringLiteral("sk-ant-new-key-000000")); // kept for another try
    EXPECT_EQ(model.look(), KeyFieldModel::Look::replacing);
    EXPECT_EQ(Keychain::get(QStringLiteral("anthropic")), longKey);

    // The next successful save clears the message.
    store->failAdds(std::nullopt);
    model.save();
    ASSERT_TRUE(settleKeyField(model));
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(model.saved(), QStringLiteral("sk-ant-\u20260000"));
    EXPECT_EQ(model.look(), KeyFieldModel::Look::keyStored);
}

TEST_F(KeyFieldModelTest, RemoveIsShownOnlyWhenTheKeyIsGone)
{
    ASSERT_EQ(Keychain::set(longKey, QStringLiteral("anthropic")), std::nullopt);
    model.load();
    ASSERT_TRUE(settleKeyField(model));

    store->keepOnRemove(true);
    model.remove();
    ASSERT_TRUE(settleKeyField(model));
    EXPECT_EQ(model.saved(), longKeyMasked);
    EXPECT_EQ(model.problem(), Keychain::keptAfterRemovalSentence());
    EXPECT_EQ(model.look(), KeyFieldModel::Look::keyStored);

    store->keepOnRemove(false);
    model.remove();
    ASSERT_TRUE(settleKeyField(model));
    EXPECT_EQ(model.saved(), std::nullopt);
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(model.look(), KeyFieldModel::Look::noKey);
    EXPECT_EQ(store->count(), 0);
}

TEST_F(KeyFieldModelTest, AReadThatEndsAfterASaveIsDropped)
{
    // A key stored elsewhere while the field reads: the save that follows decides what shows.
    ASSERT_EQ(Keychain::set(QStringLiteral("short-key"), QStringLiteral("anthropic")), std::nullopt);
    model.load();
    model.setEntry(longKey);
    model.save();
    ASSERT_TRUE(settleKeyField(model));
    EXPECT_EQ(model.saved(), longKeyMasked);
}

// As the application goes, Qt waits for every task of the shared thread pool. A field that reads its key from
// a keyring that never answers (an unlock prompt nobody answers) holds one of them: the reads stopped as the
// application quits let that wait end, and the field shows no key.
TEST_F(KeyFieldModelTest, AReadWaitingOnTheKeyringLetsTheApplicationQuit)
{
    ASSERT_EQ(Keychain::set(longKey, QStringLiteral("anthropic")), std::nullopt);
    store->hang(true);
    model.load();
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->waitingReads() == 1; }, 10'000));
    Keychain::cancelReads();
    // Without the stop the pool's task waits until the keyring answers, which it does not here: the limit is
    // only what keeps a failing run from waiting for ever.
    const bool poolEnded = QThreadPool::globalInstance()->waitForDone(20'000);
    store->hang(false);
    EXPECT_TRUE(poolEnded) << "the pool waited for the keyring";
    EXPECT_TRUE(settleKeyField(model));
    EXPECT_EQ(model.saved(), std::nullopt);
    Keychain::resumeReads();
}

// ---- The real keyring ----

namespace {

constexpr const char* keyFieldKeyringVariable = "VESK_TEST_KEY_FIELD_KEYRING";
constexpr const char* keyFieldNoBusVariable = "VESK_TEST_KEY_FIELD_NO_BUS";

struct KeyFieldChildRun {
    int exitCode = -1;
    QString output;
};

// Runs this program again, for one test, under a private session bus with an unlocked gnome-keyring (or,
// without `withKeyring`, with a bus address that answers nothing), in a throw-away home.
KeyFieldChildRun runKeyFieldChild(const QString& filter, const char* variable, bool withKeyring)
{
    QTemporaryDir home(QStringLiteral("/var/tmp/vesk-keyfield-XXXXXX"));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QCoreApplication::applicationFilePath();
    if (withKeyring) {
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
        const QString script = QStringLiteral("printf vesk | gnome-keyring-daemon --unlock --components=secrets "
                                              ">/dev/null 2>&1; exec \"$0\" --gtest_filter=\"$1\"");
        process.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, self, filter});
    } else {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-such-bus"));
        process.setProcessEnvironment(environment);
        process.start(self, {QStringLiteral("--gtest_filter=") + filter});
    }
    if (!process.waitForFinished(120'000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// The key as the keyring holds it, read by secret-tool when it is installed (else through libsecret).
std::optional<QString> keyringLookup(const QString& account)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    if (tool.isEmpty()) {
        SecretServiceKeyStore store;
        const auto bytes = store.read(QString::fromLatin1(Keychain::service), account);
        return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
    }
    QProcess lookup;
    lookup.start(tool, {QStringLiteral("lookup"), QStringLiteral("service"), QString::fromLatin1(Keychain::service),
                        QStringLiteral("account"), account});
    lookup.waitForFinished(30'000);
    if (lookup.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

QPushButton* keyFieldButton(KeyField& field, const QString& text)
{
    for (QPushButton* button : field.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

TEST(KeyFieldKeyringTests, SavesChangesAndRemovesInAPrivateKeyring)
{
    if (qEnvironmentVariableIsEmpty(keyFieldKeyringVariable)) {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
        const KeyFieldChildRun child =
            runKeyFieldChild(QStringLiteral("KeyFieldKeyringTests.SavesChanges*"), keyFieldKeyringVariable, true);
        if (child.output.contains(QStringLiteral("no keyring answered on the private bus")))
            GTEST_SKIP() << "the private keyring daemon could not start here:\n" << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
        return;
    }
    // In the child, on the private bus.
    {
        SecretServiceKeyStore probe;
        if (const auto failure = probe.add(QString::fromLatin1(Keychain::service), QStringLiteral("probe"), "x"))
            GTEST_SKIP() << "no keyring answered on the private bus: " << failure->toStdString();
    }
    Keychain::setStore(nullptr);
    KeyField field(QStringLiteral("openai"), QStringLiteral("OpenAI"), QStringLiteral("platform.openai.com \u2192 API keys"),
                   QStringLiteral("sk-"), APIKeyAccess::keychain());
    field.show();
    ASSERT_TRUE(settleKeyField(field.model()));
    auto* entry = field.findChild<QLineEdit*>();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->placeholderText(), QStringLiteral("sk-\u2026"));
    EXPECT_EQ(entry->echoMode(), QLineEdit::Password);

    // Pasted with spaces and a line break around it; Return saves.
    entry->setFocus();
    QTest::keyClicks(entry, QStringLiteral("  sk-proj-0123456789abcdef  "));
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(settleKeyField(field.model()));
    EXPECT_EQ(keyringLookup(QStringLiteral("openai")), QStringLiteral("sk-proj-0123456789abcdef"));
    auto* masked = field.findChild<QLabel*>(QStringLiteral("maskedKey"));
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(masked->isVisible());
    EXPECT_EQ(masked->text(), QStringLiteral("sk-proj\u2026cdef"));
    EXPECT_FALSE(entry->isVisible());

    // Change, then a new key written over the old one.
    QPushButton* change = keyFieldButton(field, QStringLiteral("Change"));
    ASSERT_NE(change, nullptr);
    change->click();
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->text(), QString());
    EXPECT_FALSE(masked->isVisible());
    QTest::keyClicks(entry, QStringLiteral("sk-second"));
    keyFieldButton(field, QStringLiteral("Save"))->click();
    ASSERT_TRUE(settleKeyField(field.model()));
    EXPECT_EQ(keyringLookup(QStringLiteral("openai")), QStringLiteral("sk-second"));
    EXPECT_EQ(masked->text(), QString(9, QChar(0x2022)));

    // Remove, with no question.
    keyFieldButton(field, QStringLiteral("Remove"))->click();
    ASSERT_TRUE(settleKeyField(field.model()));
    EXPECT_EQ(keyringLookup(QStringLiteral("openai")), std::nullopt);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(field.model().problem(), std::nullopt);

    // A field made anew for an account with a key finds it.
    ASSERT_EQ(Keychain::set(QStringLiteral("g-key-123"), QStringLiteral("gemini")), std::nullopt);
    KeyField gemini(QStringLiteral("gemini"), QStringLiteral("Google Gemini"), QString(), std::nullopt,
                    APIKeyAccess::keychain());
    gemini.show();
    ASSERT_TRUE(settleKeyField(gemini.model()));
    EXPECT_EQ(gemini.model().saved(), QString(9, QChar(0x2022)));
}

TEST(KeyFieldKeyringTests, WithNoSecretServiceASaveSaysSo)
{
    if (qEnvironmentVariableIsEmpty(keyFieldNoBusVariable)) {
        const KeyFieldChildRun child =
            runKeyFieldChild(QStringLiteral("KeyFieldKeyringTests.WithNoSecret*"), keyFieldNoBusVariable, false);
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
        return;
    }
    Keychain::setStore(nullptr);
    KeyField field(QStringLiteral("anthropic"), QStringLiteral("Anthropic (Claude)"), QStringLiteral("hint"),
                   QStringLiteral("sk-ant-"), APIKeyAccess::keychain());
    field.show();
    ASSERT_TRUE(settleKeyField(field.model()));
    EXPECT_EQ(field.model().look(), KeyFieldModel::Look::noKey);
    field.model().setEntry(QStringLiteral("sk-ant-000"));
    field.model().save();
    ASSERT_TRUE(settleKeyField(field.model()));
    EXPECT_EQ(field.model().problem(), KeyFieldModel::storeFailureSentence());
    EXPECT_EQ(field.model().look(), KeyFieldModel::Look::noKey);
    EXPECT_EQ(field.model().entry(), QStringLiteral("sk-ant-000"));
}
