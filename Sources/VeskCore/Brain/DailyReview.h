#pragma once

// The daily review: today's daily note and every note created or changed today, gathered within the
// model's token budget, with the system prompt that asks for an account of the day followed by a vault
// plan, and the user turn that names what was and was not sent. The plan in the reply is parsed,
// validated and applied like any other vault plan.

#include "Brain/BrainTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace vesk {

class Vault;

struct DailyReviewContext {
    // Today's daily note first (when it could be read), then today's other notes that fit the budget, newest
    // change first. Each passage is a whole note as read, frontmatter included, ordinal 0, score 1.
    std::vector<RetrievedChunk> chunks;
    QStringList folderPaths;              // folders a note may be filed into
    std::optional<QString> dailyNotePath; // absent when daily notes are not set up
    bool dailyNoteExists = false;         // whether a note at dailyNotePath is in the vault listing
    QStringList undelivered;              // today's notes (daily note included) that could not be read
    QStringList touchedToday;             // every note but the daily note created or changed today, newest first
    QStringList omitted;                  // today's notes read but left out for the budget, newest first

    bool isEmpty() const { return chunks.empty(); }
    // The coverage line of the chat turn ("Reading 3 notes from today").
    QString coverageLine() const;

    friend bool operator==(const DailyReviewContext&, const DailyReviewContext&) = default;
};

namespace DailyReview {

// Today's material. "Today" is the calendar day of `now` in `timeZone`; a note counts when its
// modification or creation date falls on it. The daily note is sent whatever its size; the other notes,
// newest change first (equal dates keep the listing's order), as long as the estimated tokens stay within
// `budgetTokens`: one that does not fit is omitted and the walk goes on. Notes are read on several threads.
// Blocking (vault listing and file reads): call it off the GUI thread. Never fails: unreadable notes are
// named in `undelivered`.
DailyReviewContext gather(const Vault& vault, const std::optional<QString>& dailyNotePath, const QDateTime& now,
                          const QTimeZone& timeZone, qint64 budgetTokens);

// The system prompt: the daily-review text followed by the plan grammar.
const QString& instructions();

// The user turn: what to do, where the daily note is, the folders, and which notes were not read or sent.
// The notes' texts travel as the request's quoted context, not here.
QString userMessage(const DailyReviewContext& context);

} // namespace DailyReview
} // namespace vesk
