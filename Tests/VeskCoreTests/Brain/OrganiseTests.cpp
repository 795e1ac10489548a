#include "Brain/Organise.h"

#include "Brain/Filing/FilingReport.h"
#include "Brain/Filing/InMemoryFilingLedger.h"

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

TEST(OrganiseResult, RemembersTheKeyFoldersAndPathsOfThePass)
{
    FilingOutcome outcome;
    outcome.modelKey = u"openai/m1#p1"_qs;
    outcome.taxonomy.protectedFolders = {u"Private"_qs, u"Archive"_qs, u"Junk"_qs};
    outcome.taxonomy.junkFolder = u"Junk"_qs;
    outcome.taxonomy.candidatePaths = {u"Inbox/b.md"_qs, u"Inbox/a.md"_qs};
    auto ledger = std::make_shared<InMemoryFilingLedger>();
    const OrganiseResult result = OrganiseResult::of(outcome, ledger);
    EXPECT_EQ(result.ledger, ledger);
    EXPECT_EQ(result.modelKey, u"openai/m1#p1"_qs);
    EXPECT_EQ(result.forbiddenFolders, outcome.taxonomy.forbiddenFolders());
    EXPECT_FALSE(result.forbiddenFolders.contains(u"Junk"_qs)) << "notes may be moved into the junk folder";
    EXPECT_EQ(result.paths, (QStringList{u"Inbox/b.md"_qs, u"Inbox/a.md"_qs}));
}
