#pragma once

// The strings and choices of one turn of the assistant's transcript, without widgets: how a question is
// collapsed, what an answer's main content is (its text, a failure box, the empty-answer notice), what is
// drawn while it streams, the prose and proposal label once it ends, the notes it cites and the usage line.
// Lengths count user-perceived characters (grapheme clusters).

#include "Model/Assistant/BrainSessionTypes.h"

#include "Brain/VaultPlanExecutor.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk::turnview {

// Questions longer than this are limited to 8 lines until expanded.
constexpr qsizetype CollapseAbove = 700;
constexpr int CollapsedLines = 8;

qsizetype characterCount(const QString& text);
bool questionCollapses(const QString& question);
// "Show all 701 characters" while collapsed, "Show less" while expanded.
QString expandLabel(const QString& question, bool expanded);

// The first thing an assistant turn shows.
struct MainContent {
    enum class Kind { answer, failureBox };
    Kind kind = Kind::answer;
    QString failureMessage; // failure box only
    bool stoppedIcon = false; // the box's icon: stop for "Stopped.", a warning for anything else
    friend bool operator==(const MainContent&, const MainContent&) = default;
};
MainContent mainContent(const ChatTurn& turn);
// A failure that ended an answer after some of its text had arrived ("out of memory" mid-stream): shown in
// the same warning box, beneath the text. Absent for "Stopped.", which stays a quiet note under the text.
std::optional<QString> failureAfterText(const ChatTurn& turn);

// While streaming: plain text, a proposal in the making cut to its first 1,200 characters once the text
// passes 2,000.
QString streamingText(const QString& text);

// Once streaming has ended: the Markdown to render (empty when there is no prose) and the proposal label, if
// any.
// A plan being applied shows its progress in place of the proposal label, and an applied plan its report:
// the label then carries the report's summary and `reportLines` its steps.
struct FinishedAnswer {
    QString markdown;
    std::optional<QString> proposal;
    bool proposalIsPlan = false;
    QStringList reportLines;
    friend bool operator==(const FinishedAnswer&, const FinishedAnswer&) = default;
};
FinishedAnswer finishedAnswer(const ChatTurn& turn);

// The report of an applied plan as the transcript shows it: refused and failed steps each with its reason,
// then the steps done (at most `listedDone` of them named; the rest counted).
constexpr int listedDone = 20;
PlanReportText planReportText(const VaultPlanExecutor::Report& report);

// One chunk per cited note, the first of each, in order of first citation.
std::vector<RetrievedChunk> uniqueCitations(const std::vector<RetrievedChunk>& citations);
QString citationHeading(qsizetype uniqueCount);
QString chipHelp(const RetrievedChunk& chunk);
QString chipText(const RetrievedChunk& chunk);
QString chipIconName(const QString& notePath);

std::optional<QString> usageLine(const ChatTurn& turn);

QString emptyAnswerMessage();
QString withoutNotesWarning();
QString askAnywayLabel();

} // namespace vesk::turnview
