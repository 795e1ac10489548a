/*
 * Types into the prompt composer with key events and checks what comes of it. Each test makes a
 * session on a scripted provider, builds the composer on that session and gives its field the
 * focus before typing. Text to be sent is seen through the sendRequested signal, while scope and
 * streaming are read from the session.
 */
#include "Assistant/BrainSessionFixture.h"

#include "AI/AIComposer.h"
#include "AI/PromptField.h"

#include <QApplication>
#include <QSignalSpy>
#include <QToolButton>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class AIComposerTest : public BrainSessionFixture {
protected:
    AIComposerTest()
        : BrainSessionFixture(QStringLiteral("ai-composer"))
    {
    }

    // The test keeps its own share of the provider, so it can script a reply or release one after
    // the session has been given it. Each test gets a fresh one with its fixture.
    std::shared_ptr<ScriptedBrain> anthropic
        = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());

    // A shown, active composer with the keyboard focus in its field.
    static void showFocused(AIComposer& composer)
    {
        composer.resize(320, 140);
        composer.show();
        // A widget has the keyboard focus only inside the active window, so activation is awaited
        // before the focus is asked for. The ASSERT macros need a void function and leave only
        // this helper when they fail.
        QApplication::setActiveWindow(&composer);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&composer));
        composer.focusField();
        ASSERT_TRUE(QTest::qWaitFor([&] { return composer.field()->hasFocus(); }));
    }
};

} // namespace

TEST_F(AIComposerTest, ReturnSendsAndShiftReturnAddsALineFeed)
{
    auto brain = readySession(anthropic);
    AIComposer composer(*brain, nullptr);
    showFocused(composer);
    QSignalSpy sent(&composer, &AIComposer::sendRequested);

    // The outer spaces are typed on purpose: the field keeps them, while the text that is sent
    // arrives trimmed as "first\nsecond".
    QTest::keyClicks(composer.field(), QStringLiteral(" first"));
    QTest::keyClick(composer.field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(composer.field(), QStringLiteral("second "));
    EXPECT_EQ(composer.field()->toPlainText(), QStringLiteral(" first\nsecond "));
    // U+2028 is what Qt's text widgets insert for Shift+Return by default.
    EXPECT_FALSE(composer.field()->toPlainText().contains(QChar::LineSeparator));
    EXPECT_EQ(sent.count(), 0);

    QTest::keyClick(composer.field(), Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), QStringLiteral("first\nsecond"));
    EXPECT_TRUE(composer.field()->toPlainText().isEmpty());
    EXPECT_TRUE(composer.field()->hasFocus());

    QTest::keyClicks(composer.field(), QStringLiteral("third"));
    // Ctrl+Return sends just as plain Return does.
    QTest::keyClick(composer.field(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(sent.at(1).at(0).toString(), QStringLiteral("third"));
}

TEST_F(AIComposerTest, TypedCommandSwitchesScopeAndChipsFollowTheText)
{
    auto brain = readySession(anthropic);
    AIComposer composer(*brain, nullptr);
    showFocused(composer);

    QTest::keyClicks(composer.field(), QStringLiteral("/"));
    EXPECT_TRUE(composer.chipRow()->isVisible());
    EXPECT_EQ(composer.chipRow()->findChildren<QToolButton*>().size(), 3);
    // "/NO" alone leaves the scope at vault. The space completes the command, and upper case and a
    // shortened name are enough for the note scope. The command then leaves the field.
    QTest::keyClicks(composer.field(), QStringLiteral("NO"));
    EXPECT_EQ(brain->scope(), AIScope::vault);
    QTest::keyClicks(composer.field(), QStringLiteral(" "));
    EXPECT_EQ(brain->scope(), AIScope::note);
    EXPECT_TRUE(composer.field()->toPlainText().isEmpty());
    EXPECT_FALSE(composer.chipRow()->isVisible());
    EXPECT_EQ(composer.field()->placeholderText(), QStringLiteral("Ask about this note…"));
}

TEST_F(AIComposerTest, WhileStreamingReturnSendsNothingAndCtrlPeriodStops)
{
    ScriptedBrain::Reply held = ScriptedBrain::text({QStringLiteral("Partial")});
    // Holding the reply keeps the session streaming for as long as the test needs.
    held.hold = true;
    anthropic->script(held);
    auto brain = readySession(anthropic);
    AIComposer composer(*brain, nullptr);
    showFocused(composer);
    QSignalSpy sent(&composer, &AIComposer::sendRequested);

    brain->ask(QStringLiteral("Long question"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(brain->isStreaming());
    EXPECT_EQ(composer.actionButton()->accessibleName(), QStringLiteral("Stop"));
    // U+2318 is the Command key sign of Mac keyboards, which has no place in this tooltip.
    EXPECT_FALSE(composer.actionButton()->toolTip().contains(QChar(0x2318)));

    // When idle, "/note" followed by a space would switch the scope. During an answer it stays in
    // the field as plain text, and the scope stays at vault.
    QTest::keyClicks(composer.field(), QStringLiteral("/note next"));
    QTest::keyClick(composer.field(), Qt::Key_Return);
    QTest::keyClick(composer.field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(brain->scope(), AIScope::vault);
    EXPECT_EQ(composer.field()->toPlainText(), QStringLiteral("/note next"));

    QTest::keyClick(composer.field(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_TRUE(settled(*brain));
    EXPECT_EQ(composer.actionButton()->accessibleName(), QStringLiteral("Ask"));
    // The stop has already settled the session; the hold on the scripted reply is lifted before
    // the fixture goes away.
    anthropic->release();
}
