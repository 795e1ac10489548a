/*
 * Tests how a note's path is followed after it leaves its place, and what becomes of unsaved text
 * and selections. Moves, trashings and arrivals are recorded in a log in the order they happened,
 * and route and wasTrashed answer from that order, so swapping two records changes the result. The
 * decision on leaving a note and the mapping of a selection onto reloaded text take plain values
 * and keep no state between calls.
 */
#include "Watch/Departures.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::ForeignEdit;

namespace {

// Returns an optional so that it compares directly with route(). The number is the clock value of
// the last move followed, not the count of moves in the log.
std::optional<Departures::Route> routeTo(const char* path, qint64 at)
{
    return Departures::Route{QString::fromUtf8(path), at};
}

} // namespace

TEST(Departures, RoutesFollowMovesOfNotesAndFolders)
{
    Departures fresh;
    EXPECT_FALSE(fresh.route(QStringLiteral("A.md")));
    EXPECT_FALSE(fresh.wasTrashed(QStringLiteral("A.md"), 0));

    Departures chain;
    chain.moved(QStringLiteral("A.md"), QStringLiteral("B.md"));
    chain.moved(QStringLiteral("B.md"), QStringLiteral("C.md"));
    // A.md goes to B.md at 1 and to C.md at 2, so the route carries 2.
    EXPECT_EQ(chain.route(QStringLiteral("A.md")), routeTo("C.md", 2));
    EXPECT_EQ(chain.destination(QStringLiteral("A.md")), QStringLiteral("C.md"));

    Departures folder;
    folder.moved(QStringLiteral("Inbox"), QStringLiteral("Archive"));
    EXPECT_EQ(folder.route(QStringLiteral("Inbox/Idea.md")), routeTo("Archive/Idea.md", 1));
    // A folder matches only at a path separator: Inboxes begins with Inbox but is another folder.
    EXPECT_FALSE(folder.route(QStringLiteral("Inboxes/Idea.md")));

    Departures back;
    back.moved(QStringLiteral("A.md"), QStringLiteral("B.md"));
    back.moved(QStringLiteral("B.md"), QStringLiteral("A.md"));
    // Following the moves leads back to the start, which counts as no route at all.
    EXPECT_FALSE(back.route(QStringLiteral("A.md")));

    Departures arrivedAfter;
    arrivedAfter.moved(QStringLiteral("A.md"), QStringLiteral("B.md"));
    // A new note at the old path ends the route, or changes meant for it would be sent to B.md.
    arrivedAfter.arrived(QStringLiteral("A.md"));
    EXPECT_FALSE(arrivedAfter.route(QStringLiteral("A.md")));

    Departures nine;
    for (int i = 0; i < 9; ++i)
        nine.moved(QStringLiteral("N%1.md").arg(i), QStringLiteral("N%1.md").arg(i + 1));
    // Nine moves are logged but the route stops after eight, at N8.md and not N9.md, which bounds
    // the walk.
    EXPECT_EQ(nine.route(QStringLiteral("N0.md")), routeTo("N8.md", 8));

    Departures copy = chain;
    copy.follows = false;
    EXPECT_FALSE(copy.route(QStringLiteral("A.md")));
}

// A move onto itself and a move to .html or .CSS leave no record and do not advance the clock; the
// extension is matched without regard to case. A move to .png and a folder move are recorded,
// which gives two entries and clock 2.
TEST(Departures, RecordingRules)
{
    Departures log;
    log.moved(QStringLiteral("A.md"), QStringLiteral("A.md"));
    log.moved(QStringLiteral("A.md"), QStringLiteral("A.html"));
    log.moved(QStringLiteral("A.md"), QStringLiteral("A.CSS"));
    EXPECT_EQ(log.clock, 0);
    EXPECT_TRUE(log.moves.empty());
    log.moved(QStringLiteral("A.md"), QStringLiteral("A.png"));
    log.moved(QStringLiteral("Folder"), QStringLiteral("Other"));
    EXPECT_EQ(log.moves.size(), 2u);
    EXPECT_EQ(log.clock, 2);

    log.trashed(QStringLiteral("Inbox"));
    EXPECT_TRUE(log.wasTrashed(QStringLiteral("Inbox/Idea.md"), 0));
    EXPECT_FALSE(log.wasTrashed(QStringLiteral("Inboxes/Idea.md"), 0));
    // The second argument is a lower bound in clock time. The trashing came after clock 2, so it
    // is found from 0 but not from 3.
    EXPECT_FALSE(log.wasTrashed(QStringLiteral("Inbox/Idea.md"), 3));
    log.arrived(QStringLiteral("Inbox/Idea.md"));
    EXPECT_FALSE(log.wasTrashed(QStringLiteral("Inbox/Idea.md"))); // a newer note arrived there since
}

// The accented letter is one code unit in one spelling and two in the other. Paths are compared
// unit by unit, for whole names as well as for folder prefixes.
TEST(Departures, DistinctNormalisationsAreDistinctPaths)
{
    const QString composed = QStringLiteral("Caf\u00e9.md");
    const QString decomposed = QStringLiteral("Cafe\u0301.md");
    Departures log;
    log.moved(composed, QStringLiteral("Moved.md"));
    log.trashed(QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(log.route(composed), routeTo("Moved.md", 1));
    EXPECT_FALSE(log.route(decomposed));
    EXPECT_FALSE(log.wasTrashed(QStringLiteral("Cafe\u0301/Note.md"), 0));
}

// Only a change limited to the reminder key can be owed. The fourth argument leads to hold, even
// with the fifth set; without it, the fifth leads to keepCopy. A missing baseline or a false third
// argument also gives keepCopy, although the text differs only by the reminder line.
TEST(Departures, LeavingDecision)
{
    const QString baseline = QStringLiteral("---\ntitle: A\n---\nBody\n");
    const QString reminded = QStringLiteral("---\ntitle: A\nremind: 2026-12-24\n---\nBody\n");
    const QString edited = baseline + QStringLiteral("More\n");
    ReminderKeyChange change;
    change.written.insert(QStringLiteral("remind"), QStringLiteral("2026-12-24"));

    EXPECT_EQ(leavingDecision(baseline, reminded, true, false, false),
              (LeavingDecision{LeavingDecision::Kind::owe, change}));
    EXPECT_EQ(leavingDecision(baseline, reminded, true, true, true).kind, LeavingDecision::Kind::hold);
    EXPECT_EQ(leavingDecision(baseline, reminded, true, false, true).kind, LeavingDecision::Kind::keepCopy);
    EXPECT_EQ(leavingDecision(baseline, edited, true, true, false).kind, LeavingDecision::Kind::hold);
    EXPECT_EQ(leavingDecision(std::nullopt, reminded, true, false, false).kind, LeavingDecision::Kind::keepCopy);
    EXPECT_EQ(leavingDecision(baseline, reminded, false, false, false).kind, LeavingDecision::Kind::keepCopy);
}

TEST(TextReload, MapSelection)
{
    struct Row {
        const char* name;
        qsizetype location, length;
        QString from, to;
        qsizetype newLocation, newLength;
    };
    const QString smile = QStringLiteral("a\U0001F600b");
    const QString grin = QStringLiteral("a\U0001F601b");
    const std::vector<Row> rows = {
        {"equal texts", 2, 3, QStringLiteral("abcdef"), QStringLiteral("abcdef"), 2, 3},
        {"clamped to the text", 4, 10, QStringLiteral("abcdef"), QStringLiteral("abcdef"), 4, 2},
        {"insert before shifts", 4, 2, QStringLiteral("abcXYZ"), QStringLiteral("a12bcXYZ"), 6, 2},
        {"start on the prefix end takes the insert", 3, 3, QStringLiteral("abcXYZ"), QStringLiteral("abc123XYZ"), 3, 6},
        {"covering the replaced passage", 2, 2, QStringLiteral("abcdef"), QStringLiteral("abXYZef"), 2, 3},
        {"inside the replaced passage", 3, 1, QStringLiteral("abcdef"), QStringLiteral("abXYZef"), 3, 2},
        {"change after the selection", 0, 2, QStringLiteral("abcdef"), QStringLiteral("abcdXXXef"), 0, 2},
        {"negative location and length", -4, -2, QStringLiteral("abc"), QStringLiteral("abc"), 0, 0},
        {"emoji swapped: no split pair", 2, 0, smile, grin, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [location, length] = TextReload::mapSelection(row.location, row.length, row.from, row.to);
        EXPECT_EQ(location, row.newLocation);
        EXPECT_EQ(length, row.newLength);
    }
}
