#include "App/DisplayLoss.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vesk;

namespace {

TEST(DisplayLoss, OnlyThePlatformPluginsConnectionBrokeWarningsCount)
{
    struct Case {
        const char* message;
        bool lost;
    };
    const Case cases[] = {
        {"The X11 connection broke (error 1). Did the X11 server die?", true},
        {"The X11 connection broke: I/O error (code 1)", true},
        {"The Wayland connection broke. Did the Wayland compositor die?", true},
        {"QXcbConnection: XCB error: 3 (BadWindow)", false},
        {"the X11 connection broke", false},
        {"Note \"The X11 connection broke\" saved", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDisplayLostMessage(c.message), c.lost) << (c.message ? c.message : "(null)");
}

// In a child process: a teardown handler registered after the handler would end the process with status 2 if
// static destruction ran; the display-lost warning must end it with Qt's status 1 first, having still passed the
// warning on to the handler before it (which prints it).
TEST(DisplayLoss, TheConnectionBrokeWarningEndsTheProcessWithoutItsTeardown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            endAtOnceWhenTheDisplayIsLost();
            endAtOnceWhenTheDisplayIsLost();
            std::atexit([] { std::_Exit(2); });
            qWarning("An ordinary warning goes on");
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            std::exit(3);
        },
        testing::ExitedWithCode(1), "ordinary warning goes on(.|\n)*The X11 connection broke");
}

} // namespace
