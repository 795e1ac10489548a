// The search language and the note chunker: pure functions, tested from tables.

#include "Index/Chunker.h"
#include "Index/SearchQuery.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Term = SearchQuery::Term;
using namespace std::string_view_literals;

// Every unit of the literal, NULs included.
QString units(std::u16string_view text) { return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size())); }

// Parses a query, then compares the AND form and the OR form with exact strings, because this text
// goes to FTS5 as written. A query with nothing but excluded words has no expression: FTS5's NOT
// takes two operands and needs something on its left.
TEST(SearchQueryParse, ExpressionsCharacterForCharacter)
{
    struct Case {
        QString input;
        std::optional<QString> all;
        std::optional<QString> any;
    };
    // In the first row the OR form is bracketed before NOT. FTS5 binds NOT tighter than OR, so
    // without the brackets "obsolete" would be excluded only from the matches of "final". A quote
    // inside a piece is doubled, so x"y z" becomes "x""y z"""*, and an unclosed quote gives a
    // string without the prefix star.
    const std::vector<Case> cases = {
        {QStringLiteral("report \"annual budget\" line:(plan final) -obsolete"),
         QStringLiteral("\"report\"* AND \"annual budget\" AND \"plan\"* AND \"final\"* NOT (\"obsolete\")"),
         QStringLiteral("(\"report\"* OR \"annual budget\" OR \"plan\"* OR \"final\"*) NOT (\"obsolete\")")},
        {QStringLiteral("alpha beta"), QStringLiteral("\"alpha\"* AND \"beta\"*"), QStringLiteral("\"alpha\"* OR \"beta\"*")},
        {QStringLiteral("-alpha tag:x"), std::nullopt, std::nullopt},
        {QStringLiteral("\"big cat"), QStringLiteral("\"\"\"big cat\""), QStringLiteral("\"\"\"big cat\"")},
        {QStringLiteral("x\"y z\""), QStringLiteral("\"x\"\"y z\"\"\"*"), QStringLiteral("\"x\"\"y z\"\"\"*")},
        {QStringLiteral("   "), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const SearchQuery query = SearchQuery::parse(c.input);
        // The raw text is kept as typed, also where nothing in it can be searched.
        EXPECT_EQ(query.raw, c.input);
        EXPECT_EQ(query.ftsExpression(), c.all);
        EXPECT_EQ(query.ftsAnyExpression(), c.any);
    }
    // The words of line:(plan final) are joined into the expressions above but are not listed
    // among the terms; they stand in lineGroups only. A Term here reads as text, phrase, negated.
    const SearchQuery first = SearchQuery::parse(cases[0].input);
    EXPECT_EQ(first.terms, (std::vector<Term>{{"report", false, false}, {"annual budget", true, false}, {"obsolete", false, true}}));
    EXPECT_EQ(first.lineGroups, (std::vector<QStringList>{{"plan", "final"}}));
}

TEST(SearchQueryParse, TermsFiltersAndDroppedPieces)
{
    // The fields are filled by position, and an empty list is an expectation too: a piece that
    // lands in the wrong list fails two comparisons.
    struct Case {
        QString input;
        std::vector<Term> terms;
        QStringList tags, paths, files;
        std::vector<QStringList> groups;
    };
    // Only the first minus negates, so --x excludes "-x", while pieces made of dashes alone
    // vanish. Filter names ignore case, leading hashes go (TAG:##Work gives "Work"), repeated tags
    // stay, and the minus of -tag:x is lost: it filters like tag:x. Quotes have no force inside
    // line:( ), where "b c" splits into two words that keep their quote marks. An unknown prefix,
    // as in 10:30, leaves the word whole.
    const std::vector<Case> cases = {
        {"a  b", {{"a", false, false}, {"b", false, false}}, {}, {}, {}, {}},
        {"\"big cat\"", {{"big cat", true, false}}, {}, {}, {}, {}},
        {"-\"big cat\"", {{"big cat", true, true}}, {}, {}, {}, {}},
        {"- --", {}, {}, {}, {}, {}},
        {"--x", {{"-x", false, true}}, {}, {}, {}, {}},
        {"tag:#Work tag:Work TAG:##Work -tag:x", {}, {"Work", "Work", "Work", "x"}, {}, {}, {}},
        {"tag:# tag:", {}, {}, {}, {}, {}},
        {"tag:\"two words\"", {}, {"two words"}, {}, {}, {}},
        {"path:Projects/2024 file:plan", {}, {}, {"Projects/2024"}, {"plan"}, {}},
        {"line:(buy milk) line:milk line:(... ,,,)", {}, {}, {}, {}, {{"buy", "milk"}, {"milk"}}},
        {"line:(a b) c", {{"c", false, false}}, {}, {}, {}, {{"a", "b"}}},
        {"line:(a \"b c\")", {}, {}, {}, {}, {{"a", "\"b", "c\""}}},
        {"10:30 note:later", {{"10:30", false, false}, {"note:later", false, false}}, {}, {}, {}, {}},
        // Control characters (CR LF among them, one character that is no line feed) separate words; inside
        // quotes and parentheses they become spaces.
        {"a\r\nb", {{"a", false, false}, {"b", false, false}}, {}, {}, {}, {}},
        {units(u"cafe\u0000closed"sv), {{"cafe", false, false}, {"closed", false, false}}, {}, {}, {}, {}},
        {units(u"\u0000a\u0001\u001Fb\u007Fc\u0085d\u0000"sv),
         {{"a", false, false}, {"b", false, false}, {"c", false, false}, {"d", false, false}}, {}, {}, {}, {}},
        {units(u"\"cafe\u0000closed\" -x\u0000y"sv),
         {{"cafe closed", true, false}, {"x", false, true}, {"y", false, false}}, {}, {}, {}, {}},
        {units(u"line:(a\u0000b) tag:x\u0000y"sv), {{"y", false, false}}, {"x"}, {}, {}, {{"a", "b"}}},
        {units(u"a\u200Bb \u00A0c"sv), {{"a\u200Bb", false, false}, {"c", false, false}}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const SearchQuery query = SearchQuery::parse(c.input);
        EXPECT_EQ(query.terms, c.terms);
        EXPECT_EQ(query.tags, c.tags);
        EXPECT_EQ(query.paths, c.paths);
        EXPECT_EQ(query.files, c.files);
        EXPECT_EQ(query.lineGroups, c.groups);
    }
    // A phrase stays one entry and the words of a line group follow the terms; the excluded word
    // is left out.
    EXPECT_EQ(SearchQuery::parse(QStringLiteral("alpha \"beta gamma\" -delta line:(eps)")).highlightWords(),
              (QStringList{"alpha", "beta gamma", "eps"}));
    // The two questions differ: an excluded word makes the query non-empty, yet gives no text to
    // search for.
    const SearchQuery negatedOnly = SearchQuery::parse(QStringLiteral("-x"));
    EXPECT_FALSE(negatedOnly.hasTextTerms());
    EXPECT_FALSE(negatedOnly.isEmpty());
    EXPECT_TRUE(SearchQuery::parse(QString()).isEmpty());
    // Pieces keep their brackets and quotes at this stage, and an unclosed quote runs to the end
    // of the input.
    EXPECT_EQ(SearchQuery::tokenise(u"a (b c) \"d e"), (QStringList{"a", "(b c)", "\"d e"}));
}

TEST(SearchQueryParse, MatchItemsNeverHoldAControlCharacter)
{
    // FTS5 reads a query only up to its first NUL: a term given with one (not through parse) still makes a
    // whole string, its control characters read as spaces.
    EXPECT_EQ(SearchQuery::matchItem(units(u"cafe\u0000closed"sv), true), QStringLiteral("\"cafe closed\"*"));
    // U+0007 turns into a space and the quote is doubled; with false as the second argument no
    // prefix star is added.
    EXPECT_EQ(SearchQuery::matchItem(u"a\u0007\"b", false), QStringLiteral("\"a \"\"b\""));
    // Through parse the NUL separates words instead, so the same input gives two terms joined by
    // AND.
    const SearchQuery query = SearchQuery::parse(units(u"cafe\u0000closed"sv));
    EXPECT_EQ(query.ftsExpression(), QStringLiteral("\"cafe\"* AND \"closed\"*"));
}

// ---- Chunker ----

QString repeated(int count) { return QString(count, u'x'); }

TEST(NoteChunker, StructureAndLimits)
{
    struct Case {
        const char* name;
        QString body;
        QStringList chunks;
    };
    // The line break counts towards the limit of 1,200: 700 + 1 + 600 is over it and splits, 600 +
    // 1 + 599 fits exactly. A single line is not cut, even at 1,500. A heading drops those of its
    // own level or deeper from the trail, so B after A > C gives A > B.
    const std::vector<Case> cases = {
        {"empty", QString(), {}},
        {"blank lines", QStringLiteral("\n  \n\t\n"), {}},
        {"heading prefix", QStringLiteral("# Intro\nHello"), {QStringLiteral("Intro\n\nHello")}},
        {"skipped level", QStringLiteral("# A\none\n### C\ntwo"), {QStringLiteral("A\n\none"), QStringLiteral("A > C\n\ntwo")}},
        {"trail cut back", QStringLiteral("# A\n### C\nx\n## B\ny"), {QStringLiteral("A > C\n\nx"), QStringLiteral("A > B\n\ny")}},
        {"700 + 600", repeated(700) + u'\n' + repeated(600), {repeated(700), repeated(600)}},
        {"600 + 599", repeated(600) + u'\n' + repeated(599), {repeated(600) + u'\n' + repeated(599)}},
        {"long line", repeated(1500), {repeated(1500)}},
        {"fence", QStringLiteral("# T\n```\n# not a heading\n```\n# Real\nx"),
         {QStringLiteral("T\n\n```\n# not a heading\n```"), QStringLiteral("Real\n\nx")}},
        // Headings are CommonMark's: a fence closes only with its own marks, four columns make code, an HTML
        // block runs to a blank line, and a setext underline makes a heading of the lines above it.
        {"other marks keep the fence open", QStringLiteral("```\n~~~\n# Not\nx"),
         {QStringLiteral("```\n~~~\n# Not\nx")}},
        {"indented code", QStringLiteral("text\n\n    # code\nmore"), {QStringLiteral("text\n\n    # code\nmore")}},
        {"HTML block", QStringLiteral("<div>\n# inside\n</div>\n\n# Out\ny"),
         {QStringLiteral("<div>\n# inside\n</div>"), QStringLiteral("Out\n\ny")}},
        {"setext", QStringLiteral("Intro\n\nBig\ntitle\n===\nbody"),
         {QStringLiteral("Intro"), QStringLiteral("Big title\n\nbody")}},
        {"setext level 2", QStringLiteral("# A\nSub\n---\nz"), {QStringLiteral("A > Sub\n\nz")}},
        {"indented heading", QStringLiteral("   ## Deep\ntext"), {QStringLiteral("Deep\n\ntext")}},
        {"closing hashes", QStringLiteral("## Title ##\ntext"), {QStringLiteral("Title\n\ntext")}},
        {"empty heading", QStringLiteral("# A\n##\ntext"), {QStringLiteral("A\n\ntext")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Chunker::chunks(c.body, 1200, 500), c.chunks);
    }
    // Passages hold places in the body rather than its text, so cutting them out of the same body
    // must give the chunks again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList fromPlaces;
        for (const Chunker::Passage& passage : Chunker::passages(c.body, 1200, 500))
            fromPlaces << passage.text(c.body);
        EXPECT_EQ(fromPlaces, c.chunks);
    }
    // Grapheme clusters count as one character each: 600 "é" written decomposed are 1,200 units.
    const QString decomposed = QString(QStringLiteral("e\u0301")).repeated(600);
    // That makes 600 + 1 + 599 = 1,200 characters and one chunk; counted in UTF-16 units it would
    // be 1,800 and split.
    EXPECT_EQ(Chunker::chunks(decomposed + u'\n' + repeated(599), 1200, 500).size(), 1);

    // A heading starts a new chunk, so these 600 short sections do not merge and run into the
    // limit of 500. The first 500 are kept, H0 to H499.
    QString many;
    for (int i = 0; i < 600; ++i)
        many += QStringLiteral("# H%1\np%1\n").arg(i);
    const QStringList capped = Chunker::chunks(many, 1200, 500);
    ASSERT_EQ(capped.size(), 500);
    EXPECT_EQ(capped.last(), QStringLiteral("H499\n\np499"));
    EXPECT_EQ(Chunker::passages(many, 1200, 500).size(), 500u);
}

// A passage's place counts code points: a character outside the Basic Multilingual Plane (two UTF-16 units)
// is one, so the index can cut the passage out of the stored body with SQLite's substr().
TEST(NoteChunker, PassagePlacesCountCodePoints)
{
    // Before the second passage stand two emoji, a space, "a", CR, two line feeds, "# H", a line
    // feed and two spaces: 13 code points, but 15 UTF-16 units. The passage itself is 6 code
    // points, as the combining accent counts separately here, unlike in the size limit.
    const QString body = QStringLiteral("\U0001F600\U0001F600 a\r\n\n# H\n  e\u0301 \U0001F600 b  \n");
    const std::vector<Chunker::Passage> passages = Chunker::passages(body, 1200, 500);
    ASSERT_EQ(passages.size(), 2u);
    EXPECT_EQ(passages[0], (Chunker::Passage{QString(), 0, 4})); // CR and blank line trimmed off
    EXPECT_EQ(passages[1], (Chunker::Passage{QStringLiteral("H"), 13, 6}));
    // The heading and its blank line are put in front by text() and are not part of the 6 counted.
    EXPECT_EQ(passages[1].text(body), QStringLiteral("H\n\ne\u0301 \U0001F600 b"));
}

} // namespace
} // namespace vesk
