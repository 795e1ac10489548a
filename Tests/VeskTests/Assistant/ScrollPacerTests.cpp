#include "Model/Assistant/ScrollPacer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vesk;

// A stream whose text changes every 10 ms on a fake clock: the pacer lets through one scroll per 120 ms.
TEST(ScrollPacer, StreamingScrollsAtMostOncePer120Milliseconds)
{
    qint64 now = 1000;
    ScrollPacer pacer([&] { return now; });
    std::vector<qint64> scrolledAt;
    for (int i = 0; i < 50; ++i, now += 10) {
        if (pacer.textChanged() == ScrollPacer::Scroll::now)
            scrolledAt.push_back(now);
    }
    EXPECT_EQ(scrolledAt, (std::vector<qint64> {1000, 1120, 1240, 1360, 1480}));
    // The end of the answer scrolls again, animated, though the last scroll was under 120 ms ago.
    EXPECT_EQ(pacer.streamingChanged(false), ScrollPacer::Scroll::animated);
    EXPECT_EQ(pacer.textChanged(), ScrollPacer::Scroll::now);
}

TEST(ScrollPacer, Reactions)
{
    struct Case {
        const char* name;
        std::function<ScrollPacer::Scroll(ScrollPacer&)> step;
        ScrollPacer::Scroll expected;
    };
    const Case cases[] = {
        {"a new turn scrolls at once", [](ScrollPacer& p) { return p.turnCountChanged(); },
            ScrollPacer::Scroll::now},
        {"streaming starting does nothing", [](ScrollPacer& p) { return p.streamingChanged(true); },
            ScrollPacer::Scroll::none},
        {"text right after a scroll waits", [](ScrollPacer& p) { return p.textChanged(); },
            ScrollPacer::Scroll::none},
    };
    for (const Case& c : cases) {
        qint64 now = 5000;
        ScrollPacer pacer([&] { return now; });
        ASSERT_EQ(pacer.textChanged(), ScrollPacer::Scroll::now);
        now += 50;
        EXPECT_EQ(c.step(pacer), c.expected) << c.name;
    }
    // A new turn right after a scroll resets the pause: the next text change scrolls too.
    qint64 now = 0;
    ScrollPacer pacer([&] { return now; });
    pacer.textChanged();
    now += 10;
    pacer.turnCountChanged();
    EXPECT_EQ(pacer.textChanged(), ScrollPacer::Scroll::now);
}
