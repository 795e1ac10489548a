// The rewrite approval sheet, offscreen: its states while comparing and after, the texts it shows, the
// unavailable variant, Copy's feedback, and results that arrive too late.

#include "AI/DiffApprovalView.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace vesk {
namespace {

// Path, title and action are fixed because the tests compare tooltips, titles and subtitles built
// from them. The selection flag and subject keep their defaults unless a test sets them.
NoteEdit approvalEdit(QString original, QString replacement)
{
    NoteEdit edit;
    edit.notePath = u"Projects/Garden plan.md"_qs;
    edit.noteTitle = u"Garden plan"_qs;
    edit.action = u"Tighten"_qs;
    edit.original = std::move(original);
    edit.replacement = std::move(replacement);
    return edit;
}

// Holds comparisons back until released, on a pool of its own that the test drains.
struct HeldComparison {
    // Has to be declared before the future below, which is initialised from it.
    std::promise<void> release;
    // Shared, because the compare function must be copyable and several comparisons may wait on
    // the same gate.
    std::shared_future<void> released = release.get_future().share();
    QThreadPool pool;

    // The options point at this object's pool, so it must outlive the comparisons started with
    // them.
    DiffApprovalView::Options options()
    {
        DiffApprovalView::Options options;
        options.pool = &pool;
        // Runs on a pool thread and blocks there until the release. The gate is captured by value,
        // so the function does not depend on this object for it.
        options.compare = [gate = released](const QString& oldText, const QString& newText) {
            gate.wait();
            return WordDiff::compare(oldText, newText);
        };
        return options;
    }
    // The gate must open before the pool is drained: a comparison still waiting on it would make
    // waitForDone hang, for example when a failed assertion leaves a test early.
    ~HeldComparison()
    {
        // Most tests have released the gate themselves by now, and setting a promise twice throws
        // future_error, which is expected here.
        try {
            release.set_value();
        } catch (const std::future_error&) {
        }
        pool.waitForDone();
    }
};

// Shows a sheet and records each answer it gives as text, so a test can check the kind, the order
// and the number of answers in one comparison.
struct ApprovalHarness {
    // Declared before the sheet so that it is destroyed after it; the sheet's callbacks write
    // here.
    QStringList calls;
    std::unique_ptr<DiffApprovalView> sheet;

    explicit ApprovalHarness(const NoteEdit& edit, std::optional<QString> reason = std::nullopt,
                             DiffApprovalView::Options options = {})
    {
        // The callbacks capture this, so the harness must stay at one address while the sheet
        // lives. The sheet gets no parent, which leaves the unique_ptr as its sole owner.
        sheet = std::make_unique<DiffApprovalView>(
            edit, [this](const QString& text) { calls << u"approve:"_qs + text; }, [this] { calls << u"reject"_qs; },
            std::move(reason), nullptr, std::move(options));
        sheet->show();
    }
    template <typename T>
    T* find(const char* name) const { return sheet->findChild<T*>(QString::fromLatin1(name)); }
    QWidget* page() const { return find<QStackedWidget>("content")->currentWidget(); }
    // A result that is already there has to be checked for first: waiting for a signal that has
    // been emitted would use up the ten seconds and fail. The wait runs the event loop and returns
    // false on timeout.
    bool waitForComparison() const
    {
        if (sheet->comparison())
            return true;
        QSignalSpy ready(sheet.get(), &DiffApprovalView::comparisonReady);
        return ready.wait(10000);
    }
};

TEST(DiffApprovalView, IsAFixedSizeWindowModalSheet)
{
    ApprovalHarness harness(approvalEdit(u"a"_qs, u"b"_qs));
    EXPECT_EQ(harness.sheet->size(), QSize(620, 520));
    // Equal minimum and maximum sizes are what keep the sheet from being resized.
    EXPECT_EQ(harness.sheet->minimumSize(), harness.sheet->maximumSize());
    EXPECT_EQ(harness.sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(harness.find<QLabel>("title")->text(), u"Tighten \u2014 review before saving"_qs);
    // Its window is named too: a sheet named after the application is not told from the main window by name.
    EXPECT_EQ(harness.sheet->windowTitle(), u"Tighten \u2014 review before saving"_qs);
    EXPECT_EQ(harness.find<QWidget>("notePath")->toolTip(), u"Projects/Garden plan.md"_qs);
}

// A subject description comes first, then the selection flag, and the whole note is the fallback.
// The static text and the label are both checked, so the sheet cannot drift from the function.
TEST(DiffApprovalView, SubtitleNamesWhatIsReplaced)
{
    struct Case {
        const char* name;
        bool selection;
        std::optional<QString> subject;
        QString expected;
    };
    const Case cases[] = {
        {"whole note", false, std::nullopt, u"Replaces the whole of Garden plan."_qs},
        {"selection", true, std::nullopt, u"Replaces the text you selected in Garden plan."_qs},
        {"subject wins over a selection", true, u"the second paragraph"_qs, u"Replaces the second paragraph."_qs},
        {"subject wins over the whole note", false, u"the list"_qs, u"Replaces the list."_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteEdit edit = approvalEdit(u"a"_qs, u"b"_qs);
        edit.isSelectionOnly = c.selection;
        edit.subjectDescription = c.subject;
        EXPECT_EQ(DiffApprovalView::subtitle(edit), c.expected);
        ApprovalHarness harness(edit);
        EXPECT_EQ(harness.find<QLabel>("subtitle")->text(), c.expected);
    }
}

TEST(DiffApprovalView, ApproveWaitsForTheComparisonAndThenHandsOverTheProposedText)
{
    // Declared before the harness so that the sheet is destroyed first, while the gate and the
    // pool it was given still exist.
    HeldComparison held;
    ApprovalHarness harness(approvalEdit(u"one two three"_qs, u"one 2 three"_qs), std::nullopt, held.options());
    auto* approve = harness.find<QPushButton>("approveButton");
    ASSERT_NE(approve, nullptr);
    EXPECT_FALSE(approve->isEnabled());
    EXPECT_EQ(harness.page()->objectName(), u"progressPage"_qs);
    EXPECT_TRUE(harness.find<QLabel>("comparing")->isVisible());

    // Return while comparing does nothing.
    QTest::keyClick(harness.sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(harness.calls.isEmpty());
    EXPECT_TRUE(harness.sheet->isVisible());

    // "New text" shows the proposal at once, and back shows the progress again.
    harness.sheet->setShowsNewText(true);
    EXPECT_EQ(harness.page()->objectName(), u"newText"_qs);
    EXPECT_EQ(harness.find<QTextEdit>("newText")->toPlainText(), u"one 2 three"_qs);
    harness.sheet->setShowsNewText(false);
    EXPECT_EQ(harness.page()->objectName(), u"progressPage"_qs);

    // This only lets the worker go on; the result reaches the sheet while waitForComparison runs
    // the event loop.
    held.release.set_value();
    ASSERT_TRUE(harness.waitForComparison());
    EXPECT_TRUE(approve->isEnabled());
    EXPECT_EQ(harness.page()->objectName(), u"diffPage"_qs);
    EXPECT_FALSE(harness.find<QLabel>("comparing")->isVisible());
    // Only "two" became "2", so one word counts as removed and one as added.
    EXPECT_EQ(harness.find<QLabel>("addedCount")->text(), u"1 added"_qs);
    EXPECT_EQ(harness.find<QLabel>("removedCount")->text(), u"1 removed"_qs);

    // The same key that did nothing during the comparison now approves and closes the sheet.
    QTest::keyClick(harness.sheet.get(), Qt::Key_Return);
    EXPECT_EQ(harness.calls, QStringList{u"approve:one 2 three"_qs});
    EXPECT_FALSE(harness.sheet->isVisible());
}

TEST(DiffApprovalView, RunsAreStruckThroughInRedAndUnderlinedInGreen)
{
    ApprovalHarness harness(approvalEdit(u"keep old words\n"_qs, u"keep new words\n"_qs));
    ASSERT_TRUE(harness.waitForComparison());
    QTextDocument* document = harness.find<QTextEdit>("comparisonText")->document();

    // Every fragment of the document, in order, with its format: they must be the runs, in run order.
    struct Fragment {
        QString text;
        QTextCharFormat format;
    };
    std::vector<Fragment> fragments;
    // A fragment is a stretch of text with one format, so neighbouring runs that look alike may
    // come out as one. That is why the joined texts are compared and not the number of pieces.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fragments.push_back({it.fragment().text(), it.fragment().charFormat()});
    }
    const std::vector<WordDiff::Run>& runs = harness.sheet->comparison()->runs;
    QString joined;
    for (const Fragment& fragment : fragments)
        joined += fragment.text;
    QString expected;
    for (const WordDiff::Run& run : runs)
        expected += run.text;
    // The document holds the last line feed as a block end, not as text.
    EXPECT_EQ(joined + u'\n', expected);

    // Without these flags the format checks would pass even if no fragment held the changed words.
    bool sawRemoved = false, sawAdded = false;
    for (const Fragment& fragment : fragments) {
        if (fragment.text.contains(u"old"_qs)) {
            sawRemoved = true;
            EXPECT_TRUE(fragment.format.fontStrikeOut());
            EXPECT_FALSE(fragment.format.fontUnderline());
            EXPECT_EQ(fragment.format.foreground().color(), DiffApprovalView::removedColour());
        } else if (fragment.text.contains(u"new"_qs)) {
            sawAdded = true;
            EXPECT_TRUE(fragment.format.fontUnderline());
            EXPECT_FALSE(fragment.format.fontStrikeOut());
            EXPECT_EQ(fragment.format.foreground().color(), DiffApprovalView::addedColour());
            EXPECT_EQ(fragment.format.underlineColor(), DiffApprovalView::addedColour());
        } else {
            EXPECT_FALSE(fragment.format.fontStrikeOut());
            EXPECT_FALSE(fragment.format.fontUnderline());
        }
    }
    EXPECT_TRUE(sawRemoved);
    EXPECT_TRUE(sawAdded);
    EXPECT_TRUE(harness.find<QTextEdit>("comparisonText")->isReadOnly());
    EXPECT_EQ(harness.find<QTextEdit>("comparisonText")->textInteractionFlags(), Qt::NoTextInteraction);
}

TEST(DiffApprovalView, ContentFollowsTheResult)
{
    // A stretch of more words than the word comparison takes is shown whole, with the note above it.
    QString manyOld, manyNew;
    // Both sides get maxWordTokens words and have none in common. The last row's counts of 2000
    // follow from that constant and have to change with it.
    for (int i = 0; i < int(WordDiff::maxWordTokens); ++i) {
        manyOld += u"old%1 "_qs.arg(i);
        manyNew += u"new%1 "_qs.arg(i);
    }
    struct Case {
        const char* name;
        QString original, replacement;
        QString page;
        bool coarseNote;
        QString added, removed;
    };
    const Case cases[] = {
        {"identical", u"Same text."_qs, u"Same text."_qs, u"noChangePage"_qs, false, u"0 added"_qs, u"0 removed"_qs},
        {"word change", u"a b c"_qs, u"a x c"_qs, u"diffPage"_qs, false, u"1 added"_qs, u"1 removed"_qs},
        {"too much to line up", manyOld, manyNew, u"diffPage"_qs, true, u"2000 added"_qs, u"2000 removed"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApprovalHarness harness(approvalEdit(c.original, c.replacement));
        ASSERT_TRUE(harness.waitForComparison());
        EXPECT_EQ(harness.page()->objectName(), c.page);
        // isVisible also depends on the page the note sits on, so it is meaningful only because
        // the harness has shown the sheet.
        EXPECT_EQ(harness.find<QWidget>("coarseNote")->isVisible(), c.coarseNote);
        EXPECT_EQ(harness.find<QLabel>("addedCount")->text(), c.added);
        EXPECT_EQ(harness.find<QLabel>("removedCount")->text(), c.removed);
        // Approve is enabled even when nothing changed: it waits for the comparison to end, not
        // for a difference.
        EXPECT_TRUE(harness.find<QPushButton>("approveButton")->isEnabled());
        if (c.page == u"noChangePage"_qs) {
            EXPECT_EQ(harness.find<QLabel>("noChangeTitle")->text(), u"No change"_qs);
        }
    }
}

// A reason means the text cannot be written from here, so the approve button is absent, not just
// disabled, and the reason takes the place of the footer note.
TEST(DiffApprovalView, WithAReasonItOffersCopyAndCloseOnly)
{
    const QString reason = u"Vesk can't write this into the note from here yet. Copy it and paste it where you want it."_qs;
    ApprovalHarness harness(approvalEdit(u"a"_qs, u"b"_qs), reason);
    EXPECT_EQ(harness.find<QPushButton>("approveButton"), nullptr);
    EXPECT_EQ(harness.find<QPushButton>("rejectButton")->text(), u"Close"_qs);
    EXPECT_EQ(harness.find<QLabel>("footerNote")->text(), reason);
    // Waiting first shows that Return stays without effect for lack of an approve action, not
    // because the comparison is still running.
    ASSERT_TRUE(harness.waitForComparison());

    QTest::keyClick(harness.sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(harness.calls.isEmpty());
    // Closing this variant still answers with the reject callback, although its button says Close.
    QTest::keyClick(harness.sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(harness.calls, QStringList{u"reject"_qs});
    EXPECT_FALSE(harness.sheet->isVisible());

    // The same edit without a reason, to show that the wording depends on the reason alone.
    ApprovalHarness plain(approvalEdit(u"a"_qs, u"b"_qs));
    EXPECT_EQ(plain.find<QLabel>("footerNote")->text(), u"Nothing is written until you click Approve."_qs);
    EXPECT_EQ(plain.find<QPushButton>("rejectButton")->text(), u"Reject"_qs);
}

// Whoever opened the sheet gets exactly one answer: a close after a button press adds none, and a
// close with no press counts as a rejection.
TEST(DiffApprovalView, EveryDismissalAnswersOnce)
{
    ApprovalHarness rejected(approvalEdit(u"a"_qs, u"b"_qs));
    rejected.find<QPushButton>("rejectButton")->click();
    rejected.sheet->close();
    EXPECT_EQ(rejected.calls, QStringList{u"reject"_qs});

    ApprovalHarness closed(approvalEdit(u"a"_qs, u"b"_qs));
    closed.sheet->close();
    EXPECT_EQ(closed.calls, QStringList{u"reject"_qs});

    ApprovalHarness approved(approvalEdit(u"a"_qs, u"b"_qs));
    // The click needs the finished comparison, since a disabled button ignores it.
    ASSERT_TRUE(approved.waitForComparison());
    approved.find<QPushButton>("approveButton")->click();
    approved.sheet->close();
    EXPECT_EQ(approved.calls, QStringList{u"approve:b"_qs});
}

// Each case holds a comparison at the gate, changes the situation, and only then lets the result
// come.
TEST(DiffApprovalView, ALateResultIsDropped)
{
    {
        SCOPED_TRACE("the sheet closed");
        HeldComparison held;
        ApprovalHarness harness(approvalEdit(u"a b"_qs, u"a c"_qs), std::nullopt, held.options());
        harness.sheet->reject();
        // Placed before the release, so no signal from the held comparison could be missed.
        QSignalSpy ready(harness.sheet.get(), &DiffApprovalView::comparisonReady);
        held.release.set_value();
        // Draining the pool finishes the worker, and processing events then delivers anything it
        // queued. Without both steps a count of zero would only mean that the result had not
        // arrived yet.
        held.pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(ready.count(), 0);
        EXPECT_FALSE(harness.sheet->comparison());
        EXPECT_EQ(harness.calls, QStringList{u"reject"_qs});
    }
    {
        SCOPED_TRACE("the sheet is gone");
        HeldComparison held;
        auto harness = std::make_unique<ApprovalHarness>(approvalEdit(u"a b"_qs, u"a c"_qs), std::nullopt, held.options());
        // Destroys the sheet while its comparison is still blocked. Nothing is left to query
        // afterwards, so the case passes if the late result is handled without a sheet.
        harness.reset();
        held.release.set_value();
        held.pool.waitForDone();
        QCoreApplication::processEvents();
    }
    {
        SCOPED_TRACE("another edit");
        HeldComparison held;
        ApprovalHarness harness(approvalEdit(u"first old"_qs, u"first new"_qs), std::nullopt, held.options());
        NoteEdit second = approvalEdit(u"same"_qs, u"same"_qs);
        // Both comparisons now wait on the same gate and may finish in either order, so a result
        // has to be matched to its edit and not taken by arrival.
        harness.sheet->setEdit(second);
        held.release.set_value();
        held.pool.waitForDone();
        QCoreApplication::processEvents();
        ASSERT_TRUE(harness.sheet->comparison());
        // Only the second edit's comparison was taken: the first one's changes never show.
        EXPECT_FALSE(harness.sheet->comparison()->hasChanges);
        EXPECT_EQ(harness.page()->objectName(), u"noChangePage"_qs);
    }
}

// The first press starts the reset delay and a second press does not extend it; only after the
// reset can a press schedule another.
TEST(DiffApprovalView, CopiedLastsFromTheFirstPress)
{
    struct Scheduled {
        std::chrono::milliseconds delay;
        std::function<void()> then;
    };
    std::vector<Scheduled> scheduled;
    DiffApprovalView::Options options;
    // Stores the reset instead of running it, so the test decides when the two seconds are over
    // and never waits for real time.
    options.copyScheduler = [&](std::chrono::milliseconds delay, std::function<void()> then) {
        scheduled.push_back({delay, std::move(then)});
    };
    ApprovalHarness harness(approvalEdit(u"a"_qs, u"the new text"_qs), std::nullopt, options);
    auto* copy = harness.find<CopyButton>("copyButton");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), u"Copy"_qs);
    EXPECT_EQ(copy->toolTip(), u"Put the new text on the clipboard instead of saving it"_qs);

    // Other text goes on the clipboard before each of the first two presses, so each check proves
    // that this press did the copying.
    QGuiApplication::clipboard()->setText(u"something else"_qs);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"the new text"_qs);
    EXPECT_EQ(copy->text(), u"Copied"_qs);
    QGuiApplication::clipboard()->setText(u"something else"_qs);
    copy->click();
    // The second press copies again but schedules no second reset.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"the new text"_qs);
    // An assertion, because the next line indexes the list.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].delay, std::chrono::milliseconds(2000));
    EXPECT_EQ(copy->text(), u"Copied"_qs);

    // Stands for the delay running out: the label returns to "Copy" and the next press schedules a
    // second reset.
    scheduled[0].then();
    EXPECT_EQ(copy->text(), u"Copy"_qs);
    EXPECT_FALSE(copy->copied());
    copy->click();
    EXPECT_EQ(scheduled.size(), 2u);
    // Copying is not an answer, so neither callback has run and the sheet is still undecided.
    EXPECT_EQ(harness.calls, QStringList());

    // A reset that comes after the sheet is gone does nothing.
    std::function<void()> late = scheduled[1].then;
    harness.sheet.reset();
    late();
}

} // namespace
} // namespace vesk
