/*
 * Checks how a SyncDiagnostics snapshot becomes report text and rows, and how its Asks totals grow
 * from batches of folder asks. One helper builds a filled-in snapshot, and the golden test
 * compares the whole text made from it. Other tests start from a bare or altered snapshot, call
 * sections() or reportText() with a time zone, and look up rows by section id and label. Times go
 * in as UTC and come out in the zone passed in, so the expected texts do not depend on the local
 * zone of the machine.
 */
#include "Watch/SyncDiagnostics.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace vesk;

namespace {

QDateTime utc(int h, int m, int s) { return QDateTime(QDate(2026, 3, 1), QTime(h, m, s), QTimeZone::utc()); }

// Some entries are here to show what the report leaves out or how it words a gap. The callback
// "bogus" and the pass "legacy" get no row of their own, and secondsToGathering stays unset, which
// prints as "never" for a watcher that has started.
SyncDiagnostics fullSnapshot()
{
    SyncDiagnostics d;
    d.generatedAt = utc(9, 30, 0);
    d.build = QStringLiteral("Vesk 0.1 (42)");
    d.system = QStringLiteral("Debian GNU/Linux 12");
    d.vaultPath = QStringLiteral("/home/ana/Notes");
    d.provider = QStringLiteral("iCloud Drive");
    d.reachesICloud = true;
    d.switches = {FolderAskMode::metadataOnly, true, false};
    d.presenterRegistered = true;
    // The 2, 1 and 1 appear as Registers, Unregisters and Register timeouts. The 9 has no row in
    // the expected text.
    d.presenterCounts = {2, 1, 1, 9};
    d.presenter.callbacks = {{QStringLiteral("subitemChanged"), 5}, {QStringLiteral("rootChanged"), 2},
                             {QStringLiteral("bogus"), 7}};
    d.presenter.echoes = 3;
    d.presenter.unchanged = 1;
    d.asks.count = 12;
    d.asks.timedOut = 1;
    d.asks.cancelled = 2;
    d.asks.longestWait = 3.456;
    d.asks.revealed = 4;
    d.asks.lastRevealed = QStringLiteral("Projects/.Idea.md.icloud");
    d.asks.lastRevealedAt = utc(9, 29, 10);
    d.watcher.started = true;
    d.watcher.startedAt = utc(9, 0, 0);
    d.watcher.resultCount = 240;
    d.watcher.updates = 7;
    d.watcher.added = 3;
    d.watcher.changed = 2;
    d.watcher.removed = 1;
    d.watcher.notListed = 4;
    d.watcher.downloadRequests = 5;
    d.watcher.downloadErrors = 1;
    // "legacy" has no row but still counts in the total: 2 + 10 + 1 + 3 = 16, while the listed
    // rows add up to 13.
    d.passes = {{QStringLiteral("foreground"), 2}, {QStringLiteral("poll"), 10}, {QStringLiteral("pull"), 1},
                {QStringLiteral("legacy"), 3}};
    // 0.1234 is printed as the walk's time and 1.5 as the pass's. The free space before is
    // 5368709120 / 1048576 = 5120 MB, and the missing last value prints as "unknown".
    d.lastWalk = SyncDiagnostics::Walk{QStringLiteral("poll"), utc(9, 29, 0), 0.1234, 1.5, 240, 4, 5368709120,
                                       std::nullopt};
    // Both calls also write an event, which is where the two rows under EVENTS come from. They are
    // made in time order; the report lists the newest first.
    d.log.pickerShown(utc(9, 0, 0));
    d.log.pickerDismissed(false, utc(9, 0, 20));
    // Filled in directly instead of through recordPass, so no pass events appear and the picker
    // flag is whatever is given here. Plan.md carries the flag although it was seen almost 25
    // minutes after the dismissal.
    d.log.arrivals = {
        {QStringLiteral("Inbox/Idea.md"), QStringLiteral("poll"), utc(9, 20, 0), 2.5, false},
        {QStringLiteral("Plan.md"), QStringLiteral("pull"), utc(9, 25, 0), -2.5, true},
    };
    return d;
}

// The result points into the vector passed in, so that vector must stay alive while the result is
// used.
const SyncDiagnostics::Section& section(const std::vector<SyncDiagnostics::Section>& sections, const char* id)
{
    for (const auto& s : sections) {
        if (s.id == QString::fromUtf8(id))
            return s;
    }
    // The static object gives the reference something to point to after the call ends. ADD_FAILURE
    // lets the test run on and, unlike FAIL, may be used in a function that returns a value.
    static const SyncDiagnostics::Section none;
    ADD_FAILURE() << "no section " << id;
    return none;
}

// A missing section fails the test inside section(). A missing row gives a placeholder text
// instead, so the caller's comparison fails and shows it. If a label occurs twice, the first row
// wins.
QString value(const std::vector<SyncDiagnostics::Section>& sections, const char* id, const char* label)
{
    for (const auto& row : section(sections, id).rows) {
        if (row.label == QString::fromUtf8(label))
            return row.value;
    }
    return QStringLiteral("<no row>");
}

} // namespace

TEST(SyncDiagnosticsReport, Golden)
{
    // The comparison is exact, down to the blank lines between sections and the newline at the
    // end, so a new row or a reworded label must be entered here too.
    const QString expected = QStringLiteral(R"(Vesk sync report
Generated: 2026-03-01 10:30:00 +01:00
Build: Vesk 0.1 (42)
System: Debian GNU/Linux 12

VAULT
Path: /home/ana/Notes
Provider: iCloud Drive
Asks, presenter and watcher run: yes

SWITCHES
Folder asks: metadataOnly
Presenter: on
Watcher: off

PRESENTER
Registered: yes
Registers: 2
Unregisters: 1
Register timeouts: 1
Callback subitemChanged: 5
Callback subitemAppeared: 0
Callback subitemMoved: 0
Callback rootChanged: 2
Callback rootUbiquity: 0
Callback folderMoved: 0
Callback folderGoingAway: 0
Echoes of Vesk's saves: 3
Unchanged: 1
Ignored: 0

FOLDER ASKS
Asks: 12
Timed out: 1
Cancelled: 2
Failed: 0
Longest wait: 3.46 s
Names revealed: 4
Last revealed: Projects/.Idea.md.icloud at 10:29:10

METADATA WATCHER
start(): true
To gathering: never
Results: 240
Updates: 7
Added, changed, removed: 3, 2, 1
Known to iCloud, not on disk: 4
Download requests, errors: 5, 1

PASSES SINCE LAUNCH
foreground: 2
adopt: 0
pull: 1
poll: 10
presenter: 0
metadata: 0
Total: 16

LAST WALK
Time: 10:29:00
Trigger: poll
Walk: 0.12 s
Pass: 1.50 s
Notes: 240, 4 as stubs
Free before: 5120 MB
Free after: unknown

FOLDER PICKER
Last shown: 10:00:00
Last dismissed: 10:00:20, cancelled

ARRIVALS
Plan.md: 10:25:00, via pull, after picker, -3 s after modified
Inbox/Idea.md: 10:20:00, via poll, 3 s after modified

EVENTS
10:00:20: picker: dismissed, cancelled
10:00:00: picker: shown
)");
    // Berlin is one hour ahead of UTC on this date, so 09:30:00 prints as 10:30:00 +01:00. The
    // rows that show a time of day alone shift by the same hour.
    EXPECT_EQ(fullSnapshot().reportText(QTimeZone("Europe/Berlin")), expected);
}

TEST(SyncDiagnosticsReport, NothingKnownYet)
{
    SyncDiagnostics d;
    d.generatedAt = utc(9, 30, 5);
    d.build = QStringLiteral("b");
    d.system = QStringLiteral("s");
    d.provider = QStringLiteral("this computer only");
    const QString text = d.reportText(QTimeZone::utc());
    // An empty vault path reads "none open", and UTC is written as Z, not as +00:00.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Vesk sync report\nGenerated: 2026-03-01 09:30:05 Z\nBuild: b\nSystem: s\n\nVAULT\n"
                                               "Path: none open\nProvider: this computer only\n"
                                               "Asks, presenter and watcher run: no\n")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nEVENTS\nNone: nothing logged\n"))) << text.toStdString();
    // Without iCloud's machinery the watcher's row names no iCloud.
    EXPECT_TRUE(text.contains(QStringLiteral("\nKnown to the sync service, not on disk: 0\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("iCloud"))) << text.toStdString();

    const auto sections = d.sections(QTimeZone::utc());
    // An assertion, because the loop below indexes ids by the size of sections.
    ASSERT_EQ(sections.size(), 10u);
    const QStringList ids{"vault", "switches", "presenter", "asks", "watcher", "passes", "walk", "picker", "arrivals", "events"};
    for (size_t i = 0; i < sections.size(); ++i)
        EXPECT_EQ(sections[i].id, ids[qsizetype(i)]);
    // The rows are there even with nothing recorded: four on registration, seven callbacks at 0,
    // then echoes, unchanged and ignored, 14 together.
    EXPECT_EQ(section(sections, "presenter").rows.size(), 14u);
    EXPECT_EQ(value(sections, "asks", "Last revealed"), QStringLiteral("none"));
    EXPECT_EQ(value(sections, "watcher", "start()"), QStringLiteral("not started"));
    EXPECT_EQ(value(sections, "watcher", "To gathering"), QStringLiteral("not started"));
    // Without a walk the section shrinks to a single row instead of listing blanks.
    EXPECT_EQ(section(sections, "walk").rows, (std::vector<SyncDiagnostics::Row>{{"Time", "never"}}));
    EXPECT_EQ(value(sections, "picker", "Last shown"), QStringLiteral("never"));
    EXPECT_EQ(value(sections, "picker", "Last dismissed"), QStringLiteral("never"));
    EXPECT_EQ(section(sections, "arrivals").rows,
              (std::vector<SyncDiagnostics::Row>{{"None", "no note first seen since launch"}}));
    EXPECT_EQ(value(sections, "passes", "Total"), QStringLiteral("0"));
}

TEST(SyncDiagnosticsReport, ValueFormats)
{
    SyncDiagnostics d = fullSnapshot();
    d.watcher.started = false;
    d.watcher.secondsToGathering = 0.5;
    d.asks.lastRevealedAt.reset();
    auto sections = d.sections(QTimeZone::utc());
    // A start() that gave false must read differently from the "not started" of an untouched
    // snapshot.
    EXPECT_EQ(value(sections, "watcher", "start()"), QStringLiteral("false"));
    EXPECT_EQ(value(sections, "watcher", "To gathering"), QStringLiteral("0.50 s"));
    // A name without a time keeps the name and prints "never" in place of the time.
    EXPECT_EQ(value(sections, "asks", "Last revealed"), QStringLiteral("Projects/.Idea.md.icloud at never"));

    struct Free { qint64 bytes; const char* text; };
    // Bytes are cut down to whole units of 1048576, not rounded: 1048575 is one byte short and
    // gives 0 MB. A known 0 prints as 0 MB, unlike a missing value.
    for (const Free& f : {Free{1048575, "0 MB"}, Free{1048576, "1 MB"}, Free{5368709120, "5120 MB"}, Free{0, "0 MB"}}) {
        d.lastWalk->freeAfter = f.bytes;
        EXPECT_EQ(value(d.sections(QTimeZone::utc()), "walk", "Free after"), QString::fromUtf8(f.text));
    }

    struct Latency { double seconds; const char* text; };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, while 2.49 gives 2.
    for (const Latency& l : {Latency{2.5, "3"}, Latency{-2.5, "-3"}, Latency{2.49, "2"}, Latency{0, "0"}}) {
        d.log.arrivals = {{QStringLiteral("x.md"), QStringLiteral("poll"), utc(9, 0, 0), l.seconds, false}};
        EXPECT_EQ(value(d.sections(QTimeZone::utc()), "arrivals", "x.md"),
                  QStringLiteral("09:00:00, via poll, ") + QString::fromUtf8(l.text) + QStringLiteral(" s after modified"));
    }
    EXPECT_EQ(SyncDiagnostics::seconds(0), QStringLiteral("0.00 s"));
    EXPECT_EQ(SyncDiagnostics::seconds(12.345678), QStringLiteral("12.35 s"));
}

TEST(SyncDiagnosticsReport, OffsetsWrittenByHand)
{
    SyncDiagnostics d;
    d.generatedAt = utc(12, 0, 0);
    // Picks the second line of the report, since section() counts fields from 0.
    const auto generated = [&](const QTimeZone& zone) { return d.reportText(zone).section(u'\n', 1, 1); };
    EXPECT_EQ(generated(QTimeZone::utc()), QStringLiteral("Generated: 2026-03-01 12:00:00 Z"));
    EXPECT_EQ(generated(QTimeZone("America/New_York")), QStringLiteral("Generated: 2026-03-01 07:00:00 -05:00"));
    EXPECT_EQ(generated(QTimeZone("Asia/Kolkata")), QStringLiteral("Generated: 2026-03-01 17:30:00 +05:30"));
    // A zone built from an offset in seconds, here 50400. Noon plus 14 hours is 02:00 on the next
    // day, so the date has to move as well.
    EXPECT_EQ(generated(QTimeZone(3600 * 14)), QStringLiteral("Generated: 2026-03-02 02:00:00 +14:00"));
}

TEST(SyncDiagnosticsAsks, AddingBatches)
{
    SyncDiagnostics::Asks totals;
    // An empty batch leaves the totals as they were, including the time of the last revealed name.
    totals.add({}, utc(9, 0, 0));
    EXPECT_EQ(totals, SyncDiagnostics::Asks{});

    // Waits of 1.5, 4.0, 0.2 and 0 give a longest wait of 4.0, so the ask that timed out counts
    // too. The names add up to 1 + 2 = 3, and the last one is y.md in folder a, stored as
    // "a/y.md".
    totals.add({{QString(), {QStringLiteral("Root.md")}, 1.5, FolderAsk::Outcome::done()},
                {QStringLiteral("a"), {QStringLiteral("x.md"), QStringLiteral("y.md")}, 4.0, FolderAsk::Outcome::timedOut()},
                {QStringLiteral("b"), {}, 0.2, FolderAsk::Outcome::failed(QStringLiteral("no"))},
                {QStringLiteral("c"), {}, 0, FolderAsk::Outcome::cancelled()}},
               utc(9, 1, 0));
    SyncDiagnostics::Asks expected;
    expected.count = 4;
    expected.timedOut = 1;
    expected.failed = 1;
    expected.cancelled = 1;
    expected.longestWait = 4.0;
    expected.revealed = 3;
    expected.lastRevealed = QStringLiteral("a/y.md");
    expected.lastRevealedAt = utc(9, 1, 0);
    EXPECT_EQ(totals, expected);

    // The ask for folder d comes last but reveals nothing, so it must not replace the name from
    // the root ask before it. The count grows to 4 + 2 = 6, and the shorter waits leave the
    // maximum at 4.0.
    totals.add({{QString(), {QStringLiteral("Only.md")}, 0.1, FolderAsk::Outcome::done()},
                {QStringLiteral("d"), {}, 0.1, FolderAsk::Outcome::done()}},
               utc(9, 2, 0));
    EXPECT_EQ(totals.lastRevealed, QStringLiteral("Only.md")) << "a root ask reveals the name alone";
    EXPECT_EQ(totals.lastRevealedAt, utc(9, 2, 0));
    EXPECT_EQ(totals.count, 6);
    EXPECT_EQ(totals.longestWait, 4.0);
}
