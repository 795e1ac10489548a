#include "Brain/NoteTitler.h"

#include "Markdown/UnicodeText.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString titlerText(const char* utf8) { return QString::fromUtf8(utf8); }

// SHA-256 of the prompt as `sha256sum` gives it for the text written to a file without a final line break.
TEST(NoteTitlerTextTests, InstructionsAndUserMessage)
{
    EXPECT_EQ(QCryptographicHash::hash(NoteTitler::instructions().toUtf8(), QCryptographicHash::Sha256).toHex(),
              QByteArray("778e6f17390a02259ad09df3cc183b49f531098e27a2492a5b07155391dc18ed"));
    EXPECT_EQ(NoteTitler::userMessage(QStringLiteral("---\na: 1\n---\n# Head\nSome text")),
              QStringLiteral("Name this note.\n\nSome text"));
}

TEST(NoteTitlerExcerptTests, NoiseIsRemoved)
{
    struct Row {
        const char* name;
        const char* note;
        const char* excerpt;
    };
    const Row rows[] = {
        {"frontmatter, headings and images only", "---\ntitle: X\n---\n# One\n## Two\n![](a.png)\n", ""},
        {"heading lines with their breaks", "Intro\n  ### Deep heading\nBody", "Intro\nBody"},
        {"seven hashes are no heading", "####### Not a heading", "####### Not a heading"},
        {"hashtag is no heading", "#tag text", "#tag text"},
        {"bare heading marker", "#\nText", "Text"},
        {"links keep their text", "See [the plan](plan.md) now", "See the plan now"},
        {"images go, links stay", "![x](a.png)[y](b)", "y"},
        {"list markers and task boxes", "- [ ] buy milk\n* [x] call\n+ one\n\u2022 two\n3) three\n12. twelve",
         "buy milk\ncall\none\ntwo\nthree\ntwelve"},
        {"marker needs a blank after it", "-not a list\n1.5 litres", "-not a list\n1.5 litres"},
        {"wiki brackets", "Met [[Anna Berg]] today", "Met Anna Berg today"},
        {"trimmed", "\n\n  text  \n\n", "text"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NoteTitler::excerpt(titlerText(row.note)), titlerText(row.excerpt)) << row.name;

    // Cut after 1500 characters of two units each.
    QString longNote;
    for (int i = 0; i < 1600; ++i)
        longNote += QStringLiteral("e\u0301");
    EXPECT_EQ(NoteTitler::excerpt(longNote), longNote.left(3000));
}

TEST(NoteTitlerExcerptTests, EnoughTextCountsScalars)
{
    struct Row {
        const char* name;
        const char* note;
        bool enough;
    };
    const Row rows[] = {
        {"only frontmatter, headings and embeds", "---\na: 1\n---\n# Long heading text here\n![](x.png)", false},
        {"eleven scalars", "abcdefghijk", false},
        {"twelve scalars", "abcdefghijkl", true},
        {"spaces and breaks do not count", "abc def\nghi\u2028jk \u3000", false},
        {"twelve with spaces between", "ab cd ef gh ij kl", true},
        {"decomposed accents count twice", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", true},
        {"a surrogate pair is one scalar", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                                             "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                                             "abcde", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NoteTitler::hasEnoughText(titlerText(row.note)), row.enough) << row.name;
}

TEST(NoteTitlerParseTests, RepliesToTitles)
{
    struct Row {
        const char* name;
        const char* reply;
        std::optional<const char*> title;
    };
    const Row rows[] = {
        {"plain", "Trip to Lisbon", "Trip to Lisbon"},
        {"bold with a period", "**Trip to Lisbon**.", "Trip to Lisbon"},
        {"lead-in ending with a colon", "Here is a title:\nTrip to Lisbon", "Trip to Lisbon"},
        {"echo first, title second", "Title only\nTrip to Lisbon", "Trip to Lisbon"},
        {"third line never tried", "Sure:\n\nTitle:\nTrip to Lisbon", std::nullopt},
        {"numbered list marker", "1. Trip to Lisbon", "Trip to Lisbon"},
        {"list marker with parenthesis", "2) Trip", "Trip"},
        {"bullet", "\u2022 Trip", "Trip"},
        {"title label", "Title: Trip to Lisbon", "Trip to Lisbon"},
        {"title label in capitals", "TITLE:Trip", "Trip"},
        {"heading marks", "## Trip to Lisbon", "Trip to Lisbon"},
        {"curly quotes", "\u201cTrip to Lisbon\u201d", "Trip to Lisbon"},
        {"guillemets", "\u00abVoyage \u00e0 Lisbonne\u00bb", "Voyage \u00e0 Lisbonne"},
        {"fenced", "```\nTrip to Lisbon\n```", "Trip to Lisbon"},
        {"echo of the word limit", "Two to eight words", std::nullopt},
        {"echo of title only", "title only", std::nullopt},
        {"filler words only", "Here is the title", std::nullopt},
        {"curly apostrophe filler", "Here\u2019s your title", std::nullopt},
        {"echo phrase with a real word", "Plain text notes", "Plain text notes"},
        {"empty", " \n\t", std::nullopt},
        {"colon and space", "Budget: 2024 plan", "Budget \u2013 2024 plan"},
        {"runs of white space", "Trip \t to\u00a0\u00a0Lisbon", "Trip to Lisbon"},
        {"closing punctuation runs", "Really?!", "Really"},
        {"ideographic full stop", "\u6771\u4eac\u65c5\u884c\u3002", "\u6771\u4eac\u65c5\u884c"},
        {"full-width question mark", "\u6771\u4eac\uff1f", "\u6771\u4eac"},
        {"full-width exclamation mark", "\u6771\u4eac\uff01", "\u6771\u4eac"},
        {"slash becomes a hyphen", "A/B testing", "A-B testing"},
        {"hyphens trimmed after sanitising", "/Plan/", "Plan"},
        {"leading dots removed", "...hidden", "hidden"},
        {"Untitled", "Untitled", std::nullopt},
        {"untitled in lower case", "untitled", std::nullopt},
        {"UNTITLED", "UNTITLED.", std::nullopt},
        {"Untitled with a number", "Untitled 3", std::nullopt},
        {"Untitled with a leading zero", "Untitled 03", "Untitled 03"},
        {"Untitled as part of a title", "Untitled draft", "Untitled draft"},
        {"carriage return line break", "Intro:\r\nTrip", "Trip"},
        {"line separator", "Intro:\u2028Trip", "Trip"},
    };
    for (const Row& row : rows) {
        const auto title = NoteTitler::parse(titlerText(row.reply));
        if (row.title)
            EXPECT_EQ(title, std::optional<QString>(titlerText(*row.title))) << row.name;
        else
            EXPECT_EQ(title, std::nullopt) << row.name;
    }
}

TEST(NoteTitlerParseTests, LongTitlesAreShortened)
{
    const QString hundred(100, u'x');
    EXPECT_EQ(NoteTitler::parse(hundred), QString(80, u'x'));
    // 82 characters; the 80-character cut lands inside "words" and goes back to the last space.
    const QString words = QStringLiteral("alpha ").repeated(12) + QStringLiteral("beta words");
    ASSERT_EQ(words.size(), 82);
    EXPECT_EQ(NoteTitler::parse(words), QStringLiteral("alpha ").repeated(12) + QStringLiteral("beta"));
    // The cut before the last space leaves a quote at the end: it goes too.
    EXPECT_EQ(NoteTitler::shortened(QStringLiteral("a ") + QString(76, u'b') + QStringLiteral(" \"c d"), 80),
              QStringLiteral("a ") + QString(76, u'b'));
    EXPECT_EQ(NoteTitler::shortened(QStringLiteral("short"), 80), QStringLiteral("short"));
}

// Whatever the reply, the title leaves room for " 2" and ".md" in a 255-byte name, and is cut between
// characters.
TEST(NoteTitlerParseTests, TitlesFitAFileNameWithSuffixAndExtension)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); // 25 bytes
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");                                          // 8 bytes
    const QString decomposed = QStringLiteral("e\u0301\u0323");                                           // 5 bytes
    struct Row {
        const char* name;
        QString reply;
    };
    const Row rows[] = {
        {"families", QStringLiteral("Trip") + family.repeated(80)},
        {"flags", QStringLiteral("Trip") + flag.repeated(80)},
        {"stacked accents", decomposed.repeated(80)},
        {"families with spaces", QStringLiteral("Trip ") + (family + u' ').repeated(40)},
        {"ascii", QString(80, u'a')},
    };
    for (const Row& row : rows) {
        const auto title = NoteTitler::parse(row.reply);
        ASSERT_TRUE(title) << row.name;
        EXPECT_LE((*title + QStringLiteral(" 2.md")).toUtf8().size(), 255) << row.name;
        EXPECT_TRUE(row.reply.startsWith(*title)) << row.name;
        // The title ends where a character of the reply ends.
        bool endsBetweenCharacters = title->size() == row.reply.size();
        for (const TextRange& character : unicode::graphemeClusters(row.reply))
            endsBetweenCharacters = endsBetweenCharacters || character.end() == title->size();
        EXPECT_TRUE(endsBetweenCharacters) << row.name;
    }
}

TEST(NoteTitlerParseTests, UnwrappedAndEcho)
{
    struct UnwrapRow {
        const char* line;
        const char* bare;
    };
    const UnwrapRow unwrapRows[] = {
        {"\"- Trip\"", "Trip"},
        {"- **Trip**", "Trip"},
        {"Title: \"Trip\"", "Trip"},
        {"# Title: Trip", "Title: Trip"},
        {"Title: # Trip", "# Trip"},
        {"`_Trip_`", "Trip"},
        {"10. Trip", "Trip"},
        {"1.Trip", "1.Trip"},
        {"\u0663. Trip", "Trip"},
    };
    for (const UnwrapRow& row : unwrapRows)
        EXPECT_EQ(NoteTitler::unwrapped(titlerText(row.line)), titlerText(row.bare)) << row.line;

    struct EchoRow {
        const char* candidate;
        bool echo;
    };
    const EchoRow echoRows[] = {
        {"", true},
        {"...", true},
        {"Reply with the title only", true},
        {"No \"Title:\" label", true},
        {"Name the user\u2019s note from its text", true},
        {"Never a generic title such as Notes, Untitled, Thoughts or Ideas", true},
        {"Please, here's your title!", true},
        {"Prefer words the note itself uses", true},
        {"Lisbon title", false},
        {"notes", false},
        {"Title 2", false},
    };
    for (const EchoRow& row : echoRows)
        EXPECT_EQ(NoteTitler::isEcho(titlerText(row.candidate)), row.echo) << row.candidate;
}

} // namespace
