// The junk rules: notes set aside before any question goes to a model.

#include "Brain/Filing/JunkDetector.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Rule = JunkVerdict::Rule;

// A fixed moment keeps the order of candidates the same on every run; only the minute offset tells
// them apart.
const QDateTime junkBase(QDate(2025, 2, 1), QTime(8, 0), Qt::UTC);

// Every candidate gets the hash "h" unless told otherwise. That does not matter when one note is
// judged alone, but tests of duplicates must pass their own hashes, or unrelated notes would count
// as twins.
FilingCandidate junkCandidate(const QString& title, const QString& excerpt, const QString& path = "Inbox/n.md",
                              const QString& hash = "h", int minute = 0)
{
    return FilingCandidate{path, title, excerpt, hash, junkBase.addSecs(60 * minute)};
}

QString cutExcerpt(const QString& start)
{
    // 1,200 characters then U+2026: what a long body's excerpt looks like.
    QString text = start;
    // Pads a short start. The hashtag row passes 239 times 5 plus 3, or 1,198 characters, so two
    // are added and its last token becomes "#taxx" before the ellipsis.
    while (text.size() < 1200)
        text += u'x';
    // left() matters only for a start longer than 1,200 characters. The result is always 1,201
    // long, counting the ellipsis.
    return text.left(1200) + QChar(0x2026);
}

TEST(JunkDetector, VerdictsOfOneNote)
{
    // The title decides much of the outcome when the body is empty: a phrase such as "Buy milk and
    // eggs" is a note in itself, a code or link title gets its own rule, and what remains is
    // empty. "Project X1" has too few digits for a code, so it falls through to empty.
    const struct {
        const char* name;
        QString title;
        QString excerpt;
        // No rule means that the note is not set aside.
        std::optional<Rule> rule;
    } cases[] = {
        {"untitled empty note", "Untitled", "(empty note)", Rule::empty},
        {"a phrase title over nothing", "Buy milk and eggs", "(empty note)", std::nullopt},
        {"heading repeating the title", "Groceries", "## groceries!", Rule::empty},
        {"heading after blank lines", "My Plan", "\n  \n# My plan", Rule::empty},
        {"heading with other words", "Plan", "## Plan B", std::nullopt},
        {"date title", "2024-03-15", "(empty note)", Rule::bareCode},
        {"camera name", "IMG_2041", "(empty note)", Rule::bareCode},
        {"one digit in nine", "Project X1", "(empty note)", Rule::empty},
        {"link title over nothing", "https://example.com/a", "(empty note)", Rule::linkOnly},
        {"bracketed link title", "(<https://example.com", "(empty note)", Rule::linkOnly},
        {"link title over bare links", "www.example.com", "https://a.example <https://b.example>", Rule::linkOnly},
        {"link title over a link named by its address", "http://x.org", "[https://x.org](https://x.org).",
         Rule::linkOnly},
        {"link with words as its text", "http://x.org", "[Read this](https://x.org)", std::nullopt},
        {"a word beside the link", "http://x.org", "see https://x.org", std::nullopt},
        {"plain title over a link", "Reading", "https://x.org", std::nullopt},
        {"hashtags", "Ideas", "#work #ideas", Rule::hashtagsOnly},
        {"linked hashtag", "Ideas", "[#work](tags/work)", Rule::hashtagsOnly},
        {"hashtag with semicolon", "Ideas", "#work;", Rule::hashtagsOnly},
        {"lone number sign", "Ideas", "# #work", std::nullopt},
        {"two number signs", "Ideas", "##work", std::nullopt},
        {"number sign and comma", "Ideas", "#, #work", std::nullopt},
        {"ordinary text", "Ideas", "Call Anna about the trip", std::nullopt},
        // A cut excerpt loses its last token, which may be a half word: a line of hashtags cut mid-word counts.
        {"cut hashtag line", "Tags", cutExcerpt(QString("#tag ").repeated(239) + "#ta"), Rule::hashtagsOnly},
        {"uncut ellipsis keeps its last token", "Tags", QString("#tag half") + QChar(0x2026), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto verdict = JunkDetector::verdict(junkCandidate(c.title, c.excerpt));
        // Only the rule is compared, wrapped in an optional so that "no verdict" can be an
        // expected result too.
        EXPECT_EQ(verdict ? std::optional<Rule>(verdict->rule) : std::nullopt, c.rule) << c.name;
        if (verdict) {
            // For these rules the reason text depends on the rule alone, unlike a duplicate's,
            // which names the other note.
            EXPECT_EQ(verdict->reason, JunkVerdict::of(verdict->rule).reason) << c.name;
        }
    }
    EXPECT_EQ(JunkVerdict::of(Rule::empty).reason, QStringLiteral("Nothing in it but the title"));
    EXPECT_EQ(JunkVerdict::of(Rule::hashtagsOnly).reason, QStringLiteral("Only hashtags"));
    EXPECT_EQ(JunkVerdict::of(Rule::bareCode).reason, QStringLiteral("A bare number or code, and nothing about it"));
    EXPECT_EQ(JunkVerdict::of(Rule::linkOnly).reason, QStringLiteral("A link, and nothing about it"));
}

TEST(JunkDetector, CodeAndPhraseTests)
{
    // A code has at most 24 characters, and its digits must be ASCII and make up enough of it:
    // "ABC12" passes with 2 in 5, "ABCD12" fails with 2 in 6. Separators alone or letters alone
    // are no code.
    const struct {
        QString text;
        bool code;
    } codes[] = {
        {QString(24, u'1'), true},           {QString(25, u'1'), false},       {"AB12", true},
        {"ABC12", true},                     {"ABCD12", false},                {QStringLiteral("12é"), false},
        {"abc", false},                      {"- _ . # / : ( )", false},       {"12:30 (x)", true},
        {QStringLiteral("１２"), false}, // fullwidth digits are not ASCII
    };
    for (const auto& c : codes)
        EXPECT_EQ(JunkDetector::looksLikeCode(c.text), c.code) << c.text.toStdString();

    // Three words without a digit make a phrase, and quotation marks and commas do not count
    // against it. One digit anywhere is enough to refuse, even inside a word as in "5pm".
    const struct {
        QString title;
        bool phrase;
    } phrases[] = {
        {"Buy milk and eggs", true}, {"Groceries", false},       {"\u201CBuy milk, eggs\u201D", true},
        {"a b 3", false},            {"meet 5pm today", false}, {QStringLiteral("Café au lait"), true},
    };
    for (const auto& c : phrases)
        EXPECT_EQ(JunkDetector::isPhrase(c.title), c.phrase) << c.title.toStdString();

    EXPECT_EQ(JunkDetector::headingStripped(u"  ### Title  "), QStringLiteral("Title"));
    // Number signs with no text after them are no heading and stay as they are.
    EXPECT_EQ(JunkDetector::headingStripped(u"###"), QStringLiteral("###"));
    // Words are lower-cased and split at punctuation, so "groceries!" and "Groceries" yield the
    // same word.
    EXPECT_EQ(JunkDetector::words(u"Hello, World-2!"), (QStringList{"hello", "world", "2"}));
}

TEST(JunkDetector, Duplicates)
{
    // Notes are grouped by their hash, the fourth argument. The minute, the last one, decides
    // which copy in a group is kept.
    const std::vector<FilingCandidate> candidates{
        junkCandidate("Newer", "same text", "Inbox/newer.md", "twin", 5),
        junkCandidate("Older", "same text", "Inbox/older.md", "twin", 1),
        junkCandidate("B", "tie text", "Inbox/b.md", "tie", 2),
        junkCandidate("A", "tie text", "Inbox/a.md", "tie", 2),
        junkCandidate("Filed twin", "filed text", "Inbox/f.md", "filed", 0),
        junkCandidate("Untitled", "(empty note)", "Inbox/e1.md", "emptyhash", 0),
        junkCandidate("Untitled", "(empty note)", "Inbox/e2.md", "emptyhash", 3),
        junkCandidate("Alone", "single text", "Inbox/alone.md", "alone", 0),
    };
    // Maps the path of a filed note to its hash, so several paths can share one hash.
    const QHash<QString, QString> filed{{"Work/z.md", "filed"}, {"Home/y.md", "filed"}, {"Home/other.md", "x"}};
    const auto verdicts = JunkDetector::classify(candidates, filed);
    // The oldest copy is kept: minute 1 beats minute 5.
    EXPECT_EQ(verdicts.value("Inbox/newer.md"), JunkVerdict::duplicate("Inbox/older.md"));
    // The kept copy has no entry at all. contains() is needed to see that, as value() returns a
    // default-constructed verdict for a missing key.
    EXPECT_FALSE(verdicts.contains("Inbox/older.md"));
    // Both were modified at minute 2, so the path breaks the tie and "Inbox/a.md" is kept.
    EXPECT_EQ(verdicts.value("Inbox/b.md"), JunkVerdict::duplicate("Inbox/a.md"));
    EXPECT_FALSE(verdicts.contains("Inbox/a.md"));
    // A filed copy takes the place of a kept candidate, so even a lone waiting note becomes a
    // duplicate. Of the two filed twins the first by path is named, which keeps the result
    // independent of QHash's unspecified order.
    EXPECT_EQ(verdicts.value("Inbox/f.md"), JunkVerdict::duplicate("Home/y.md"));
    EXPECT_EQ(verdicts.value("Inbox/f.md").reason, QStringLiteral("The same text as Home/y.md"));
    // A note already marked by a rule is never also a duplicate, nor the kept copy of its group.
    EXPECT_EQ(verdicts.value("Inbox/e1.md").rule, Rule::empty);
    EXPECT_EQ(verdicts.value("Inbox/e2.md").rule, Rule::empty);
    EXPECT_FALSE(verdicts.contains("Inbox/alone.md"));
    // Five of the eight have a verdict: newer, b, f, e1 and e2. The kept copies older and a, and
    // the unique alone, have none.
    EXPECT_EQ(verdicts.size(), 5);
}

} // namespace
} // namespace vesk
