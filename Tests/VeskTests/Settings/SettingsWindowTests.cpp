// The settings window with its AI and About tabs, the About tab's licence and version, and the AI setup's
// status row, picker and key section, with scripted probe passes.

#include "App/AppTestSupport.h"
#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "App/VeskCommands.h"
#include "Brain/Keychain.h"
#include "Model/Settings/AboutInfo.h"
#include "Settings/AboutView.h"
#include "Settings/KeyField.h"
#include "Settings/SettingsWindow.h"
#include "TestSupport/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QFontMetrics>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <latch>

using namespace vesk;
using LocalServerProbe::Kind;
using LocalServerProbe::Status;

namespace {

// Probe passes the test ends by hand, and pauses that never end on their own.
struct ScriptedAIServices {
    // The probe callback keeps a pointer to this object, so it has to outlive the step that uses
    // it. The tests declare it before the step for that reason, since locals are destroyed in
    // reverse order.
    AIStep::Services services()
    {
        AIStep::Services s;
        // Each call adds a promise that is started but not finished, so the step stays in its
        // checking state until the test calls finishLatest.
        s.probe = [this] {
            passes.push_back(std::make_shared<QPromise<QList<Status>>>());
            passes.back()->start();
            return passes.back()->future();
        };
        // Drops the continuation, so no pass ever follows a pause. The number of passes then grows
        // only through what the test does to the step.
        s.pause = [](std::chrono::milliseconds, QObject*, std::function<void()>) {};
        s.keys = APIKeyAccess::keychain();
        return s;
    }
    // Needs at least one pass, and may be called once for each, as a finished promise takes no
    // more results. The result reaches the step through the event loop, so events are processed
    // here before the caller checks anything.
    void finishLatest(const QList<Status>& statuses)
    {
        passes.back()->addResult(statuses);
        passes.back()->finish();
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
    // Finished passes stay in the list, so its size is the number of passes started so far.
    std::vector<std::shared_ptr<QPromise<QList<Status>>>> passes;
};

class SettingsWindowTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Puts the keys in memory, so these tests neither read nor change the user's own. TearDown
        // takes the store out again before the base class cleans up, the reverse of the order
        // here.
        Keychain::setStore(keys);
    }
    void TearDown() override
    {
        Keychain::setStore(nullptr);
        AppTest::TearDown();
    }
    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // empty store.
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
};

} // namespace

TEST_F(SettingsWindowTest, TheMenuItemOpensOneWindowWithItsTabs)
{
    VeskApp::Options options;
    options.workspace = workspaceOptions();
    options.delegate.trayAvailable = false;
    VeskApp app(options);
    MainWindow* window = app.start();
    // Looked up by its exact title, which ends in the single ellipsis character and not in three
    // dots.
    QAction* item = window->commands()->action(QStringLiteral("Settings\u2026"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    item->trigger();
    SettingsWindow* settings = app.settingsWindow();
    ASSERT_NE(settings, nullptr);
    // Showing a window is asynchronous on many platforms, so the sizes are read only after it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    SettingsOpener::open(); // again: the same window, raised
    EXPECT_EQ(app.settingsWindow(), settings);

    QTabWidget* tabs = settings->tabs();
    QStringList titles;
    for (int index = 0; index < tabs->count(); ++index)
        titles << tabs->tabText(index);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("AI"), QStringLiteral("Capture"), QStringLiteral("About")}));
    // Taken on the tab shown first and compared after each switch: the window must not resize as
    // the user moves between tabs. Events are processed after each switch so that a pending layout
    // change would show up.
    const QSize size = settings->size();
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        EXPECT_EQ(settings->size(), size) << index;
    }
    EXPECT_EQ(settings->aiStep()->size(), QSize(640, 520));
    EXPECT_EQ(settings->about()->size(), QSize(640, 520));

    // A Capture page joins between AI and About, the same size.
    auto* capture = new QWidget;
    settings->setCapturePage(capture);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Capture"));
    EXPECT_EQ(capture->size(), QSize(640, 520));
}

TEST(AboutInfoTests, Version)
{
    // The version and the build number fall back separately: an empty version becomes 0.1.0 and an
    // empty build becomes Dev.
    EXPECT_EQ(AboutInfo::version(QString(), QString()), QStringLiteral("0.1.0 (Dev)"));
    EXPECT_EQ(AboutInfo::version(QStringLiteral("1.2"), QString()), QStringLiteral("1.2 (Dev)"));
    EXPECT_EQ(AboutInfo::version(QString(), QStringLiteral("42")), QStringLiteral("0.1.0 (42)"));
    // The real values depend on how the program was built, so only the closing bracket of the
    // build part is checked.
    EXPECT_TRUE(AboutInfo::buildVersion().endsWith(QStringLiteral(")")));
}

TEST(AboutInfoTests, LicenceSources)
{
    QTemporaryDir dir;
    const QString resource = dir.filePath(QStringLiteral("resource.txt"));
    const QString fallback = dir.filePath(QStringLiteral("LICENSE"));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // An absent value means the file is not written, which differs from an empty array, written as
    // an empty file. An empty resource is valid text and ends the search with an empty result,
    // while one that is not UTF-8 is passed over for the folder's file. In the last row the lone
    // byte C3 starts a sequence that never ends, so the folder's file is rejected too and nothing
    // is left.
    const struct {
        const char* name;
        std::optional<QByteArray> resource, fallback;
        QString expected;
    } rows[] = {
        {"the resource", QByteArray("Terms \xE2\x80\x94 in full"), QByteArray("other"), QStringLiteral("Terms \u2014 in full")},
        {"a resource that is not UTF-8", QByteArray("\xFF\xFE terms"), QByteArray("from the folder"),
         QStringLiteral("from the folder")},
        {"an empty resource ends the search", QByteArray(), QByteArray("from the folder"), QString()},
        {"no resource", std::nullopt, QByteArray("from the folder"), QStringLiteral("from the folder")},
        {"neither", std::nullopt, std::nullopt, QString()},
        {"a folder file that is not UTF-8", std::nullopt, QByteArray("\xC3"), QString()},
    };
    for (const auto& row : rows) {
        // Both files go before each row, or a row without a resource or fallback would find the
        // one an earlier row wrote.
        QFile::remove(resource);
        QFile::remove(fallback);
        if (row.resource)
            testsupport::writeFile(resource, *row.resource);
        if (row.fallback)
            testsupport::writeFile(fallback, *row.fallback);
        // The notices path names a file that does not exist, so the result is the licence alone.
        EXPECT_EQ(AboutInfo::loadLicence(row.resource ? resource : missing, fallback, missing), row.expected)
            << row.name;
    }

    // The libraries' notices follow a licence that was found, after a blank line; alone they are not a licence.
    const QString notices = dir.filePath(QStringLiteral("notices.txt"));
    testsupport::writeFile(notices, QByteArray("Qt: LGPL-3\n"));
    // Written without a final newline, so the expected text shows that the blank line comes from
    // the joining. The notices keep their own last newline.
    testsupport::writeFile(resource, QByteArray("MIT terms"));
    EXPECT_EQ(AboutInfo::loadLicence(resource, fallback, notices), QStringLiteral("MIT terms\n\nQt: LGPL-3\n"));
    // The last row of the table left this file behind. With both sources gone, the notices are the
    // only text available, and they must not be returned on their own.
    QFile::remove(fallback);
    EXPECT_EQ(AboutInfo::loadLicence(missing, fallback, notices), QString());
}

// The program carries its licence and the notices of what it links: the About tab has text to show.
TEST(AboutInfoTests, TheBuildBundlesTheLicenceAndTheLibrariesNotices)
{
    // The folder path does not exist, so the text can only come from the resource compiled into
    // the program.
    const QString text = AboutInfo::loadLicence(QStringLiteral(":/vesk/LICENSE.txt"), QStringLiteral("/nonexistent"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("MIT License"))) << text.left(80).toStdString();
    for (const char* library : {"Qt 6", "SQLite", "ICU", "libcurl", "libarchive", "libsecret", "Hunspell",
                                "PocketSphinx", "libexttextcat", "libxcb", "GLib", "GIO", "GObject",
                                "GNU Lesser General Public License"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(library))) << library;
}

TEST(AboutViewTests, LoadingThenTextThenCopy)
{
    // Holds the loader back so that the loading state can be checked for as long as needed. Were
    // the loader run on this thread before count_down, the test would hang. The latch is declared
    // before the view because the loader refers to it.
    std::latch release(1);
    AboutView about([&release] {
        release.wait();
        return QStringLiteral("The licence.");
    });
    about.resize(640, 520);
    about.show();
    EXPECT_TRUE(about.versionLine().startsWith(QStringLiteral("Version ")));
    about.expandButton()->click();
    EXPECT_EQ(about.expandButton()->text(), QStringLiteral("Hide Licence"));
    EXPECT_EQ(about.licenceBodyText(), QStringLiteral("Loading licence\u2026"));
    EXPECT_FALSE(about.copyButton()->isEnabled());
    EXPECT_EQ(about.copyButton()->toolTip(), QStringLiteral("Still reading the licence\u2026"));
    release.count_down();
    // Processes events while it waits, so the loaded text can reach the view; after 10 seconds the
    // test gives up.
    ASSERT_TRUE(QTest::qWaitFor([&about] { return about.loaded(); }, 10'000));
    EXPECT_EQ(about.licenceBodyText(), QStringLiteral("The licence."));
    EXPECT_TRUE(about.copyButton()->isEnabled());
    EXPECT_EQ(about.copyButton()->toolTip(), QStringLiteral("Copy the full licence to the clipboard"));
    // Puts other text on the clipboard first, so the match below can only come from the click.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    about.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("The licence."));
    EXPECT_EQ(about.copyButton()->text(), QStringLiteral("Copied"));
    // The same button opens and closes the text, and its title names what the next click will do.
    about.expandButton()->click();
    EXPECT_EQ(about.expandButton()->text(), QStringLiteral("Read Full Licence"));
}

TEST(AboutViewTests, NoLinkToASiteThatDoesNotAnswer)
{
    AboutView about([] { return QString(); });
    about.show();
    // Goes through labels at every depth, hidden ones included, so a link in a collapsed part
    // would be found as well.
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("href"))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("harlund.com"))) << label->text().toStdString();
    }
    // Lets the load finish before the view goes out of scope at the end of the test.
    ASSERT_TRUE(QTest::qWaitFor([&about] { return about.loaded(); }, 10'000));
}

// The identity block says one true thing about the terms: the MIT licence, with no "All rights reserved."
// beside it taking back what the licence grants.
TEST(AboutViewTests, TheTermsDoNotContradictTheLicence)
{
    AboutView about([] { return QString(); });
    about.show();
    QStringList texts;
    // Keeps only labels that show when the view does; text in a part that is still hidden does not
    // count as a statement to the user.
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (label->isVisibleTo(&about))
            texts << label->text();
    // Joined with newlines, so a phrase split between two neighbouring labels is not taken for a
    // match.
    const QString shown = texts.join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("free software under the MIT licence"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("rights reserved"), Qt::CaseInsensitive)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\u00A9 2026 Harlund"))) << shown.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&about] { return about.loaded(); }, 10'000));
}

// The control bar's titles do not touch their buttons' edges.
TEST(AboutViewTests, TheControlBarTitlesHaveRoom)
{
    AboutView about([] { return QString(); });
    about.resize(640, 520);
    about.show();
    // Asks for 12 pixels on each side of the title in the button's own font: a title 100 pixels
    // wide needs a button of at least 124.
    for (const QPushButton* button : {about.expandButton(), about.copyButton()})
        EXPECT_GE(button->width(), QFontMetrics(button->font()).horizontalAdvance(button->text()) + 2 * 12)
            << button->text().toStdString() << ": " << button->width() << " px";
    ASSERT_TRUE(QTest::qWaitFor([&about] { return about.loaded(); }, 10'000));
}

TEST(AboutViewTests, NoLicenceFound)
{
    AboutView about([] { return QString(); });
    about.show();
    ASSERT_TRUE(QTest::qWaitFor([&about] { return about.loaded(); }, 10'000));
    // An empty text from the loader means that no licence was found. The body then shows a
    // sentence instead of staying blank, and copying stays disabled although loading has ended.
    about.expandButton()->click();
    EXPECT_EQ(about.licenceBodyText(), AboutView::notFoundSentence());
    EXPECT_FALSE(about.copyButton()->isEnabled());
    EXPECT_EQ(about.copyButton()->toolTip(), QStringLiteral("The licence text wasn't found in this build."));
}

TEST_F(SettingsWindowTest, TheAISetupFollowsThePassesAndThePicker)
{
    ScriptedAIServices scripted;
    AIStep step(nullptr, scripted.services());
    step.resize(640, 520);
    auto* spinner = step.findChild<QProgressBar*>();
    ASSERT_NE(spinner, nullptr);
    step.show();
    // Showing the step starts a pass without any click.
    ASSERT_EQ(scripted.passes.size(), 1u);
    EXPECT_EQ(step.statusText(), QStringLiteral("Checking\u2026"));
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(step.selected(), Kind::lmStudio);

    // Only Ollama is up, but LM Studio is the one selected, so the row reads "Not running" and
    // lists no models.
    scripted.finishLatest({{Kind::lmStudio, false, {}},
                           {Kind::ollama, true, {"llama3.1", "qwen3", "mistral", "phi4", "gemma3"}}});
    EXPECT_EQ(step.statusText(), QStringLiteral("Not running"));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(step.modelsText(), QString());

    // The picker shows what the last pass found, at once, with no new pass.
    step.findChild<QPushButton*>(QStringLiteral("segment-ollama"))->click();
    EXPECT_EQ(step.selected(), Kind::ollama);
    EXPECT_EQ(step.statusText(), QStringLiteral("Connected \u00B7 5 models"));
    // Of the five models only the first three are named, followed by an ellipsis; the count in the
    // status still gives all five.
    EXPECT_EQ(step.modelsText(), QStringLiteral("\u00B7 llama3.1, qwen3, mistral\u2026"));
    EXPECT_EQ(scripted.passes.size(), 1u);
    QStringList commands;
    for (QLabel* label : step.findChildren<QLabel*>(QStringLiteral("command")))
        commands << label->text();
    EXPECT_EQ(commands.size(), 3);
    auto* copy = step.findChild<QToolButton*>(QStringLiteral("copyCommand"));
    ASSERT_NE(copy, nullptr);
    // findChild returns the first match, so this button is paired with the first of the three
    // commands.
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), commands.front());
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy"));

    // Three models: no ellipsis. A pass without the selected server: said so.
    step.hide();
    // Showing the step again starts a second pass. The scripted pauses never end, so hiding and
    // showing is how this test gets a new one.
    step.show();
    ASSERT_EQ(scripted.passes.size(), 2u);
    scripted.finishLatest({{Kind::lmStudio, false, {}}, {Kind::ollama, true, {"a", "b", "c"}}});
    EXPECT_EQ(step.modelsText(), QStringLiteral("\u00B7 a, b, c"));
    step.hide();
    step.show();
    scripted.finishLatest({});
    // An empty pass is not the same as a server reported down: with no entry for the selected
    // kind, the step cannot say "Not running".
    EXPECT_EQ(step.statusText(), QStringLiteral("Couldn't check for a local server"));
}

TEST_F(SettingsWindowTest, TheKeySectionStartsClosedAndNamesWhatIsSent)
{
    ScriptedAIServices scripted;
    AIStep step(nullptr, scripted.services());
    // Needed even though no pass is finished here: a child widget counts as visible only while its
    // parents are shown, so the check after opening the section would otherwise fail.
    step.show();
    EXPECT_FALSE(step.keysShown());
    KeyField* anthropic = step.keyField(QStringLiteral("anthropic"));
    ASSERT_NE(anthropic, nullptr);
    // The field exists while the section is closed and is only hidden, so it can be looked up
    // before opening.
    EXPECT_FALSE(anthropic->isVisible());
    step.setKeysShown(true);
    EXPECT_TRUE(anthropic->isVisible());
    // Compared as a list, so the order of the providers is checked along with their names.
    QStringList accounts;
    for (KeyField* field : step.findChildren<KeyField*>())
        accounts << field->model().account();
    EXPECT_EQ(accounts, (QStringList{QStringLiteral("anthropic"), QStringLiteral("gemini"), QStringLiteral("openai")}));
    // The argument decides whether the note also mentions the text of saved web pages; note
    // excerpts are named either way.
    EXPECT_TRUE(AIStep::privacyNote(true).contains(QStringLiteral("your note excerpts and the text of saved web pages are sent")));
    EXPECT_TRUE(AIStep::privacyNote(false).contains(QStringLiteral("your note excerpts are sent")));
    auto* badge = step.findChild<QLabel*>(QStringLiteral("onDeviceBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("Unsupported"));
}
