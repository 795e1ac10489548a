#include "LinksFixture.h"

#include "Index/IndexTestSupport.h"

#include "Index/PendingWrites.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Platform/LowPriority.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

TEST(MentionMasking, Table)
{
    struct Case {
        const char* name;
        QString body;
        QString masked;
    };
    const std::vector<Case> cases = {
        {"code span", QStringLiteral("a `Plan` b"), QStringLiteral("a        b")},
        {"double backticks make one span", QStringLiteral("``Plan``"), QStringLiteral("        ")},
        {"unclosed backtick", QStringLiteral("a `Plan"), QStringLiteral("a `Plan")},
        {"a span over lines keeps its line feed", QStringLiteral("`a\nb`"), QStringLiteral("  \n  ")},
        {"wikilink", QStringLiteral("x [[Plan]] y"), QStringLiteral("x          y")},
        {"embed", QStringLiteral("x ![[Plan]]"), QStringLiteral("x          ")},
        {"empty wikilink qualifies", QStringLiteral("[[]]z"), QStringLiteral("    z")},
        {"too short for a wikilink", QStringLiteral("[[]"), QStringLiteral("[[]")},
        {"unclosed wikilink before a link", QStringLiteral("[[Plan](x)"), QStringLiteral("[         ")},
        {"markdown link", QStringLiteral("a [Plan](p.md) b"), QStringLiteral("a              b")},
        {"image", QStringLiteral("![Plan](p.png)"), QStringLiteral("              ")},
        {"reference link", QStringLiteral("[Plan][p]\n\n[p]: /u"), QStringLiteral("         \n\n[p]: /u")},
        {"a space in a destination makes no link", QStringLiteral("[Plan](a b)"), QStringLiteral("[Plan](a b)")},
        {"no paren after bracket", QStringLiteral("[Plan] (x)"), QStringLiteral("[Plan] (x)")},
        {"backtick fence", QStringLiteral("```\nPlan\n```\nPlan"), QStringLiteral("   \n    \n   \nPlan")},
        {"tilde fence closed by neither backticks nor an info string", QStringLiteral("~~~\nPlan\n```\nPlan\n~~~~x\nPlan"),
         QStringLiteral("   \n    \n   \n    \n     \n    ")},
        {"tilde fence closed", QStringLiteral("~~~\nPlan\n~~~~\nPlan"), QStringLiteral("   \n    \n    \nPlan")},
        {"indented code", QStringLiteral("    Plan\n\n\tPlan\nPlan"), QStringLiteral("        \n\n     \nPlan")},
        {"a space and a tab make code of a fence", QStringLiteral(" \t```js\nPlan\n```"), QStringLiteral(" \t     \nPlan\n   ")},
        {"two tildes are no fence", QStringLiteral("~~\nPlan"), QStringLiteral("~~\nPlan")},
        {"two backticks alone are text", QStringLiteral("``\nPlan"), QStringLiteral("``\nPlan")},
        {"heading and tag searched, not an address", QStringLiteral("# Plan #Plan https://x/Plan <https://y/Plan>"),
         QStringLiteral("# Plan #Plan ") + QString(31, u' ')},
        {"HTML and comments", QStringLiteral("a <span title=\"Plan\">Plan</span> <!-- Plan -->\n<div>\nPlan\n</div>"),
         QStringLiteral("a ") + QString(19, u' ') + QStringLiteral("Plan") + QString(21, u' ')
             + QStringLiteral("\n     \n    \n      ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkQueries::maskedForMentions(c.body).toStdString(), c.masked.toStdString()) << c.name;
}

// Masking keeps the UTF-16 length and every line feed, and changes units only into spaces.
TEST(MentionMasking, KeepsLengthAndLineFeeds)
{
    const QString alphabet = QStringLiteral("ab `~[]()!\n\n\t\U0001F600\u00E9");
    QRandomGenerator random(4711);
    for (int round = 0; round < 3000; ++round) {
        QString body;
        const int length = int(random.bounded(60));
        for (int i = 0; i < length; ++i)
            body += alphabet[qsizetype(random.bounded(alphabet.size()))];
        const QString masked = LinkQueries::maskedForMentions(body);
        ASSERT_EQ(masked.size(), body.size()) << body.toStdString();
        for (qsizetype i = 0; i < body.size(); ++i) {
            ASSERT_EQ(body[i] == u'\n', masked[i] == u'\n') << body.toStdString();
            ASSERT_TRUE(masked[i] == body[i] || masked[i] == u' ') << body.toStdString();
        }
    }
}

TEST(MentionSearchText, LikeEscaping)
{
    EXPECT_EQ(LinkQueries::likeEscaped(u"100%_a\\b"), QStringLiteral("100\\%\\_a\\\\b"));
    EXPECT_EQ(LinkQueries::likeEscaped(u"plain"), QStringLiteral("plain"));
}

TEST(MentionSearchText, WordBoundaries)
{
    const QRegularExpression note(LinkQueries::mentionPattern(QStringLiteral("note")), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression cafe(LinkQueries::mentionPattern(QStringLiteral("café")), QRegularExpression::CaseInsensitiveOption);
    const std::vector<std::tuple<const QRegularExpression*, QString, bool>> cases = {
        {&note, QStringLiteral("note-taking"), true},
        {&note, QStringLiteral("(Note)"), true},
        {&note, QStringLiteral("NOTE."), true},
        {&note, QStringLiteral("notebook"), false},
        {&note, QStringLiteral("keynote"), false},
        {&note, QStringLiteral("note_1"), false},
        {&note, QStringLiteral("note1"), false},
        {&note, QStringLiteral("énote"), false},
        {&note, QStringLiteral("noteж"), false},
        {&note, QStringLiteral("日本note"), false},
        {&note, QStringLiteral("note\u00B2"), false}, // a superscript two is a number
        {&cafe, QStringLiteral("CAFÉ!"), true},
        {&cafe, QStringLiteral("cafés"), false},
    };
    for (const auto& [expression, text, matches] : cases)
        EXPECT_EQ(expression->match(text).hasMatch(), matches) << text.toStdString();
}

// Every Arabic-Indic digit of the Unicode data is a word character.
TEST(MentionSearchText, ArabicIndicDigitsFromUnicodeData)
{
    QFile data(QStringLiteral("/usr/share/unicode/UnicodeData.txt"));
    if (!data.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "Debian's unicode-data is not installed";
    const QRegularExpression note(LinkQueries::mentionPattern(QStringLiteral("note")), QRegularExpression::CaseInsensitiveOption);
    int arabicIndic = 0;
    while (!data.atEnd()) {
        const QList<QByteArray> fields = data.readLine().split(';');
        if (fields.size() < 3 || fields[2] != "Nd")
            continue;
        if (!fields[1].contains("ARABIC-INDIC DIGIT"))
            continue;
        const char32_t scalar = char32_t(fields[0].toUInt(nullptr, 16));
        const QString digit = QString::fromUcs4(&scalar, 1);
        ++arabicIndic;
        EXPECT_FALSE(note.match(QStringLiteral("note") + digit).hasMatch()) << fields[1].toStdString();
        EXPECT_FALSE(note.match(digit + QStringLiteral("note")).hasMatch()) << fields[1].toStdString();
    }
    EXPECT_EQ(arabicIndic, 20); // ten Arabic-Indic and ten extended Arabic-Indic digits
}

TEST(MentionSearchText, ScalarOrder)
{
    // U+FF5E sorts before U+1F600 by scalar, after it by UTF-16 unit.
    EXPECT_TRUE(LinkQueries::scalarLess(QStringLiteral("\uFF5E"), QStringLiteral("\U0001F600")));
    EXPECT_FALSE(LinkQueries::scalarLess(QStringLiteral("\U0001F600"), QStringLiteral("\uFF5E")));
    // Canonically equivalent spellings compare equal.
    EXPECT_FALSE(LinkQueries::scalarLess(QStringLiteral("e\u0301"), QStringLiteral("\u00E9")));
    EXPECT_FALSE(LinkQueries::scalarLess(QStringLiteral("\u00E9"), QStringLiteral("e\u0301")));
    EXPECT_TRUE(LinkQueries::scalarLess(QStringLiteral("B"), QStringLiteral("a")));
    EXPECT_TRUE(LinkQueries::scalarLess(QStringLiteral("a"), QStringLiteral("ab")));
}

class MentionSearchTest : public LinksVaultTest {};

TEST_F(MentionSearchTest, TermsFromNameTitleAndAliases)
{
    note(QStringLiteral("AI.md"), QStringLiteral("---\naliases: [project atlas, Atlas]\nAlias: Ignored\n---\n# Project Atlas\n"));
    build();
    const auto [terms, skipped] = queries().mentionTerms(QStringLiteral("AI.md"));
    EXPECT_EQ(terms, (QStringList{QStringLiteral("Project Atlas"), QStringLiteral("Atlas")}));
    EXPECT_EQ(skipped, (QStringList{QStringLiteral("AI")}));
}

// The terms answer beside a writer: while another thread holds the index in a transaction that changed
// the note's aliases, they come at once, from what was committed.
TEST_F(MentionSearchTest, TermsAnswerFromCommittedRowsWhileAnotherThreadHoldsTheIndex)
{
    note(QStringLiteral("AI.md"), QStringLiteral("---\naliases: [Atlas]\n---\n# Project Atlas\n"));
    build();
    QStringList during;
    const bool answered = testsupport::besideAHeldTransaction(
        *index(),
        [&] {
            index()->run(QStringLiteral("UPDATE properties SET value_text = 'Orion' WHERE note_path = 'AI.md' AND value_text = 'Atlas'"));
        },
        [&] { during = queries().mentionTerms(QStringLiteral("AI.md")).first; });
    EXPECT_TRUE(answered) << "the terms waited for the writer";
    EXPECT_EQ(during, (QStringList{QStringLiteral("Project Atlas"), QStringLiteral("Atlas")}));
    EXPECT_EQ(queries().mentionTerms(QStringLiteral("AI.md")).first, (QStringList{QStringLiteral("Project Atlas"), QStringLiteral("Orion")}));
}

TEST_F(MentionSearchTest, AtMostEightTerms)
{
    note(QStringLiteral("Name.md"), QStringLiteral("---\naliases: [a1a, a2a, a3a, a4a, a5a, a6a, a7a, a8a]\n---\n"));
    build();
    const QStringList terms = queries().mentionTerms(QStringLiteral("Name.md")).first;
    EXPECT_EQ(terms.size(), 8);
    EXPECT_EQ(terms.first(), QStringLiteral("Name"));
    EXPECT_EQ(terms.last(), QStringLiteral("a7a"));
}

TEST_F(MentionSearchTest, FindsWholeWordsOutsideLinksAndCode)
{
    note(QStringLiteral("Project Atlas.md"), QStringLiteral("# Project Atlas\n"));
    note(QStringLiteral("b.md"), QStringLiteral("---\ntitle: Project Atlas\n---\n"
                                                "[[Project Atlas]] `Project Atlas` [x](<Project Atlas.md>)\n"
                                                "```\nProject Atlas\n```\n"
                                                "see project atlas-ish and Project Atlases\n"
                                                "`open Project Atlas\n"));
    note(QStringLiteral("a.md"), QStringLiteral("PROJECT ATLAS"));
    note(QStringLiteral("c.md"), QStringLiteral("[[Project Atlas]] only"));
    build();
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Project Atlas.md"));
    EXPECT_EQ(scan.failure, std::nullopt);
    EXPECT_EQ(scan.candidateNotes, 3);
    EXPECT_EQ(scan.searchedNotes, 3);
    EXPECT_FALSE(scan.truncated);
    ASSERT_EQ(scan.mentions.size(), 3u);
    EXPECT_EQ(scan.mentions[0], (UnlinkedMention{QStringLiteral("a.md#0"), QStringLiteral("a.md"), QStringLiteral("a"), 0,
                                                 QStringLiteral("PROJECT ATLAS"), 0, QStringLiteral("PROJECT ATLAS"), 0, 13}));
    const QString line4 = QStringLiteral("see project atlas-ish and Project Atlases");
    const qint64 line4Start = QStringLiteral("[[Project Atlas]] `Project Atlas` [x](<Project Atlas.md>)\n```\nProject Atlas\n```\n").size();
    EXPECT_EQ(scan.mentions[1], (UnlinkedMention{QStringLiteral("b.md#") + QString::number(line4Start + 4), QStringLiteral("b.md"),
                                                 QStringLiteral("Project Atlas"), 4, line4, 4, QStringLiteral("project atlas"),
                                                 line4Start + 4, line4Start + 17}));
    EXPECT_EQ(scan.mentions[2].line, 5);
    EXPECT_EQ(scan.mentions[2].column, 6);
}

// The mentions come by source path in scalar order of the NFC forms, whatever order the prefilter found the
// notes in: a decomposed "é" sorts where the composed one would (after "f"), a character beyond the Basic
// Multilingual Plane after U+FF5E (before it by UTF-16 unit), a capital before a small letter, "." before "/".
TEST_F(MentionSearchTest, MentionsComeInScalarOrderOfTheSourcePaths)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    const QStringList expected{QStringLiteral("B.md"),           QStringLiteral("a.md"),     QStringLiteral("a/b.md"),
                               QStringLiteral("ab.md"),          QStringLiteral("f.md"),     QStringLiteral("e\u0301.md"),
                               QStringLiteral("\uFF5E.md"),      QStringLiteral("\U0001F600.md")};
    // Written in another order, so that the order of the rows is not the answer.
    for (const qsizetype i : {5, 7, 1, 3, 6, 0, 2, 4})
        note(expected[i], QStringLiteral("the plan"));
    build();
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    QStringList sources;
    for (const UnlinkedMention& mention : scan.mentions)
        sources << mention.sourcePath;
    EXPECT_EQ(sources, expected);
}

TEST_F(MentionSearchTest, OverlappingTermsGiveTheLongest)
{
    note(QStringLiteral("Atlas.md"), QStringLiteral("---\naliases: Project Atlas\n---\n"));
    note(QStringLiteral("x.md"), QStringLiteral("Project Atlas and Atlas"));
    build();
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Atlas.md"));
    ASSERT_EQ(scan.mentions.size(), 2u);
    EXPECT_EQ(scan.mentions[0].matchedText, QStringLiteral("Project Atlas"));
    EXPECT_EQ(scan.mentions[1].rangeStart, 18);
}

TEST_F(MentionSearchTest, LikeWildcardsInNamesAreLiteral)
{
    note(QStringLiteral("a_b 100%.md"), QStringLiteral("x"));
    note(QStringLiteral("back\\slash.md"), QStringLiteral("x"));
    note(QStringLiteral("x.md"), QStringLiteral("axb 1000 and backslash"));
    note(QStringLiteral("y.md"), QStringLiteral("a_b 100% here"));
    build();
    UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("a_b 100%.md"));
    EXPECT_EQ(scan.candidateNotes, 1);
    ASSERT_EQ(scan.mentions.size(), 1u);
    EXPECT_EQ(scan.mentions[0].sourcePath, QStringLiteral("y.md"));
    scan = queries().unlinkedMentions(QStringLiteral("back\\slash.md"));
    EXPECT_EQ(scan.candidateNotes, 0);
}

TEST_F(MentionSearchTest, NonAsciiCaseIsNotACandidate)
{
    note(QStringLiteral("Émile.md"), QStringLiteral("x"));
    note(QStringLiteral("x.md"), QStringLiteral("émile was here"));
    build();
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Émile.md"));
    EXPECT_EQ(scan.candidateNotes, 0);
    EXPECT_TRUE(scan.mentions.empty());
}

TEST_F(MentionSearchTest, LimitsPerNoteAndInAll)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    note(QStringLiteral("seven.md"), QStringLiteral("plan plan plan plan plan plan plan"));
    build();
    UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    EXPECT_EQ(scan.mentions.size(), 5u);
    EXPECT_TRUE(scan.truncated);

    for (int i = 0; i < 50; ++i)
        note(QStringLiteral("n/%1.md").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("plan plan plan plan plan"));
    build();
    scan = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    EXPECT_EQ(scan.mentions.size(), 200u);
    EXPECT_TRUE(scan.truncated);
    EXPECT_EQ(scan.mentions.back().sourcePath, QStringLiteral("n/39.md"));
    EXPECT_EQ(scan.searchedNotes, 40); // stops once 200 are held
    EXPECT_EQ(scan.candidateNotes, 51);
}

TEST_F(MentionSearchTest, StopsBeforeTheFifteenHundredAndFirstNote)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    for (int i = 0; i < 1501; ++i)
        note(QStringLiteral("n/%1.md").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("[[Plan]]"));
    note(QStringLiteral("n/empty.md"), QString());
    build();
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    EXPECT_TRUE(scan.mentions.empty());
    EXPECT_TRUE(scan.truncated);
    EXPECT_EQ(scan.searchedNotes, 1500);
    EXPECT_EQ(scan.candidateNotes, 1501);
}

TEST_F(MentionSearchTest, EmptyBodyAndFrontmatterAreNotSearched)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    note(QStringLiteral("front.md"), QStringLiteral("---\nabout: Plan\n---\n"));
    note(QStringLiteral("body.md"), QStringLiteral("---\nabout: Plan\n---\nfirst\nPlan"));
    build();
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    EXPECT_EQ(scan.searchedNotes, 1);
    ASSERT_EQ(scan.mentions.size(), 1u);
    EXPECT_EQ(scan.mentions[0].line, 1);
}

TEST_F(MentionSearchTest, ShortNamesOnly)
{
    note(QStringLiteral("AI.md"), QStringLiteral("x"));
    note(QStringLiteral("x.md"), QStringLiteral("AI"));
    build();
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("AI.md"));
    EXPECT_TRUE(scan.terms.isEmpty());
    EXPECT_EQ(scan.skipped, QStringList{QStringLiteral("AI")});
    EXPECT_EQ(scan.candidateNotes, 0);
}

TEST_F(MentionSearchTest, UnreadableIndexGivesTheSentence)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    build();
    ASSERT_TRUE(QFile::remove(index()->fileURL()));
    const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    EXPECT_EQ(scan.failure, LinkQueries::indexSentence());
    EXPECT_TRUE(scan.mentions.empty());
    EXPECT_EQ(scan.candidateNotes, 0);
}

// The search's reads run on a connection of their own: once the note's names are known, the whole search
// finishes while another thread holds the index's lock.
TEST_F(MentionSearchTest, SearchDoesNotTakeTheIndexLock)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    note(QStringLiteral("x.md"), QStringLiteral("plan"));
    build();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread holder([&] {
        std::lock_guard lock(index()->lock());
        std::unique_lock guard(mutex);
        held = true;
        changed.notify_all();
        // Let go at the latest after a long while, so that a search waiting for the lock fails instead of hanging.
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
    });
    const UnlinkedMentionScan scan = queries([&] {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return held; });
        return false;
    }).unlinkedMentions(QStringLiteral("Plan.md"));
    bool finishedWhileHeld = false;
    {
        std::lock_guard guard(mutex);
        finishedWhileHeld = !release;
        release = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_TRUE(finishedWhileHeld);
    EXPECT_EQ(scan.candidateNotes, 1);
    ASSERT_EQ(scan.mentions.size(), 1u);
    EXPECT_EQ(scan.mentions[0].sourceTitle, QStringLiteral("x"));
}

// Set by the test below for the function the scan calls between two pages of the prefilter.
NoteIndex* g_pagedIndex = nullptr;
std::atomic<int> g_pauses = 0;
std::atomic<int> g_logsKept = 0;

// A save and an emptying of the log, between two pages: the log can be emptied only when no connection
// reads from it, so every emptying that fails is a read the scan held open across pages.
void saveAndEmptyTheLog()
{
    ++g_pauses;
    g_pagedIndex->run(QStringLiteral("INSERT OR REPLACE INTO index_marks (name, value) VALUES ('probe', ?)"),
                      {SQLValue::integer(g_pauses.load())});
    if (!g_pagedIndex->truncateLog())
        ++g_logsKept;
}

// The prefilter reads `note_text` a page of rows at a time and holds no read between pages, so that a save
// never waits behind a long scan; whatever the size of a page, it finds the same mentions.
TEST_F(MentionSearchTest, ThePrefilterReadsPageByPageHoldingNoReadBetweenPages)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    note(QStringLiteral("a.md"), QStringLiteral("the plan, and the Plan again"));
    note(QStringLiteral("b.md"), QStringLiteral("[[Plan]] and `plan` only"));
    note(QStringLiteral("c.md"), QStringLiteral("a planet, no plan-ish\nsecond plan"));
    note(QStringLiteral("d.md"), QStringLiteral("nothing here"));
    note(QStringLiteral("e/f.md"), QStringLiteral("PLAN"));
    note(QStringLiteral("e/g.md"), QStringLiteral("```\nplan\n```\nplan"));
    note(QStringLiteral("h.md"), QStringLiteral("no mention"));
    build();
    const UnlinkedMentionScan whole = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    ASSERT_EQ(whole.failure, std::nullopt);
    ASSERT_EQ(whole.mentions.size(), 6u);
    EXPECT_EQ(whole.candidateNotes, 5);

    g_pagedIndex = index().get();
    for (const int rows : {1, 2, 3, 8, 9}) {
        SCOPED_TRACE(rows);
        g_pauses = 0;
        g_logsKept = 0;
        LinkQueries::setPrefilterPageForTesting(rows, &saveAndEmptyTheLog);
        const UnlinkedMentionScan paged = queries().unlinkedMentions(QStringLiteral("Plan.md"));
        LinkQueries::setPrefilterPageForTesting(LinkQueries::prefilterPageRows, nullptr);
        EXPECT_EQ(paged, whole);
        // 8 rows in `note_text`: a full page is followed by another, which may be empty.
        EXPECT_EQ(g_pauses.load(), 8 / rows);
        EXPECT_EQ(g_logsKept.load(), 0);
    }
    g_pagedIndex = nullptr;
}

// A long LIKE scan is interrupted once the stop test turns true, not only between statements.
TEST_F(MentionSearchTest, CancellingInterruptsTheRunningScan)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    for (int i = 0; i < 200; ++i)
        note(QStringLiteral("n/%1.md").arg(i), QString(2000, u'y') + QStringLiteral(" plan"));
    build();
    std::atomic<int> calls = 0;
    // True from the first test inside the statement on: the one check before the query said "go on".
    const UnlinkedMentionScan scan = queries([&] { return ++calls > 1; }).unlinkedMentions(QStringLiteral("Plan.md"));
    EXPECT_GT(calls.load(), 1); // the progress handler asked
    EXPECT_EQ(scan.failure, std::nullopt);
    EXPECT_EQ(scan.candidateNotes, 0);
}

// The scan of the bodies gives way to saves and searches: it runs at the lowest CPU priority on a thread of
// its own (the stop test is called there), and the caller's thread keeps its priority.
TEST_F(MentionSearchTest, TheBodiesAreScannedAtTheLowestPriorityOffTheCallersThread)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("x"));
    note(QStringLiteral("a.md"), QStringLiteral("the plan"));
    build();
    std::atomic<int> calls = 0;
    std::atomic<int> lowered = 0;
    const UnlinkedMentionScan scan = queries([&] {
                                         ++calls;
                                         if (lowpriority::isLowered())
                                             ++lowered;
                                         return false;
                                     }).unlinkedMentions(QStringLiteral("Plan.md"));
    ASSERT_EQ(scan.mentions.size(), 1u);
    ASSERT_GT(calls.load(), 0);
    EXPECT_EQ(lowered.load(), calls.load());
    EXPECT_FALSE(lowpriority::isLowered());
}

// ---- Standing aside for the index's writes ----

// A write on a thread of its own that the scan meets: once started, it opens a transaction (a pending write
// from then on) and writes `z.md`, a note that names the plan, only once the scan has stood aside for it (or
// has returned without doing so). The scan's waits are reported through the pending-writes seam.
struct PendingWriter {
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false, holding = false, scanWaited = false, scanReturned = false;
    int waits = 0;
    std::thread thread;

    explicit PendingWriter(NoteIndex& index)
    {
        thread = std::thread([this, &index] {
            {
                std::unique_lock guard(mutex);
                changed.wait(guard, [&] { return go; });
            }
            index.transaction([&] {
                std::unique_lock guard(mutex);
                holding = true;
                changed.notify_all();
                changed.wait(guard, [&] { return scanWaited || scanReturned; });
                guard.unlock();
                const QString text = QStringLiteral("Written while the scan waited: the plan.");
                const FrontmatterDoc doc(text);
                Note note;
                note.relativePath = QStringLiteral("z.md");
                note.url = QStringLiteral("/vault/z.md");
                note.modified = QDateTime::fromSecsSinceEpoch(1'700'000'000);
                note.created = note.modified;
                note.size = text.size();
                index.reindex(note, MarkdownScanner::scan(doc.body, true), doc);
            });
        });
    }
    // Lets the write begin and returns once its transaction is open.
    void startAndAwaitHolding()
    {
        std::unique_lock guard(mutex);
        go = true;
        changed.notify_all();
        changed.wait(guard, [&] { return holding; });
    }
    void scanHasReturned()
    {
        std::lock_guard guard(mutex);
        go = true; // a write that was never started runs now, so that the thread ends
        scanReturned = true;
        changed.notify_all();
    }
    void sawWait()
    {
        std::lock_guard guard(mutex);
        ++waits;
        scanWaited = true;
        changed.notify_all();
    }
    ~PendingWriter()
    {
        if (thread.joinable())
            thread.join();
    }
};

PendingWriter* g_writer = nullptr;
std::atomic<int> g_pagesPassed = 0;

std::atomic<int> g_waitsOnly = 0;

void reportWait(int) { g_writer->sawWait(); }
void countWaitOnly(int) { ++g_waitsOnly; }
// Between the first two pages of the prefilter: the write begins, and is pending when the scan goes on.
void startTheWriteAfterTheFirstPage()
{
    if (++g_pagesPassed == 1)
        g_writer->startAndAwaitHolding();
}

class MentionScanBesideWrites : public MentionSearchTest {
protected:
    void SetUp() override
    {
        note(QStringLiteral("Plan.md"), QStringLiteral("x"));
        note(QStringLiteral("a.md"), QStringLiteral("the plan"));
        note(QStringLiteral("b.md"), QStringLiteral("a [[Plan]] link"));
        note(QStringLiteral("c.md"), QStringLiteral("nothing here"));
        build();
        PendingWrites::setWaitObserverForTesting(&reportWait);
    }
    void TearDown() override
    {
        PendingWrites::setWaitObserverForTesting(nullptr);
        LinkQueries::setPrefilterPageForTesting(LinkQueries::prefilterPageRows, nullptr);
        LinkQueries::setGiveWayBudgetForTesting(LinkQueries::giveWayBudgetMicroseconds);
        g_writer = nullptr;
    }
    // The scan run beside `writer` on this thread; the writer is let go and joined before it returns.
    UnlinkedMentionScan scanBeside(PendingWriter& writer)
    {
        g_writer = &writer;
        const UnlinkedMentionScan scan = queries().unlinkedMentions(QStringLiteral("Plan.md"));
        writer.scanHasReturned();
        writer.thread.join();
        return scan;
    }
};

// A write pending when the scan begins, or begun between two pages of its prefilter: the scan waits for it
// (for as long as it takes here) and then finds what it wrote, exactly as a scan run after the write.
TEST_F(MentionScanBesideWrites, WaitsWhileAWriteIsPendingAndFindsWhatItWrote)
{
    LinkQueries::setGiveWayBudgetForTesting(600'000'000);
    for (const bool betweenPages : {false, true}) {
        SCOPED_TRACE(betweenPages ? "write begun between pages" : "write pending at the start");
        if (betweenPages)
            index()->removeNote(QStringLiteral("z.md"));
        PendingWriter writer(*index());
        g_pagesPassed = 0;
        if (betweenPages)
            LinkQueries::setPrefilterPageForTesting(1, &startTheWriteAfterTheFirstPage);
        else
            writer.startAndAwaitHolding();
        const UnlinkedMentionScan during = scanBeside(writer);
        LinkQueries::setPrefilterPageForTesting(LinkQueries::prefilterPageRows, nullptr);
        EXPECT_GE(writer.waits, 1);
        EXPECT_EQ(index()->pendingWrites().count(), 0);

        const UnlinkedMentionScan after = queries().unlinkedMentions(QStringLiteral("Plan.md"));
        ASSERT_EQ(after.failure, std::nullopt);
        ASSERT_EQ(after.mentions.size(), 2u);
        EXPECT_EQ(after.mentions[0].sourcePath, QStringLiteral("a.md"));
        EXPECT_EQ(after.mentions[1].sourcePath, QStringLiteral("z.md"));
        EXPECT_EQ(during, after);
    }
}

// The waits are bounded: beside a write that ends only after the scan has returned, the scan stands aside
// for its budget, then reads the committed rows without the write's.
TEST_F(MentionScanBesideWrites, AWriteThatDoesNotEndDelaysTheScanOnlyByItsBudget)
{
    const UnlinkedMentionScan before = queries().unlinkedMentions(QStringLiteral("Plan.md"));
    ASSERT_EQ(before.mentions.size(), 1u);
    LinkQueries::setGiveWayBudgetForTesting(20'000);
    g_waitsOnly = 0;
    PendingWrites::setWaitObserverForTesting(&countWaitOnly); // the writer is not let go by the scan's waits
    PendingWriter writer(*index());
    writer.startAndAwaitHolding();
    const UnlinkedMentionScan during = scanBeside(writer);
    EXPECT_GE(g_waitsOnly.load(), 1);
    EXPECT_EQ(during, before);
}

// A write waiting for the index lock counts as pending from before it waits until it has let go of the lock.
TEST_F(MentionScanBesideWrites, AWriteWaitingForTheLockIsPending)
{
    static std::atomic<int> s_seen;
    static std::atomic<const NoteIndex*> s_index;
    s_seen = -1;
    s_index = index().get();
    IndexLock::setWaitObserverForTesting([] { s_seen = s_index.load()->pendingWrites().count(); });
    std::thread writer;
    {
        const std::lock_guard lock(index()->lock());
        writer = std::thread([&] { index()->removeNote(QStringLiteral("a.md")); });
        while (s_seen.load() < 0)
            std::this_thread::yield();
    }
    writer.join();
    IndexLock::setWaitObserverForTesting(nullptr);
    EXPECT_EQ(s_seen.load(), 1);
    EXPECT_EQ(index()->pendingWrites().count(), 0);
    EXPECT_TRUE(queries().unlinkedMentions(QStringLiteral("Plan.md")).mentions.empty());
}

} // namespace
