/*
 * Checks how lines that bear on a question are picked from retrieved note chunks and turned into a
 * block of text. The question is first reduced to key words; extract takes the lines that hold the
 * rarest of them, and may add one line from a note whose title holds it. block puts this behind
 * two gates: the question must count as a lookup, and the number of lines found must be neither
 * zero nor too large. The tests go through these steps in that order, from single words to the
 * finished text.
 */
#include "Brain/FocusLines.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

using namespace vesk;

namespace vesk::FocusLines {
// GoogleTest finds PrintTo through the namespace of its argument, so it must stand in the
// namespace of Line. With it a failed comparison shows title and text instead of raw bytes.
void PrintTo(const Line& line, std::ostream* out)
{
    *out << '{' << line.title.toStdString() << ", " << line.text.toStdString() << '}';
}
} // namespace vesk::FocusLines

namespace {

QString focusText(const char* utf8) { return QString::fromUtf8(utf8); }

// Fills only path, title and text; the other fields keep the defaults of RetrievedChunk. Rows
// whose text is already a QString build the chunk with braces instead.
RetrievedChunk focusChunk(const char* path, const char* title, const char* text)
{
    RetrievedChunk chunk;
    chunk.notePath = focusText(path);
    chunk.noteTitle = focusText(title);
    chunk.text = focusText(text);
    return chunk;
}

TEST(FocusLinesKeywordTests, KeyWordsOfAText)
{
    struct Row {
        const char* name;
        const char* text;
        QStringList words;
    };
    const Row rows[] = {
        {"stopwords and one-letter words only", "What is a b c of my notes?", {}},
        {"typographic possessive", "Anna\u2019s phone", {"anna", "phone"}},
        {"straight possessive", "ANNA'S Phone", {"anna", "phone"}},
        {"first appearance order, each once", "bank card bank PIN card", {"bank", "card", "pin"}},
        {"numbers are words", "room 42 at 9", {"room", "42"}},
        {"punctuation separates", "e-mail: anna@x.org", {"mail", "anna", "org"}},
        // A decomposed accent belongs to its letter: the word is not cut before it.
        {"decomposed accent stays in the word", "Cafe\u0301 Ro\u0308mer", {"cafe\u0301", "ro\u0308mer"}},
        {"composed accent", "caf\u00e9", {"caf\u00e9"}},
        {"ideographs are letters", "\u6771\u4eac \u99c5", {"\u6771\u4eac"}},
        {"underscore separates", "tax_id", {"tax", "id"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FocusLines::keywords(focusText(row.text)), row.words) << row.name;
    // Pins the size of the list, so adding or removing a stopword means changing this number too.
    EXPECT_EQ(FocusLines::stopwords().size(), 99);
}

TEST(FocusLinesKeywordTests, WhatCountsAsALookup)
{
    struct Row {
        const char* question;
        bool lookup;
    };
    // A lookup has one to four key words: "What is my a?" leaves none, and the fifth word epsilon
    // tips the Greek row over. Openings that ask for an explanation or an overview rule it out
    // whatever the count, but only as whole words, so "Whyalla" and "Listing" pass where "Why" and
    // "List" don't.
    const Row rows[] = {
        {"What is Anna's phone number?", true},
        {"What is my a?", false},
        {"", false},
        {"alpha beta gamma delta", true},
        {"alpha beta gamma delta epsilon", false},
        {"Summarise the bank letter", false},
        {"summary of bank", false},
        {"Why bank?", false},
        {"Whyalla bank", true},
        {"why bank", false},
        {"Explain the PIN", false},
        {"List pins", false},
        {"Listing pins", true},
        {"Tell me about Anna", false},
        {"How do I reset the router", false},
        {"What did I pay", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FocusLines::isLookup(focusText(row.question)), row.lookup) << row.question;
}

// "phoné" written with a combining accent ends in the letter é, not in e: it is another word.
TEST(FocusLinesExtractTests, WholeWordsIgnoringCase)
{
    const std::vector<RetrievedChunk> chunks{
        focusChunk("a.md", "Gadgets", "Two smartphones here\nPhone: 555-0101\nphone\u0301 accented\nmy phone\n\u00e9phone"),
    };
    const std::vector<FocusLines::Line> expected{{"Gadgets", "Phone: 555-0101"}, {"Gadgets", "my phone"}};
    EXPECT_EQ(FocusLines::extract(QStringLiteral("phone"), chunks, 10, 200), expected);
}

TEST(FocusLinesExtractTests, OnlyTheRarestWordPicksLines)
{
    // ibn occurs in one chunk and anna in three, so ibn alone picks lines, and those that mention
    // only anna stay out.
    const std::vector<RetrievedChunk> chunks{
        focusChunk("1.md", "One", "anna went home"),
        focusChunk("2.md", "Two", "anna ibn said\nunrelated"),
        focusChunk("3.md", "Three", "Anna again"),
    };
    const std::vector<FocusLines::Line> expected{{"Two", "anna ibn said"}};
    EXPECT_EQ(FocusLines::extract(QStringLiteral("ibn anna"), chunks, 10, 200), expected);
    // A word found in no chunk empties the result even though anna is everywhere.
    EXPECT_TRUE(FocusLines::extract(QStringLiteral("anna zebra"), chunks, 10, 200).empty());
    // Both words are stopwords, which leaves no key word to search for.
    EXPECT_TRUE(FocusLines::extract(QStringLiteral("the of"), chunks, 10, 200).empty());
}

TEST(FocusLinesExtractTests, ATitleHoldingTheWordLendsItsFirstSuitableLine)
{
    const std::vector<RetrievedChunk> chunks{
        focusChunk("Ibn.md", "Ibn Battuta",
                   "IBN BATTUTA\nIbn Battuta > Travels\n**Attachments**\nNotes > _attachments_\n!!!\n"
                   "## Ibn Battuta\nTangier, 1304\nsecond line"),
        // The same note again: its lending is over, so only lines that mention the word count.
        focusChunk("Ibn.md", "Ibn Battuta", "first of chunk two\nmentions ibn here"),
        focusChunk("Other.md", "Other", "nothing"),
    };
    // "Tangier, 1304" is absent because "## Ibn Battuta" comes before it and is the first lendable
    // line, which uses up the note's one loan. That heading mentions ibn as well, yet is listed
    // once.
    const std::vector<FocusLines::Line> expected{{"Ibn Battuta", "IBN BATTUTA"},
                                                 {"Ibn Battuta", "Ibn Battuta > Travels"},
                                                 {"Ibn Battuta", "## Ibn Battuta"},
                                                 {"Ibn Battuta", "mentions ibn here"}};
    // The title line, its breadcrumb and the attachments lines mention the word or not, but are never lent:
    // lines that mention ibn are taken on their own; "!!!" has no letter; "## Ibn Battuta" is lendable.
    EXPECT_EQ(FocusLines::extract(QStringLiteral("ibn"), chunks, 10, 200), expected);

    // Without the heading the loan falls to "Tangier, 1304", the first line that is neither the
    // title nor the attachments label. "second line" shows that one line is lent, not the rest of
    // the chunk.
    const std::vector<RetrievedChunk> lending{
        focusChunk("Ibn.md", "Ibn Battuta", "IBN BATTUTA\n**Attachments**\nTangier, 1304\nsecond line"),
    };
    const std::vector<FocusLines::Line> lent{{"Ibn Battuta", "IBN BATTUTA"}, {"Ibn Battuta", "Tangier, 1304"}};
    EXPECT_EQ(FocusLines::extract(QStringLiteral("ibn"), lending, 10, 200), lent);
}

TEST(FocusLinesExtractTests, LendableLines)
{
    struct Row {
        const char* line;
        bool lendable;
    };
    // The title is compared without regard to case, alone or as the start of a breadcrumb, but
    // heading marks are not stripped for it, so "## Ibn Battuta" stays lendable. For the
    // attachments label the marks are stripped, and the label must be the whole last part:
    // "Attachments list" is ordinary text.
    const Row rows[] = {
        {"Tangier, 1304", true},
        {"!!! ---", false},
        {"ibn battuta", false},
        {"IBN Battuta > Travels", false},
        {"Travel > **Attachments**", false},
        {"# _Attachments_ #", false},
        {"Attachments list", true},
        {"## Ibn Battuta", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FocusLines::isLendable(focusText(row.line), QStringLiteral("Ibn Battuta")), row.lendable)
            << row.line;
}

TEST(FocusLinesExtractTests, SkippedDuplicateAndCutLines)
{
    // longLine has 4 + 246 = 250 characters. decomposedLong has 254 characters in 504 UTF-16
    // units, because each accented e takes two.
    const QString longLine = QStringLiteral("pin ") + QString(246, u'x');
    QString decomposedLong = QStringLiteral("pin ");
    for (int i = 0; i < 250; ++i)
        decomposedLong += QStringLiteral("e\u0301");
    // The image line and the two table lines with runs of dashes are skipped, though they contain
    // pin. "pin 1234" in the second note differs from the trimmed "PIN 1234" only in case, so it
    // is dropped as a duplicate across notes. That leaves two lines from the first note and one
    // from each long one.
    const std::vector<RetrievedChunk> chunks{
        focusChunk("a.md", "A", "  PIN 1234\t\n![pin](pin.png)\n|-- pin --|\n| --- pin |\n| pin | 1 |"),
        focusChunk("b.md", "B", "pin 1234"),
        {"c.md", "C", 0, longLine, 0},
        {"d.md", "D", 0, decomposedLong, 0},
    };
    const auto lines = FocusLines::extract(QStringLiteral("pin"), chunks, 10, 200);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (FocusLines::Line{"A", "PIN 1234"}));
    EXPECT_EQ(lines[1], (FocusLines::Line{"A", "| pin | 1 |"}));
    EXPECT_EQ(lines[2].text, longLine.left(200) + QChar(0x2026));
    // 200 characters of two units each after "pin ".
    EXPECT_EQ(lines[3].text, decomposedLong.left(4 + 196 * 2) + QChar(0x2026));
}

TEST(FocusLinesBlockTests, BlockForOneToEightLines)
{
    // Nine matching lines fit the limit of 10 given to extract, but block returns nothing for them
    // instead of shortening the list.
    std::vector<RetrievedChunk> chunks;
    QString nine;
    for (int i = 1; i <= 9; ++i)
        nine += QStringLiteral("iban line %1\n").arg(i);
    chunks.push_back({"Bank.md", "Bank", 0, nine, 0});
    EXPECT_EQ(FocusLines::extract(QStringLiteral("iban"), chunks, 10, 200).size(), 9u);
    EXPECT_EQ(FocusLines::block(QStringLiteral("my iban?"), chunks), std::nullopt);
    EXPECT_EQ(FocusLines::extract(QStringLiteral("iban"), chunks, 3, 200).size(), 3u);

    const std::vector<RetrievedChunk> two{
        focusChunk("Bank.md", "Bank", "IBAN: DE00 1234\nOther"),
        focusChunk("Fund.md", "Fund", "Fund IBAN: FR11 9999 bank"),
        focusChunk("Anna.md", "Anna", "Anna's bank"),
    };
    // The heading names both key words in the order of the question, yet iban alone picks the
    // lines: "Anna's bank" mentions only bank and is left out.
    const auto text = FocusLines::block(QStringLiteral("What is my IBAN at the bank?"), two);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              focusText("Lines in the excerpts above that mention the question's key words (iban, bank):\n"
                        "- Bank: IBAN: DE00 1234\n"
                        "- Fund: Fund IBAN: FR11 9999 bank\n"
                        "If the answer is in these lines, read it out from them, with the note's title. When the "
                        "question asks for the user's own (\"my\"), a line labelled with a company, fund or other "
                        "organisation's name is that organisation's value, not the user's \u2014 prefer the line "
                        "without such a label."));
    // The first question is no lookup; the second is one, but zebra occurs in no chunk, so there
    // are no lines to show.
    EXPECT_EQ(FocusLines::block(QStringLiteral("Summarise my IBAN"), two), std::nullopt);
    EXPECT_EQ(FocusLines::block(QStringLiteral("my zebra iban"), two), std::nullopt);
}

// The closing advice as `sha256sum` gives it for the file.
TEST(FocusLinesBlockTests, AdviceTextIsExact)
{
    // The text is read from the resources built into the program. The hash covers its exact bytes,
    // line ends included, so an edit to the advice needs a new hash here.
    QFile file(QStringLiteral(":/vesk/Brain/FocusLinesAdvice.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(),
              QByteArray("91cae32876d8ddc129f6223758387180b2ed18f610c334267cb1420120dc8f5a"));
}

} // namespace
