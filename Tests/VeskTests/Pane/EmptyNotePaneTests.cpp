// The note pane with nothing selected: the mark, the run's quotation and the hint, instead of a blank page;
// the choice of quotation and the mark's geometry.

#include "WorkspaceFixture.h"

#include "Brand/VeskMark.h"
#include "Editor/EditorView.h"
#include "Views/NotePane/EmptyNoteView.h"
#include "Views/NotePane/NotePane.h"
#include "Model/Workspace/Workspace.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class EmptyNotePaneTest : public WorkspaceFixture {
protected:
    EmptyNotePaneTest() : WorkspaceFixture(QStringLiteral("emptypane")) {}
};

// Draws that answer from a list, in order.
std::function<int(int)> drawing(std::deque<int> answers)
{
    return [answers = std::move(answers)](int) mutable {
        const int next = answers.front();
        answers.pop_front();
        return next;
    };
}

} // namespace

TEST_F(EmptyNotePaneTest, NothingSelectedShowsTheMarkAQuotationAndTheHint)
{
    const QString vault = makeVaultFolder(QStringLiteral("vault"));
    writeFile(vault + QStringLiteral("/Plan.md"), "plan");
    writeFile(vault + QStringLiteral("/Saved.html"), "<p>page</p>");
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));
    NotePane pane(&workspace);
    pane.resize(700, 600);
    pane.show();

    auto* empty = qobject_cast<EmptyNoteView*>(pane.emptyPage());
    ASSERT_TRUE(empty);
    EXPECT_EQ(pane.page(), NotePane::Page::empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->hintLabel()->text(), QStringLiteral("Pick a note in the sidebar, or press Ctrl+N."));
    const EmptyNoteView::Quote& quote = EmptyNoteView::quotes()[std::size_t(EmptyNoteView::launchIndex())];
    EXPECT_EQ(empty->quoteLabel()->text(), QStringLiteral("\u201C") + quote.text + QStringLiteral("\u201D"));
    EXPECT_EQ(empty->authorLabel()->text(), QStringLiteral("\u2014 ") + quote.author);
    EXPECT_TRUE(empty->quoteLabel()->font().italic());
    EXPECT_EQ(empty->accessibleName(),
              QStringLiteral("No note selected. ") + quote.text + QStringLiteral(" \u2014 ") + quote.author);
    EXPECT_TRUE(empty->mark()->isVisible());
    // Nothing is clipped: the quotation wraps within the pane.
    EXPECT_LE(empty->quoteLabel()->width(), 420);
    EXPECT_GE(empty->quoteLabel()->height(), empty->quoteLabel()->heightForWidth(empty->quoteLabel()->width()));

    // A selected saved page is not "nothing selected": the document pane shows it instead.
    ASSERT_TRUE(workspace.openDocument(QStringLiteral("Saved.html")));
    EXPECT_EQ(pane.page(), NotePane::Page::document);
    EXPECT_FALSE(empty->hintLabel()->isVisible());
    EXPECT_FALSE(empty->quoteLabel()->isVisible());
    workspace.setSelection(std::nullopt);
    EXPECT_TRUE(empty->hintLabel()->isVisible());

    // With a note open and no save notice, the editor reaches the pane's bottom edge: no empty band is kept
    // for the notice.
    workspace.setSelection(QStringLiteral("Plan.md"));
    ASSERT_EQ(pane.page(), NotePane::Page::loaded);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane.editor()->mapTo(&pane, QPoint(0, pane.editor()->height())).y() == pane.height(); }, 2000))
        << pane.editor()->mapTo(&pane, QPoint(0, pane.editor()->height())).y() << " of " << pane.height();
}

TEST(EmptyNoteView, TheQuotationTableIsTwelveShortSayings)
{
    ASSERT_EQ(EmptyNoteView::quotes().size(), 12u);
    for (const EmptyNoteView::Quote& quote : EmptyNoteView::quotes()) {
        EXPECT_GE(quote.text.size(), 32) << quote.text.toStdString();
        EXPECT_LE(quote.text.size(), 93) << quote.text.toStdString();
        EXPECT_FALSE(quote.author.isEmpty());
    }
}

TEST(EmptyNoteView, ChoosingTheQuotationNeverRepeatsTheLastRun)
{
    struct Case {
        const char* intent;
        QVariant stored;
        std::deque<int> draws;
        int expected;
    };
    const std::vector<Case> cases{
        {"nothing stored", QVariant(), {7}, 7},
        {"another index than last time", QVariant(5), {3}, 3},
        {"the same index draws among the other eleven", QVariant(5), {5, 0}, 6},
        {"... wrapping past the end", QVariant(5), {5, 10}, 4},
        {"last was the final one", QVariant(11), {11, 0}, 0},
        {"stored as text by the settings file", QVariant(QStringLiteral("5")), {5, 1}, 7},
        {"a word is nothing stored", QVariant(QStringLiteral("five")), {5}, 5},
        {"an index out of range never matches", QVariant(40), {11}, 11},
        {"a negative one neither", QVariant(-1), {0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmptyNoteView::chooseQuoteIndex(c.stored, drawing(c.draws)), c.expected) << c.intent;

    // Over every pair of draws (the first weighted by the eleven second draws it stands for), last run's index
    // never comes and each of the other eleven comes equally often.
    std::vector<int> counts(12, 0);
    for (int r = 0; r < 12; ++r) {
        for (int s = 0; s < 11; ++s) {
            const int chosen = EmptyNoteView::chooseQuoteIndex(QVariant(5), drawing({r, s}));
            ++counts[std::size_t(chosen)];
        }
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(counts[std::size_t(i)], i == 5 ? 0 : 12) << i;
}

// Runs over one settings file with a seeded generator: a stored 5 is never drawn and the other eleven come
// evenly; what a run chose is what the next one reads; stored text counts as nothing stored.
TEST(EmptyNoteView, EachRunChoosesFromTheOtherElevenEvenly)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QRandomGenerator generator(4711);
    const auto draw = [&generator](int n) { return int(generator.bounded(n)); };

    constexpr int runs = 11'000;
    std::vector<int> counts(12, 0);
    for (int run = 0; run < runs; ++run) {
        settings.setValue(EmptyNoteView::lastQuoteKey, 5);
        const int chosen = EmptyNoteView::chooseForRun(settings, draw);
        ASSERT_NE(chosen, 5);
        ASSERT_EQ(settings.value(EmptyNoteView::lastQuoteKey).toInt(), chosen);
        ++counts[std::size_t(chosen)];
    }
    // Chi-square over the eleven, 10 degrees of freedom: 29.59 is the 0.1% critical value.
    double chiSquare = 0;
    for (int i = 0; i < 12; ++i) {
        if (i == 5)
            continue;
        const double expected = runs / 11.0;
        chiSquare += (counts[std::size_t(i)] - expected) * (counts[std::size_t(i)] - expected) / expected;
    }
    EXPECT_LT(chiSquare, 29.59);

    // Chained runs never repeat the run before.
    int last = EmptyNoteView::chooseForRun(settings, draw);
    for (int run = 0; run < 200; ++run) {
        const int chosen = EmptyNoteView::chooseForRun(settings, draw);
        ASSERT_NE(chosen, last);
        last = chosen;
    }

    // Text under the key is nothing stored: every index can come, and an integer replaces the text.
    std::vector<int> afterText(12, 0);
    for (int run = 0; run < 1'200; ++run) {
        settings.setValue(EmptyNoteView::lastQuoteKey, QStringLiteral("Seneca"));
        const int chosen = EmptyNoteView::chooseForRun(settings, draw);
        bool isInteger = false;
        ASSERT_EQ(settings.value(EmptyNoteView::lastQuoteKey).toString().toInt(&isInteger), chosen);
        ASSERT_TRUE(isInteger);
        ++afterText[std::size_t(chosen)];
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_GT(afterText[std::size_t(i)], 0) << i;
}

// The stored choice moves only in a run that shows the placeholder.
TEST_F(EmptyNotePaneTest, TheQuotationIsChosenWhenThePlaceholderShows)
{
    const QString settingsFile = makeVaultFolder(QStringLiteral("settings")) + QStringLiteral("/vesk.ini");
    EmptyNoteView hidden(settingsFile);
    EXPECT_TRUE(hidden.quoteLabel()->text().isEmpty());
    EXPECT_FALSE(QSettings(settingsFile, QSettings::IniFormat).contains(EmptyNoteView::lastQuoteKey));
    hidden.show();
    const EmptyNoteView::Quote& quote = EmptyNoteView::quotes()[std::size_t(EmptyNoteView::launchIndex())];
    EXPECT_EQ(hidden.quoteLabel()->text(), QStringLiteral("\u201C") + quote.text + QStringLiteral("\u201D"));
}

TEST(VeskMark, LayoutAndPieces)
{
    using namespace VeskMark;
    // Fitted into the design box itself: design coordinates unchanged.
    const Layout unit = Layout::fitting(QRectF(0, 0, 200, 220), 1, 0, Detail::full);
    EXPECT_DOUBLE_EQ(unit.scale, 1);
    EXPECT_EQ(unit.origin, QPointF(0, 0));
    const Path beakPath = beak(unit);
    ASSERT_EQ(beakPath.size(), 5u);
    EXPECT_EQ(beakPath.front().points.front(), QPointF(100, 118));
    EXPECT_EQ(beakPath.back().kind, Element::Kind::close);
    // The body ends where it starts without being closed.
    const Path outline = body(unit);
    EXPECT_EQ(outline.back().points.back(), outline.front().points.front());
    EXPECT_NE(outline.back().kind, Element::Kind::close);
    EXPECT_EQ(silhouette(unit).back().kind, Element::Kind::close);

    // A wide rectangle centres the mark; a drop of 0.1 of 300 moves it 30 down.
    const Layout wide = Layout::fitting(QRectF(0, 0, 1000, 300), 1, 0.1, Detail::medium);
    EXPECT_DOUBLE_EQ(wide.scale, 300.0 / 220);
    EXPECT_DOUBLE_EQ(wide.origin.x(), 500 - wide.scale * 100);
    EXPECT_DOUBLE_EQ(wide.origin.y(), 30);

    // Eyes of radius 7 at scale 2: circles of radius 14 around twice the design centres.
    const Layout twice{2, QPointF(10, 20), Detail::full};
    const Path eyePath = eyes(twice, 7);
    ASSERT_EQ(eyePath.size(), 2u);
    EXPECT_EQ(eyePath[0].points[0], QPointF(10 + 2 * 59, 20 + 2 * 85));
    EXPECT_EQ(eyePath[0].points[1], QPointF(10 + 2 * 73, 20 + 2 * 99));

    // What each detail draws.
    EXPECT_TRUE(secondaryStrokes(unit));
    for (Detail detail : {Detail::medium, Detail::small, Detail::minimum})
        EXPECT_FALSE(secondaryStrokes({1, {}, detail}));
    EXPECT_EQ(primaryStrokes({1, {}, Detail::small}), primaryStrokes({1, {}, Detail::minimum}));
    EXPECT_EQ(primaryStrokes({1, {}, Detail::small}).size(), body(unit).size() + tufts(unit).size());
    EXPECT_EQ(primaryStrokes(unit).size(), body(unit).size() + tufts(unit).size() + 2 + 2);
    EXPECT_FALSE(beakIsFilled(unit));
    EXPECT_TRUE(beakIsFilled({1, {}, Detail::small}));
    EXPECT_EQ(pupils({1, {}, Detail::small})[0].points[0], QPointF(66 - 14, 92 - 14));

    // A narrow canvas never strokes thinner than 2.
    EXPECT_DOUBLE_EQ(VeskMarkView::strokeWidth(50), 2);
    EXPECT_DOUBLE_EQ(VeskMarkView::strokeWidth(200), 4.4);
}
