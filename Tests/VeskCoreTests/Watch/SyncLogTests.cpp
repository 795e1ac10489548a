/*
 * Checks the history a SyncLog keeps: events, note arrivals and the times of the folder picker.
 * The tests drive it through note(), pickerShown(), pickerDismissed() and recordPass(), then read
 * the lists directly. The picker times feed into recordPass(), which uses them to mark arrivals
 * seen during or shortly after a showing. The last groups cover joining a saved log with a fresh
 * one, finding newly listed notes, and the stored JSON, where decoding is strict about required
 * fields and date formats.
 */
#include "Watch/SyncLog.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <limits>

using namespace vesk;

namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc());

// The moment lies the given seconds after t0, or before it when negative. The cast drops what is
// finer than a millisecond.
QDateTime at(double seconds) { return t0.addMSecs(qint64(seconds * 1000)); }

// Sets the path and the modification time alone. An arrival's latency is measured from this time.
Note note(const QString& path, double modified)
{
    Note n;
    n.relativePath = path;
    n.modified = at(modified);
    return n;
}

// An ask of the root folder with a wait of 0.1 s. Tests vary the names it revealed and how it
// ended.
FolderAsk ask(QStringList revealed, FolderAsk::Outcome outcome = FolderAsk::Outcome::done())
{
    return {QString(), std::move(revealed), 0.1, std::move(outcome)};
}

// Flattens events to "kind|detail" so that a whole history can be compared at once, without its
// times.
QStringList details(const SyncLog& log)
{
    QStringList result;
    for (const SyncEvent& event : log.events)
        result << event.kind + u'|' + event.detail;
    return result;
}

} // namespace

TEST(SyncLogBounds, EventsAndArrivalsKeepTheNewest)
{
    SyncLog log;
    // One more than the limit of 50, so event 1 drops off the front and 2 to 51 remain.
    for (int i = 1; i <= 51; ++i)
        log.note(QStringLiteral("test"), QString::number(i), at(i));
    ASSERT_EQ(log.events.size(), 50u);
    EXPECT_EQ(log.events.front().detail, QStringLiteral("2"));
    EXPECT_EQ(log.events.back().detail, QStringLiteral("51"));

    std::vector<Note> arrived;
    // 22 arrivals against a limit of 20: n1 and n2 go and n3 is the oldest left, although they
    // come in a single pass. The event checks stand above this pass because a pass can log an
    // event too.
    for (int i = 1; i <= 22; ++i)
        arrived.push_back(note(QStringLiteral("n%1.md").arg(i), 0));
    log.recordPass(SyncTrigger::pull, arrived, {}, 22, std::nullopt, 1, true, at(100));
    ASSERT_EQ(log.arrivals.size(), 20u);
    EXPECT_EQ(log.arrivals.front().name, QStringLiteral("n3.md"));
    EXPECT_EQ(log.arrivals.back().name, QStringLiteral("n22.md"));
}

TEST(SyncLogBounds, DecodedListsAreTrimmedByTheNextRecording)
{
    SyncLog big;
    for (int i = 0; i < 60; ++i)
        big.events.push_back({at(i), QStringLiteral("k"), QString::number(i)});
    for (int i = 0; i < 25; ++i)
        big.arrivals.push_back({QStringLiteral("a%1").arg(i), QStringLiteral("poll"), at(i), 1.5, false});
    // Encoding and decoding keep lists over the limits at full length. Trimming is the work of the
    // recording calls.
    auto decoded = SyncLog::decoded(big.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->events.size(), 60u);
    EXPECT_EQ(decoded->arrivals.size(), 25u);
    // A quiet poll records no event, yet still trims the arrivals.
    decoded->recordPass(SyncTrigger::poll, {}, {}, 0, std::nullopt, 0, true, at(100));
    EXPECT_EQ(decoded->events.size(), 60u);
    EXPECT_EQ(decoded->arrivals.size(), 20u);
    EXPECT_EQ(decoded->arrivals.front().name, QStringLiteral("a5"));
}

TEST(PickerWindow, Covers)
{
    struct Case { const char* name; PickerTimes picker; double moment; bool covered; };
    // Fields are shown, dismissed, outcome. Here the dismissal at 0 is older than the showing at
    // 100, so it belongs to an earlier showing and must not close the current one.
    const PickerTimes dismissedThenReshown{at(100), at(0), std::nullopt};
    const PickerTimes shownThenDismissed{at(0), at(20), QStringLiteral("opened")};
    const PickerTimes openNeverDismissed{at(0), std::nullopt, std::nullopt};
    // Two limits are at work, and both include their end point. An open picker covers 600 s from
    // its showing: shown at 100, it covers 700 but not 701. A dismissal covers 30 s more:
    // dismissed at 20, it covers 50 but not 50.001. A moment before the latest showing is still
    // covered if it falls within 30 s after the older dismissal.
    const Case cases[] = {
        {"reshown: open rule", dismissedThenReshown, 110, true},
        {"reshown: open limit passed", dismissedThenReshown, 701, false},
        {"reshown: at the open limit", dismissedThenReshown, 700, true},
        {"before the showing, within 30 s of the older dismissal", dismissedThenReshown, 30, true},
        {"before the showing, later than 30 s after the dismissal", dismissedThenReshown, 30.001, false},
        {"before the dismissal", dismissedThenReshown, -0.001, false},
        {"between showing and dismissal", shownThenDismissed, 10, true},
        {"at the showing", shownThenDismissed, 0, true},
        {"30 s after the dismissal", shownThenDismissed, 50, true},
        {"just over 30 s after the dismissal", shownThenDismissed, 50.001, false},
        {"before the showing", shownThenDismissed, -1, false},
        {"open: at 600 s", openNeverDismissed, 600, true},
        {"open: after 600 s", openNeverDismissed, 600.5, false},
        {"nothing known", PickerTimes{}, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.picker.covers(at(c.moment)), c.covered) << c.name;
}

TEST(SyncLogPicker, ShowingAndDismissing)
{
    SyncLog log;
    log.pickerDismissed(true, at(0));
    log.pickerShown(at(100));
    // The old dismissal has to stay, since covers() still needs it for moments before the new
    // showing.
    EXPECT_EQ(log.picker, (PickerTimes{at(100), at(0), std::nullopt})) << "a new showing clears the outcome only";
    log.pickerDismissed(false, at(110));
    EXPECT_EQ(log.picker.outcome, QStringLiteral("cancelled"));
    // A dismissal with an unknown result clears the earlier "cancelled" instead of keeping it, and
    // its event has no ending after "dismissed".
    log.pickerDismissed(std::nullopt, at(120));
    EXPECT_EQ(log.picker.outcome, std::nullopt);
    EXPECT_EQ(details(log), (QStringList{"picker|dismissed, opened", "picker|shown", "picker|dismissed, cancelled",
                                         "picker|dismissed"}));
}

TEST(SyncLogPasses, WhatIsLoggedAndHow)
{
    struct Case {
        const char* name;
        SyncTrigger trigger;
        std::vector<Note> arrived;
        std::vector<FolderAsk> asks;
        qint64 notes;
        std::optional<qint64> changed;
        double duration;
        bool applied;
        std::optional<QString> detail; // absent: not logged
    };
    // Poll and presenter passes with nothing to tell leave no event, even when an ask ran and
    // finished without revealing a name; a quiet foreground pass is logged. The change count
    // appears when it is known, including 0, and the ask figures when there was at least one ask.
    // In the worked example three asks reveal 1 + 1 + 0 = 2 names. The duration 1.005 prints as
    // 1.00 because the nearest double lies slightly below it.
    const Case cases[] = {
        {"quiet poll", SyncTrigger::poll, {}, {}, 120, std::nullopt, 0.2, true, std::nullopt},
        {"poll with zero changes", SyncTrigger::poll, {}, {ask({})}, 120, 0, 0.2, true, std::nullopt},
        {"quiet presenter", SyncTrigger::presenter, {}, {}, 5, 0, 0.2, true, std::nullopt},
        {"quiet foreground", SyncTrigger::foreground, {}, {}, 0, std::nullopt, 0, true,
         QStringLiteral("foreground: 0 notes, 0 new, 0.00 s")},
        {"presenter with changes", SyncTrigger::presenter, {}, {}, 7, 3, 1.005, true,
         QStringLiteral("presenter: 7 notes, 0 new, 3 changed, 1.00 s")},
        {"the worked example", SyncTrigger::poll, {note(QStringLiteral("n.md"), 0)},
         {ask({QStringLiteral("x.md")}), ask({QStringLiteral("y.md")}), ask({})}, 120, std::nullopt, 0.354, true,
         QStringLiteral("poll: 120 notes, 1 new, 3 asks, 2 revealed, 0 not done, 0.35 s")},
        {"timed-out ask", SyncTrigger::metadata, {}, {ask({}, FolderAsk::Outcome::timedOut())}, 4, std::nullopt, 4,
         true, QStringLiteral("metadata: 4 notes, 0 new, 1 asks, 0 revealed, 1 not done, 4.00 s")},
        {"not applied", SyncTrigger::poll, {}, {}, 9, 0, 0.5, false,
         QStringLiteral("poll: 9 notes, 0 new, 0 changed, 0.50 s, not applied")},
    };
    for (const Case& c : cases) {
        // A new log for each case, so an event from one row cannot satisfy or upset the next.
        SyncLog log;
        log.recordPass(c.trigger, c.arrived, c.asks, c.notes, c.changed, c.duration, c.applied, at(60));
        if (!c.detail) {
            EXPECT_TRUE(log.events.empty()) << c.name;
            continue;
        }
        // Guards the access to events[0] below. A failure here ends the whole test, so later rows
        // do not run.
        ASSERT_EQ(log.events.size(), 1u) << c.name;
        EXPECT_EQ(log.events[0], (SyncEvent{at(60), QStringLiteral("pass"), *c.detail})) << c.name;
    }
}

TEST(SyncLogPasses, ArrivalsCarryTriggerLatencyAndPicker)
{
    SyncLog log;
    log.pickerShown(at(0));
    log.pickerDismissed(true, at(10));
    // Latency is the pass time minus the modification time: 40 - 37.5 = 2.5 for a.md. b.md has a
    // modification time later than the pass, which gives 40 - 45 = -5; negative values are kept.
    // The pass comes exactly 30 s after the dismissal at 10, so both count as after the picker.
    log.recordPass(SyncTrigger::adopt, {note(QStringLiteral("a.md"), 37.5), note(QStringLiteral("b.md"), 45)}, {}, 2,
                   std::nullopt, 0.1, true, at(40));
    // One second later it is 31 s since the dismissal, which is past the limit, so c.md is not
    // marked.
    log.recordPass(SyncTrigger::poll, {note(QStringLiteral("c.md"), 0)}, {}, 3, std::nullopt, 0.1, true, at(41));
    EXPECT_EQ(log.arrivals, (std::vector<SyncArrival>{
                                {QStringLiteral("a.md"), QStringLiteral("adopt"), at(40), 2.5, true},
                                {QStringLiteral("b.md"), QStringLiteral("adopt"), at(40), -5, true},
                                {QStringLiteral("c.md"), QStringLiteral("poll"), at(41), 41, false},
                            }));
}

TEST(SyncLogRestore, SavedHistoryGoesFirst)
{
    SyncLog saved;
    for (int i = 0; i < 40; ++i)
        saved.note(QStringLiteral("old"), QString::number(i), at(i));
    saved.arrivals.push_back({QStringLiteral("s.md"), QStringLiteral("poll"), at(1), 1, false});
    saved.picker = {at(5), std::nullopt, std::nullopt};

    SyncLog fresh;
    for (int i = 0; i < 20; ++i)
        fresh.note(QStringLiteral("new"), QString::number(i), at(100 + i));
    fresh.arrivals.push_back({QStringLiteral("f.md"), QStringLiteral("pull"), at(101), 1, false});
    SyncLog restored = fresh;
    // 40 saved and 20 fresh events make 60, so the ten oldest saved ones go. Saved events 10 to 39
    // then fill places 0 to 29, and the fresh ones start at place 30.
    restored.restore(saved);
    ASSERT_EQ(restored.events.size(), 50u);
    EXPECT_EQ(restored.events.front().detail, QStringLiteral("10")) << "the oldest saved events fall off";
    EXPECT_EQ(restored.events[29].kind, QStringLiteral("old"));
    EXPECT_EQ(restored.events[30].kind, QStringLiteral("new"));
    EXPECT_EQ(restored.arrivals.size(), 2u);
    EXPECT_EQ(restored.arrivals.front().name, QStringLiteral("s.md"));
    EXPECT_EQ(restored.picker, saved.picker) << "an empty picker takes the saved one";

    SyncLog dismissedOnly;
    dismissedOnly.picker.dismissed = at(200);
    dismissedOnly.restore(saved);
    // The picker is taken over as a whole or not at all. This log already has a dismissal, so the
    // saved showing at 5 is not mixed in.
    EXPECT_EQ(dismissedOnly.picker, (PickerTimes{std::nullopt, at(200), std::nullopt}));
}

TEST(SyncLogNewlyListed, AgainstThePathsSeenBefore)
{
    const std::vector<Note> notes{note(QStringLiteral("a.md"), 0), note(QStringLiteral("b.md"), 0)};
    // No earlier set means there is nothing to compare with, so no note counts as new. An empty
    // set is different: the listing was known and held nothing, so both notes are new.
    EXPECT_TRUE(SyncLog::newlyListed(notes, std::nullopt).empty());
    EXPECT_EQ(SyncLog::newlyListed(notes, QSet<QString>{}), notes);
    EXPECT_EQ(SyncLog::newlyListed(notes, QSet<QString>{QStringLiteral("a.md")}),
              std::vector<Note>{note(QStringLiteral("b.md"), 0)});
}

TEST(SyncLogJson, StoredForm)
{
    SyncLog log;
    // The 999 ms must be cut off, not rounded up: the stored time is 09:30:00. In the same way
    // 2.75 s after t0 is stored as 09:30:02.
    log.note(QStringLiteral("pass"), QStringLiteral("poll: 1 notes"), t0.addMSecs(999));
    log.arrivals.push_back({QStringLiteral("a.md"), QStringLiteral("pull"), at(2.75), 2.5, true});
    log.picker = {at(-1), std::nullopt, QStringLiteral("opened")};
    const QByteArray json = log.encoded();
    // Keys come out in alphabetical order, because QJsonObject keeps them sorted. The unset
    // dismissal is left out instead of being written as null, and the text ends with a newline.
    const QByteArray expected = R"({
    "arrivals": [
        {
            "afterPicker": true,
            "latency": 2.5,
            "name": "a.md",
            "seenAt": "2026-03-01T09:30:02Z",
            "trigger": "pull"
        }
    ],
    "events": [
        {
            "at": "2026-03-01T09:30:00Z",
            "detail": "poll: 1 notes",
            "kind": "pass"
        }
    ],
    "picker": {
        "outcome": "opened",
        "shown": "2026-03-01T09:29:59Z"
    }
}
)";
    EXPECT_EQ(json, expected);

    const auto back = SyncLog::decoded(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->events[0].at, t0) << "fractions of a second are not stored";
    EXPECT_EQ(back->arrivals[0].seenAt, at(2));
    EXPECT_EQ(back->arrivals[0].latency, 2.5);
    // The picker comes back equal because its time falls on a whole second.
    EXPECT_EQ(back->picker, log.picker);
}

TEST(SyncLogJson, DecodingRefusesAnythingElse)
{
    const auto decode = [](const char* text) { return SyncLog::decoded(QByteArray(text)); };
    EXPECT_FALSE(decode("not json"));
    EXPECT_FALSE(decode("[]"));
    EXPECT_FALSE(decode(R"({"events": [], "arrivals": []})")) << "picker is required";
    // One malformed entry rejects the whole log. This event lacks its detail.
    EXPECT_FALSE(decode(R"({"events": [{"at": "2026-03-01T09:30:00Z", "kind": "k"}], "arrivals": [], "picker": {}})"));
    // A space instead of the T, and no zone, so the text does not name a definite moment.
    EXPECT_FALSE(decode(R"({"events": [{"at": "2026-03-01 09:30:00", "kind": "k", "detail": ""}], "arrivals": [], "picker": {}})"));
    // Fractions of a second are refused on reading, matching the stored form, which has none.
    EXPECT_FALSE(decode(R"({"events": [{"at": "2026-03-01T09:30:00.5Z", "kind": "k", "detail": ""}], "arrivals": [], "picker": {}})"));
    // The latency must be a JSON number; the text "1" is not converted.
    EXPECT_FALSE(decode(R"({"events": [], "arrivals": [{"name": "a", "trigger": "poll", "seenAt": "2026-03-01T09:30:00Z", "latency": "1", "afterPicker": false}], "picker": {}})"));
    EXPECT_FALSE(decode(R"({"events": [], "arrivals": [], "picker": {"shown": 5}})"));

    // Unknown keys are ignored, and an empty picker object is enough to meet the requirement.
    const auto empty = decode(R"({"events": [], "arrivals": [], "picker": {}, "extra": 1})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, SyncLog{});
    // An offset other than Z is accepted: 10:30 at +01:00 is 09:30 UTC, the same moment as t0.
    const auto offset = decode(R"({"events": [{"at": "2026-03-01T10:30:00+01:00", "kind": "k", "detail": "d"}], "arrivals": [], "picker": {"dismissed": "2026-03-01T09:30:00Z"}})");
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->events[0].at, t0);
    EXPECT_EQ(offset->picker.dismissed, t0);
}

TEST(SyncLogJson, LatencyThatIsNotANumberCannotBeStored)
{
    SyncLog log;
    log.arrivals.push_back({QStringLiteral("a.md"), QStringLiteral("poll"), t0, std::numeric_limits<double>::quiet_NaN(), false});
    // JSON has no number for NaN or infinity, so encoding throws instead of writing something that
    // could not be read back as a latency.
    EXPECT_THROW(log.encoded(), SyncLogEncodingError);
    log.arrivals[0].latency = std::numeric_limits<double>::infinity();
    EXPECT_THROW(log.encoded(), SyncLogEncodingError);
}
