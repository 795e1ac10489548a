#include "Brain/Organise.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;

TEST(OrganiseStopFlag, RaisedOnceStaysRaised)
{
    OrganiseStopFlag flag;
    EXPECT_FALSE(flag.isRaised());
    flag.raise();
    EXPECT_TRUE(flag.isRaised());
    flag.raise();
    EXPECT_TRUE(flag.isRaised());
}

TEST(OrganiseStopFlag, StopTestOutlivesTheSessionsReference)
{
    auto flag = std::make_shared<OrganiseStopFlag>();
    const std::function<bool()> test = OrganiseStopFlag::stopTest(flag);
    std::weak_ptr<OrganiseStopFlag> watched = flag;
    EXPECT_FALSE(test());
    flag->raise();
    flag.reset(); // the session lets go when organising ends or is cancelled
    ASSERT_FALSE(watched.expired());
    EXPECT_TRUE(test());
}

TEST(OrganiseStopFlag, RaiseFromAnotherThreadIsSeenByTheNextPoll)
{
    auto flag = std::make_shared<OrganiseStopFlag>();
    const std::function<bool()> test = OrganiseStopFlag::stopTest(flag);
    std::thread raiser([flag] { flag->raise(); });
    raiser.join();
    EXPECT_TRUE(test());
}
