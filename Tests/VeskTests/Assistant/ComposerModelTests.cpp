/*
 * Runs ComposerModel against a scripted brain and checks how typed drafts, submits, scope choices
 * and stops are answered. A case sets flags on a fresh brain, passes it to the model by reference
 * and calls the model. It then reads the Outcome or text that came back and, where the call can
 * change it, the state left in the brain. The flags are set before the model is called, because
 * its answers depend on whether the brain is ready, streaming or organising.
 */
#include "Model/Assistant/ComposerModel.h"

#include <QKeySequence>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The model's calls land in plain fields that a test can set and read. setScope writes the field
// that scope() returns, so the model sees its own switch at once. cancel and stopOrganising only
// count and leave the flags alone, so a test can tell which kind of stop was asked for.
class ScriptedComposerBrain final : public ComposerBrain {
public:
    bool ready = true;
    bool streaming = false;
    bool organising = false;
    bool stopRequested = false;
    AIScope current = AIScope::vault;
    int cancels = 0;
    int organiseStops = 0;

    bool canAsk() const override { return ready; }
    bool isStreaming() const override { return streaming; }
    bool isOrganising() const override { return organising; }
    bool organiseStopRequested() const override { return stopRequested; }
    AIScope scope() const override { return current; }
    void setScope(AIScope scope) override { current = scope; }
    void cancel() override { ++cancels; }
    void stopOrganising() override { ++organiseStops; }
};

using Outcome = ComposerModel::Outcome;

} // namespace

// While typing, a command takes effect only once a blank follows it, and a draft change never
// sends.
TEST(ComposerModel, TypedCommands)
{
    struct Case {
        const char* name;
        QString typed;
        bool streaming;
        AIScope scope;
        // No value means the typed text stays as it is; an empty string means the field is
        // emptied. Comparing the optional itself keeps these two apart.
        std::optional<QString> draft;
    };
    // In "/n /v question" the first command switches to note and leaves "/v question", then the
    // second switches to vault and leaves "question". In "/note /sel" the rest has no blank after
    // it yet, so it stays as the draft. The brain starts on vault, so in the rows that expect
    // vault it is the draft that shows whether a command was applied.
    const Case cases[] = {
        {"the command alone waits for a blank", u"/note"_qs, false, AIScope::vault, std::nullopt},
        {"a blank after it switches and empties", u"/note "_qs, false, AIScope::note, u""_qs},
        {"capitals", u"/NOTE "_qs, false, AIScope::note, u""_qs},
        {"two letters", u"/no "_qs, false, AIScope::note, u""_qs},
        {"one letter", u"/n "_qs, false, AIScope::note, u""_qs},
        {"pasted with a question", u"/selection what is this"_qs, false, AIScope::selection,
            u"what is this"_qs},
        {"pasted chain applies in turn", u"/n /v question"_qs, false, AIScope::vault, u"question"_qs},
        {"pasted chain ending in a partial command", u"/note /sel"_qs, false, AIScope::note, u"/sel"_qs},
        {"a word that names no command", u"/x words"_qs, false, AIScope::vault, std::nullopt},
        {"a command later in the text", u"ask /note "_qs, false, AIScope::vault, std::nullopt},
        {"nothing while streaming", u"/note "_qs, true, AIScope::vault, std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedComposerBrain brain;
        brain.streaming = c.streaming;
        ComposerModel model(brain);
        const Outcome outcome = model.draftChanged(c.typed);
        EXPECT_EQ(brain.current, c.scope) << c.name;
        EXPECT_EQ(outcome.draft, c.draft) << c.name;
        EXPECT_FALSE(outcome.send) << c.name;
    }
}

// Submitting needs no blank after a command: "/s" alone is enough to switch to selection, where
// typing it would still wait.
TEST(ComposerModel, Submitting)
{
    struct Case {
        const char* name;
        QString draft;
        bool ready;
        bool streaming;
        AIScope scope;
        // The values are the new draft, the text to send and a flag. The flag is not a sign that
        // something was sent: it is true for blanks only, and false where a command is still being
        // chosen.
        Outcome outcome;
    };
    // A partial command is applied when it is the whole draft, as with "/s", but kept when it
    // follows a switch: "/note /sel" moves to note and leaves "/sel" to be finished. When the
    // model is streaming or not ready, the outcome is the default one and the scope stays on
    // vault, even for "/note".
    const Case cases[] = {
        {"a question, trimmed", u"  what is due?\n"_qs, true, false, AIScope::vault,
            {u""_qs, u"what is due?"_qs, true}},
        {"a line feed inside stays", u"one\ntwo"_qs, true, false, AIScope::vault,
            {u""_qs, u"one\ntwo"_qs, true}},
        {"/s switches and sends nothing", u"/s"_qs, true, false, AIScope::selection,
            {u""_qs, std::nullopt, true}},
        {"the whole command too", u"/selection"_qs, true, false, AIScope::selection,
            {u""_qs, std::nullopt, true}},
        {"a command with a question sends the question", u"/note summary?"_qs, true, false, AIScope::note,
            {u""_qs, u"summary?"_qs, true}},
        {"a partial command after a switch waits", u"/note /sel"_qs, true, false, AIScope::note,
            {u"/sel"_qs, std::nullopt, false}},
        {"a slash alone is still a choice", u"/"_qs, true, false, AIScope::vault,
            {std::nullopt, std::nullopt, false}},
        {"unknown command goes as typed", u"/x words"_qs, true, false, AIScope::vault,
            {u""_qs, u"/x words"_qs, true}},
        {"unknown command alone goes too", u"/x"_qs, true, false, AIScope::vault, {u""_qs, u"/x"_qs, true}},
        {"blanks only", u"   \n "_qs, true, false, AIScope::vault, {std::nullopt, std::nullopt, true}},
        {"not while streaming", u"question"_qs, true, true, AIScope::vault, {}},
        {"not without a model", u"question"_qs, false, false, AIScope::vault, {}},
        {"no switch without a model", u"/note"_qs, false, false, AIScope::vault, {}},
    };
    for (const Case& c : cases) {
        ScriptedComposerBrain brain;
        brain.ready = c.ready;
        brain.streaming = c.streaming;
        ComposerModel model(brain);
        // submit runs inside this expectation, so the scope check has to come after it.
        EXPECT_EQ(model.submit(c.draft), c.outcome) << c.name;
        EXPECT_EQ(brain.current, c.scope) << c.name;
    }
}

// Suggestions last as long as the draft is an unfinished or complete command with no blank after
// it. "/note" still offers note, while "/note " offers nothing because typing that blank has
// already made the switch.
TEST(ComposerModel, Suggestions)
{
    struct Case {
        const char* name;
        QString draft;
        bool streaming;
        // The order counts, since the lists are compared item by item.
        QList<AIScope> scopes;
    };
    const Case cases[] = {
        {"a slash alone", u"/"_qs, false, {AIScope::vault, AIScope::note, AIScope::selection}},
        {"one letter", u"/v"_qs, false, {AIScope::vault}},
        {"no command", u"/x"_qs, false, {}},
        {"the whole command", u"/note"_qs, false, {AIScope::note}},
        {"a blank ends the choice", u"/note "_qs, false, {}},
        {"plain text", u"hello"_qs, false, {}},
        {"hidden while streaming", u"/"_qs, true, {}},
    };
    for (const Case& c : cases) {
        ScriptedComposerBrain brain;
        brain.streaming = c.streaming;
        EXPECT_EQ(ComposerModel(brain).suggestions(c.draft), c.scopes) << c.name;
    }
}

// Choosing a scope directly gives the same outcome as submitting "/s": an emptied draft and
// nothing to send.
TEST(ComposerModel, ChipSwitchesAndSendsNothing)
{
    ScriptedComposerBrain brain;
    ComposerModel model(brain);
    // The parentheses around the Outcome keep the commas in its braces from being read as further
    // macro arguments.
    EXPECT_EQ(model.chooseScope(AIScope::note), (Outcome {u""_qs, std::nullopt, true}));
    EXPECT_EQ(brain.current, AIScope::note);
}

// Stopping has two stages while organising: the first stop asks for a review of what is decided,
// and a stop after that cancels outright. The help text has to name whichever of these the next
// stop will do.
TEST(ComposerModel, StopAndItsHelp)
{
    // The key text is made here and passed in, so the expected help holds whatever this platform
    // calls the keys.
    const QString keys = QKeySequence(Qt::CTRL | Qt::Key_Period).toString(QKeySequence::NativeText);
    struct Case {
        const char* name;
        bool organising;
        bool stopRequested;
        int organiseStops;
        int cancels;
        QString help;
    };
    // The scripted brain does not raise stopRequested when it is asked to stop organising, so the
    // second stage has a row of its own. Each row expects exactly one of the two counters to move.
    const Case cases[] = {
        {"organising", true, false, 1, 0, u"Stop and review what's decided so far ("_qs + keys + u')'},
        {"organising, stop asked", true, true, 0, 1, u"Stop without reviewing ("_qs + keys + u')'},
        {"an answer", false, false, 0, 1, u"Stop ("_qs + keys + u')'},
    };
    for (const Case& c : cases) {
        ScriptedComposerBrain brain;
        brain.streaming = true;
        brain.organising = c.organising;
        brain.stopRequested = c.stopRequested;
        ComposerModel model(brain);
        // Standard strings let a failure print both texts readably.
        EXPECT_EQ(model.stopHelp(keys).toStdString(), c.help.toStdString()) << c.name;
        model.stop();
        EXPECT_EQ(brain.organiseStops, c.organiseStops) << c.name;
        EXPECT_EQ(brain.cancels, c.cancels) << c.name;
    }
}

// The expected texts are fixed literals, so this holds only where Qt's native key names are words
// such as Ctrl and Return. The brain is idle here, so stopHelp gives its plain form.
TEST(ComposerModel, HelpShowsKeysAsTheDesktopNamesThem)
{
    ScriptedComposerBrain brain;
    ComposerModel model(brain);
    const auto native
        = [](QKeyCombination keys) { return QKeySequence(keys).toString(QKeySequence::NativeText); };
    EXPECT_EQ(ComposerModel::sendHelp(native(ComposerModel::sendShortcut())), u"Ask (Ctrl+Return)"_qs);
    EXPECT_EQ(model.stopHelp(native(ComposerModel::stopShortcut())), u"Stop (Ctrl+.)"_qs);
    // Only the vault shortcut is passed in; the model extends its key text to the range "1–3" that
    // covers the three scopes.
    EXPECT_EQ(model.scopeMenuHelp(native(ComposerModel::scopeShortcut(AIScope::vault))).toStdString(),
        "Search every note and answer from what comes back. Switch with /vault, /note or /selection, or "
        "Meta+Ctrl+1–3.");
}
