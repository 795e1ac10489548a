/*
 * Derives what one turn shows purely from the ChatTurn and citations passed in, keeping no state
 * between calls. While an answer streams, streamingText shortens a long proposal; once it has
 * ended, finishedAnswer strips the machine-readable part and puts a label in its place.
 * mainContent and failureAfterText split failures between them by whether any text arrived.
 * Lengths go through grapheme boundaries, so a cut never lands inside a character.
 */
#include "Model/Assistant/TurnModel.h"

#include "Brain/ChatRewrite.h"
#include "Brain/VaultPlanner.h"
#include "Vault/Vault.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesk::turnview {

namespace {

// The first `limit` grapheme clusters of `text`.
QString turnLeadingCharacters(const QString& text, qsizetype limit)
{
    // A cluster can span several UTF-16 units, so the finder's position is what cuts the string,
    // not the count. With "e" plus a combining accent followed by "x" and a limit of 1, the
    // position is 2 and the accent stays with its letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once it is past the end, so a text with fewer clusters than the
        // limit comes back whole.
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

} // namespace

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    // Each boundary after the start closes one cluster, the end of the text included.
    return count;
}

bool questionCollapses(const QString& question)
{
    // Exactly 700 characters stay open; 701 collapse.
    return characterCount(question) > CollapseAbove;
}

QString expandLabel(const QString& question, bool expanded)
{
    if (expanded)
        return QStringLiteral("Show less");
    return QStringLiteral("Show all %1 characters").arg(characterCount(question));
}

MainContent mainContent(const ChatTurn& turn)
{
    // A failure takes over the turn only when no text arrived; with text, the default answer is
    // returned and failureAfterText supplies the message.
    if (turn.failure && turn.text.isEmpty())
        return {MainContent::Kind::failureBox, *turn.failure, *turn.failure == QLatin1String("Stopped.")};
    // A turn that is still streaming with no text yet is merely waiting, so it must not get the
    // empty-answer notice.
    if (!turn.failure && turn.text.isEmpty() && !turn.streaming)
        return {MainContent::Kind::failureBox, emptyAnswerMessage(), false};
    return {};
}

std::optional<QString> failureAfterText(const ChatTurn& turn)
{
    if (!turn.failure || turn.text.isEmpty() || *turn.failure == QLatin1String("Stopped."))
        return std::nullopt;
    return turn.failure;
}

QString streamingText(const QString& text)
{
    // Both conditions are needed: a long ordinary answer stays whole, and so does a proposal of
    // exactly 2,000 characters. At 2,001 a proposal drops to 1,200 plus the notice.
    if (characterCount(text) > 2000
        && (text.contains(QLatin1String("\"operations\"")) || ChatRewrite::looksLikeReplacement(text)))
        return turnLeadingCharacters(text, 1200) + QStringLiteral("\n…writing the proposal…");
    return text;
}

FinishedAnswer finishedAnswer(const ChatTurn& turn)
{
    // A rewrite wins over a plan when a turn carries both.
    if (turn.proposedRewrite)
        return {ChatRewrite::removing(turn.text),
            QStringLiteral("Proposed an edit — review and apply in the sheet"), false, {}};
    if (turn.planOperations) {
        const int n = *turn.planOperations;
        QString label = QStringLiteral("Proposed %1 change%2 — review and apply in the sheet")
                            .arg(n)
                            .arg(n == 1 ? QString() : QStringLiteral("s"));
        QStringList lines;
        // Progress is tested before the report, so a turn holding both still shows the running
        // count.
        if (turn.planApplying) {
            label = QStringLiteral("Applying the changes — %1 of %2 done")
                        .arg(turn.planApplying->first)
                        .arg(turn.planApplying->second);
        } else if (turn.planReport) {
            label = QStringLiteral("Changes applied: ") + turn.planReport->summary;
            lines = turn.planReport->lines;
        }
        return {VaultPlanner::removingPlanJSON(turn.text), label, true, lines};
    }
    return {turn.text, std::nullopt, false, {}};
}

PlanReportText planReportText(const VaultPlanExecutor::Report& report)
{
    PlanReportText text;
    text.summary = report.summary();
    // The order puts what needs attention first: skipped steps, then failed ones, then those done.
    // Only the last group is shortened.
    for (const VaultPlanExecutor::Report::Entry& entry : report.skipped)
        text.lines << QStringLiteral("Skipped: ") + entry.operation + QStringLiteral(" — ") + entry.reason;
    for (const VaultPlanExecutor::Report::Entry& entry : report.failed)
        text.lines << QStringLiteral("Failed: ") + entry.operation + QStringLiteral(" — ") + entry.reason;
    const qsizetype named = std::min<qsizetype>(report.applied.size(), listedDone);
    for (qsizetype i = 0; i < named; ++i)
        text.lines << QStringLiteral("Done: ") + report.applied.at(i);
    // With 23 applied steps, 20 are named and the line reads "…and 3 more done"; with 20 or fewer
    // there is no such line.
    if (report.applied.size() > named)
        text.lines << QStringLiteral("…and %1 more done").arg(report.applied.size() - named);
    return text;
}

std::vector<RetrievedChunk> uniqueCitations(const std::vector<RetrievedChunk>& citations)
{
    std::vector<RetrievedChunk> unique;
    // The set answers only whether a path was met; the vector keeps the order. Chunks from A, B, A
    // yield the first A and B.
    QSet<QString> seen;
    for (const RetrievedChunk& chunk : citations) {
        if (seen.contains(chunk.notePath))
            continue;
        seen.insert(chunk.notePath);
        unique.push_back(chunk);
    }
    return unique;
}

QString citationHeading(qsizetype uniqueCount)
{
    return uniqueCount == 1 ? QStringLiteral("From 1 note")
                            : QStringLiteral("From %1 notes").arg(uniqueCount);
}

QString chipHelp(const RetrievedChunk& chunk)
{
    return chunk.notePath + QStringLiteral("\n\n") + turnLeadingCharacters(chunk.text, 400);
}

QString chipText(const RetrievedChunk& chunk)
{
    return chunk.noteTitle.isEmpty() ? chunk.notePath : chunk.noteTitle;
}

QString chipIconName(const QString& notePath)
{
    // A path of no indexed kind is treated as a note and gets the generic text icon.
    switch (Vault::indexedKind(notePath).value_or(VaultIndexedKind::note)) {
    case VaultIndexedKind::page:
        return QStringLiteral("applications-internet");
    case VaultIndexedKind::stylesheet:
        return QStringLiteral("text-css");
    case VaultIndexedKind::note:
        break;
    }
    return QStringLiteral("text-x-generic");
}

std::optional<QString> usageLine(const ChatTurn& turn)
{
    // Both counts are required; one alone gives no line.
    if (turn.streaming || !turn.inputTokens || !turn.outputTokens)
        return std::nullopt;
    QString line = QStringLiteral("%1 in / %2 out").arg(*turn.inputTokens).arg(*turn.outputTokens);
    // The label is joined on after the counts are filled in, so a "%1" inside it would stay
    // literal.
    if (turn.providerLabel && !turn.providerLabel->isEmpty())
        line = *turn.providerLabel + QStringLiteral(" · ") + line;
    return line;
}

QString emptyAnswerMessage()
{
    return QStringLiteral("The model finished without saying anything. Ask again, or try a different model.");
}

QString withoutNotesWarning()
{
    return QStringLiteral("Answered without your notes — nothing to cite.");
}

QString askAnywayLabel()
{
    return QStringLiteral("Answer without my notes");
}

} // namespace vesk::turnview
