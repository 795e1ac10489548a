/*
 * Checks what the reminder queries read back from an index filled with small notes. Each test
 * indexes its notes first and then asks for the reminder list, the flagged notes or the state of a
 * kept copy. The list is ordered by the next due moment as seen from 10 June 2025, 10:00, and
 * leaves out copies whose original stands beside them. A closed index has to answer with empty
 * results.
 */
#include "Reminders/ReminderQueries.h"
#include "Reminders/BerlinTime.h"

#include "Index/IndexTestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;
namespace NR = vesk::NoteReminder;
namespace RQ = vesk::ReminderQueries;

namespace {

class ReminderQueriesTest : public IndexTest {
protected:
    QStringList listedPaths()
    {
        QStringList paths;
        for (const auto& r : RQ::reminders(index(), berlin, at(2025, 6, 10, 10, 0)))
            paths.append(r.path);
        return paths;
    }
};

} // namespace

TEST_F(ReminderQueriesTest, ListsReadableRemindersInOrderOfTheirNextDueMoment)
{
    // b.md is indexed before a.md although both are due at the same moment, so their order in the
    // list has to come from the path and not from insertion.
    ASSERT_TRUE(reindex("b.md", "---\nremind: 2025-06-12T09:00\n---\nB"));
    ASSERT_TRUE(reindex("a.md", "---\nremind: 2025-06-12T09:00\npriority: urgent\n---\nA"));
    ASSERT_TRUE(reindex("daily.md", "---\nremind: 2025-06-01T08:00\nrepeat: Every Day\n---\n"));
    ASSERT_TRUE(reindex("seconds.md", "---\nremind: 2025-06-11T14:30:00\n---\n"));
    // An unknown rule does not cost the note its reminder: it is listed with its date and without
    // a rule.
    ASSERT_TRUE(reindex("odd.md", "---\nremind: 2025-06-13T09:00\nrepeat: fortnightly\n---\n"));
    // The next three notes must stay out: one has no moment, one has a value that is no date, and
    // one gives its date as a list.
    ASSERT_TRUE(reindex("norem.md", "---\nrepeat: daily\npriority: high\n---\n"));
    ASSERT_TRUE(reindex("bad.md", "---\nremind: someday\n---\n"));
    ASSERT_TRUE(reindex("listed.md", "---\nremind: [2025-06-12T09:00]\n---\n"));

    const auto list = RQ::reminders(index(), berlin, at(2025, 6, 10, 10, 0));
    QStringList paths;
    for (const auto& r : list)
        paths.append(r.path);
    // daily falls next on the 11th at 08:00, before the one-shot at 14:30 that day; a and b tie, by path.
    EXPECT_EQ(paths, (QStringList{"daily.md", "seconds.md", "a.md", "b.md", "odd.md"}));
    EXPECT_EQ(list[0].repeatRule, NR::Repeat::daily);
    // The stored date remains the anchor of 1 June, although the entry was sorted by its next
    // occurrence on the 11th.
    EXPECT_EQ(list[0].date, at(2025, 6, 1, 8, 0));
    EXPECT_EQ(list[1].date, at(2025, 6, 11, 14, 30)); // a written time of day with seconds is kept
    EXPECT_TRUE(list[2].flagged);
    EXPECT_FALSE(list[3].flagged);
    EXPECT_EQ(list[4].repeatRule, std::nullopt);
    EXPECT_EQ(list[3].title, QStringLiteral("b"));
}

TEST_F(ReminderQueriesTest, KeptCopiesBesideTheirNoteAreSilenced)
{
    ASSERT_TRUE(reindex("Plan.md", "---\nremind: 2025-06-12T09:00\n---\n"));
    ASSERT_TRUE(reindex("Plan (conflict from another device).md", "---\nremind: 2025-06-12T09:00\n---\n"));
    // A file that is not Markdown still counts as the original: it shares the folder and the stem
    // "Plan" with the copy below.
    ASSERT_TRUE(reindex("Notes/Plan.txt", "x"));
    ASSERT_TRUE(reindex("Notes/Plan (recovered 2).md", "---\nremind: 2025-06-13T09:00\n---\n"));
    // Folder A holds no "Plan", so this copy is the one left to remind and has to stay in the
    // list.
    ASSERT_TRUE(reindex("A/Plan (conflict from another device).md", "---\nremind: 2025-06-14T09:00\n---\n"));
    ASSERT_TRUE(reindex("B/Memo (recovered).md", "---\nremind: 2025-06-15T09:00\n---\n"));
    // The original is known only as a pending entry here, with no indexed content, and that is
    // enough to silence its copy.
    index().recordPending("B/Memo.md", NoteIndex::placeholderReason());
    // "(old)" is not one of the copy suffixes, so this is an ordinary note despite the Plan.md
    // beside it.
    ASSERT_TRUE(reindex("Plan (old).md", "---\nremind: 2025-06-16T09:00\n---\n"));

    const auto list = RQ::reminders(index(), berlin, at(2025, 6, 10, 10, 0));
    QStringList paths;
    for (const auto& r : list)
        paths.append(r.path);
    EXPECT_EQ(paths, (QStringList{"Plan.md", "A/Plan (conflict from another device).md", "Plan (old).md"}));
    EXPECT_EQ(list[1].title, QStringLiteral("Plan")); // listed under its base stem

    // The answer is the base stem of the original, without folder or extension; an empty answer
    // means that the note is not silenced.
    EXPECT_EQ(RQ::silencedCopy(index(), "Plan (conflict from another device).md"), QStringLiteral("Plan"));
    EXPECT_EQ(RQ::silencedCopy(index(), "Notes/Plan (recovered 2).md"), QStringLiteral("Plan"));
    EXPECT_EQ(RQ::silencedCopy(index(), "B/Memo (recovered).md"), QStringLiteral("Memo"));
    EXPECT_EQ(RQ::silencedCopy(index(), "A/Plan (conflict from another device).md"), std::nullopt);
    EXPECT_EQ(RQ::silencedCopy(index(), "Plan (old).md"), std::nullopt);

    int asked = 0;
    // The stems are fetched through a callback because collecting them costs a query. A path
    // without a copy suffix is settled before that, so the counter stays at zero.
    EXPECT_EQ(RQ::silencedCopy("Plan.md", [&] { ++asked; return QSet<QString>{"Plan"}; }), std::nullopt);
    EXPECT_EQ(asked, 0);
}

TEST_F(ReminderQueriesTest, FlaggedNotesAndAClosedIndex)
{
    ASSERT_TRUE(reindex("u.md", "---\npriority: urgent\n---\n"));
    ASSERT_TRUE(reindex("l.md", "---\npriority: low\n---\n"));
    // One matching entry in a list is enough, and capitals do not matter. No reminder is needed
    // for a note to be flagged.
    ASSERT_TRUE(reindex("list.md", "---\npriority: [low, High]\n---\n"));
    ASSERT_TRUE(reindex("r.md", "---\nremind: 2025-06-12T09:00\n---\n"));
    EXPECT_EQ(RQ::flaggedNotes(index()), (QSet<QString>{"u.md", "list.md"}));
    // The notes above are indexed already, so the empty answers below come from the closing and
    // not from a lack of data.
    index().close();
    EXPECT_TRUE(RQ::flaggedNotes(index()).isEmpty());
    EXPECT_TRUE(RQ::reminders(index(), berlin, at(2025, 6, 10, 10, 0)).empty());
    EXPECT_TRUE(RQ::noteStemsInVault(index()).isEmpty());
}
