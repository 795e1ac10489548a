/*
 * Checks how spoken transcripts become text in an editor, and when dictation starts, ends or
 * refuses to start. The fixture hands the controller small functions in place of the desktop, the
 * speech check, the recogniser and the alert, so a test plays the speaker through `say()` and then
 * reads the editor back. A later transcript repeats the earlier words, so the controller either
 * rewrites its last segment or adds just the words not yet placed. `current()` is usable only
 * after a `start()` that got as far as making a recogniser.
 */
#include "Dictation/DictationController.h"
#include "Dictation/SpeechRecognition.h"
#include "../Editor/EditorTestSupport.h"

#include <QKeyEvent>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// A recogniser the test speaks through: `ready` or `failed` when started, then whatever results the test sends.
class ScriptedRecognition final : public SpeechRecognition {
public:
    explicit ScriptedRecognition(std::optional<QString> failure) : m_failure(std::move(failure)) {}
    // Answers from inside the call, so a test can check `isDictating()` or the alerts straight
    // after `start()` without running the event loop.
    void start() override
    {
        if (m_failure)
            Q_EMIT failed(*m_failure);
        else
            Q_EMIT ready();
    }
    void endAudio() override { ++endedAudio; }
    void say(const QString& transcript, bool isFinal = false) { Q_EMIT result(transcript, isFinal); }
    int endedAudio = 0;

private:
    std::optional<QString> m_failure;
};

struct Alert {
    QString message;
    QString informative;
};

class DictationControllerTest : public ::testing::Test {
protected:
    // Replaces the fixture's controller, so a reference from an earlier call dangles afterwards.
    // The defaults allow dictation; passing false for one argument blocks that one precondition.
    DictationController& controller(bool desktop = true, bool speech = true)
    {
        DictationController::Seams seams;
        seams.desktopServices = [desktop] { return desktop; };
        seams.speechAllowed = [speech] { return speech; };
        seams.makeRecognition = [this]() -> SpeechRecognition* {
            // `failure` is read when a recogniser is made, not when the controller is built. A
            // test can therefore change it between two starts of the same controller.
            auto* recognition = new ScriptedRecognition(failure);
            recognitions.append(recognition);
            return recognition;
        };
        seams.alert = [this](const QString& message, const QString& informative) {
            alerts.push_back({message, informative});
        };
        dictation = std::make_unique<DictationController>(seams);
        return *dictation;
    }

    // Needs at least one recogniser made and the last one still alive: an empty list or a cleared
    // pointer must not be dereferenced.
    ScriptedRecognition& current() { return *recognitions.last(); }

    std::optional<QString> failure;
    // Guarded pointers, because the fixture does not own the recognisers: an entry turns null once
    // its object is deleted, but still counts towards `size()`.
    QList<QPointer<ScriptedRecognition>> recognitions;
    std::vector<Alert> alerts;
    // Declared last so that it is destroyed first: its seams capture the fixture and write to the
    // lists above.
    std::unique_ptr<DictationController> dictation;
};

QString textOf(const test::Editor& editor) { return editor.text().string(); }

} // namespace

TEST(DictationTextTest, GapsLookAtTheNeighboursOfThePosition)
{
    // `before` and `after` tell whether inserted words need a space on that side. In "a b" at 2
    // the left neighbour is already a space and the right one is `b`, so only `after` is true. The
    // ends of the text need no space, and a position past the end, such as 5 in "a", gives false
    // for both.
    struct Case {
        const char* text;
        qsizetype position;
        bool before;
        bool after;
    } cases[] = {
        {"word", 4, true, false},  {"word", 0, false, true},  {"", 0, false, false},
        {"a b", 2, false, true},   {"a\tb", 2, false, true},  {"a\nb", 2, false, true},
        {"ab", 1, true, true},     {"a ", 2, false, false},   {"a", 5, false, false},
    };
    for (const Case& c : cases) {
        const auto [before, after] = DictationController::gaps(c.position, QString::fromUtf8(c.text));
        EXPECT_EQ(before, c.before) << c.text << " at " << c.position;
        EXPECT_EQ(after, c.after) << c.text << " at " << c.position;
    }
}

TEST(DictationTextTest, TheTailCarriesOnlyWordsNotYetPlaced)
{
    // `frozen` is what was already placed, and `tail` is what may still be written. "Hello, world
    // again" does not begin with "hello world" because of the comma, so the two placed words are
    // counted off instead and "again" remains. A transcript shorter than the placed words leaves
    // nothing.
    struct Case {
        const char* formatted;
        const char* frozen;
        const char* tail;
    } cases[] = {
        {"hello world", "", "hello world"},
        {"  hello", "", "hello"},
        {"hello world again", "hello world", "again"},
        {"Hello World again", "hello world", "again"},     // case does not count
        {"Hello, world again", "hello world", "again"},     // rephrased: as many words skipped as were placed
        {"hello\nworld again", "hello world", "again"},
        {"hello", "hello world", ""},
        {"hello world\nnext", "hello world", "\nnext"},      // leading line feeds stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationController::tail(QString::fromUtf8(c.formatted), QString::fromUtf8(c.frozen)),
                  QString::fromUtf8(c.tail))
            << c.formatted << " after " << c.frozen;
}

TEST_F(DictationControllerTest, WordsGoInAtTheCaretWithSpacesOnlyWhereAWordTouches)
{
    // The spacing depends on the transcript as well as the neighbours. After "Hello", "world" gets
    // a space but ", and more" does not, since it opens with punctuation. The spoken "new line"
    // turns into a line feed, which takes no space on either side.
    struct Case {
        const char* text;
        qsizetype caret;
        const char* transcript;
        const char* expected;
    } cases[] = {
        {"Hello", 5, "world", "Hello world"},
        {"Hello", 0, "well", "well Hello"},
        {"", 0, "first words", "first words"},
        {"a \nb", 2, "x", "a x\nb"},
        {"Line\n", 5, "next", "Line\nnext"},
        {"Tab\t", 4, "after", "Tab\tafter"},
        {"Hello", 5, ", and more", "Hello, and more"},
        {"Hello", 5, "new line word", "Hello\nword"},
    };
    for (const Case& c : cases) {
        auto editor = test::makeEditor(QString::fromUtf8(c.text), c.caret);
        DictationController& d = controller();
        d.start(&editor->text());
        ASSERT_TRUE(d.isDictating());
        current().say(QString::fromUtf8(c.transcript));
        EXPECT_EQ(textOf(*editor), QString::fromUtf8(c.expected)) << c.text << " + " << c.transcript;
        // The editor dies at the end of this pass while the controller lives on until the next
        // `controller()` call, so dictation is ended while the view still exists.
        d.stop(&editor->text());
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DictationControllerTest, RevisionsReplaceTheSegmentInPlaceAndKeepTheCaretWhereItBelongs)
{
    auto editor = test::makeEditor(QStringLiteral("Start. End"), 6);
    DictationController& d = controller();
    d.start(&editor->text());
    current().say(QStringLiteral("the cat"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("Start. the cat End"));
    // The caret stands after the segment's trailing space: it moves with the segment's end.
    editor->text().setSelectedRange(TextRange{15, 0});
    current().say(QStringLiteral("the cap sat down"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("Start. the cap sat down End"));
    // "the cat" has 7 characters and "the cap sat down" has 16, so what follows the segment shifts
    // by 9 and the caret goes from 15 to 24.
    EXPECT_EQ(editor->text().selectedRange().location, 24);
    // A caret before the segment stays put.
    editor->text().setSelectedRange(TextRange{2, 0});
    current().say(QStringLiteral("the cap sat"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("Start. the cap sat End"));
    EXPECT_EQ(editor->text().selectedRange().location, 2);
    // Each result is one undoable edit, like typing.
    editor->text().undo();
    EXPECT_EQ(textOf(*editor), QStringLiteral("Start. the cap sat down End"));
}

TEST_F(DictationControllerTest, ASelectionCollapsesToItsEndAndIsNotReplaced)
{
    auto editor = test::makeEditor(QStringLiteral("keep this"), 0);
    editor->text().setSelectedRange(TextRange{0, 4});
    DictationController& d = controller();
    d.start(&editor->text());
    EXPECT_EQ(editor->text().selectedRange().location, 4);
    EXPECT_EQ(editor->text().selectedRange().length, 0);
    // The collapsed caret touches the "p" on its left and a space on its right, so one space is
    // added in front and none behind.
    current().say(QStringLiteral("and"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("keep and this"));
}

TEST_F(DictationControllerTest, AnEditOpensANewSegmentAtTheCaretWithOnlyTheNewWords)
{
    auto editor = test::makeEditor(QString(), 0);
    DictationController& d = controller();
    d.start(&editor->text());
    current().say(QStringLiteral("hello world"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("hello world"));
    // Typing after the segment leaves it in place: the next result rewrites it there.
    editor->text().setSelectedRange(TextRange{11, 0});
    editor->text().insertAtSelection(QStringLiteral("!"), std::nullopt);
    current().say(QStringLiteral("hello world there"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("hello world there!"));
    // The user edits inside the segment, then puts the caret at the end.
    editor->text().setSelectedRange(TextRange{5, 0});
    editor->text().insertAtSelection(QStringLiteral(","), std::nullopt);
    // The comma and the exclamation mark bring the text to 19 characters, so this is its end. The
    // caret has to be moved here because the new segment opens at the caret, not where the old one
    // stood.
    editor->text().setSelectedRange(TextRange{19, 0});
    current().say(QStringLiteral("hello world there again"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("hello, world there! again"));
    // An edit before the segment moves it; meanwhile the recogniser rephrased its earlier words: as many words
    // as were placed are skipped.
    editor->text().setSelectedRange(TextRange{0, 0});
    editor->text().insertAtSelection(QStringLiteral("Oh "), std::nullopt);
    editor->text().setSelectedRange(TextRange{28, 0});
    // Four words were placed so far: hello, world, there, again. The new punctuation and capitals
    // rule out a plain prefix match, so four words are skipped and "and more" goes in at the
    // caret, 28.
    current().say(QStringLiteral("Hello, world. There again and more"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("Oh hello, world there! again and more"));
}

TEST_F(DictationControllerTest, AnotherNoteInTheEditorEndsDictationWithoutWriting)
{
    auto editor = test::makeEditor(QStringLiteral("first note"), 10, QStringLiteral("First.md"));
    DictationController& d = controller();
    d.start(&editor->text());
    current().say(QStringLiteral("one"));
    // Starts from a copy of the inputs in use, so that only the text and the note's path change
    // while the view itself stays the same.
    EditorInputs inputs = editor->view->coordinator()->parent;
    inputs.text = QStringLiteral("second note");
    inputs.notePath = QStringLiteral("Second.md");
    editor->view->setInputs(inputs);
    // A segment position kept from the first note would point into the second one, so this result
    // must be dropped rather than written.
    current().say(QStringLiteral("one two"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("second note"));
    EXPECT_FALSE(d.isDictating());
}

TEST_F(DictationControllerTest, ResultsAfterAStopOrAFinalResultAreDropped)
{
    auto editor = test::makeEditor(QString(), 0);
    DictationController& d = controller();
    d.start(&editor->text());
    // The stop may delete the recogniser, hence the guarded pointer. If it is gone no late result
    // can come; if it is still alive its result has to be ignored.
    QPointer<ScriptedRecognition> first = &current();
    first->say(QStringLiteral("kept"));
    d.stop(&editor->text());
    EXPECT_FALSE(d.isDictating());
    if (first)
        first->say(QStringLiteral("kept and late"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("kept"));

    d.start(&editor->text());
    // A final result is written first and then ends dictation by itself, with no `stop()` call.
    // This also shows that one controller can be started again after a stop.
    current().say(QStringLiteral("final"), true);
    EXPECT_FALSE(d.isDictating());
    QPointer<ScriptedRecognition> second = &current();
    if (second)
        second->say(QStringLiteral("final and late"));
    EXPECT_EQ(textOf(*editor), QStringLiteral("kept final"));
}

TEST_F(DictationControllerTest, EscapeStopsDictationAndNeverReachesTheView)
{
    auto editor = test::makeEditor(QStringLiteral("text"), 4);
    editor->window->activateWindow();
    DictationController& d = controller();
    d.start(&editor->text());
    ASSERT_TRUE(d.isDictating());
    int escapesSeen = 0;
    struct Counter : QObject {
        int* seen;
        explicit Counter(int* s) : seen(s) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Counts presses only, as a key click also sends a release. Returning false below lets
            // the event travel on, so the count does not alter what happens.
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                ++*seen;
            return false;
        }
    } counter(&escapesSeen);
    // Qt runs the filter installed last before the earlier ones on the same object. A count of
    // zero therefore means the key was taken before it reached the view's own filters.
    editor->text().installEventFilter(&counter);
    QTest::keyClick(&editor->text(), Qt::Key_Escape);
    EXPECT_FALSE(d.isDictating());
    EXPECT_EQ(escapesSeen, 0);
    // Once stopped, Escape goes to the view as usual.
    QTest::keyClick(&editor->text(), Qt::Key_Escape);
    EXPECT_EQ(escapesSeen, 1);
}

TEST_F(DictationControllerTest, AStartWhileDictatingChangesNothing)
{
    auto editor = test::makeEditor(QString(), 0);
    DictationController& d = controller();
    QSignalSpy changes(&d, &DictationService::dictatingChanged);
    d.start(&editor->text());
    d.start(&editor->text());
    EXPECT_EQ(recognitions.size(), 1);
    EXPECT_EQ(changes.size(), 1);
    // Stopping works without a view, and it is the second real change of state; the repeated start
    // above signalled none.
    d.stop(nullptr);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(DictationControllerTest, EveryReasonItCannotRunEndsInOneAlertThatSaysIt)
{
    auto editor = test::makeEditor(QString(), 0);
    const QString microphone = QStringLiteral("The microphone isn't available right now.");
    struct Case {
        bool desktop;
        bool speech;
        std::optional<QString> failure;
        QString reason;
        // The first two reasons are found before a recogniser is made, hence 0. A microphone
        // failure is reported by the recogniser itself, hence 1.
        int recognitionsMade;
    } cases[] = {
        {false, true, std::nullopt, DictationController::noDesktopServicesReason(), 0},
        {true, false, std::nullopt, DictationController::noSpeechModelReason(), 0},
        {true, true, microphone, microphone, 1},
    };
    for (const Case& c : cases) {
        alerts.clear();
        // The fixture is shared by the rows, so both lists are emptied to make the counts below
        // belong to this row alone.
        recognitions.clear();
        failure = c.failure;
        DictationController& d = controller(c.desktop, c.speech);
        d.start(&editor->text());
        EXPECT_FALSE(d.isDictating());
        ASSERT_EQ(alerts.size(), 1u) << c.reason.toStdString();
        EXPECT_EQ(alerts[0].message, QStringLiteral("Dictation can't start"));
        EXPECT_TRUE(alerts[0].informative.startsWith(c.reason + QStringLiteral("\n\n")));
        EXPECT_EQ(recognitions.size(), c.recognitionsMade);
        // A later start is not kept out by the failed one.
        failure.reset();
        if (c.desktop && c.speech) {
            d.start(&editor->text());
            EXPECT_TRUE(d.isDictating());
            d.stop(nullptr);
        }
    }
    EXPECT_EQ(textOf(*editor), QString());
}

TEST_F(DictationControllerTest, WithNoViewToWriteIntoTheAlertSaysSo)
{
    DictationController& d = controller();
    // Everything else is allowed by the defaults, so the missing view is the one reason left for
    // the alert.
    d.start(nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].informative.startsWith(DictationController::noTargetReason()));
}

TEST(MicrophoneRecognitionTest, WithoutAnAudioInputTheMicrophoneIsUnavailable)
{
    if (!QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "this machine has an audio input";
    std::unique_ptr<SpeechRecognition> recognition(makeMicrophoneRecognition());
    QSignalSpy failed(recognition.get(), &SpeechRecognition::failed);
    QSignalSpy ready(recognition.get(), &SpeechRecognition::ready);
    recognition->start();
    // `wait()` counts only signals that arrive while it runs, so the failure has to come from the
    // event loop after `start()` has returned.
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("The microphone isn't available right now."));
    EXPECT_EQ(ready.size(), 0);
}
