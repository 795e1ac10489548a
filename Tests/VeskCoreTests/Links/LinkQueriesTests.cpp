/*
 * Checks how link text becomes a key, how keys are found again on the lines of a body, and how
 * both end up in the lists of outgoing links and backlinks. The LinkKeys tests call static
 * functions of LinkQueries on literal text and need no vault. The LinkQueriesTest tests write
 * notes, build the index and only then ask, since the answers come from the index's rows. Lines
 * and offsets count from 0 throughout. The last tests cover a body that no longer matches its
 * rows, the limit on sources, cancelling and a closed index.
 */
#include "LinksFixture.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

struct KeyCase {
    const char* name;
    QString input;
    // No value means that the destination cannot name a note.
    std::optional<QString> key;
};

// Two spellings mean the same note when their keys are equal. Spaces and tabs go at both ends,
// leading ./ steps go, one note suffix goes in whatever case, and the rest is lowercased. Folders
// stay in the key.
TEST(LinkKeys, LinkKeyTable)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral(" \tPlan\t "), QStringLiteral("plan")},
        {QStringLiteral("./././Plan.md"), QStringLiteral("plan")},
        {QStringLiteral("Plan.markdown"), QStringLiteral("plan")},
        {QStringLiteral("Plan.MDOWN"), QStringLiteral("plan")},
        {QStringLiteral("Plan.txt"), QStringLiteral("plan")},
        {QStringLiteral("Plan.md.md"), QStringLiteral("plan.md")},   // one suffix only
        {QStringLiteral("Plan.txt.md"), QStringLiteral("plan.txt")}, // the first suffix that matches
        {QStringLiteral("Folder/Ünïcode"), QStringLiteral("folder/ünïcode")},
        {QStringLiteral("\nPlan"), QStringLiteral("\nplan")}, // line breaks are not trimmed
    };
    for (const auto& [input, key] : cases)
        EXPECT_EQ(LinkQueries::linkKey(input), key) << input.toStdString();
}

// Destinations are filtered before they are keyed: a fragment alone, a scheme, or the extension of
// an image, PDF, video or page gives no key. What passes loses its angle brackets and fragment and
// is percent-decoded, which is why %23Plan fails: it decodes to a bare fragment. An ending that is
// no known extension, such as the .05 of a date, stays in the key.
TEST(LinkKeys, MarkdownTargetKeyTable)
{
    // 509 letters and the 3 characters of .md make 512, the longest destination accepted. The
    // limit is measured before the suffix goes: the refused one would leave a key of only 510.
    const QString long512 = QString(509, u'a') + QStringLiteral(".md");
    const QString long513 = QString(510, u'a') + QStringLiteral(".md");
    // 512 grapheme clusters written with 1024 code units still pass: the limit counts characters.
    const QString accented512 = [] {
        QString text;
        for (int i = 0; i < 512; ++i)
            text += QStringLiteral("e\u0301");
        return text;
    }();
    const std::vector<KeyCase> cases = {
        {"empty", QString(), std::nullopt},
        {"fragment", QStringLiteral("#Heading"), std::nullopt},
        {"protocol-relative", QStringLiteral("//host/Plan.md"), std::nullopt},
        {"scheme with //", QStringLiteral("https://example.com/Plan.md"), std::nullopt},
        {"scheme anywhere", QStringLiteral("Plan://x"), std::nullopt},
        {"mailto", QStringLiteral("MAILTO:me@example.com"), std::nullopt},
        {"bare scheme", QStringLiteral("vesk:Plan"), std::nullopt},
        {"image", QStringLiteral("photo.PNG"), std::nullopt},
        {"pdf", QStringLiteral("papers/a.pdf"), std::nullopt},
        {"fragment only after decoding", QStringLiteral("%23Plan"), std::nullopt},
        {"512 characters", long512, QString(509, u'a')},
        {"513 characters", long513, std::nullopt},
        {"512 clusters in 1024 units", accented512, accented512.toLower()},
        {"plain", QStringLiteral("Plan.md"), QStringLiteral("plan")},
        {"relative", QStringLiteral("./Folder/Plan.md#Goals"), QStringLiteral("folder/plan")},
        {"percent-encoded", QStringLiteral("My%20Plan.md"), QStringLiteral("my plan")},
        {"bad percent kept", QStringLiteral("100%.md"), QStringLiteral("100%")},
        {"no extension", QStringLiteral("Plan"), QStringLiteral("plan")},
        {"a name with a dot", QStringLiteral("Dr.%20Smith"), QStringLiteral("dr. smith")},
        {"a date", QStringLiteral("Meeting%202024.01.05#Notes"), QStringLiteral("meeting 2024.01.05")},
        {"a video", QStringLiteral("clips/Demo.MP4"), std::nullopt},
        {"a page", QStringLiteral("saved.html"), std::nullopt},
        {"a page between angle brackets", QStringLiteral("<My Page.html>"), std::nullopt},
        {"a note between angle brackets", QStringLiteral("<My Plan.md>"), QStringLiteral("my plan")},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(LinkQueries::markdownTargetKey(c.input), c.key) << c.name;
}

TEST(LinkKeys, LineLookup)
{
    const std::vector<qint64> starts = LinkQueries::lineStartOffsets(u"ab\ncd\n");
    EXPECT_EQ(starts, (std::vector<qint64>{0, 3, 6}));
    const std::vector<std::pair<qint64, std::optional<qint64>>> cases
        = {{-1, std::nullopt}, {0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {60, 2}};
    for (const auto& [offset, line] : cases)
        EXPECT_EQ(LinkQueries::lineIndex(offset, starts), line) << offset;
    EXPECT_EQ(LinkQueries::lineIndex(0, {}), std::nullopt);
}

TEST(LinkKeys, ContextsOfFencesAndEmbeds)
{
    const QString body = QStringLiteral("[[Plan]] and [[plan|again]]\n"
                                        "```\n"
                                        "[x](Plan.md)\n"
                                        "~~~\n"
                                        "[y](Plan.md)\n"
                                        "```\n"
                                        "  [x](Plan.md)  \n"
                                        "![[Plan]] [[Plan]]\n");
    const auto contexts = LinkQueries::linkContexts(body, {QStringLiteral("plan")});
    const std::vector<LinkQueries::LinkContext> expected = {
        {0, QStringLiteral("[[Plan]] and [[plan|again]]"), false},
        {6, QStringLiteral("[x](Plan.md)"), false},
        {7, QStringLiteral("![[Plan]] [[Plan]]"), true},
    };
    EXPECT_EQ(contexts, expected);
}

TEST(LinkKeys, ContextsOfMarkdownLinksAreTheLinesCommonMarkReadsThemOn)
{
    const QString body = QStringLiteral("See [the plan][p] here.\n"   // 0: a reference link
                                        "<!-- [x](Plan.md) -->\n"    // 1: a comment
                                        "<div>\n[x](Plan.md)\n</div>\n" // 2-4: an HTML block
                                        "\n"
                                        "    [x](Plan.md)\n"           // 6: indented code
                                        "\n"
                                        "A [link over\nlines](Plan.md)\n" // 8-9: counted where it starts
                                        "\n"
                                        "[p]: <Plan.md>\n");
    const std::vector<LinkQueries::LinkContext> expected = {
        {0, QStringLiteral("See [the plan][p] here."), false},
        {8, QStringLiteral("A [link over"), false},
    };
    EXPECT_EQ(LinkQueries::linkContexts(body, {QStringLiteral("plan")}), expected);
}

class LinkQueriesTest : public LinksVaultTest {};

TEST_F(LinkQueriesTest, OutgoingGroupsByResolutionAndKey)
{
    // Plan and Ghost have no note here, so their links are grouped by key. Links that resolve are
    // grouped by the note they reach, however they are spelled.
    note(QStringLiteral("Hub.md"), QStringLiteral("[[Plan]] [[plan]] [[Target]] ![[target.md]]\n[t](Target.md) [[Ghost]]\n"));
    note(QStringLiteral("Target.md"), QStringLiteral("# Target Title\n"));
    build();
    const auto links = queries().outgoingLinks(QStringLiteral("Hub.md"));
    ASSERT_EQ(links.size(), 3u);
    // The name shown is the first spelling met, Plan, and the count of 2 includes [[plan]]. The ?
    // and the arrow at the start of the ids keep unresolved and resolved groups apart.
    EXPECT_EQ(links[0], (OutgoingLink{QStringLiteral("?plan"), QStringLiteral("Plan"), std::nullopt, std::nullopt, 2, false}));
    // Three links reach this note: [[Target]], ![[target.md]] and [t](Target.md). The single embed
    // sets the flag for the whole group.
    EXPECT_EQ(links[1], (OutgoingLink{QStringLiteral("\u2192Target.md"), QStringLiteral("Target"), QStringLiteral("Target.md"),
                                      QStringLiteral("Target Title"), 3, true}));
    // Groups keep the order of their first link in the body; sorting by name or by count (2, 3, 1)
    // would give another order.
    EXPECT_EQ(links[2].id, QStringLiteral("?ghost"));
}

TEST_F(LinkQueriesTest, BacklinksWithLinesEmbedsAndOrder)
{
    // A note's link to itself is no backlink, so Plan.md is absent from the expected list.
    note(QStringLiteral("Plan.md"), QStringLiteral("[[Plan]] links itself\n"));
    note(QStringLiteral("a/Note 10.md"), QStringLiteral("first\n[[Plan]] and [[plan]] twice\n"));
    note(QStringLiteral("b/Note 2.md"), QStringLiteral("![[Plan]] with [[Plan]]\n```\n[f](Plan.md)\n```\n[m](Plan.md)\n"));
    note(QStringLiteral("Other.md"), QStringLiteral("nothing\n"));
    build();
    const auto backlinks = queries().backlinks(QStringLiteral("Plan.md"));
    // Note 2 precedes Note 10 because digits in titles compare as numbers; plain text order, or
    // order by path, would put a/Note 10.md first. Within a source the lines ascend, and the line
    // in the id keeps its entries distinct.
    const std::vector<Backlink> expected = {
        {QStringLiteral("b/Note 2.md#0"), QStringLiteral("b/Note 2.md"), QStringLiteral("Note 2"), 0,
         QStringLiteral("![[Plan]] with [[Plan]]"), true},
        {QStringLiteral("b/Note 2.md#4"), QStringLiteral("b/Note 2.md"), QStringLiteral("Note 2"), 4, QStringLiteral("[m](Plan.md)"),
         false},
        {QStringLiteral("a/Note 10.md#1"), QStringLiteral("a/Note 10.md"), QStringLiteral("Note 10"), 1,
         QStringLiteral("[[Plan]] and [[plan]] twice"), false},
    };
    EXPECT_EQ(backlinks, expected);
}

// Extension twins share a key ("plan"), but each backlink is the line of a link that resolved to that note:
// [[Plan.txt]] is Plan.txt's, [[Plan]] is Plan.md's.
TEST_F(LinkQueriesTest, ExtensionTwinsEachShowOnlyTheirOwnLinksLines)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("markdown\n"));
    note(QStringLiteral("Plan.txt"), QStringLiteral("plain\n"));
    note(QStringLiteral("Index.md"), QStringLiteral("[[Plan.txt]]\n\n[[Plan]]\n"));
    build();
    for (const auto& [path, line, text] : {std::tuple{QStringLiteral("Plan.txt"), 0, QStringLiteral("[[Plan.txt]]")},
                                           std::tuple{QStringLiteral("Plan.md"), 2, QStringLiteral("[[Plan]]")}}) {
        SCOPED_TRACE(path.toStdString());
        const auto backlinks = queries().backlinks(path);
        // Matching lines by key alone would list both lines under each note and give 2.
        ASSERT_EQ(backlinks.size(), 1u);
        EXPECT_EQ(backlinks[0].line, line);
        EXPECT_EQ(backlinks[0].context, text);
    }
}

TEST_F(LinkQueriesTest, SourceWithoutPlaceableLinkGetsOneEntry)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("plan\n"));
    note(QStringLiteral("Source.md"), QStringLiteral("![[Plan]]\n"));
    build();
    // The body no longer shows the link (the index's rows still do).
    index()->run(QStringLiteral("UPDATE note_text SET body = 'gone' WHERE note_path = 'Source.md'"));
    // The file on disk still holds the embed, so an entry without a line shows that the body is
    // read from the index. The source is kept all the same: its id is the bare path, and the embed
    // flag can only come from the link rows.
    const auto backlinks = queries().backlinks(QStringLiteral("Plan.md"));
    ASSERT_EQ(backlinks.size(), 1u);
    EXPECT_EQ(backlinks[0], (Backlink{QStringLiteral("Source.md"), QStringLiteral("Source.md"), QStringLiteral("Source"),
                                      std::nullopt, QString(), true}));
}

TEST_F(LinkQueriesTest, ThreeHundredAndFirstSourceHasNoLine)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("plan\n"));
    // Each source holds one link, so there are as many link rows as sources, and the last row
    // belongs to the last source.
    for (int i = 0; i < 301; ++i)
        note(QStringLiteral("s/%1.md").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("[[Plan]]\n"));
    build();
    // First appearance follows the index's rows; the source whose rows come last is the 301st.
    QString last;
    index()->query(QStringLiteral("SELECT source_path FROM links WHERE target_resolved_path = 'Plan.md'"), {},
                   [&](const Row& row) { last = row.text(0); });
    const auto backlinks = queries().backlinks(QStringLiteral("Plan.md"));
    ASSERT_EQ(backlinks.size(), 301u);
    int withoutLine = 0;
    // Sources beyond the first 300 are still listed, but without a line, and their id is then the
    // path alone.
    for (const Backlink& backlink : backlinks)
        if (!backlink.line) {
            ++withoutLine;
            EXPECT_EQ(backlink.sourcePath, last);
            EXPECT_EQ(backlink.id, last);
        }
    EXPECT_EQ(withoutLine, 1);
}

TEST_F(LinkQueriesTest, CancelledBacklinksStopBeforeTheFirstSource)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("plan\n"));
    note(QStringLiteral("A.md"), QStringLiteral("[[Plan]]\n"));
    build();
    // A stop test that is true from the start gives an empty list, not an exception, although A.md
    // does link here.
    EXPECT_TRUE(queries([] { return true; }).backlinks(QStringLiteral("Plan.md")).empty());
}

TEST_F(LinkQueriesTest, ClosedIndexThrows)
{
    note(QStringLiteral("Plan.md"), QStringLiteral("plan\n"));
    // The fixture still holds the index object after close(), so the queries reach a closed index
    // and must throw; an empty list would look like a note without links.
    build().close();
    EXPECT_THROW(queries().outgoingLinks(QStringLiteral("Plan.md")), IndexError);
    EXPECT_THROW(queries().backlinks(QStringLiteral("Plan.md")), IndexError);
}

} // namespace
