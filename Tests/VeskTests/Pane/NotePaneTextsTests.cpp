/*
 * Checks the sentences, labels and actions the note pane derives from a notice, a warning, a note
 * or a reminder, and then what happens when an assistant's edit is applied to a note. The text
 * tests pass plain values, including a fixed current time, and compare the results. The edit tests
 * go through a fake store: AIEdits::apply flushes, reads the note through a callback, finds where
 * the edit belongs and writes, returning nullopt on success or the sentence to show on refusal.
 * The writes the store records show whether a refusal really left the note alone.
 */
#include "Model/NotePane/NoteEdit.h"
#include "Model/NotePane/NotePaneTexts.h"
#include "PaneTestSupport.h"

#include "Vault/VaultWriteError.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::panetest;

namespace {

using SaveNoticeText::Action;

// This and the next two tails start with a space because they are joined directly to a reason that
// ends in a full stop.
const QString onScreenFailed =
    QStringLiteral(" Your text is still here. Vesk tries again the next time you type, or now with Try Again.");
const QString onScreenWaiting =
    QStringLiteral(" Your text is safe here, and is saved against the newer version when it arrives.");
// Shared by failed and waiting notices: once the note is off screen, both end with the same
// promise.
const QString keptInVesk = QStringLiteral(" Your text is kept in Vesk, and goes back into the note when you open it.");

TEST(SaveNoticeBannerText, EveryKindHasItsWordsAndAction)
{
    // One case: notice, onScreen and exists go in, and the remaining fields are what must come
    // out. An empty path means the action needs no note to open.
    struct Row {
        const char* name;
        SaveNotice notice;
        bool onScreen;
        bool exists;
        QString title;
        QString detail;
        QString action;
        Action kind;
        QString path;
    };
    const QString reason = QStringLiteral("The disk is full.");
    // The third member of a notice changes meaning with its kind: a reason for failed and waiting,
    // a path for the others. Titles drop the folder and only the last suffix, so Trip.notes.md is
    // shown as “Trip.notes”. The followed detail keeps the folders, since the new place is the
    // news. A failed notice offers Open Note only when the note is off screen and still exists;
    // with exists false it falls back to Try Again.
    const std::vector<Row> rows = {
        {"kept both", {QStringLiteral("Projects/Plan.md"), SaveNotice::Kind::keptBoth,
                       QStringLiteral("Projects/Plan (conflict from another device).md")}, true, true,
         QStringLiteral("“Plan” also changed on another device"),
         QStringLiteral("Nothing was lost. Your text is in the note, and the other version is beside it as “Plan (conflict from another device)”."),
         QStringLiteral("Show Other Version"), Action::showOtherVersion, QStringLiteral("Projects/Plan (conflict from another device).md")},
        {"failed on screen", {QStringLiteral("Projects/Plan.md"), SaveNotice::Kind::failed, reason}, true, true,
         QStringLiteral("Couldn't save “Plan”"), reason + onScreenFailed, QStringLiteral("Try Again"), Action::tryAgain, {}},
        {"failed elsewhere", {QStringLiteral("Projects/Plan.md"), SaveNotice::Kind::failed, reason}, false, true,
         QStringLiteral("Couldn't save “Plan”"), reason + keptInVesk, QStringLiteral("Open Note"), Action::openNote,
         QStringLiteral("Projects/Plan.md")},
        {"failed and gone", {QStringLiteral("Projects/Plan.md"), SaveNotice::Kind::failed, reason}, false, false,
         QStringLiteral("Couldn't save “Plan”"), reason + keptInVesk, QStringLiteral("Try Again"), Action::tryAgain, {}},
        {"waiting on screen", {QStringLiteral("Trip.notes.md"), SaveNotice::Kind::waiting, reason}, true, true,
         QStringLiteral("Waiting for the sync service before saving “Trip.notes”"), reason + onScreenWaiting,
         QStringLiteral("Try Again"), Action::tryAgain, {}},
        {"waiting elsewhere", {QStringLiteral("Trip.notes.md"), SaveNotice::Kind::waiting, reason}, false, true,
         QStringLiteral("Waiting for the sync service before saving “Trip.notes”"), reason + keptInVesk,
         QStringLiteral("Open Note"), Action::openNote, QStringLiteral("Trip.notes.md")},
        {"followed", {QStringLiteral("Plan.md"), SaveNotice::Kind::followed, QStringLiteral("Archive/2024/Plan.md")}, true,
         true, QStringLiteral("“Plan” was moved or renamed while you were typing"),
         QStringLiteral("Nothing was lost. Your text went with it, to “Archive/2024/Plan”."), QStringLiteral("Show Note"),
         Action::showNote, QStringLiteral("Archive/2024/Plan.md")},
        {"recovered", {QStringLiteral("Plan.md"), SaveNotice::Kind::recovered, QStringLiteral("Plan (recovered).md")},
         true, true, QStringLiteral("“Plan” was moved or deleted elsewhere while you were typing"),
         QStringLiteral("Nothing was lost. It isn't brought back where it was; your text is kept as “Plan (recovered)”."),
         QStringLiteral("Show Note"), Action::showNote, QStringLiteral("Plan (recovered).md")},
        {"replaced", {QStringLiteral("Projects/Plan.md"), SaveNotice::Kind::replaced,
                      QStringLiteral("Projects/Plan (recovered).md")},
         true, true, QStringLiteral("“Plan” changed again elsewhere after your text was saved"),
         QStringLiteral("Nothing was lost. The note now holds the other version; your text is kept as “Plan (recovered)”."),
         QStringLiteral("Show Note"), Action::showNote, QStringLiteral("Projects/Plan (recovered).md")},
        {"kept both, naming the copies of the notices it took the place of",
         {QStringLiteral("Projects/Plan.md"), SaveNotice::Kind::keptBoth,
          QStringLiteral("Projects/Plan (conflict from another device 2).md"),
          {QStringLiteral("Projects/Plan (recovered).md"), QStringLiteral("Projects/Plan (conflict from another device).md")}},
         true, true, QStringLiteral("“Plan” also changed on another device"),
         QStringLiteral("Nothing was lost. Your text is in the note, and the other version is beside it as "
                        "“Plan (conflict from another device 2)”. Also kept from before: “Plan (recovered)”, "
                        "“Plan (conflict from another device)”."),
         QStringLiteral("Show Other Version"), Action::showOtherVersion,
         QStringLiteral("Projects/Plan (conflict from another device 2).md")},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, which would otherwise point at the same loop
        // line for every row.
        SCOPED_TRACE(row.name);
        const SaveNoticeText::Content c = SaveNoticeText::content(row.notice, row.onScreen, row.exists);
        EXPECT_EQ(c.title, row.title);
        EXPECT_EQ(c.detail, row.detail);
        EXPECT_EQ(c.actionLabel, row.action);
        EXPECT_EQ(c.action, row.kind);
        EXPECT_EQ(c.actionPath, row.path);
        // Followed is the one kind that is not prominent; the text simply moved along with the
        // note, so there is nothing to settle.
        EXPECT_EQ(c.prominent, row.notice.kind != SaveNotice::Kind::followed);
    }
}

TEST(WarningBannerText, ShowsTheFirstWarningThatIsNotInfo)
{
    const VaultWarning info{QStringLiteral("a"), QStringLiteral("A"), {}, VaultWarning::Severity::info};
    const VaultWarning index{QStringLiteral("index"), QStringLiteral("Search index unavailable"), {},
                             VaultWarning::Severity::warning};
    const VaultWarning evicted{QStringLiteral("evicted"), QStringLiteral("E"), {}, VaultWarning::Severity::critical};
    // Info warnings never reach the banner, so a list holding nothing else shows none.
    EXPECT_FALSE(WarningText::shown({info}));
    // List order decides, not severity: index is only a warning but wins over the critical evicted
    // because it comes first.
    EXPECT_EQ(WarningText::shown({info, index, evicted}), index);
    EXPECT_EQ(WarningText::symbol(index.severity), QStringLiteral("info.circle.fill"));
    EXPECT_EQ(WarningText::symbol(evicted.severity), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_FALSE(WarningText::offersDownloadAll(index));
    EXPECT_TRUE(WarningText::offersDownloadAll(evicted));
    // Same identifier as index but a different detail, so the two are not the same warning by
    // content.
    VaultWarning again = index;
    again.detail = QStringLiteral("twice");
    // Dismissal goes by identifier and removes every match, so both index and again disappear
    // while the others keep their order.
    EXPECT_EQ(WarningText::dismissing({index, info, again, evicted}, QStringLiteral("index")),
              (std::vector<VaultWarning>{info, evicted}));
    // The count changes the verb as well as the noun: “need” for 3, “needs” for 1.
    EXPECT_EQ(WarningText::conflictsTooltip(3), QStringLiteral("3 sync conflict(s) need your attention"));
    EXPECT_EQ(WarningText::conflictsTooltip(1), QStringLiteral("1 sync conflict needs your attention"));
}

TEST(NoteRowCaption, FolderThenReminderOrRelativeTime)
{
    // A fixed locale and a fixed now keep the expected captions independent of the machine's
    // language and clock.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const ReminderCalendar calendar = ReminderCalendar::current();
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    Note top;
    top.relativePath = QStringLiteral("Top.md");
    top.modified = now.addSecs(-5 * 60);
    // Copied from top so that both notes share a modified time; any difference between their
    // captions comes from the folder alone.
    Note deep = top;
    deep.relativePath = QStringLiteral("Projects/2024/Deep.md");

    const QString fiveMinutes = NoteRowText::relative(top.modified, now, english);
    EXPECT_FALSE(fiveMinutes.isEmpty());
    // Only the number is checked, which leaves the wording around it free.
    EXPECT_TRUE(fiveMinutes.contains(u'5')) << fiveMinutes.toStdString();
    // A note at the vault's root has no folder to name, so asking for the folder adds neither text
    // nor separator.
    EXPECT_EQ(NoteRowText::caption(top, true, std::nullopt, now, calendar, english), fiveMinutes);
    EXPECT_EQ(NoteRowText::caption(deep, true, std::nullopt, now, calendar, english),
              QStringLiteral("Projects/2024 · ") + fiveMinutes);
    EXPECT_EQ(NoteRowText::caption(deep, false, std::nullopt, now, calendar, english), fiveMinutes);

    // Due one minute before now and without a repeat, which makes it overdue.
    NoteIndexReminder reminder{deep.relativePath, QStringLiteral("Deep"), now.addSecs(-60), std::nullopt, false};
    EXPECT_TRUE(NoteRowText::overdue(reminder, now));
    // With a reminder, the caption speaks of it instead of the modified time.
    EXPECT_TRUE(NoteRowText::caption(deep, false, reminder, now, calendar, english).startsWith(QStringLiteral("Overdue · ")));
    // The due time is still in the past, but a repeating reminder has a next turn, so it is
    // described by its rule and not called overdue.
    reminder.repeatRule = NoteReminder::Repeat::daily;
    EXPECT_FALSE(NoteRowText::overdue(reminder, now));
    EXPECT_TRUE(NoteRowText::caption(deep, false, reminder, now, calendar, english).startsWith(QStringLiteral("Every day at ")));
    EXPECT_FALSE(NoteRowText::overdue(std::nullopt, now));
}

// Under LANG=C a single unit is still said in the singular.
TEST(NoteRowCaption, RelativeTimeInTheCLocaleSaysOneDayNotOneDays)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const QString oneDay = NoteRowText::relative(now.addDays(-1), now, QLocale::c());
    EXPECT_TRUE(oneDay.contains(u'1')) << oneDay.toStdString();
    EXPECT_FALSE(oneDay.contains(QStringLiteral("days"))) << oneDay.toStdString();
}

// ---- Approved assistant edits ----

class ApplyEditTest : public testsupport::TempDirTest {
protected:
    ApplyEditTest() : TempDirTest(QStringLiteral("edit")) {}
    void SetUp() override
    {
        // The base class goes first because the store's path is taken from dir. canonicalFilePath
        // resolves symbolic links and gives an empty string for a path that doesn't exist, so the
        // directory must be there by now.
        TempDirTest::SetUp();
        store = std::make_unique<FakeStore>(QFileInfo(dir.path()).canonicalFilePath());
    }
    // Leaves noteTextAtAsk and selectionLocation unset, so an edit made here can be placed only by
    // finding its original text exactly once.
    NoteEdit selection(const QString& original, const QString& replacement) const
    {
        NoteEdit edit;
        edit.notePath = QStringLiteral("Notes/Plan.md");
        edit.original = original;
        edit.replacement = replacement;
        edit.isSelectionOnly = true;
        return edit;
    }
    // Fresh for each test, as GoogleTest builds a new fixture every time, so writes starts out
    // empty.
    std::unique_ptr<FakeStore> store;
};

TEST_F(ApplyEditTest, RefusalsSayWhyAndWriteNothing)
{
    const NoteEdit edit = selection(QStringLiteral("old"), QStringLiteral("new"));
    // Builds a reader that gives the same answer for any path. The text is captured by value
    // because the parameter is gone once this lambda returns.
    const auto reading = [](std::optional<QString> text) {
        return [text](const QString&) { return text; };
    };
    EXPECT_EQ(AIEdits::apply(edit, nullptr, {}), QStringLiteral("No vault is open."));
    // A reader returning nullopt means the note no longer exists, which is told apart from a read
    // that throws.
    EXPECT_EQ(AIEdits::apply(edit, store.get(), {}, reading(std::nullopt)),
              QStringLiteral("Notes/Plan.md is no longer in the vault, so nothing was written."));
    // The return type is spelled out because a body that only throws would be deduced as void.
    const auto notCurrent = [](const QString& url) -> std::optional<QString> {
        throw VaultWriteError(VaultWriteError::Kind::notCurrent, url);
    };
    // The expected error is built from the vault's full url, so this also checks that the reader
    // receives that and not the relative note path.
    EXPECT_EQ(AIEdits::apply(edit, store.get(), {}, notCurrent),
              QStringLiteral("Notes/Plan.md couldn't be checked before writing, so nothing was written: ")
                  + VaultWriteError(VaultWriteError::Kind::notCurrent, store->vault().url(edit.notePath)).description());
    const QString cannotPlace = QStringLiteral(
        "Notes/Plan.md changed since Vesk proposed this edit — or the selected text now appears more than once, so "
        "there is no safe place to put it. Nothing was written; ask again for a fresh suggestion.");
    // Two matches and no matches are refused with the same sentence, since neither gives a single
    // place for the edit.
    EXPECT_EQ(AIEdits::apply(edit, store.get(), {}, reading(QStringLiteral("old and old"))), cannotPlace);
    EXPECT_EQ(AIEdits::apply(edit, store.get(), {}, reading(QStringLiteral("nothing here"))), cannotPlace);
    EXPECT_TRUE(store->writes.empty());

    // “old” occurs once in this text, so placing succeeds and the refusal comes from the store,
    // whose message is passed on unchanged.
    store->writeFails = true;
    EXPECT_EQ(AIEdits::apply(edit, store.get(), {}, reading(QStringLiteral("the old text"))),
              QStringLiteral("The disk is full."));
}

TEST_F(ApplyEditTest, SelectionEditsArePlacedWhereTheyCanBeAndTheFlushComesFirst)
{
    int flushed = 0;
    QString disk = QStringLiteral("old, then old");
    // Checks from inside the read that the flush has already run, exactly once; otherwise the edit
    // could be placed in text that lacks the latest typing. Captures by reference, so later
    // changes to disk are seen.
    const auto read = [&](const QString&) {
        EXPECT_EQ(flushed, 1);
        return std::optional<QString>(disk);
    };
    NoteEdit edit = selection(QStringLiteral("old"), QStringLiteral("new"));
    edit.noteTextAtAsk = disk;
    // Offset of the second “old” in “old, then old”. The text still equals noteTextAtAsk, so the
    // offset holds and settles a choice that would be refused without it.
    edit.selectionLocation = 10;
    EXPECT_EQ(AIEdits::apply(edit, store.get(), [&] { ++flushed; }, read), std::nullopt);
    // Stops the test here if nothing was written, before the index below reads past the end.
    ASSERT_EQ(store->writes.size(), 1u);
    EXPECT_EQ(store->writes[0].first, QStringLiteral("old, then new"));

    // The note changed since: the one remaining occurrence is used.
    disk = QStringLiteral("typed; old, then gone");
    // Back to zero, because the reader expects exactly one flush per apply.
    flushed = 0;
    EXPECT_EQ(AIEdits::apply(edit, store.get(), [&] { ++flushed; }, read), std::nullopt);
    // Offset 10 now falls on the comma after “old”, which starts at 7, so the stale offset was not
    // used.
    EXPECT_EQ(store->writes[1].first, QStringLiteral("typed; new, then gone"));
}

TEST_F(ApplyEditTest, AWholeNoteRewriteNeverOverwritesTextTypedAfterAsking)
{
    // Not marked as selection only, so the replacement stands for the entire note.
    NoteEdit edit;
    edit.notePath = QStringLiteral("Plan.md");
    edit.original = QStringLiteral("draft");
    edit.replacement = QStringLiteral("Clear draft");
    edit.noteTextAtAsk = QStringLiteral("draft");
    // “draft” still occurs exactly once here, enough to place a selection edit. A whole-note
    // rewrite is refused all the same, because it would drop the added words.
    QString disk = QStringLiteral("draft, and a line typed after asking");
    const auto read = [&](const QString&) { return std::optional<QString>(disk); };
    EXPECT_EQ(AIEdits::apply(edit, store.get(), {}, read),
              QStringLiteral("Plan.md changed since Vesk proposed this rewrite, and applying it would replace what was "
                             "written since. Nothing was written; ask again for a fresh suggestion."));
    EXPECT_TRUE(store->writes.empty());

    // Once the note again matches noteTextAtAsk, the same edit goes through: the refusal depends
    // on the text at that moment and leaves no mark on the edit.
    disk = QStringLiteral("draft");
    EXPECT_EQ(AIEdits::apply(edit, store.get(), {}, read), std::nullopt);
    ASSERT_EQ(store->writes.size(), 1u);
    EXPECT_EQ(store->writes[0].first, QStringLiteral("Clear draft"));
}

} // namespace
