/*
 * Drives the quick capture panel through real key presses and checks what reaches the draft, the
 * settings, the vault folder and the keyboard focus. The fixture joins a controller, its settings,
 * a fake workspace over a temporary vault and a panel that the controller owns. Keys go into the
 * panel's text field, the controller turns them into draft or destination changes, and the tests
 * read the result from the controller, the view or the files on disk. Two tests stand apart: panel
 * placement and the choice of focus target are checked as plain calculations over tables of cases.
 */
#include "Capture/CaptureFakes.h"
#include "Capture/CapturePanel.h"
#include "Capture/CaptureTextField.h"
#include "Capture/CaptureView.h"
#include "Capture/FocusReturn.h"
#include "TestSupport/TestFiles.h"
#include "Views/PaneServices.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::FakeWorkspace;
using vesk::testsupport::TempDirTest;

namespace {

// The panel needs a dictation service, but no test here dictates. This one is permanently idle, so
// dictation can't add text to a draft or hold up a filing.
class IdleDictation final : public DictationService {
public:
    bool isDictating() const override { return false; }
    void start(MarkdownTextView*) override {}
    void stop(MarkdownTextView*) override {}
};

// Encodes a 4 by 4 square of one colour as PNG bytes in memory. The buffer writes straight into
// the byte array, which is complete once save returns.
QByteArray png(QColor colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CapturePanelTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The base class must run first, because path() gives names inside the temporary folder it
        // sets up.
        TempDirTest::SetUp();
        QDir().mkpath(path(u"vault"_qs));
        // canonicalFilePath resolves symbolic links and gives an empty string for a path that
        // doesn't exist, so the folder has to be made first.
        root = QFileInfo(path(u"vault"_qs)).canonicalFilePath();
        settings = std::make_unique<CaptureSettings>(path(u"settings.ini"_qs));
        controller = std::make_unique<CaptureController>(settings.get());
        // A fixed clock makes file names predictable: 5 March 2026 gives Daily/2026-03-05.md on
        // whatever day the tests run.
        controller->setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 5), QTimeZone("Europe/Berlin")); });
        controller->setTimeZone("Europe/Berlin");
        workspace.vaultValue = Vault(root, SyncProvider::none);
        controller->setWorkspace(&workspace);
        // Even an empty handler counts as someone being told of writes, which keeps the open note
        // warning away. The footer test removes it to bring the warning up.
        controller->onDidWriteNote = [](const QString&) {};
        usePanel({});
    }
    // Puts a new panel in the controller, replacing the one from SetUp when a test needs its own
    // focus functions. The controller owns the panel and the fixture only keeps a plain pointer,
    // so pointers taken from an earlier panel or its view must not be used after this call.
    void usePanel(CapturePanel::XFocus xFocus)
    {
        auto made = std::make_unique<CapturePanel>(controller.get(), &dictation, std::move(xFocus));
        // Taken before the move, since made is empty afterwards.
        panel = made.get();
        controller->setPanel(std::move(made));
    }
    // Looked up through the current panel on each call, so it stays right after usePanel has
    // swapped the panel.
    CaptureTextField* field() const { return panel->view()->field(); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(field(), Qt::Key(key), modifiers);
    }

    // The order of these members matters. They are destroyed from last to first, so the
    // controller, with the panel it owns, goes before the settings, workspace and dictation
    // service it was given as plain pointers.
    QString root;
    IdleDictation dictation;
    FakeWorkspace workspace;
    std::unique_ptr<CaptureSettings> settings;
    std::unique_ptr<CaptureController> controller;
    CapturePanel* panel = nullptr;
};

TEST_F(CapturePanelTest, PlacementIsCentredWithItsTop22PercentDown)
{
    // The panel is 580 wide. On the first screen x is (1920 - 580) / 2 = 670, and on the second it
    // is 1920 + (1280 - 580) / 2 = 2270, so the screen's own offset has to be added in both
    // directions.
    const struct {
        QRect available;
        QPoint corner;
    } cases[] = {
        {{0, 0, 1920, 1080}, {670, 238}}, // 0.22 * 1080 = 237.6
        {{1920, 30, 1280, 994}, {2270, 249}}, // a second screen, a panel bar above: 30 + 218.68
        {{0, 0, 801, 101}, {111, 22}}, // halves go away from zero: 110.5 -> 111, 22.22 -> 22
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapturePanel::placement(c.available, CapturePanel::panelWidth), c.corner) << c.available.x();
}

TEST_F(CapturePanelTest, ShownUnderThePointerItKeepsItsCornerAsTheTextGrows)
{
    controller->show();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(panel->anchorTopLeft());
    // The anchor is optional and is set once the panel is shown; the assertion above guards this
    // dereference.
    const QPoint corner = *panel->anchorTopLeft();
    EXPECT_EQ(panel->pos(), corner);
    EXPECT_EQ(panel->width(), 580);
    // Measured before the notice appears. Choosing the chosenNote destination while no note is
    // chosen is what brings the notice in below.
    const int height = panel->height();
    // A long failure sentence brings the notice row in: the panel grows downward from the same corner.
    settings->setDestination(CaptureDestination::chosenNote);
    EXPECT_TRUE(panel->view()->noticeShown());
    EXPECT_GT(panel->height(), height);
    EXPECT_EQ(panel->pos(), corner);
    // Moved by someone else, it goes back to its corner.
    panel->move(corner + QPoint(40, 40));
    // No events are processed between the move and this check, so the panel has to return to its
    // corner within the move itself.
    EXPECT_EQ(panel->pos(), corner);
    controller->hide(true);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(CapturePanelTest, KeysOfTheField)
{
    controller->show();
    QTest::keyClicks(field(), u"first"_qs);
    EXPECT_EQ(controller->draft(), u"first"_qs);
    // Shift+Return: a line feed, never the line separator of a rich-text view; nothing is filed.
    key(Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field(), u"second"_qs);
    EXPECT_EQ(controller->draft(), u"first\nsecond"_qs);
    EXPECT_TRUE(controller->isShowing());
    EXPECT_FALSE(controller->draft().contains(QChar::LineSeparator));

    // Ctrl+1..3 with Ctrl alone choose the destination; anything else types or does nothing.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        CaptureDestination after;
    } digits[] = {
        {Qt::Key_2, Qt::ControlModifier, CaptureDestination::inbox},
        {Qt::Key_3, Qt::ControlModifier, CaptureDestination::chosenNote},
        {Qt::Key_1, Qt::ControlModifier, CaptureDestination::dailyNote},
        {Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier, CaptureDestination::dailyNote},
        {Qt::Key_4, Qt::ControlModifier, CaptureDestination::dailyNote},
    };
    // The rows depend on their order, since each starts from the destination the row before it
    // left. The last two expect dailyNote because Ctrl+1 has just set it and neither Ctrl+Shift+2
    // nor Ctrl+4 may change it.
    for (const auto& d : digits) {
        key(d.key, d.modifiers);
        EXPECT_EQ(settings->destination(), d.after) << d.key;
    }
    // The digits chose destinations without being typed into the text.
    EXPECT_EQ(controller->draft(), u"first\nsecond"_qs);

    // Return files: the panel closes empty and the daily note has the entry.
    key(Qt::Key_Return);
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(controller->draft(), QString());
    // The file name comes from the fixed clock, and the destination is the daily note because the
    // table above ended on it.
    EXPECT_TRUE(testsupport::readFile(root + u"/Daily/2026-03-05.md"_qs).contains("first"));

    // Escape discards.
    controller->show();
    QTest::keyClicks(field(), u"gone"_qs);
    key(Qt::Key_Escape);
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(controller->draft(), QString());
    // The field is checked as well as the draft, since text left in the widget would show up again
    // at the next opening.
    EXPECT_EQ(field()->text(), QString());
}

TEST_F(CapturePanelTest, ItsOwnShortcutHidesItKeepingTheDraft)
{
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClicks(field(), u"kept"_qs);
    key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(controller->isShowing());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(controller->draft(), u"kept"_qs);
    // The panel is hidden at this point, so toggling opens it, and the field has to show the draft
    // that the controller kept.
    controller->toggle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(field()->text(), u"kept"_qs);
}

// The keyboard goes back to what had it when the panel opened, when the panel is closed by a filing, a
// discard or its shortcut; never when another window took the keyboard from it.
TEST_F(CapturePanelTest, ClosingGivesTheKeyboardBackToWhatHadItWhenItOpened)
{
    // Stands for a window of another program. The fake focus functions only compare against this
    // number, so no such window has to exist.
    constexpr quint32 outside = 0x2a00007;
    QWidget vesk;
    vesk.setWindowTitle(u"Vesk"_qs);
    QWidget other;
    other.setWindowTitle(u"Other Vesk window"_qs);
    vesk.show();
    other.show();

    enum class Close { file, discard, shortcut, anotherWindow };
    const struct {
        const char* name;
        std::function<quint32()> focusAtOpen;
        bool outsideViewable;
        Close close;
        std::optional<quint32> focusGiven; // to the X server
        QWidget* activeAfter; // Vesk's active window afterwards, when one must be
    } cases[] = {
        {"outside, filed", [] { return outside; }, true, Close::file, outside, nullptr},
        {"outside, discarded", [] { return outside; }, true, Close::discard, outside, nullptr},
        {"outside, shortcut", [] { return outside; }, true, Close::shortcut, outside, nullptr},
        {"outside, gone meanwhile", [] { return outside; }, false, Close::file, std::nullopt, nullptr},
        {"pointer root", [] { return FocusReturn::pointerRoot; }, true, Close::discard, FocusReturn::pointerRoot, nullptr},
        {"Vesk's window", [&vesk] { return quint32(vesk.winId()); }, true, Close::file, std::nullopt, &vesk},
        {"another window took it", [] { return outside; }, true, Close::anotherWindow, std::nullopt, &other},
    };
    // Each turn opens a new panel, closes it in one way and compares the focus requests it made
    // with the row. A row without focusGiven expects no request at all, either because the window
    // is gone, because Qt activates Vesk's own window, or because another window already has the
    // keyboard.
    for (const auto& c : cases) {
        std::vector<quint32> given;
        // The three functions replace the X server: the first says who has the focus, the second
        // whether a window is on screen, and the third records a request to set the focus. The
        // list starts empty in each turn.
        usePanel({[&] { return std::optional(c.focusAtOpen()); },
                  [&](quint32 window) { return window == outside && c.outsideViewable; },
                  [&](quint32 focus) { given.push_back(focus); }});
        // Vesk's own window is the active one in every row, even where the fake X focus names an
        // outside window. The outside rows therefore also show that the answer from X wins over
        // Qt's active window.
        vesk.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&vesk)) << c.name;
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel)) << c.name;
        QTest::keyClicks(field(), u"words"_qs);
        switch (c.close) {
        case Close::file:
            key(Qt::Key_Return);
            break;
        case Close::discard:
            key(Qt::Key_Escape);
            break;
        case Close::shortcut:
            key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case Close::anotherWindow:
            other.activateWindow();
            break;
        }
        // Needed above all for the row where another window takes over: the panel learns of that
        // through window events, so it can't be expected to be hidden straight away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); })) << c.name;
        // Comparing whole lists also catches a focus given twice or to a second window.
        EXPECT_EQ(given, c.focusGiven ? std::vector {*c.focusGiven} : std::vector<quint32>()) << c.name;
        if (c.activeAfter)
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == c.activeAfter; })) << c.name;
        // Brings the controller to its closed state however the row ended, and leaves the other
        // window active so that activating Vesk's window in the next turn is a real change.
        controller->hide(false);
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other)) << c.name;
    }
}

// decide gets what was noted when the panel opened and two lookups, one from an X id to a Vesk
// window and one telling whether an outside window is on screen. It only names a target, so the
// cases need no focus changes.
TEST(FocusReturn, TheWindowThatHadTheKeyboardIsChosen)
{
    // One window is shown and the other is left unshown, to stand for a Vesk window that was
    // hidden while the panel was open.
    QWidget shown;
    shown.show();
    QWidget hidden;
    constexpr quint32 outside = 0x2a00007, gone = 0x2a00009, shownID = 0x1e00003, hiddenID = 0x1e00005;
    const auto veskWindowOf = [&](quint32 id) -> QWidget* {
        return id == shownID ? &shown : id == hiddenID ? &hidden : nullptr;
    };
    // This is false for pointerRoot and none as well, yet both are expected back as X focus
    // targets. They aren't windows, so a negative answer here must not rule them out.
    const auto viewable = [](quint32 id) { return id == outside; };
    using Kind = FocusReturn::Target::Kind;
    // An origin holds the active Vesk window, if there was one, and the X focus. The focus is
    // nullopt off X11, where only the Vesk window can decide.
    const struct {
        const char* name;
        FocusReturn::Origin origin;
        Kind kind;
        QWidget* window;
        quint32 xFocus;
    } cases[] = {
        {"an outside window on screen", {nullptr, outside}, Kind::xFocus, nullptr, outside},
        {"an outside window gone", {nullptr, gone}, Kind::nothing, nullptr, 0},
        {"Vesk's window", {&shown, shownID}, Kind::veskWindow, &shown, 0},
        // X says which window had the keyboard; Qt's idea of the active window may lag behind.
        {"X knows better", {&shown, outside}, Kind::xFocus, nullptr, outside},
        {"a Vesk window since hidden", {&hidden, hiddenID}, Kind::nothing, nullptr, 0},
        {"pointer root", {nullptr, FocusReturn::pointerRoot}, Kind::xFocus, nullptr, FocusReturn::pointerRoot},
        {"none", {nullptr, FocusReturn::none}, Kind::xFocus, nullptr, FocusReturn::none},
        {"off X11, Vesk's window", {&shown, std::nullopt}, Kind::veskWindow, &shown, 0},
        {"off X11, a hidden window", {&hidden, std::nullopt}, Kind::nothing, nullptr, 0},
        {"off X11, another program", {nullptr, std::nullopt}, Kind::nothing, nullptr, 0},
    };
    for (const auto& c : cases) {
        const FocusReturn::Target target = FocusReturn::decide(c.origin, veskWindowOf, viewable);
        EXPECT_EQ(target.kind, c.kind) << c.name;
        EXPECT_EQ(target.window, c.window) << c.name;
        EXPECT_EQ(target.xFocus, c.xFocus) << c.name;
    }
}

TEST_F(CapturePanelTest, FooterAndNoticeFollowTheTarget)
{
    // The panel isn't opened in this test, so the texts must follow the settings and the draft
    // while it is hidden. The reference holds because the panel isn't replaced here.
    const CaptureView& view = *panel->view();
    // The vault is still empty, so the plan says it creates the daily note. The heading comes from
    // the defaults.
    EXPECT_EQ(view.planText(), u"Creates Daily/2026-03-05.md \u00B7 under ## Inbox"_qs);
    EXPECT_FALSE(view.noticeShown());

    settings->setCaptureHeading(QString());
    testsupport::writeFile(root + u"/Inbox.md"_qs, "# Inbox\n");
    settings->setDestination(CaptureDestination::inbox);
    // The file now exists, which turns Creates into Appends, and without a heading the part after
    // the dot is gone.
    EXPECT_EQ(view.planText(), u"Appends to Inbox.md"_qs);

    // The open note warning only shows for a controller that tells no one what it wrote.
    workspace.selected = u"Inbox.md"_qs;
    // Setting the fake workspace's fields tells no one. The new draft is what makes the panel look
    // at them again, here and after the two changes below.
    controller->setDraft(u"x"_qs);
    EXPECT_FALSE(view.noticeShown());
    controller->onDidWriteNote = nullptr;
    controller->setDraft(u"xy"_qs);
    EXPECT_TRUE(view.noticeText().startsWith(u"This note is open in Vesk."_qs));

    // With no vault the plan says so and the notice gives the reason; a hot-key problem waits behind it.
    workspace.vaultValue.reset();
    controller->setDraft(u"xyz"_qs);
    EXPECT_EQ(view.planText(), u"Nowhere to file this"_qs);
    EXPECT_FALSE(view.noticeText().isEmpty());
    EXPECT_NE(view.noticeText(), u"Nowhere to file this"_qs);
}

TEST_F(CapturePanelTest, PastedImagesBecomeEmbedsInOneUndoStep)
{
    controller->show();
    QTest::keyClicks(field(), u"look: "_qs);
    testsupport::writeFile(path(u"red.png"_qs), png(Qt::red));
    testsupport::writeFile(path(u"blue.png"_qs), png(Qt::blue));
    // The clipboard takes ownership of the mime data, so it isn't deleted here.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path(u"red.png"_qs)), QUrl::fromLocalFile(path(u"blue.png"_qs))});
    QGuiApplication::clipboard()->setMimeData(mime);
    field()->paste();
    // The images are copied into Attachments under their own names, and the embeds follow the
    // typed text in the order of the URLs, joined by a line feed.
    EXPECT_EQ(controller->draft(),
        u"look: ![](Attachments/red.png)\n![](Attachments/blue.png)"_qs);
    EXPECT_TRUE(QFileInfo::exists(root + u"/Attachments/red.png"_qs));
    EXPECT_TRUE(QFileInfo::exists(root + u"/Attachments/blue.png"_qs));
    // A single undo has to take out both embeds and leave the typed words alone.
    field()->undo();
    EXPECT_EQ(controller->draft(), u"look: "_qs);

    // Without a vault the images cannot be stored: the paste is the ordinary one (the clipboard's text).
    workspace.vaultValue.reset();
    auto* text = new QMimeData;
    text->setText(u"plain words"_qs);
    QGuiApplication::clipboard()->setMimeData(text);
    field()->paste();
    EXPECT_EQ(controller->draft(), u"look: plain words"_qs);
}

} // namespace
