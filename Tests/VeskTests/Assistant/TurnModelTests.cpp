/*
 * Checks the plain functions that turn a chat turn into what the assistant view shows: collapsed
 * questions, the main content, proposals and their reports, citations and token usage. Each test
 * builds a turn or chunk by hand, sets the fields that matter and compares the resulting text or
 * value, so no widget or model is needed. A turn passes through several states, streaming,
 * finished, being applied and reported, and the expected text depends on which of them its fields
 * describe.
 */
#include "Model/Assistant/TurnModel.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::turnview;

namespace {

RetrievedChunk turnTestChunk(const QString& path, const QString& title, const QString& text)
{
    RetrievedChunk chunk;
    chunk.notePath = path;
    chunk.noteTitle = title;
    chunk.text = text;
    return chunk;
}

// Gives a finished answer unless told otherwise; tests then add the failure, the plan or the token
// counts they need.
ChatTurn turnTestAnswer(const QString& text, bool streaming = false)
{
    ChatTurn turn;
    turn.role = ChatTurn::Role::assistant;
    turn.text = text;
    turn.streaming = streaming;
    return turn;
}

} // namespace

TEST(TurnModel, QuestionCollapsesPast700Characters)
{
    struct Case {
        const char* name;
        QString question;
        bool collapses;
        QString label;
    };
    // Length is counted in characters as a reader sees them, not in UTF-16 units. 700 of these
    // take 1,400 units and must still not collapse.
    const QString accented = u"e\u0301"_qs; // one character in two units
    const Case cases[] = {
        {"700", QString(u'q').repeated(700), false, u"Show all 700 characters"_qs},
        {"701", QString(u'q').repeated(701), true, u"Show all 701 characters"_qs},
        {"700 characters in 1,400 units", accented.repeated(700), false, u"Show all 700 characters"_qs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(questionCollapses(c.question), c.collapses) << c.name;
        EXPECT_EQ(expandLabel(c.question, false), c.label) << c.name;
        EXPECT_EQ(expandLabel(c.question, true), u"Show less"_qs) << c.name;
    }
}

TEST(TurnModel, MainContent)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> failure;
        bool streaming;
        MainContent content;
    };
    // An empty MainContent stands for the ordinary answer, and also for a turn still waiting for
    // its first text. The failure box appears only when there is no text and the turn has ended;
    // its last field is true just for "Stopped.".
    const Case cases[] = {
        {"an answer", u"Hello"_qs, std::nullopt, false, {}},
        {"a stopped answer with text keeps it", u"Half"_qs, u"Stopped."_qs, false, {}},
        {"stopped without text", u""_qs, u"Stopped."_qs, false,
            {MainContent::Kind::failureBox, u"Stopped."_qs, true}},
        {"another failure", u""_qs, u"The model is busy."_qs, false,
            {MainContent::Kind::failureBox, u"The model is busy."_qs, false}},
        {"finished empty", u""_qs, std::nullopt, false,
            {MainContent::Kind::failureBox, emptyAnswerMessage(), false}},
        {"still waiting", u""_qs, std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        ChatTurn turn = turnTestAnswer(c.text, c.streaming);
        turn.failure = c.failure;
        EXPECT_EQ(mainContent(turn), c.content) << c.name;
    }
}

TEST(TurnModel, StreamingProposalsAreCut)
{
    const QString marker = u"```replacement\n"_qs;
    const QString plan = u"{\"operations\": []}"_qs;
    struct Case {
        const char* name;
        QString text;
        bool cut;
    };
    // The filler tops each text up to an exact total: the marker has 15 units, so 1985 more make
    // 2000. A proposal of 2000 is shown whole and one of 2500 is cut to its first 1200, while
    // prose of the same length is left alone.
    const Case cases[] = {
        {"2,000 with a replacement block", marker + QString(u'x').repeated(2000 - marker.size()), false},
        {"2,500 with a replacement block", marker + QString(u'x').repeated(2500 - marker.size()), true},
        {"2,500 with a plan", plan + QString(u'x').repeated(2500 - plan.size()), true},
        {"2,500 of prose", QString(u'x').repeated(2500), false},
    };
    for (const Case& c : cases) {
        const QString shown = streamingText(c.text);
        if (c.cut)
            EXPECT_EQ(shown, c.text.left(1200) + u"\n…writing the proposal…"_qs) << c.name;
        else
            EXPECT_EQ(shown, c.text) << c.name;
    }
}

TEST(TurnModel, FinishedProposals)
{
    ChatTurn one = turnTestAnswer(u"Move it."_qs);
    one.planOperations = 1;
    EXPECT_EQ(finishedAnswer(one).proposal, u"Proposed 1 change — review and apply in the sheet"_qs);
    ChatTurn four = turnTestAnswer(u"Moves."_qs);
    four.planOperations = 4;
    EXPECT_EQ(finishedAnswer(four).proposal, u"Proposed 4 changes — review and apply in the sheet"_qs);
    ChatTurn edit = turnTestAnswer(u"Here."_qs);
    edit.proposedRewrite = true;
    EXPECT_EQ(finishedAnswer(edit).proposal, u"Proposed an edit — review and apply in the sheet"_qs);
    const ChatTurn plain = turnTestAnswer(u"**Hi**"_qs);
    // An answer without a plan or rewrite keeps its Markdown source as it is and carries no
    // proposal and no report lines.
    EXPECT_EQ(finishedAnswer(plain), (FinishedAnswer {u"**Hi**"_qs, std::nullopt, false, {}}));
}

// A plan being applied shows how far it is; once applied, its report takes the proposal's place: what was
// done, what was not and why. Nothing says "review and apply" any more.
TEST(TurnModel, AnAppliedPlanShowsItsProgressThenItsReport)
{
    ChatTurn turn = turnTestAnswer(u"Filing."_qs);
    turn.planOperations = 22;
    // The pair is the number done, then the total.
    turn.planApplying = std::pair<int, int>(7, 22);
    EXPECT_EQ(finishedAnswer(turn).proposal, u"Applying the changes — 7 of 22 done"_qs);

    VaultPlanExecutor::Report report;
    for (int i = 0; i < 22; ++i)
        report.applied << QStringLiteral("Move N%1.md").arg(i);
    report.skipped.push_back({u"Move A.md → Linked/A.md"_qs, u"Linked/A.md now exists"_qs});
    report.failed.push_back({u"Create Out/B.md"_qs, u"The folder Out is a link to a place outside the vault."_qs});
    // The progress is cleared before the report is set, so the turn describes one state at a time.
    turn.planApplying.reset();
    turn.planReport = planReportText(report);
    const FinishedAnswer shown = finishedAnswer(turn);
    EXPECT_EQ(shown.proposal, u"Changes applied: 22 applied · 1 skipped · 1 failed"_qs);
    // Skipped and failed lines come first, then the done ones up to listedDone, then one line for
    // the rest. The "2 more" below means that 20 of the 22 are named, so there are 2 + 20 + 1 = 23
    // lines.
    ASSERT_EQ(shown.reportLines.size(), 2 + listedDone + 1);
    EXPECT_EQ(shown.reportLines[0], u"Skipped: Move A.md → Linked/A.md — Linked/A.md now exists"_qs);
    EXPECT_EQ(shown.reportLines[1],
        u"Failed: Create Out/B.md — The folder Out is a link to a place outside the vault."_qs);
    EXPECT_EQ(shown.reportLines[2], u"Done: Move N0.md"_qs);
    EXPECT_EQ(shown.reportLines.back(), u"…and 2 more done"_qs);

    // Exactly as many done as are named: no "more" line.
    VaultPlanExecutor::Report few;
    for (int i = 0; i < listedDone; ++i)
        few.applied << QStringLiteral("Move N%1.md").arg(i);
    EXPECT_EQ(planReportText(few).lines.size(), listedDone);
}

// A failure after some text came is shown in the warning box under the text; "Stopped." stays a quiet note.
TEST(TurnModel, AFailureMidStreamIsBoxedUnderTheText)
{
    // Together the two functions show a failure in one place: with text, mainContent() stays an
    // answer and failureAfterText() gives the message; without text, it is the other way round.
    ChatTurn failed = turnTestAnswer(u"Half an answer"_qs);
    failed.failure = u"out of memory"_qs;
    EXPECT_EQ(mainContent(failed).kind, MainContent::Kind::answer);
    EXPECT_EQ(failureAfterText(failed), u"out of memory"_qs);
    ChatTurn stopped = turnTestAnswer(u"Half an answer"_qs);
    stopped.failure = u"Stopped."_qs;
    EXPECT_EQ(failureAfterText(stopped), std::nullopt);
    ChatTurn empty = turnTestAnswer(QString());
    empty.failure = u"out of memory"_qs;
    EXPECT_EQ(failureAfterText(empty), std::nullopt) << "the box above, in place of the text";
    EXPECT_EQ(mainContent(empty).kind, MainContent::Kind::failureBox);
}

TEST(TurnModel, Citations)
{
    const auto a1 = turnTestChunk(u"A.md"_qs, u"A"_qs, u"first of A"_qs);
    const auto b = turnTestChunk(u"B.md"_qs, u"B"_qs, u"b"_qs);
    const auto a2 = turnTestChunk(u"A.md"_qs, u"A"_qs, u"second of A"_qs);
    const auto c = turnTestChunk(u"C.md"_qs, u""_qs, u"c"_qs);
    // Chunks count as the same citation when they come from the same note. The first one is kept
    // and the order of appearance stays, so a2 is dropped and four chunks give three.
    const auto unique = uniqueCitations({a1, b, a2, c});
    ASSERT_EQ(unique.size(), 3u);
    EXPECT_EQ(unique[0].text, u"first of A"_qs);
    EXPECT_EQ(unique[1].notePath, u"B.md"_qs);
    EXPECT_EQ(unique[2].notePath, u"C.md"_qs);
    EXPECT_EQ(citationHeading(qsizetype(unique.size())), u"From 3 notes"_qs);
    EXPECT_EQ(citationHeading(qsizetype(uniqueCitations({a1, a2, a1}).size())), u"From 1 note"_qs);
    // This chunk has an empty title, so the chip falls back to the note's path.
    EXPECT_EQ(chipText(c), u"C.md"_qs);
    // The help text holds the path, a blank line and at most the first 400 characters of the
    // chunk, so 50 of these 450 are left out.
    const auto longChunk = turnTestChunk(u"L.md"_qs, u"L"_qs, QString(u'z').repeated(450));
    EXPECT_EQ(chipHelp(longChunk), u"L.md\n\n"_qs + QString(u'z').repeated(400));

    struct IconCase {
        QString path;
        QString icon;
    };
    // The icon follows the file extension, and one without an icon of its own gets the generic
    // text icon, as the PDF does.
    const IconCase icons[] = {
        {u"s/site.css"_qs, u"text-css"_qs},
        {u"web/page.html"_qs, u"applications-internet"_qs},
        {u"n.md"_qs, u"text-x-generic"_qs},
        {u"other.pdf"_qs, u"text-x-generic"_qs},
    };
    for (const IconCase& i : icons)
        EXPECT_EQ(chipIconName(i.path), i.icon) << i.path.toStdString();
}

TEST(TurnModel, UsageLine)
{
    struct Case {
        const char* name;
        std::optional<int> in;
        std::optional<int> out;
        std::optional<QString> label;
        bool streaming;
        std::optional<QString> line;
    };
    // The line needs both counts and a finished turn; one missing count drops it entirely. The
    // label is optional, and an empty one must not leave a stray separator in front.
    const Case cases[] = {
        {"both counts and a label", 12345, 678, u"Claude"_qs, false, u"Claude · 12345 in / 678 out"_qs},
        {"an empty label adds nothing", 1, 2, u""_qs, false, u"1 in / 2 out"_qs},
        {"no label", 1, 2, std::nullopt, false, u"1 in / 2 out"_qs},
        {"one count missing", 1, std::nullopt, u"Claude"_qs, false, std::nullopt},
        {"still streaming", 1, 2, u"Claude"_qs, true, std::nullopt},
    };
    for (const Case& c : cases) {
        ChatTurn turn = turnTestAnswer(u"x"_qs, c.streaming);
        turn.inputTokens = c.in;
        turn.outputTokens = c.out;
        turn.providerLabel = c.label;
        EXPECT_EQ(usageLine(turn), c.line) << c.name;
    }
}
