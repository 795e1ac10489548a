// The spelling checker is loaded once, on a thread of its own, only when an editor first holds text; every
// editor that asked gets it on the GUI thread, and its marks follow in idle slices.

#include "EditorTestSupport.h"

#include "Editor/SpellChecker.h"

#include <QTest>
#include <QThread>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runsOutWithin;

// Refuses one made-up word.
struct RefusingChecker : SpellChecker {
    QString refused;
    explicit RefusingChecker(QString word) : refused(std::move(word)) {}
    bool isCorrect(QStringView word) override { return word != refused; }
};

// A loader that counts its runs, notes its thread and, while its gate is shut, waits for the test to open it:
// what happens while the load runs is then decided by the test, not by how fast the thread is.
struct GatedLoader {
    std::atomic<int> loads {0};
    std::atomic<QThread*> thread {nullptr};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    bool makesNone = false;

    SpellCheckerSource::Loader loader()
    {
        return [this]() -> std::unique_ptr<SpellChecker> {
            ++loads;
            thread = QThread::currentThread();
            opened.wait();
            if (makesNone)
                return nullptr;
            return std::make_unique<RefusingChecker>(QStringLiteral("wrng"));
        };
    }
    void open() { gate.set_value(); }
};

bool markedAt(const QTextBlock& block, int position)
{
    for (const QTextLayout::FormatRange& f : block.layout()->formats())
        if (position >= f.start && position < f.start + f.length)
            return f.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline;
    return false;
}

TEST(SpellingSource, LoadsOnceOffTheGuiThreadAndAnswersEveryAskerStillThere)
{
    GatedLoader gated;
    SpellCheckerSource source(gated.loader());
    EXPECT_FALSE(source.loadStarted());

    QObject first;
    QObject second;
    auto gone = std::make_unique<QObject>();
    std::optional<SpellChecker*> firstGot;
    std::optional<SpellChecker*> secondGot;
    bool goneAnswered = false;
    source.request(&first, [&](SpellChecker* checker) { firstGot = checker; });
    source.request(gone.get(), [&](SpellChecker*) { goneAnswered = true; });
    source.request(&second, [&](SpellChecker* checker) { secondGot = checker; });
    EXPECT_TRUE(source.loadStarted());
    EXPECT_FALSE(source.loadFinished());
    QCoreApplication::processEvents();
    EXPECT_FALSE(firstGot.has_value()); // the load is still held at its gate
    gone.reset();
    gated.open();

    ASSERT_TRUE(runsOutWithin(1000, [&] { return firstGot && secondGot; }));
    EXPECT_EQ(gated.loads, 1);
    EXPECT_NE(gated.thread.load(), QThread::currentThread());
    ASSERT_NE(*firstGot, nullptr);
    EXPECT_EQ(*firstGot, *secondGot);
    EXPECT_FALSE((*firstGot)->isCorrect(u"wrng"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(goneAnswered);

    // Once loaded, an asker is answered at once, with the same checker, and nothing is loaded again.
    std::optional<SpellChecker*> laterGot;
    source.request(&first, [&](SpellChecker* checker) { laterGot = checker; });
    EXPECT_EQ(laterGot, firstGot);
    EXPECT_EQ(gated.loads, 1);
}

TEST(SpellingSource, WithoutADictionaryEveryAskerHearsOfNone)
{
    GatedLoader gated;
    gated.makesNone = true;
    SpellCheckerSource source(gated.loader());
    QObject context;
    std::optional<SpellChecker*> got;
    source.request(&context, [&](SpellChecker* checker) { got = checker; });
    gated.open();
    ASSERT_TRUE(runsOutWithin(1000, [&] { return got.has_value(); }));
    EXPECT_EQ(*got, nullptr);
}

// An editor made empty, as the note pane makes it at start, then given text one of the ways text arrives.
TEST(EditorSpelling, TheDictionaryWaitsForTextAndItsMarksFollow)
{
    struct Case {
        const char* name;
        std::function<void(EditorView&)> giveText;
    };
    const Case cases[] = {
        {"a note is shown", [](EditorView& view) {
             EditorInputs inputs;
             inputs.text = QStringLiteral("a wrng word\n");
             inputs.notePath = QStringLiteral("Notes/Shown.md");
             view.setInputs(inputs);
         }},
        {"the user types", [](EditorView& view) {
             view.textView()->setFocus();
             QTest::keyClicks(view.textView(), QStringLiteral("a wrng word"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedLoader gated;
        SpellCheckerSource source(gated.loader());
        QWidget window;
        window.resize(900, 700);
        EditorInputs inputs;
        inputs.spelling = &source;
        auto* view = new EditorView(inputs, &window);
        view->resize(900, 700);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(source.loadStarted()); // an empty editor holds no dictionary

        c.giveText(*view);
        EXPECT_TRUE(source.loadStarted());
        gated.open();
        const QTextDocument* doc = view->textView()->document();
        ASSERT_TRUE(runsOutWithin(2000, [&] {
            return source.loadFinished() && !view->coordinator()->highlighter->hasDeferredRestyle()
                && markedAt(doc->firstBlock(), 3);
        }));
        EXPECT_EQ(doc->firstBlock().text().mid(2, 4), QStringLiteral("wrng"));
        EXPECT_FALSE(markedAt(doc->firstBlock(), 8)); // "word"
        EXPECT_EQ(gated.loads, 1);
    }
}

TEST(EditorSpelling, AChosenCheckerStaysWhenTheLoadedOneArrives)
{
    GatedLoader gated;
    SpellCheckerSource source(gated.loader());
    QWidget window;
    window.resize(900, 700);
    EditorInputs inputs;
    inputs.text = QStringLiteral("a wrng okay\n");
    inputs.spelling = &source;
    auto* view = new EditorView(inputs, &window);
    window.show();
    ASSERT_TRUE(source.loadStarted());
    RefusingChecker chosen(QStringLiteral("okay"));
    view->setSpellChecker(&chosen);
    // Asked after the view, so answered in the same turn of the loop as the view.
    QObject probe;
    bool heard = false;
    source.request(&probe, [&](SpellChecker*) { heard = true; });
    gated.open();
    const QTextDocument* doc = view->textView()->document();
    ASSERT_TRUE(runsOutWithin(2000, [&] { return heard; }));
    // The arrival, had the view taken it, would now owe a restyle with the loaded checker.
    ASSERT_TRUE(runsOutWithin(2000, [&] { return !view->coordinator()->highlighter->hasDeferredRestyle(); }));
    EXPECT_TRUE(markedAt(doc->firstBlock(), 8));  // "okay", refused by the chosen checker
    EXPECT_FALSE(markedAt(doc->firstBlock(), 3)); // "wrng", refused only by the loaded one
    view->setSpellChecker(nullptr);
}

} // namespace
} // namespace vesk
