/*
 * Drives a capture controller over a real temporary folder, with the clock fixed at 14:05 on 5
 * March 2026 in Tokyo so that note names and time stamps are constants. The base fixture wires the
 * controller to settings, a fake panel and a fake workspace; a test then sets options or puts
 * files in the vault, calls the controller, and compares text on disk, the workspace's selection,
 * reported paths, alerts and errors. A derived fixture adds a running vault session to the
 * workspace, so that filing and note creation go through it. Alerts and steps between daily notes
 * arrive on later event loop turns, so tests must let the loop run before checking them.
 */
#include "Capture/CaptureFakes.h"
#include "Model/Capture/CaptureController.h"
#include "Model/Session/VaultSession.h"
#include "NoEmbedder.h"
#include "TestSupport/TestFiles.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::readFile;
using vesk::testsupport::TempDirTest;
using vesk::testsupport::FakeWorkspace;

namespace {

// Both the fixed clock and the controller's own time zone use this value. With two different
// zones, the expected 14:05 stamps and possibly the date in the note's name would shift.
const QByteArray zone = QByteArrayLiteral("Asia/Tokyo");

// The default time gives the 14:05 in the expected entries. The year is fixed too, because the
// weekday depends on it: 5 March 2026 is the Thursday that the {{date:EEEE}} tests expect.
QDateTime at(int month, int day, int hour = 14, int minute = 5)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone(zone));
}

// The visible flag is public so that a test can change it without the controller knowing, as when
// something else closes the window.
class FakePanel final : public CapturePanelHost {
public:
    bool visible = false;
    int presented = 0;
    bool isVisible() const override { return visible; }
    void present() override
    {
        visible = true;
        ++presented;
    }
    void dismiss() override { visible = false; }
};

// Counts live registrations by object lifetime: the constructor adds one and the destructor takes
// one away, so the counter shows whether the controller let go of an old registration. The counter
// is borrowed and must outlive the object.
class FakeRegistration final : public HotKeyRegistration {
public:
    explicit FakeRegistration(int* live)
        : m_live(live)
    {
        ++*m_live;
    }
    ~FakeRegistration() override { --*m_live; }

private:
    int* m_live;
};

// Hands the registered action back to the test, which calls it to play a key press. Both pointers
// are borrowed from the test's locals, while the registrar itself belongs to the controller.
class FakeRegistrar final : public HotKeyRegistrar {
public:
    int* live;
    std::function<void()>* lastAction;
    bool refuse = false;
    FakeRegistrar(int* liveCount, std::function<void()>* action)
        : live(liveCount)
        , lastAction(action)
    {
    }
    std::unique_ptr<HotKeyRegistration> registerHotKey(const KeyCombo&, std::function<void()> action) override
    {
        // Refusal throws before the action or the count is touched, so the count afterwards shows
        // just what the controller did with its earlier registration.
        if (refuse)
            throw Error(QStringLiteral("That shortcut is already in use."));
        *lastAction = std::move(action);
        return std::make_unique<FakeRegistration>(live);
    }
};

class CaptureControllerTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because path() is used from the next line on to place the
        // vault and the settings file.
        TempDirTest::SetUp();
        QDir().mkpath(path(u"vault"_qs));
        // The folder must exist by now, since canonicalFilePath() returns an empty string for a
        // missing path. Resolving symbolic links here keeps root comparable with the absolute
        // paths in resolved targets, even where the temporary folder is reached through a link.
        root = QFileInfo(path(u"vault"_qs)).canonicalFilePath();
        settings = std::make_unique<CaptureSettings>(path(u"settings.ini"_qs));
        controller = std::make_unique<CaptureController>(settings.get());
        controller->setClock([] { return at(3, 5); });
        controller->setTimeZone(zone);
        auto fakePanel = std::make_unique<FakePanel>();
        // The raw pointer is taken before the move, as the unique_ptr is empty afterwards. The
        // controller owns the panel, so this pointer is good only while the controller keeps it.
        panel = fakePanel.get();
        controller->setPanel(std::move(fakePanel));
        workspace.vaultValue = Vault(root, SyncProvider::none);
        controller->setWorkspace(&workspace);
        // Collects the path of each note the controller reports as written, relative to the vault,
        // so tests can check how many reports came and in what order.
        controller->onDidWriteNote = [this](const QString& p) { written << p; };
    }

    void put(const QString& relative, const QByteArray& text)
    {
        testsupport::writeFile(root + u'/' + relative, text);
    }
    QString read(const QString& relative) const
    {
        return QString::fromUtf8(readFile(root + u'/' + relative));
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(root + u'/' + relative); }
    // Runs the queued reports.
    std::optional<CaptureAlert> alertAfterTurn()
    {
        // One pass is enough for reports that are already queued. Steps between daily notes take
        // longer to answer, so their tests poll with qWaitFor instead.
        QCoreApplication::processEvents();
        return controller->alert();
    }

    QString root;
    // Declared before the controller, which holds a raw pointer to it. Members are destroyed in
    // reverse order, so the settings outlive the controller.
    std::unique_ptr<CaptureSettings> settings;
    std::unique_ptr<CaptureController> controller;
    FakePanel* panel = nullptr;
    FakeWorkspace workspace;
    QStringList written;
};

// ---- Panel, hot key and alerts ----

TEST_F(CaptureControllerTest, ToggleShowsThenHidesKeepingTheDraft)
{
    controller->toggle();
    EXPECT_TRUE(controller->isShowing());
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(controller->focusToken(), 1);
    controller->setDraft(u"half a thought"_qs);
    controller->toggle();
    EXPECT_FALSE(controller->isShowing());
    EXPECT_FALSE(panel->visible);
    controller->toggle();
    EXPECT_TRUE(controller->isShowing());
    EXPECT_EQ(controller->draft(), u"half a thought"_qs);
    // One hide and one show lie between the tokens 1 and 2, so the token moves once for the pair
    // and not once for each toggle.
    EXPECT_EQ(controller->focusToken(), 2);

    // Ordered out by other means while meant to show: the toggle shows it again.
    panel->visible = false;
    controller->toggle();
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(controller->isShowing());

    // Losing key status hides the panel in the same way as a toggle: the draft stays for next
    // time.
    controller->panelResignedKey();
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(controller->draft(), u"half a thought"_qs);
    controller->show();
    // Passing false discards the draft, unlike the toggle and the loss of key status above.
    controller->hide(false);
    EXPECT_EQ(controller->draft(), QString());
}

TEST_F(CaptureControllerTest, CommandDigitsChooseTheDestination)
{
    // The order 2, 3, 1 makes each press a real change. The daily note is the default destination,
    // so pressing 1 first would pass even if the digit did nothing.
    EXPECT_TRUE(controller->commandDigit(2));
    EXPECT_EQ(settings->destination(), CaptureDestination::inbox);
    EXPECT_TRUE(controller->commandDigit(3));
    EXPECT_EQ(settings->destination(), CaptureDestination::chosenNote);
    EXPECT_TRUE(controller->commandDigit(1));
    EXPECT_EQ(settings->destination(), CaptureDestination::dailyNote);
    // False tells the caller that the digit was not taken; 4 and 0 lie just outside the accepted
    // range of 1 to 3.
    EXPECT_FALSE(controller->commandDigit(4));
    EXPECT_FALSE(controller->commandDigit(0));
}

TEST_F(CaptureControllerTest, HotKeyFollowsItsSwitchAndReportsFailures)
{
    int live = 0;
    std::function<void()> action;
    auto registrar = std::make_unique<FakeRegistrar>(&live, &action);
    FakeRegistrar* fake = registrar.get();
    controller->setHotKeyRegistrar(std::move(registrar));

    controller->registerHotKey();
    EXPECT_EQ(live, 1);
    controller->registerHotKey();
    EXPECT_EQ(live, 1); // the earlier registration went first

    // A press toggles the panel on a later turn.
    action();
    // The action only queues the toggle, so nothing has changed until events are processed.
    EXPECT_FALSE(controller->isShowing());
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isShowing());

    fake->refuse = true;
    controller->registerHotKey();
    // The count falls from 1 to 0 although the new registration failed: the old one is released
    // before the attempt and is not restored. The text of the thrown error becomes the problem
    // shown to the user.
    EXPECT_EQ(live, 0);
    EXPECT_EQ(controller->hotKeyProblem(), u"That shortcut is already in use."_qs);

    // The registrar still refuses at this point. An empty problem therefore shows that a
    // switched-off hot key never reaches the registrar, and that the earlier message is cleared.
    settings->setHotKeyEnabled(false);
    controller->registerHotKey();
    EXPECT_EQ(controller->hotKeyProblem(), std::nullopt);
    EXPECT_EQ(live, 0);
}

TEST_F(CaptureControllerTest, ReportsArriveOnALaterTurnAndTheLastWins)
{
    QSignalSpy spy(controller.get(), &CaptureController::alertChanged);
    controller->report(u"First"_qs, u"one"_qs);
    controller->report(u"Second"_qs, u"two"_qs);
    // Still in the turn that made the reports, so neither has been delivered.
    EXPECT_EQ(controller->alert(), std::nullopt);
    const std::optional<CaptureAlert> alert = alertAfterTurn();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, u"Second"_qs);
    EXPECT_EQ(alert->message, u"two"_qs);
}

// ---- Targets ----

struct TargetCase {
    const char* name;
    // Raw key and value pairs, stored as text rather than through the typed setters, so that a
    // case can hold a value no setter would write, such as the destination "Inbox" with a capital
    // letter.
    QList<std::pair<QString, QString>> stored;
    // Both alternatives have the same type, so a value must be built and read by index; choosing
    // by type would be ambiguous and would not compile.
    std::variant<QString, QString> expected; // index 0: the target path; index 1: the error sentence
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages, in
// place of a dump of the object's bytes.
void PrintTo(const TargetCase& value, std::ostream* out)
{
    *out << value.name;
}
class CaptureTargets : public CaptureControllerTest, public ::testing::WithParamInterface<TargetCase> { };

TEST_P(CaptureTargets, ResolvesThePathOrTheError)
{
    for (const auto& [key, value] : GetParam().stored)
        settings->store(key, value);
    const CaptureController::TargetResult result = controller->resolveTarget();
    if (GetParam().expected.index() == 0) {
        // The streamed message is evaluated only when the assertion fails. The result then holds
        // the error at index 1, so std::get<1> does not throw.
        ASSERT_EQ(result.index(), 0u) << std::get<1>(result).description().toStdString();
        EXPECT_EQ(std::get<0>(result).relativePath, std::get<0>(GetParam().expected));
        EXPECT_EQ(std::get<0>(result).url, root + u'/' + std::get<0>(GetParam().expected));
    } else {
        ASSERT_EQ(result.index(), 1u);
        EXPECT_EQ(std::get<1>(result).description(), std::get<1>(GetParam().expected));
    }
}

using Expected = std::variant<QString, QString>;

// The inbox and the chosen note treat names differently. An inbox path gains ".md" unless it
// already ends so, which turns "notes.txt" into "notes.txt.md", while a chosen "Work/Log.txt" is
// used as it stands and images and PDFs are refused. Destination names are case-sensitive: "Inbox"
// is unknown and falls back to the daily note. The pattern HH:mm is filled from the fixed clock
// first, giving "14:05.md", and the colon is found in that result. The last argument turns each
// case name into a test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Targets, CaptureTargets,
    ::testing::Values(
        TargetCase {"DailyNote", {}, Expected(std::in_place_index<0>, u"Daily/2026-03-05.md"_qs)},
        TargetCase {"UnknownDestinationIsTheDailyNote", {{u"destination"_qs, u"Inbox"_qs}},
            Expected(std::in_place_index<0>, u"Daily/2026-03-05.md"_qs)},
        TargetCase {"DailyPatternWithColon", {{u"dailyFormat"_qs, u"HH:mm"_qs}},
            Expected(std::in_place_index<1>,
                u"The Daily Notes folder and date format make the path \"Daily/14:05.md\". \"14:05.md\" "
                "contains a colon, which other systems show as a slash or cannot store."_qs)},
        TargetCase {"EmptyInbox", {{u"destination"_qs, u"inbox"_qs}, {u"inboxPath"_qs, u""_qs}},
            Expected(std::in_place_index<0>, u"Inbox.md"_qs)},
        TargetCase {"InboxWithoutExtension",
            {{u"destination"_qs, u"inbox"_qs}, {u"inboxPath"_qs, u"Notes/Inbox"_qs}},
            Expected(std::in_place_index<0>, u"Notes/Inbox.md"_qs)},
        TargetCase {"InboxTextFile", {{u"destination"_qs, u"inbox"_qs}, {u"inboxPath"_qs, u"notes.txt"_qs}},
            Expected(std::in_place_index<0>, u"notes.txt.md"_qs)},
        TargetCase {"InboxOutside", {{u"destination"_qs, u"inbox"_qs}, {u"inboxPath"_qs, u"../x.md"_qs}},
            Expected(std::in_place_index<1>, u"\"../x.md\" points outside the vault."_qs)},
        TargetCase {"InboxHidden", {{u"destination"_qs, u"inbox"_qs}, {u"inboxPath"_qs, u".hidden/x.md"_qs}},
            Expected(std::in_place_index<1>,
                u"\".hidden\" starts with a dot, so the file manager hides it "
                "and it never appears in Vesk's note list."_qs)},
        TargetCase {"NothingChosen", {{u"destination"_qs, u"chosenNote"_qs}},
            Expected(
                std::in_place_index<1>, u"No note picked yet. Choose one in Settings \u25B8 Capture."_qs)},
        TargetCase {"ChosenNote",
            {{u"destination"_qs, u"chosenNote"_qs}, {u"chosenNotePath"_qs, u"Work/Log.txt"_qs}},
            Expected(std::in_place_index<0>, u"Work/Log.txt"_qs)},
        TargetCase {"ChosenImage",
            {{u"destination"_qs, u"chosenNote"_qs}, {u"chosenNotePath"_qs, u"pic.PNG"_qs}},
            Expected(std::in_place_index<1>,
                u"\"pic.PNG\" isn't a note. Choose a Markdown or text note in "
                "Settings \u25B8 Capture."_qs)},
        TargetCase {"ChosenPDF",
            {{u"destination"_qs, u"chosenNote"_qs}, {u"chosenNotePath"_qs, u"Papers/a.pdf"_qs}},
            Expected(std::in_place_index<1>,
                u"\"Papers/a.pdf\" isn't a note. Choose a Markdown or text note "
                "in Settings \u25B8 Capture."_qs)}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureControllerTest, TargetHeadingLosesSpacesAndTabsAndKnowsIfItWillCreate)
{
    // Only the outer blanks go; the ## marks and the space after them are part of the heading.
    settings->setCaptureHeading(u"  ## Inbox\t"_qs);
    auto result = controller->resolveTarget();
    ASSERT_EQ(result.index(), 0u);
    EXPECT_EQ(std::get<0>(result).heading, u"## Inbox"_qs);
    EXPECT_TRUE(std::get<0>(result).willCreate);
    put(u"Daily/2026-03-05.md"_qs, "# Today\n");
    // Whether the note will be created is worked out on each call from what is on disk, so an
    // earlier result does not follow the new file and the target must be resolved again.
    result = controller->resolveTarget();
    EXPECT_FALSE(std::get<0>(result).willCreate);
}

TEST_F(CaptureControllerTest, WithoutAVaultNothingResolves)
{
    workspace.vaultValue.reset();
    const auto result = controller->resolveTarget();
    ASSERT_EQ(result.index(), 1u);
    EXPECT_EQ(
        std::get<1>(result).description(), u"No vault is open. Open Vesk and choose a vault folder."_qs);
}

// ---- Filing ----

TEST_F(CaptureControllerTest, BlankDraftClosesAndWritesNothing)
{
    controller->show();
    controller->setDraft(u"  \n\t \n"_qs);
    controller->file();
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(controller->draft(), QString());
    // Not even the folder of the daily note may appear, so the blank check has to come before any
    // preparation of the target.
    EXPECT_FALSE(exists(u"Daily"_qs));
    EXPECT_TRUE(written.isEmpty());
}

TEST_F(CaptureControllerTest, FilesIntoANewInboxNoteWithItsTitleLine)
{
    settings->setDestination(CaptureDestination::inbox);
    settings->setInboxPath(u"Notes/Inbox"_qs);
    controller->show();
    controller->setDraft(u"  Call Ana\n"_qs);
    controller->file();
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    // The path gains ".md", the title line comes from the file name, and the missing heading is
    // added with a blank line below it. The draft "  Call Ana\n" loses its outer white space and
    // gets the clock's time in front.
    EXPECT_EQ(read(u"Notes/Inbox.md"_qs), u"# Inbox\n\n## Inbox\n\n- 14:05 Call Ana\n"_qs);
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(controller->draft(), QString());
    EXPECT_EQ(written, QStringList {u"Notes/Inbox.md"_qs});
    EXPECT_EQ(workspace.reloads, 1);

    // The panel is hidden by now, so filing does not depend on its being shown. The heading exists
    // this time, and the entry joins the list under it without a second heading or a blank line.
    controller->setDraft(u"second"_qs);
    controller->file();
    EXPECT_EQ(read(u"Notes/Inbox.md"_qs), u"# Inbox\n\n## Inbox\n\n- 14:05 Call Ana\n- 14:05 second\n"_qs);
}

TEST_F(CaptureControllerTest, MissingDailyNoteIsMadeFromItsTemplateFirst)
{
    put(u"Templates/Day.md"_qs, "# {{title}}\n{{date:EEEE}}\n\n## Inbox\n\n## Later\n");
    settings->setDailyTemplate(u"Templates/Day.md"_qs);
    controller->setDraft(u"idea"_qs);
    controller->file();
    // The template is expanded first, then the entry goes into the result. Since "## Inbox" is
    // already there, the entry lands straight below it and the blank line before "## Later" stays,
    // unlike a heading that filing adds itself.
    EXPECT_EQ(read(u"Daily/2026-03-05.md"_qs),
        u"# 2026-03-05\nThursday\n\n## Inbox\n- 14:05 idea\n\n## Later\n"_qs);
    // The starter template is not made, and the template is left as it was.
    EXPECT_FALSE(exists(u"Templates/Daily.md"_qs));
    EXPECT_EQ(read(u"Templates/Day.md"_qs), u"# {{title}}\n{{date:EEEE}}\n\n## Inbox\n\n## Later\n"_qs);
}

TEST_F(CaptureControllerTest, FailedFilingKeepsThePanelAndTheDraft)
{
    workspace.vaultValue.reset();
    controller->show();
    controller->setDraft(u"keep me"_qs);
    controller->file();
    // The error from resolving the target is shown in the panel itself, and the draft must survive
    // so that the user can try again.
    EXPECT_EQ(controller->errorMessage(), u"No vault is open. Open Vesk and choose a vault folder."_qs);
    EXPECT_TRUE(controller->isShowing());
    EXPECT_EQ(controller->draft(), u"keep me"_qs);
}

TEST_F(CaptureControllerTest, FilesIntoAnEquivalentSpellingOnDisk)
{
    settings->setDestination(CaptureDestination::inbox);
    // The setting spells é as one code point, U+00E9, while the file on disk uses e followed by
    // the combining accent U+0301. They are equal as Unicode text but differ as bytes.
    settings->setInboxPath(u"Caf\u00E9.md"_qs);
    put(u"Cafe\u0301.md"_qs, "# Caf\u00E9\n");
    controller->setDraft(u"x"_qs);
    controller->file();
    EXPECT_EQ(read(u"Cafe\u0301.md"_qs), u"# Caf\u00E9\n\n## Inbox\n\n- 14:05 x\n"_qs);
    // A plain byte comparison of names would have made a second file beside the first. A single
    // entry, still in its decomposed spelling, shows that the existing note was used.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList {u"Cafe\u0301.md"_qs});
}

TEST_F(CaptureControllerTest, CreatesNotesUnderTheFirstFreeName)
{
    put(u"Plan.md"_qs, "one");
    put(u"Plan 2.md"_qs, "two");
    // "Plan.md" and "Plan 2.md" are taken, so the search goes on to 3. Numbering starts at 2
    // because the bare name counts as the first.
    const QString created = controller->createNote(u"Plan"_qs, ExpandedTemplate {u"# Plan\n"_qs, 2});
    EXPECT_EQ(created, u"Plan 3.md"_qs);
    EXPECT_EQ(read(u"Plan 3.md"_qs), u"# Plan\n"_qs);
    EXPECT_EQ(read(u"Plan.md"_qs), u"one"_qs);
    EXPECT_EQ(workspace.selected, u"Plan 3.md"_qs);
    EXPECT_EQ(written, QStringList {u"Plan 3.md"_qs});
    // The slash and the colon each become a hyphen. A slash left in place would turn the title
    // into a folder and a file name.
    EXPECT_EQ(controller->createNote(u"a/b: c"_qs, ExpandedTemplate {}), u"a-b- c.md"_qs);
}

TEST_F(CaptureControllerTest, StarterTemplateNeverReplacesAFile)
{
    // A null folder gives the same "Templates" folder that is named outright in the later call.
    controller->createStarterTemplate(QString());
    EXPECT_EQ(read(u"Templates/Daily.md"_qs), CaptureController::starterTemplateText());
    EXPECT_TRUE(CaptureController::starterTemplateText().endsWith(u"- [ ] Review {{date:EEEE d MMMM}}"_qs));
    // Ten newlines make eleven lines, as the text ends with the review item and no final newline.
    EXPECT_EQ(CaptureController::starterTemplateText().count(u'\n'), 10);
    put(u"Templates/Daily.md"_qs, "mine");
    controller->createStarterTemplate(u"Templates"_qs);
    // An existing file is left alone without an error, so asking for the starter template again is
    // harmless to the user's edits.
    EXPECT_EQ(read(u"Templates/Daily.md"_qs), u"mine"_qs);
    // Caught by hand because the sentence in the error is checked as well as its type. The failure
    // on the line after the call fires when nothing is thrown.
    try {
        controller->createStarterTemplate(u"../out"_qs);
        ADD_FAILURE() << "no error";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.description(), u"\"../out/Daily.md\" points outside the vault."_qs);
    }
}

// ---- Filing through the real vault session ----

class CaptureWithSessionTest : public CaptureControllerTest {
protected:
    void SetUp() override
    {
        CaptureControllerTest::SetUp();
        QDir().mkpath(path(u"data"_qs));
        // Set before the session is built, so that a lookup of the standard data folder on Linux
        // lands in the temporary folder and not in the user's own.
        qputenv("XDG_DATA_HOME", path(u"data"_qs).toUtf8());
        VaultSession::Options options;
        options.settingsFile = path(u"session.ini"_qs);
        options.timing.echoRecheck = 150;
        options.timing.watcherDebounce = 0.05;
        options.timing.watcherIgnoreWindow = 0.5;
        options.embedder = std::make_shared<testsupport::NoEmbedder>();
        session = std::make_unique<VaultSession>(Vault(root), options);
        session->onNoteWritten = [this](const QString& p) { sessionWrites << p; };
        session->start();
        // The first index has to finish before a test touches the vault. If it takes more than 30
        // seconds, this fatal failure ends the set-up and GoogleTest skips the test body.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->indexing(); }, 30000));
        workspace.sessionValue = session.get();
    }
    void TearDown() override
    {
        // The workspace holds a raw pointer, so it is cleared before the session is destroyed. The
        // workspace belongs to the base fixture and would otherwise outlive the session with a
        // dangling pointer.
        workspace.sessionValue = nullptr;
        session.reset();
    }

    std::unique_ptr<VaultSession> session;
    QStringList sessionWrites;
};

TEST_F(CaptureWithSessionTest, FilingWritesThroughTheSession)
{
    // Windows line endings, to check that the new lines follow the file's own style.
    put(u"Daily/2026-03-05.md"_qs, "# 2026-03-05\r\n\r\n## Inbox\r\n- 09:00 early\r\n");
    const qint64 before = session->diskRevision(u"Daily/2026-03-05.md"_qs);
    controller->setDraft(u"two\nlines"_qs);
    controller->file();
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    // The second line of the draft is indented by two spaces, which keeps it inside the same
    // Markdown list item. Both added lines end in \r\n like the rest.
    EXPECT_EQ(read(u"Daily/2026-03-05.md"_qs),
        u"# 2026-03-05\r\n\r\n## Inbox\r\n- 09:00 early\r\n- 14:05 two\r\n  lines\r\n"_qs);
    EXPECT_EQ(sessionWrites, QStringList {u"Daily/2026-03-05.md"_qs});
    // An editor open on the note follows its disk revision.
    EXPECT_GT(session->diskRevision(u"Daily/2026-03-05.md"_qs), before);
}

TEST_F(CaptureWithSessionTest, MissingDailyNoteFromItsTemplateThroughTheSession)
{
    put(u"Templates/Day.md"_qs, "# {{title}}\n\n## Inbox\n");
    settings->setDailyTemplate(u"Templates/Day.md"_qs);
    controller->setDraft(u"idea"_qs);
    controller->file();
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(read(u"Daily/2026-03-05.md"_qs), u"# 2026-03-05\n\n## Inbox\n- 14:05 idea\n"_qs);
    // The session sees two writes, one that creates the note from its template and one that adds
    // the entry. The controller still reports the filing once.
    EXPECT_EQ(sessionWrites, (QStringList {u"Daily/2026-03-05.md"_qs, u"Daily/2026-03-05.md"_qs}));
    EXPECT_EQ(written, QStringList {u"Daily/2026-03-05.md"_qs});
    EXPECT_FALSE(exists(u"Templates/Daily.md"_qs));
}

TEST_F(CaptureWithSessionTest, NotesFromTemplatesThroughTheSession)
{
    put(u"Plan.md"_qs, "one");
    put(u"Plan 2.md"_qs, "two");
    EXPECT_EQ(
        controller->createNote(u"Plan"_qs, ExpandedTemplate {u"# Plan\n"_qs, std::nullopt}), u"Plan 3.md"_qs);
    EXPECT_EQ(read(u"Plan 3.md"_qs), u"# Plan\n"_qs);
    EXPECT_EQ(workspace.selected, u"Plan 3.md"_qs);
    put(u"Templates/Daily.md"_qs, "mine");
    controller->createStarterTemplate(QString());
    EXPECT_EQ(read(u"Templates/Daily.md"_qs), u"mine"_qs);
    // Files placed by put() bypass the session, and the refused starter template writes nothing,
    // which leaves just the new note.
    EXPECT_EQ(sessionWrites, QStringList {u"Plan 3.md"_qs});
}

// ---- Daily-note commands ----

TEST_F(CaptureControllerTest, DailyCommandsWithoutAVaultReport)
{
    workspace.vaultValue.reset();
    controller->openDailyNote(0);
    EXPECT_EQ(alertAfterTurn()->title, u"No vault is open"_qs);
    // Clears the first alert, so that the next check cannot pass on a leftover from
    // openDailyNote().
    controller->dismissAlert();
    controller->stepDailyNote(-1);
    const std::optional<CaptureAlert> alert = alertAfterTurn();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, u"Choose a vault folder first \u2014 daily notes are files in it."_qs);
}

TEST_F(CaptureControllerTest, TomorrowWaitsForConfirmation)
{
    // The argument counts days from the clock's date, so 1 means 6 March. The note does not exist,
    // so the call only records what would be created and touches no file.
    controller->openDailyNote(1);
    ASSERT_TRUE(controller->pendingDailyCreation());
    EXPECT_EQ(controller->pendingDailyCreation()->relativePath, u"Daily/2026-03-06.md"_qs);
    EXPECT_EQ(controller->pendingDailyCreation()->templateName, std::nullopt);
    EXPECT_FALSE(exists(u"Daily"_qs));

    controller->cancelPendingDailyCreation();
    EXPECT_FALSE(exists(u"Daily"_qs));

    controller->openDailyNote(1);
    controller->confirmPendingDailyCreation();
    EXPECT_EQ(controller->pendingDailyCreation(), std::nullopt);
    // With no template set, the note is its date as a title followed by a blank line.
    EXPECT_EQ(read(u"Daily/2026-03-06.md"_qs), u"# 2026-03-06\n\n"_qs);
    EXPECT_EQ(workspace.selected, u"Daily/2026-03-06.md"_qs);
    EXPECT_EQ(written, QStringList {u"Daily/2026-03-06.md"_qs});
    EXPECT_EQ(alertAfterTurn(), std::nullopt);

    // Now it exists: the command opens it.
    workspace.selected.reset();
    controller->openDailyNote(1);
    EXPECT_EQ(controller->pendingDailyCreation(), std::nullopt);
    EXPECT_EQ(workspace.selected, u"Daily/2026-03-06.md"_qs);
}

TEST_F(CaptureControllerTest, ConfirmationFillsTheTemplate)
{
    put(u"Templates/Day.md"_qs, "# {{title}}\n{{date:EEEE}}");
    settings->setDailyTemplate(u"Templates/Day.md"_qs);
    // Today's note needs confirmation as well when it is missing. Filing a capture, by contrast,
    // makes the note without asking.
    controller->openDailyNote(0);
    EXPECT_EQ(controller->pendingDailyCreation()->templateName, u"Templates/Day.md"_qs);
    controller->confirmPendingDailyCreation();
    EXPECT_EQ(read(u"Daily/2026-03-05.md"_qs), u"# 2026-03-05\nThursday"_qs);
}

TEST_F(CaptureControllerTest, MissingTemplateStillCreatesTheNote)
{
    settings->setDailyTemplate(u"Templates/Gone.md"_qs);
    controller->openDailyNote(0);
    controller->confirmPendingDailyCreation();
    // A lost template does not block the note: it gets the same text as with no template set, is
    // selected, and the alert comes on top of that.
    EXPECT_EQ(read(u"Daily/2026-03-05.md"_qs), u"# 2026-03-05\n\n"_qs);
    EXPECT_EQ(workspace.selected, u"Daily/2026-03-05.md"_qs);
    const std::optional<CaptureAlert> alert = alertAfterTurn();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, u"Template not found"_qs);
    EXPECT_EQ(alert->message,
        u"\"Templates/Gone.md\" is no longer in the vault, so 2026-03-05 was created empty."_qs);
}

TEST_F(CaptureControllerTest, ConfirmationNeverReplacesANoteThatAppearedMeanwhile)
{
    controller->openDailyNote(0);
    // A capture filed while the confirmation was open made the note.
    put(u"Daily/2026-03-05.md"_qs, "# 2026-03-05\n\n## Inbox\n\n- 14:05 captured\n");
    controller->confirmPendingDailyCreation();
    // Confirming checks the disk again instead of relying on what was true when the question was
    // asked. The note that turned up is opened, and the captured entry survives.
    EXPECT_EQ(read(u"Daily/2026-03-05.md"_qs), u"# 2026-03-05\n\n## Inbox\n\n- 14:05 captured\n"_qs);
    EXPECT_EQ(workspace.selected, u"Daily/2026-03-05.md"_qs);
}

TEST_F(CaptureControllerTest, IgnoredFolderIsCreatedButNotListed)
{
    settings->setDailyFolder(u"node_modules"_qs);
    controller->openDailyNote(0);
    controller->confirmPendingDailyCreation();
    EXPECT_TRUE(exists(u"node_modules/2026-03-05.md"_qs));
    std::optional<CaptureAlert> alert = alertAfterTurn();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, u"node_modules/2026-03-05.md was created but isn't listed"_qs);
    // The file exists now, so no confirmation is needed, but the list still leaves it out. The
    // title therefore speaks of opening rather than creating.
    controller->openDailyNote(0);
    alert = alertAfterTurn();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, u"node_modules/2026-03-05.md can't be opened"_qs);
}

TEST_F(CaptureControllerTest, PatternWithColonIsReported)
{
    settings->setDailyFormat(u"yyyy-MM-dd HH:mm"_qs);
    // The pattern gives "2026-03-05 14:05", whose colon is refused. The error comes as an alert
    // and no confirmation is left waiting.
    controller->openDailyNote(0);
    const std::optional<CaptureAlert> alert = alertAfterTurn();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, u"Vesk can't work out where that note goes"_qs);
    EXPECT_EQ(controller->pendingDailyCreation(), std::nullopt);
}

TEST_F(CaptureControllerTest, TwoQuickPreviousPressesStepFromOneAnchor)
{
    put(u"Daily/2026-03-01.md"_qs, "a");
    put(u"Daily/2026-03-03.md"_qs, "b");
    workspace.reload({});
    workspace.selected = u"Daily/2026-03-03.md"_qs;
    controller->stepDailyNote(-1);
    // Called before the event loop runs, so the first step has not changed the selection yet. Both
    // start from 3 March and both land on 1 March. Had the second started from 1 March, it would
    // have found nothing earlier and made no second selection.
    controller->stepDailyNote(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.selections.size() == 2; }, 30000));
    EXPECT_EQ(workspace.selections, (QStringList {u"Daily/2026-03-01.md"_qs, u"Daily/2026-03-01.md"_qs}));
}

TEST_F(CaptureControllerTest, StepsFromTodayWhenNoDailyNoteIsSelected)
{
    put(u"Daily/2026-03-01.md"_qs, "a");
    put(u"Daily/2026-03-09.md"_qs, "b");
    workspace.selected = u"Notes/Plan.md"_qs;
    // The selected note is not a daily one, so the step starts from today, 5 March. It goes to the
    // nearest existing note after that, 9 March, and not to the missing 6 March.
    controller->stepDailyNote(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.selections.isEmpty(); }, 30000));
    EXPECT_EQ(workspace.selections, QStringList {u"Daily/2026-03-09.md"_qs});
}

TEST_F(CaptureControllerTest, NoLaterDailyNoteNamesTheFolder)
{
    put(u"Daily/2026-03-01.md"_qs, "a");
    workspace.selected = u"Daily/2026-03-01.md"_qs;
    controller->stepDailyNote(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->alert().has_value(); }, 30000));
    EXPECT_EQ(controller->alert()->title, u"No later daily note"_qs);
    EXPECT_EQ(controller->alert()->message,
        u"There is nothing after this one in Daily/. Use Capture \u25B8 Today's Daily Note to start one."_qs);

    // Without this, the wait below would end at once on the alert from the step forward.
    controller->dismissAlert();
    settings->setDailyFolder(QString(""));
    controller->stepDailyNote(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->alert().has_value(); }, 30000));
    EXPECT_EQ(controller->alert()->title, u"No earlier daily note"_qs);
    EXPECT_EQ(controller->alert()->message,
        u"There is nothing before this one in the vault. Use Capture \u25B8 Today's Daily Note to start one."_qs);
}

} // namespace
