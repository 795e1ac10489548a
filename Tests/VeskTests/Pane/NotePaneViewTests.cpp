/*
 * Drives the note pane and the views around it (banners, inspector, note rows, context menu, name
 * sheet) as real widgets, then reads back labels, recorded calls and files on disk. The fixture's
 * note-loading tests write Markdown files into a vault folder, open a Workspace on it, wait until
 * the notes are listed, and then select one so that the pane loads it. That wait has to come
 * before the selection, because the list fills after open has returned. The plain TEST cases need
 * no vault: they hand reminders, notes or callbacks straight to the view. Where a caption depends
 * on the time, the clock is injected so the expected text holds on any day.
 */
#include "WorkspaceFixture.h"
#include "PaneTestSupport.h"

#include "Brain/BrainProvider.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Views/NotePane/Banners.h"
#include "Views/NotePane/EditorPane.h"
#include "Views/NotePane/InspectorPane.h"
#include "Views/Sheets/NameSheet.h"
#include "Views/Sidebar/NoteContextMenu.h"
#include "Views/NotePane/NotePane.h"
#include "Views/Sidebar/NoteRow.h"
#include "Views/NotePane/ReminderBell.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"
#include "Model/Workspace/WorkspaceNotePaneHost.h"
#include "Index/NoteIndex.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::panetest;
using namespace vesk::testsupport;

namespace {

// Gives a test its own vault folder and workspace options. GoogleTest builds a new fixture object
// for each TEST_F, so no vault path or workspace carries over from one test to the next.
class PaneViewTest : public WorkspaceFixture {
protected:
    PaneViewTest() : WorkspaceFixture(QStringLiteral("paneview")) {}

    // The base set-up runs first and the vault folder is made on top of it. No notes are put
    // there, so a test that needs some writes its own.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        vault = makeVaultFolder(QStringLiteral("vault"));
    }

    // Adds a short echo recheck to the fixture's quick options. The wait of 400 in the typing test
    // is well above this 100, so keep the two in step when changing either.
    Workspace::Options options()
    {
        Workspace::Options o = quickOptions();
        o.session.timing.echoRecheck = 100;
        return o;
    }

    // Matches the whole vault-relative path, so "Later.md" would not find "Ideas/Later.md". Meant
    // to be polled with qWaitFor after open, as a successful open does not mean the notes are
    // listed yet.
    static bool lists(const Workspace& w, const QString& p)
    {
        return std::any_of(w.notes().begin(), w.notes().end(), [&](const Note& n) { return n.relativePath == p; });
    }

    // Has no trailing slash; the tests append "/Plan.md" and the like themselves.
    QString vault;
};

// Covers both directions of syncing in one run: a typed character must reach the file, then a
// change made to the file must reach the view without moving the caret off its text.
TEST_F(PaneViewTest, TypingSavesAndAnOutsideChangeIsFollowedWithTheCaretKept)
{
    writeFile(vault + QStringLiteral("/Plan.md"), "First line\nSecond line\n");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(workspace, QStringLiteral("Plan.md")); }, 30000));
    // Declared after the workspace so that it is destroyed before it; the pane is given a plain
    // pointer to the workspace.
    NotePane pane(&workspace);
    pane.resize(600, 400);
    pane.show();
    workspace.setSelection(QStringLiteral("Plan.md"));
    ASSERT_EQ(pane.page(), NotePane::Page::loaded);
    EXPECT_EQ(pane.titleField()->text(), QStringLiteral("Plan"));
    MarkdownTextView* view = pane.editor()->textView();
    ASSERT_EQ(view->string(), QStringLiteral("First line\nSecond line\n"));

    // A small delay lets the typed character reach the disk long before the 5000 ms limit below.
    pane.editor()->coordinator()->setSaveDelay(10);
    QTextCursor cursor = view->textCursor();
    // "First line" is 10 characters long, so position 10 is the end of that line, just before the
    // line break.
    cursor.setPosition(10);
    // textCursor() returns a copy, so moving it changes nothing in the view until it is set back.
    view->setTextCursor(cursor);
    QTest::keyClicks(view, QStringLiteral("!"));
    // Polls the file itself rather than the view, which proves the save went all the way to disk.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(vault + QStringLiteral("/Plan.md")) == "First line!\nSecond line\n"; },
                                5000));

    // Another program prepends a line: the pane follows, and the caret stays after "line!".
    cursor = view->textCursor();
    cursor.setPosition(11);
    view->setTextCursor(cursor);
    QTest::qWait(400); // past the watcher's window for the pane's own write
    writeFile(vault + QStringLiteral("/Plan.md"), "New top\nFirst line!\nSecond line\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->string() == QStringLiteral("New top\nFirst line!\nSecond line\n"); },
                                5000));
    // The caret stood at 11, after "First line!". The prepended "New top" and its line break add 8
    // characters, so the same spot in the text is now 19.
    EXPECT_EQ(view->textCursor().position(), 19);
}

// Compares storage as well as contents: an equal list that had been built again would fail here.
TEST_F(PaneViewTest, TheEditorsLinkTargetsAreBuiltOncePerNoteList)
{
    writeFile(vault + QStringLiteral("/Plan.md"), "Text\n");
    writeFile(vault + QStringLiteral("/Ideas/Later.md"), "More\n");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lists(workspace, QStringLiteral("Plan.md")) && lists(workspace, QStringLiteral("Ideas/Later.md")); },
        30000));
    NotePane pane(&workspace);
    workspace.setSelection(QStringLiteral("Plan.md"));
    ASSERT_EQ(pane.page(), NotePane::Page::loaded);
    EditorCoordinator* editor = pane.editor()->coordinator();
    const QStringList first = editor->linkTargets;
    // Sorting detaches this copy, so first goes on sharing its data with the editor's own list.
    // The sort is there because the order of the link targets is not part of what is tested.
    QStringList names = first;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Later"), QStringLiteral("Plan")}));

    // Pushes with the same list (a text replaced, the session followed again) hand over the same names.
    Q_EMIT pane.model().textReplaced();
    Q_EMIT workspace.sessionChanged();
    // isSharedWith is true when both lists use the same data block. Equality alone would also pass
    // for a rebuilt list with the same names.
    EXPECT_TRUE(editor->linkTargets.isSharedWith(first));

    // A new list of notes brings its names.
    writeFile(vault + QStringLiteral("/Fresh.md"), "New\n");
    // Waiting on the link targets, not on the workspace's notes, shows that the new list has
    // travelled all the way to the editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->linkTargets.contains(QStringLiteral("Fresh")); }, 30000));
    names = editor->linkTargets;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Fresh"), QStringLiteral("Later"), QStringLiteral("Plan")}));
}

// Ctrl-click on a link goes where the backlinks show it, aliases included: [[Budget 2025]] opens the note
// whose frontmatter has that alias, and no empty "Budget 2025.md" is made (which the index would then take
// for the link's note). Only a link that no note answers to creates its note.
TEST_F(PaneViewTest, CtrlClickOnALinkByAnAliasOpensTheAliasedNote)
{
    writeFile(vault + QStringLiteral("/Finance/Budget.md"), "---\naliases:\n  - Budget 2025\n---\nNumbers\n");
    writeFile(vault + QStringLiteral("/Inbox/A.md"), "See [[Budget 2025]] and [[Fresh Idea]]\n");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A listed note is not enough here: the alias comes from the index, so the click has
            // to wait until indexing has ended as well.
            return lists(workspace, QStringLiteral("Inbox/A.md")) && lists(workspace, QStringLiteral("Finance/Budget.md"))
                && workspace.session() && !workspace.session()->indexing();
        },
        30000));
    const std::shared_ptr<NoteIndex> index = workspace.session()->index();
    // Checks the index before any click, so a failure further down points at the click handling
    // and not at the alias lookup.
    ASSERT_EQ(index->linkResolution(u"Budget 2025", QStringLiteral("Inbox/A.md")), QStringLiteral("Finance/Budget.md"));
    NotePane pane(&workspace);
    pane.resize(700, 400);
    pane.show();
    // Selects the linking note again on each call, since the previous click has moved the
    // selection to its target. An ASSERT in here returns from the lambda alone; the test body
    // carries on.
    const auto ctrlClick = [&](const QString& linkText) {
        workspace.setSelection(QStringLiteral("Inbox/A.md"));
        ASSERT_EQ(pane.page(), NotePane::Page::loaded);
        MarkdownTextView* view = pane.editor()->textView();
        QTextCursor cursor = view->textCursor();
        // Two characters into the link text, clear of the brackets. For "Budget 2025" the text
        // starts at 6, after "See [[", so the click lands at 8, between "u" and "d".
        cursor.setPosition(int(view->string().indexOf(linkText)) + 2);
        // The mouse event goes to the viewport because cursorRect gives viewport coordinates.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->cursorRect(cursor).center());
    };

    ctrlClick(QStringLiteral("Budget 2025"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.selection() == QStringLiteral("Finance/Budget.md"); }, 10000))
        << workspace.selection().value_or(QString()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/Budget 2025.md")));
    // Resolving once more after the click shows that following the link has not changed which note
    // answers to it.
    EXPECT_EQ(index->linkResolution(u"Budget 2025", QStringLiteral("Inbox/A.md")), QStringLiteral("Finance/Budget.md"));

    ctrlClick(QStringLiteral("Fresh Idea"));
    // The linking note lies in Inbox, yet the new note is made in the vault root and becomes the
    // selection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.selection() == QStringLiteral("Fresh Idea.md"); }, 10000))
        << workspace.selection().value_or(QString()).toStdString();
    // A note made from a link starts with its name as a heading and an empty line.
    EXPECT_EQ(readFile(vault + QStringLiteral("/Fresh Idea.md")), QByteArray("# Fresh Idea\n\n"));
}

// The detail column of a vault without an index is the placeholder; the note pane itself (through which the
// inspector writes approved edits, too) still opens and saves the vault's notes through the vault store.
TEST_F(PaneViewTest, AVaultWithoutAnIndexShowsThePlaceholderAndItsNotesStillOpenAndSave)
{
    writeFile(vault + QStringLiteral("/Plan.md"), "Text\n");
    // A plain file takes the name .vesk, so no folder can stand there. The vault still opens, but
    // with a null session, as asserted below.
    writeFile(vault + QStringLiteral("/.vesk"), "not a folder");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_EQ(workspace.session(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(workspace, QStringLiteral("Plan.md")); }, 30000));
    EditorPane detail(&workspace);
    EXPECT_TRUE(detail.showsPlaceholder());
    EXPECT_EQ(detail.notePane(), nullptr);
    // Built directly, since the detail column holds no note pane while it shows the placeholder.
    NotePane pane(&workspace);
    workspace.setSelection(QStringLiteral("Plan.md"));
    EXPECT_EQ(pane.page(), NotePane::Page::loaded);
    EXPECT_TRUE(pane.model().write(QStringLiteral("Text and more\n"), QStringLiteral("Plan.md"), true));
    // Read without waiting: by the time write returns true, the text has to be on disk.
    EXPECT_EQ(readFile(vault + QStringLiteral("/Plan.md")), QByteArray("Text and more\n"));

    // No vault is opened in this workspace. The placeholder's toggle must still work and set
    // showInspector on the workspace.
    Workspace empty(options());
    EditorPane none(&empty);
    EXPECT_TRUE(none.showsPlaceholder());
    none.placeholderToggle()->click();
    EXPECT_TRUE(empty.property("showInspector").toBool());
}

// Three parts in one test: the banner's callbacks, the toolbar's effect on the workspace, and the
// inspector's refusals when an edit has nowhere to go.
TEST_F(PaneViewTest, BannerButtonsForwardAndTheToolbarDrivesTheInspector)
{
    QStringList calls;
    // The callbacks are given in the order open, retry, dismiss, and each leaves a word in calls
    // so that both the choice and the order can be checked.
    SaveNoticeBanner banner({[&](const QString& p) { calls << QStringLiteral("open ") + p; },
                             [&] { calls << QStringLiteral("retry"); }, [&] { calls << QStringLiteral("dismiss"); }});
    // With keptBoth the action button opens the second file, so the recorded call is "open a 2.md"
    // and not "open a.md".
    banner.show({QStringLiteral("a.md"), SaveNotice::Kind::keptBoth, QStringLiteral("a 2.md")}, true, true);
    banner.actionButton()->click();
    // The same button now means retry, because the kind of the notice shown decides what a click
    // does. The title drops the extension, turning "a.md" into "a".
    banner.show({QStringLiteral("a.md"), SaveNotice::Kind::failed, QStringLiteral("No.")}, true, true);
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("Couldn't save “a”"));
    banner.actionButton()->click();
    banner.dismissButton()->click();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("open a 2.md"), QStringLiteral("retry"), QStringLiteral("dismiss")}));

    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(vault));
    NotePane pane(&workspace);
    // The pane is never shown, so isVisible would be false for any child. isVisibleTo asks whether
    // the bell would appear if the toolbar items did.
    EXPECT_FALSE(pane.bell()->isVisibleTo(pane.toolbarItems()));
    EXPECT_FALSE(pane.dictationButton()->isEnabled());
    // A click on the tab both picks the AI tab and opens the inspector, which is why the toggle
    // then offers to hide it.
    pane.aiTab()->click();
    EXPECT_EQ(workspace.inspectorTab(), Workspace::InspectorTab::ai);
    EXPECT_TRUE(workspace.property("showInspector").toBool());
    EXPECT_EQ(pane.inspectorToggle()->toolTip(), QStringLiteral("Hide panel"));
    pane.inspectorToggle()->click();
    EXPECT_FALSE(workspace.property("showInspector").toBool());

    InspectorPane inspector(&workspace);
    QStringList alerts;
    // Replaces the alert so that its sentence lands in a list the test can read.
    inspector.alert = [&](const QString& s) { alerts << s; };
    NoteEdit edit;
    // No such note was ever written to this vault, so the edit must end in an alert before its
    // original text matters.
    edit.notePath = QStringLiteral("Gone.md");
    edit.original = QStringLiteral("x");
    edit.isSelectionOnly = true;
    inspector.applyAIEdit(edit);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Gone.md is no longer in the vault, so nothing was written.")});
    // The same edit without an open vault gets a different sentence: the missing vault is
    // reported, not the missing note.
    Workspace noVault(options());
    InspectorPane closed(&noVault);
    closed.alert = [&](const QString& s) { alerts << s; };
    closed.applyAIEdit(edit);
    EXPECT_EQ(alerts.last(), QStringLiteral("No vault is open."));
}

TEST_F(PaneViewTest, TheBellShowsTheNotesOwnReminderAndIsOffWhileDownloading)
{
    writeFile(vault + QStringLiteral("/Due.md"), "---\nremind: 2020-01-01T09:00\n---\nBody\n");
    writeFile(vault + QStringLiteral("/Daily.md"), "---\nremind: 2020-01-01T09:00\nrepeat: daily\n---\nBody\n");
    writeFile(vault + QStringLiteral("/Far.md"), "Far away\n");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(vault));
    // All three notes have to be listed before the pane is built and the selections start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 3; }, 30000));
    NotePaneModel::Seams seams;
    // Makes Far.md look like a file whose contents are not on this machine yet, while the other
    // two count as ordinary local files.
    seams.status = [](const QString& url) {
        return url.endsWith(QLatin1String("Far.md")) ? UbiquityStatus::placeholder : UbiquityStatus::notUbiquitous;
    };
    // Drops the callback, so a fresh read never answers and cannot take Far.md off the downloading
    // page.
    seams.readFresh = [](const QString&, std::function<void(std::optional<FreshRead>, QString)>) {};
    NotePane pane(&workspace, seams);

    workspace.setSelection(QStringLiteral("Due.md"));
    ReminderBell::Look look = pane.bell()->look();
    // The 2020 date lies in the past and nothing repeats it, so the reminder counts as overdue.
    EXPECT_TRUE(look.hasReminder && look.overdue);
    EXPECT_TRUE(look.summary.startsWith(QStringLiteral("Overdue · ")));
    EXPECT_EQ(look.accessibleName, QStringLiteral("Reminder, ") + look.summary);
    EXPECT_EQ(look.help, QStringLiteral("Change or remove the reminder"));
    EXPECT_TRUE(pane.bell()->isEnabled());

    // Same past date as Due.md, but it repeats daily, so an old start does not make it overdue.
    workspace.setSelection(QStringLiteral("Daily.md"));
    look = pane.bell()->look();
    EXPECT_TRUE(look.hasReminder);
    EXPECT_FALSE(look.overdue);

    workspace.setSelection(QStringLiteral("Far.md"));
    EXPECT_EQ(pane.page(), NotePane::Page::downloading);
    EXPECT_FALSE(pane.bell()->isEnabled());
    // Far.md has no reminder, so even the disabled bell carries the texts for adding one.
    EXPECT_EQ(pane.bell()->look().help, QStringLiteral("Remind me about this note"));
    EXPECT_EQ(pane.bell()->look().accessibleName, QStringLiteral("Add reminder"));
}

TEST_F(PaneViewTest, WarningBannerDismissesByCodeAndDownloadsWithoutASession)
{
    Workspace workspace(options());
    WarningBanner banner(workspace);
    EXPECT_FALSE(banner.shownWarning());
    QStringList materialised;
    banner.materialiseAll = [&](const QString& root) { materialised << root; };
    // The info entry stands first but is passed over. Of the two that share the code "evicted",
    // the earlier one is shown, although the later is critical.
    workspace.setWarnings({{QStringLiteral("i"), QStringLiteral("Info"), {}, VaultWarning::Severity::info},
                           {QStringLiteral("evicted"), QStringLiteral("Evicted"), {}, VaultWarning::Severity::warning},
                           {QStringLiteral("evicted"), QStringLiteral("Again"), {}, VaultWarning::Severity::critical}});
    ASSERT_TRUE(banner.shownWarning());
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("Evicted"));
    ASSERT_TRUE(banner.actionButton()->isVisibleTo(&banner));
    EXPECT_EQ(banner.actionButton()->text(), QStringLiteral("Download All"));
    banner.actionButton()->click(); // no vault: only removes
    EXPECT_TRUE(materialised.isEmpty());
    // Removal goes by code, so one click takes away both "evicted" entries and three warnings
    // become one.
    EXPECT_EQ(workspace.warnings().size(), 1u);
    // The entry left over is the info one, which the banner does not show.
    EXPECT_FALSE(banner.shownWarning());
}

TEST(NoteRowView, OneReminderLookUpServesEveryRow)
{
    NoteRowReminders reminders;
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    // a.md has two reminders, one a minute past and one three days ahead. d.md has a daily one
    // whose date is two days old.
    reminders.setReminders({{QStringLiteral("a.md"), QStringLiteral("A"), now.addSecs(-60), std::nullopt, false},
                            {QStringLiteral("a.md"), QStringLiteral("A"), now.addDays(3), std::nullopt, false},
                            {QStringLiteral("d.md"), QStringLiteral("D"), now.addDays(-2), NoteReminder::Repeat::daily, true}});
    // Two delegates with opposite options read the same look-up, so any difference in their looks
    // comes from the options alone.
    NoteRowDelegate plain(reminders, {true, false});
    NoteRowDelegate coming(reminders, {false, true});
    for (NoteRowDelegate* d : {&plain, &coming})
        d->setEnvironment({[now] { return now; }, [] { return ReminderCalendar::current(); }, QLocale(QLocale::English)});
    NoteRowData a;
    a.note.relativePath = QStringLiteral("a.md");
    a.note.title = QStringLiteral("a");
    // A symbol name that cannot be found must give an empty icon in the look.
    a.icon = QStringLiteral("no.such.symbol");
    const NoteRowDelegate::Look lookA = plain.look(a);
    // The reminder that is a minute late wins over the one three days ahead, so the bell is
    // orange.
    EXPECT_TRUE(lookA.bell && lookA.bellOrange);
    EXPECT_FALSE(lookA.captionOrange);
    EXPECT_TRUE(coming.look(a).captionOrange);
    EXPECT_TRUE(lookA.icon.isEmpty());
    NoteRowData d;
    d.note.relativePath = QStringLiteral("d.md");
    // d.md is two days behind, but a repeating reminder does not turn the bell orange.
    EXPECT_FALSE(plain.look(d).bellOrange);
    NoteRowData none;
    none.note.relativePath = QStringLiteral("x.md");
    // Three hours before the injected now; without a reminder the caption tells the age of the
    // note, hence the "3" looked for below.
    none.note.modified = now.addSecs(-3 * 3600);
    EXPECT_FALSE(plain.look(none).bell);
    EXPECT_TRUE(plain.look(none).caption.contains(u'3'));
}

TEST(NoteRowView, TheCaptionsCalendarIsMadeOncePerReminderList)
{
    // Every calendar the delegate asks for is in the next zone of the list, so a caption shows which one
    // it was written with.
    const QList<QByteArray> zones{"UTC", "Asia/Tokyo", "America/New_York"};
    // Counts the calendars handed out and picks the next zone. A calendar made per paint would
    // show at once: the second caption would already read 5:00 AM.
    int made = 0;
    NoteRowReminders reminders;
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
    // In UTC this reads 8:00 PM. In Tokyo it is 20 + 9 = 29, so 5:00 AM of the next day.
    const QDateTime eightPMUtc(QDate(2026, 3, 10), QTime(20, 0), QTimeZone::utc());
    NoteRowDelegate delegate(reminders, {});
    delegate.setEnvironment({[now] { return now; }, [&] { return ReminderCalendar(zones.value(made++, "UTC")); },
                             QLocale(QLocale::English, QLocale::UnitedStates)});
    const auto reminderOf = [&](const QString& path) {
        return NoteIndexReminder{path, path, eightPMUtc, NoteReminder::Repeat::daily, false};
    };
    reminders.setReminders({reminderOf(QStringLiteral("a.md"))});
    NoteRowData row;
    row.note.relativePath = QStringLiteral("a.md");
    NoteRowData plain;
    plain.note.relativePath = QStringLiteral("b.md");
    plain.note.modified = now.addSecs(-3600);
    for (int painted = 0; painted < 50; ++painted) {
        EXPECT_EQ(delegate.look(row).caption, QStringLiteral("Every day at 8:00 PM"));
        // A row without a reminder is drawn in between, to check that it neither asks for a
        // calendar nor drops the one in use.
        delegate.look(plain);
    }
    EXPECT_EQ(made, 1);

    // The same list published again changes nothing; another list takes a new calendar once.
    reminders.setReminders({reminderOf(QStringLiteral("a.md"))});
    EXPECT_EQ(delegate.look(row).caption, QStringLiteral("Every day at 8:00 PM"));
    EXPECT_EQ(made, 1);
    reminders.setReminders({reminderOf(QStringLiteral("a.md")), reminderOf(QStringLiteral("c.md"))});
    for (int painted = 0; painted < 50; ++painted)
        EXPECT_EQ(delegate.look(row).caption, QStringLiteral("Every day at 5:00 AM")); // Tokyo, UTC+9
    EXPECT_EQ(made, 2);
}

// Writes each menu action down as a short string, so a test can compare a whole series of clicks,
// in order, with one list.
class RecordingActions : public NoteMenuActions {
public:
    void move(const Note& n, const QString& f) override { calls << QStringLiteral("move ") + n.relativePath + u'>' + f; }
    // A missing icon is written as "-", which keeps clearing the icon apart from setting a named
    // one.
    void setNoteIcon(const Note&, const std::optional<QString>& s) override { calls << QStringLiteral("icon ") + s.value_or(QStringLiteral("-")); }
    void setPriority(const Note&, bool on) override { calls << (on ? QStringLiteral("flag") : QStringLiteral("unflag")); }
    void removeReminder(const Note&) override { calls << QStringLiteral("unremind"); }
    void trashNote(const Note&) override { calls << QStringLiteral("trash"); }
    void showInFileManager(const QString&) override { calls << QStringLiteral("show"); }
    QStringList calls;
};

// Separators come out as "--" and keep their place, so an index into this list is also the index
// into menu->actions().
QStringList labels(const QMenu* menu)
{
    QStringList result;
    for (const QAction* action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return result;
}

TEST(NoteContextMenuView, OffersWhatTheNoteAllows)
{
    RecordingActions actions;
    Note note;
    note.relativePath = QStringLiteral("Projects/a.md");
    // build returns a bare pointer, and the test takes ownership of it; each reset below deletes
    // the previous menu.
    std::unique_ptr<QMenu> menu(NoteContextMenu::build(note, {}, actions));
    EXPECT_EQ(labels(menu.get()), (QStringList{QStringLiteral("Move to"), QStringLiteral("Icon"), QStringLiteral("Mark as Priority"),
                                               QStringLiteral("--"), QStringLiteral("Show in File Manager"),
                                               QStringLiteral("Move to Trash")}));
    // With no destinations given, the root entry and the separator after it remain.
    EXPECT_EQ(labels(menu->actions()[0]->menu()), (QStringList{QStringLiteral("Vault root"), QStringLiteral("--")}));

    NoteMenuState state;
    state.destinations = {QStringLiteral("Projects"), QStringLiteral("Projects/2024")};
    // The last field marks the reminder as a priority. flaggedNotes is still empty, so this alone
    // must turn the entry into "Clear Priority".
    state.reminders = {{note.relativePath, QStringLiteral("a"), QDateTime::currentDateTime(), std::nullopt, true}};
    menu.reset(NoteContextMenu::build(note, state, actions));
    EXPECT_EQ(labels(menu.get())[2], QStringLiteral("Clear Priority"));
    EXPECT_EQ(labels(menu.get())[3], QStringLiteral("Remove Reminder"));
    QMenu* moveTo = menu->actions()[0]->menu();
    EXPECT_EQ(labels(moveTo), (QStringList{QStringLiteral("Vault root"), QStringLiteral("--"), QStringLiteral("Projects"),
                                           QStringLiteral("Projects/2024")}));
    // Index 2 is "Projects", after the root entry and the separator. The note already lies there,
    // and the action is still passed on.
    moveTo->actions()[2]->trigger();
    menu->actions()[2]->trigger();
    menu->actions()[3]->trigger();
    // The vault root is sent as an empty folder, so nothing follows the ">" in the recorded call.
    menu->actions()[0]->menu()->actions()[0]->trigger();
    // The first entry of the icon menu clears the icon: it passes no symbol, recorded as "icon -".
    menu->actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(actions.calls, (QStringList{QStringLiteral("move Projects/a.md>Projects"), QStringLiteral("unflag"),
                                          QStringLiteral("unremind"), QStringLiteral("move Projects/a.md>"),
                                          QStringLiteral("icon -")}));

    // Only the flagged set: the priority still reads as set.
    state.reminders.clear();
    state.flaggedNotes = {note.relativePath};
    menu.reset(NoteContextMenu::build(note, state, actions));
    EXPECT_EQ(labels(menu.get())[2], QStringLiteral("Clear Priority"));
}

TEST(NameSheetView, ABlankNameCannotBeConfirmed)
{
    int actions = 0;
    int cancels = 0;
    NameSheet sheet(QStringLiteral("New Folder"), QStringLiteral("In the vault root"), QString(), QStringLiteral("Create"),
                    [&] { ++actions; }, [&] { ++cancels; });
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // Spaces alone count as blank. setText emits textChanged but not textEdited, so the button's
    // state must not hang on textEdited.
    sheet.field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // Return in the field is a second way to confirm and has to obey the same rule as the disabled
    // button.
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    EXPECT_EQ(actions, 0);
    sheet.field()->setText(QStringLiteral("  Ideas"));
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    sheet.confirmButton()->click();
    EXPECT_EQ(actions, 1);
    // The text comes back as typed, leading spaces included; blankness is judged without changing
    // it.
    EXPECT_EQ(sheet.text(), QStringLiteral("  Ideas"));
    sheet.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
}

} // namespace
