/*
 * Exercises the capture page of the settings window together with its shortcut recorder, daily
 * note section and text helper. The page, the controller and the settings share one store, so most
 * tests change a setting and check that the page follows, or act on the page and check what was
 * stored. The file chooser, the shortcut registration and the clock are replaced by functions and
 * objects of the tests, which keeps dialogs, system-wide keys and today's date out of the results.
 * The last two tests need no vault or controller.
 */
#include "Capture/CaptureFakes.h"
#include "Settings/CaptureSettingsView.h"
#include "Settings/DailyNoteSettingsSection.h"
#include "Settings/HotKeyRecorder.h"
#include "Settings/SettingsLook.h"
#include "TestSupport/TestFiles.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::FakeWorkspace;
using vesk::testsupport::TempDirTest;

namespace {

class CaptureSettingsViewTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The vault's folder name, with its space, is also the name that the alert about a note
        // outside the vault must show.
        QDir().mkpath(path(u"My Vault"_qs));
        // Resolved only after the folder exists, since canonicalFilePath gives an empty string
        // otherwise. The chooser test compares the start folder with this path.
        root = QFileInfo(path(u"My Vault"_qs)).canonicalFilePath();
        settings = std::make_unique<CaptureSettings>(path(u"settings.ini"_qs));
        controller = std::make_unique<CaptureController>(settings.get());
        workspace.vaultValue = Vault(root, SyncProvider::none);
        controller->setWorkspace(&workspace);
        // The function passed in takes the place of the file dialog: it records what the page
        // asked for and answers with picked, which a test sets beforehand.
        view = std::make_unique<CaptureSettingsView>(controller.get(), nullptr,
            [this](QWidget*, const CaptureSettingsView::FileChoice& choice) -> std::optional<QString> {
                choices.push_back(choice);
                return picked;
            });
    }
    // The alert is looked at after one round of the event loop, so that one raised with a delay
    // has arrived. The result may be empty, which callers check before using it.
    std::optional<CaptureAlert> alertAfterTurn()
    {
        QCoreApplication::processEvents();
        return controller->alert();
    }

    // Members are destroyed from last to first, so the view goes before the controller, and the
    // controller before the settings and workspace that it was given as plain pointers.
    QString root;
    FakeWorkspace workspace;
    std::unique_ptr<CaptureSettings> settings;
    std::unique_ptr<CaptureController> controller;
    std::unique_ptr<CaptureSettingsView> view;
    std::vector<CaptureSettingsView::FileChoice> choices;
    std::optional<QString> picked;
};

TEST_F(CaptureSettingsViewTest, RowsFollowTheDestination)
{
    // Starts with the inbox because the daily note is the default; this way each row is a real
    // change. No row shows both extra lines at once.
    const struct {
        CaptureDestination destination;
        bool inbox;
        bool note;
    } cases[] = {
        {CaptureDestination::inbox, true, false},
        {CaptureDestination::chosenNote, false, true},
        {CaptureDestination::dailyNote, false, false},
    };
    // The digit is the enum's number plus one, so inbox, with the value 1, is reached by Ctrl+2.
    // The test relies on the enum keeping the order of the digits.
    for (const auto& c : cases) {
        // As Ctrl+1..3 in the panel would: the tab follows the stored setting.
        controller->commandDigit(int(c.destination) + 1);
        EXPECT_EQ(view->inboxRowShown(), c.inbox) << int(c.destination);
        EXPECT_EQ(view->noteRowShown(), c.note) << int(c.destination);
    }
    settings->setDestination(CaptureDestination::chosenNote);
    // Selecting this destination doesn't choose a note, so the row has to say that none is set.
    EXPECT_EQ(view->noteRowText(), u"None chosen"_qs);
}

TEST_F(CaptureSettingsViewTest, TheChooserOffersNoteFilesAndRefusesFilesOutsideTheVault)
{
    settings->setDestination(CaptureDestination::chosenNote);
    // The file is never created. What counts is that the path lies inside the vault, and the row
    // then shows it relative to the vault's root.
    picked = root + u"/Projects/Plan.md"_qs;
    view->chooseNote();
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].startFolder, root);
    EXPECT_EQ(choices[0].acceptLabel, u"Choose"_qs);
    // Only note files are offered: an image or a PDF would be rewritten as text by every capture.
    ASSERT_EQ(choices[0].nameFilters.size(), 1);
    const QString filter = choices[0].nameFilters[0];
    EXPECT_TRUE(filter.contains(u"*.md"_qs)) << filter.toStdString();
    // The filter is cut at spaces and parentheses so that whole patterns are compared. Searching
    // the text for * alone would also hit *.md.
    for (const char* other : {"*.png", "*.pdf", "*", "*.*"})
        EXPECT_FALSE(filter.split(QRegularExpression(u"[ ()]"_qs)).contains(QString::fromLatin1(other))) << other;
    EXPECT_EQ(view->noteRowText(), u"Projects/Plan.md"_qs);

    // This path lies beside the vault folder, inside the same temporary folder. The choice is
    // refused with an alert and the earlier note stays.
    picked = path(u"elsewhere.md"_qs);
    view->chooseNote();
    const std::optional<CaptureAlert> alert = alertAfterTurn();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, u"That note isn't in your vault"_qs);
    EXPECT_EQ(alert->message, u"Captures can only be filed into notes inside My Vault."_qs);
    EXPECT_EQ(view->noteRowText(), u"Projects/Plan.md"_qs);

    workspace.vaultValue.reset();
    view->chooseNote();
    EXPECT_EQ(alertAfterTurn()->title, u"No vault is open"_qs);
    // Still the two requests from before: without a vault the alert comes up before the chooser is
    // asked.
    EXPECT_EQ(choices.size(), 2u);
}

TEST_F(CaptureSettingsViewTest, TheRecorderDropsTheKeyWhileRecordingAndRegistersTheNewOne)
{
    // Accepts any combination and notes it. The bare registration it returns is enough for the
    // controller to count as having a shortcut.
    class Registrar final : public HotKeyRegistrar {
    public:
        std::vector<KeyCombo> registered;
        std::unique_ptr<HotKeyRegistration> registerHotKey(const KeyCombo& combo, std::function<void()>) override
        {
            registered.push_back(combo);
            return std::make_unique<HotKeyRegistration>();
        }
    };
    auto made = std::make_unique<Registrar>();
    // Kept for the checks below, as the controller owns the registrar after the move.
    Registrar* registrar = made.get();
    controller->setHotKeyRegistrar(std::move(made));
    // There has to be a registered shortcut first, or the check that recording drops it would
    // prove nothing.
    controller->registerHotKey();
    view->show();
    HotKeyRecorder* recorder = view->recorder();
    int beeps = 0;
    // The beep is the recorder's sign that it refused a key, so counting replaces listening.
    recorder->beep = [&beeps] { ++beeps; };

    recorder->start();
    EXPECT_FALSE(controller->hasHotKey());
    EXPECT_EQ(recorder->text(), u"Press a shortcut\u2026"_qs);
    QTest::keyClick(recorder, Qt::Key_A); // no Ctrl, Alt or Super: refused, still recording
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(recorder->isRecording());
    // Ctrl is held on purpose. The combination would pass the modifier rule, so Esc has to be
    // recognised as cancelling before the key is taken as a new shortcut.
    QTest::keyClick(recorder, Qt::Key_Escape, Qt::ControlModifier); // Esc keeps the old shortcut
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(settings->hotKey(), KeyCombo::defaultCombo());
    EXPECT_TRUE(controller->hasHotKey());

    recorder->start();
    QTest::keyClick(recorder, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    // The stored label is just F5. The modifiers are kept as the number 0x900, and the recorder's
    // text puts their names in front.
    EXPECT_EQ(settings->hotKey(), (KeyCombo {96, 0x900, u"F5"_qs}));
    EXPECT_EQ(recorder->text(), u"Ctrl+Alt+F5"_qs);
    // The last entry is the one to check, since the default was registered before this, at the
    // start of the test.
    EXPECT_EQ(registrar->registered.back(), (KeyCombo {96, 0x900, u"F5"_qs}));
    EXPECT_TRUE(controller->hasHotKey());

    // The switch: off unregisters, on registers again.
    settings->setHotKeyEnabled(false);
    EXPECT_FALSE(controller->hasHotKey());
    settings->setHotKeyEnabled(true);
    EXPECT_TRUE(controller->hasHotKey());
}

TEST_F(CaptureSettingsViewTest, DailySectionShowsTodaysNoteAndTheRoundTripWarning)
{
    DailyNoteSettingsSection& daily = *view->dailySection();
    // The section has its own clock, separate from the controller's. It is fixed before the
    // settings change, because the sample path is worked out from it.
    daily.clock = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 30)); };
    // In the second row the spaces and slashes around Journal are dropped, while the slashes in
    // the pattern stay and make subfolders: 2026/03/2026-03-05. A warning and a problem are
    // separate things, as the patterns that can't be read back still give a usable path.
    const struct {
        const char* folder;
        const char* format;
        const char* sample;
        bool problem;
        bool warning;
    } cases[] = {
        {"Daily", "yyyy-MM-dd", "Daily/2026-03-05.md", false, false},
        {" /Journal/ ", "yyyy/MM/yyyy-MM-dd", "Journal/2026/03/2026-03-05.md", false, false},
        {"", "yyyy-MM-dd", "2026-03-05.md", false, false},
        // A pattern without the year cannot be read back.
        {"Daily", "MM-dd", "Daily/03-05.md", false, true},
        // An empty pattern names the note with yyyy-MM-dd, and warns as well.
        {"Daily", "", "Daily/2026-03-05.md", false, true},
    };
    for (const auto& c : cases) {
        settings->setDailyFolder(QString::fromUtf8(c.folder));
        settings->setDailyFormat(QString::fromUtf8(c.format));
        EXPECT_EQ(daily.sampleText(), QString::fromUtf8(c.sample)) << c.format;
        EXPECT_EQ(daily.sampleIsProblem(), c.problem) << c.format;
        EXPECT_EQ(daily.warningShown(), c.warning) << c.format;
    }
    // A pattern that writes a colon gives the problem sentence in place of the path.
    settings->setDailyFormat(u"yyyy-MM-dd HH:mm"_qs);
    EXPECT_TRUE(daily.sampleIsProblem());
    // Only the presence of a sentence is checked, so its wording can change freely.
    EXPECT_FALSE(daily.sampleText().isEmpty());
}

// The token help names each token in bold, without the asterisks around it.
TEST_F(CaptureSettingsViewTest, TheTokenHelpShowsItsTokensInBold)
{
    // Found by its object name, so renaming the label in the view breaks this test.
    auto* help = view->findChild<QLabel*>(QStringLiteral("tokenHelp"));
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->textFormat(), Qt::RichText);
    QTextDocument shown;
    // Laying the HTML out in a document gives both the text as a reader sees it and the weight of
    // each character, without depending on how the markup is written.
    shown.setHtml(help->text());
    EXPECT_EQ(shown.toPlainText(), u"Tokens: {{title}}, {{date}}, {{time}}, {{date:yyyy-MM-dd}}, {{date+1}} for tomorrow, "
                                   u"and {{cursor}} for where the caret lands."_qs);
    for (const QString& token : {u"{{title}}"_qs, u"{{date:yyyy-MM-dd}}"_qs, u"{{cursor}}"_qs}) {
        // find returns a cursor with the match selected and its position at the end, so charFormat
        // below describes the token's last character. A null cursor means the token wasn't found.
        QTextCursor at = shown.find(token);
        ASSERT_FALSE(at.isNull()) << token.toStdString();
        EXPECT_GE(at.charFormat().fontWeight(), QFont::Bold) << token.toStdString();
    }
    // Guards against the whole sentence being bold, which would satisfy the loop above.
    EXPECT_LT(shown.find(u"Tokens"_qs).charFormat().fontWeight(), QFont::Bold);
}

// Marks are paired from left to right, and one without a partner stays as typed: in the last row
// the third and final ** is left over. Escaping also applies inside bold text, so a typed <i> is
// shown, not obeyed.
TEST(BoldSpans, PairsOfDoubleAsterisksBecomeBoldAndTheRestIsEscaped)
{
    const struct {
        QString text;
        QString html;
    } cases[] = {
        {u"in **Templates/** inside"_qs, u"in <b>Templates/</b> inside"_qs},
        {u"**a** and **b**"_qs, u"<b>a</b> and <b>b</b>"_qs},
        {u"no marks"_qs, u"no marks"_qs},
        {u"one ** alone"_qs, u"one ** alone"_qs},
        {u"**<i>&**"_qs, u"<b>&lt;i&gt;&amp;</b>"_qs},
        {u"**a** then **unpaired"_qs, u"<b>a</b> then **unpaired"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsLook::boldSpans(c.text), c.html) << c.text.toStdString();
}

// The shortcut's text has room on both sides inside the button, whatever the combination or the state.
TEST(HotKeyRecorder, TheTextHasRoomOnBothSides)
{
    HotKeyRecorder recorder;
    recorder.setCombo(KeyCombo {45, 6400, u"N"_qs});
    recorder.show();
    QStyleOptionButton option;
    option.initFrom(&recorder);
    // The style draws its frame on both sides, so this width is taken off twice before the
    // remaining room is measured.
    const int frame = recorder.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &recorder);
    // The idle state has to come first, because start() leaves the recorder recording, with its
    // longer prompt as the text.
    for (const bool recording : {false, true}) {
        if (recording)
            recorder.start();
        const int text = recorder.fontMetrics().horizontalAdvance(recorder.text());
        // What remains of the suggested width after the text and both frames must hold textRoom on
        // the left and on the right.
        EXPECT_GE(recorder.sizeHint().width() - text - 2 * frame, 2 * HotKeyRecorder::textRoom) << recording;
        // With the minimum equal to the suggested width, a layout short of space can't squeeze
        // that room away.
        EXPECT_EQ(recorder.minimumSizeHint().width(), recorder.sizeHint().width()) << recording;
    }
    recorder.stop();
}

} // namespace
