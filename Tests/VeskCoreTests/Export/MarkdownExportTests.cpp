// Markdown export and link rewriting: wikilink parts, display texts, the line rewriter's code rules and
// the standard-Markdown form of wikilinks.

#include "Export/Exporter.h"

#include "ExportTestVault.h"

using namespace vesk;
using namespace vesk::exporttest;

namespace {

TEST(WikilinkPartsTest, Parsing)
{
    struct Row {
        const char* inner;
        const char* target;
        // Optional, so that a missing part differs from an empty one: "Note|" has an empty alias,
        // "Note" has none. The display text is "Note" either way, but the export of an image embed
        // does tell the two apart.
        std::optional<QString> heading;
        std::optional<QString> blockID;
        std::optional<QString> alias;
        const char* display;
    };
    // A block ID is cut off at "#^" and what stands before it stays in the target: "Note#Part
    // one#^x1" has the target "Note#Part one" and no heading. The alias is split off first, so the
    // "#" in "Note|see #2" starts no heading. Without an alias the display text joins the note's
    // last path part and the heading, as in "Note > Sub".
    const Row rows[] = {
        {"Note|see #2", "Note", std::nullopt, std::nullopt, QStringLiteral("see #2"), "see #2"},
        {"#Heading", "", QStringLiteral("Heading"), std::nullopt, std::nullopt, "Heading"},
        {"Note#Part one#^x1", "Note#Part one", std::nullopt, QStringLiteral("x1"), std::nullopt, "Note#Part one"},
        {"#^abc123", "", std::nullopt, QStringLiteral("abc123"), std::nullopt, "^abc123"},
        {" Ideas/Next step # Open questions | next ", "Ideas/Next step", QStringLiteral("Open questions"), std::nullopt,
         QStringLiteral("next"), "next"},
        {"Folder/Note#Sub", "Folder/Note", QStringLiteral("Sub"), std::nullopt, std::nullopt, "Note > Sub"},
        {"Note|", "Note", std::nullopt, std::nullopt, QStringLiteral(""), "Note"},
        // The pipe escaped as a table cell needs it still separates target and alias.
        {"Note\\|alias", "Note", std::nullopt, std::nullopt, QStringLiteral("alias"), "alias"},
        {"Folder/Note#Part\\|see", "Folder/Note", QStringLiteral("Part"), std::nullopt, QStringLiteral("see"), "see"},
        {"", "", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Row& row : rows) {
        const WikilinkParts parts(QString::fromUtf8(row.inner));
        EXPECT_EQ(parts.target, QString::fromUtf8(row.target)) << row.inner;
        EXPECT_EQ(parts.heading, row.heading) << row.inner;
        EXPECT_EQ(parts.blockID, row.blockID) << row.inner;
        EXPECT_EQ(parts.alias, row.alias) << row.inner;
        EXPECT_EQ(parts.displayText(), QString::fromUtf8(row.display)) << row.inner;
    }
}

TEST(LinkRewriterTest, CodeIsLeftAlone)
{
    // The two callbacks leave marks that show in the output which links reached them and with
    // which flag. The wikilink result replaces the whole link, brackets included, while the
    // resource result replaces just the destination and leaves text and title alone.
    const auto wikilink = [](const WikilinkParts& parts, bool isEmbed) -> std::optional<QString> {
        return QStringLiteral("<") + (isEmbed ? QStringLiteral("E:") : QString()) + parts.target + u'>';
    };
    const auto resource = [](const QString& url, bool isImage) -> std::optional<QString> {
        return (isImage ? QStringLiteral("I:") : QStringLiteral("L:")) + url;
    };
    struct Row {
        const char* in;
        const char* out;
    };
    // What must stay untouched is written as [[X]] in most rows and what must be rewritten as
    // [[Y]], so a fence or span that ends too early or too late shows at once. In the list row the
    // item's content starts at column 2, so six spaces are four more than that and make code,
    // while two spaces continue the item. Line endings come back as they were, including carriage
    // returns. Of nested wikilinks the outer one is replaced as a whole.
    const Row rows[] = {
        {"a [[X]] b", "a <X> b"},
        {"`[[X]]` [[Y]]", "`[[X]]` <Y>"},
        {"``[[X]]`` [[Y]]", "``[[X]]`` <Y>"},
        {"```\n[[X]]\n```\n[[Y]]", "```\n[[X]]\n```\n<Y>"},
        {"~~~\n```\n[[X]]\n~~~\n[[Y]]", "~~~\n```\n[[X]]\n~~~\n<Y>"},
        // Code and raw HTML as CommonMark reads them: fences close with a run of the same character at least
        // as long as the opening one and nothing else on the line; indented lines after a blank are code.
        {"````\n```\n[[X]]\n```\n````\n[[Y]]", "````\n```\n[[X]]\n```\n````\n<Y>"},
        {"  ~~~~\n[[X]]\n~~~\n[[X]]\n ~~~~~ \n[[Y]]", "  ~~~~\n[[X]]\n~~~\n[[X]]\n ~~~~~ \n<Y>"},
        {"```js\n[[X]]\n```js\n[[X]]", "```js\n[[X]]\n```js\n[[X]]"},
        {"```\r\n[[X]]\r\n```\r\n[[Y]]", "```\r\n[[X]]\r\n```\r\n<Y>"},
        {"```a``` [[X]]\n[[Y]]", "```a``` <X>\n<Y>"}, // code in a paragraph, not a fence
        {"    [[X]]\n\t[[X]]\n    - [[Y]]", "    [[X]]\n\t[[X]]\n    - [[Y]]"},
        {"- a\n\n      [[X]]\n\n  [[Y]]", "- a\n\n      [[X]]\n\n  <Y>"},
        {"<div>\n[[X]]\n</div>\n\nsee <!-- [[X]] --> [[Y]]", "<div>\n[[X]]\n</div>\n\nsee <!-- [[X]] --> <Y>"},
        {"<span>[[Y]]</span> <a href=\"[[X]]\">", "<span><Y></span> <a href=\"[[X]]\">"},
        {"![[p.png]] and ![alt](p.png \"t\") and [t](u)", "<E:p.png> and ![alt](I:p.png \"t\") and [t](L:u)"},
        {"[a](<my file.md> \"x\")", "[a](L:my file.md \"x\")"},
        {"[[Outer [[Inner]] text]]", "<Outer [[Inner]] text>"},
        {"[[open but not closed", "[[open but not closed"},
        {"no brackets", "no brackets"},
        {"", ""},
        {"a\n\nb\n", "a\n\nb\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LinkRewriter::rewrite(QString::fromUtf8(row.in), wikilink, resource), QString::fromUtf8(row.out))
            << row.in;
}

TEST(LinkRewriterTest, ClosingWikilinkTableAgreesWithTheScan)
{
    // Every line of up to nine characters of "[", "]" and "a": the one-pass table gives, from every index,
    // what the scan from that index gives (nested pairs, runs of three brackets, unclosed openings).
    const char16_t alphabet[] = {u'[', u']', u'a'};
    for (int length = 0; length <= 9; ++length) {
        int total = 1;
        // There are three to the power of length lines for a length, up to 19,683 for nine
        // characters.
        for (int k = 0; k < length; ++k)
            total *= 3;
        for (int code = 0; code < total; ++code) {
            QString line;
            // Reads code as a base-three number, lowest digit first, with one digit for a
            // character. For length 2 and code 5 the digits are 2 and 1, which gives the line
            // "a]".
            for (int k = 0, rest = code; k < length; ++k, rest /= 3)
                line.append(QChar(alphabet[rest % 3]));
            const LinkRewriter::Chars chars = LinkRewriter::charsOf(line);
            const std::vector<qsizetype> closings = LinkRewriter::wikilinkClosings(chars);
            // The last start index is the length itself, one past the final character, since a
            // caller may ask there too. Without the table argument closingWikilink scans the line,
            // and that result is the reference.
            for (qsizetype from = 0; from <= length; ++from)
                ASSERT_EQ(LinkRewriter::closingWikilink(chars, from, &closings), LinkRewriter::closingWikilink(chars, from))
                    << line.toStdString() << " from " << from;
        }
    }
}

TEST(LinkRewriterTest, MarkdownLinkParsing)
{
    const auto parse = [](const char* text, qsizetype at) {
        const QString line = QString::fromUtf8(text);
        return LinkRewriter::markdownLink(LinkRewriter::charsOf(line), at);
    };
    // Brackets in the text and parentheses in the rest are balanced. The destination ends at the
    // first space, and the title is everything from that space to the closing parenthesis,
    // unparsed: here " (y) z", with its leading space.
    auto link = parse("[a [b] c](x (y) z)", 0);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, QStringLiteral("a [b] c"));
    EXPECT_EQ(link->url, QStringLiteral("x"));
    EXPECT_EQ(link->title, QStringLiteral(" (y) z"));
    link = parse("[t](u 'ti')", 0);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, QStringLiteral("u"));
    EXPECT_EQ(link->title, QStringLiteral(" 'ti'"));
    // The end is the index just past the closing parenthesis; the text is 11 characters long. A
    // caller can go on reading from there.
    EXPECT_EQ(link->end, 11);
    // A link needs "(" directly after "]", a closing parenthesis, and its "[" at the given index.
    // The parser doesn't search ahead, so index 0 of "x[t](u)" finds nothing.
    EXPECT_FALSE(parse("[t] (u)", 0));
    EXPECT_FALSE(parse("[t](u", 0));
    EXPECT_FALSE(parse("x[t](u)", 0));
}

class MarkdownExportTest : public ExportVaultTest {
protected:
    // Builds exporter and resolver anew for each call, so they see the files written so far. With
    // outputs null, links lead to the vault's own files; with a map, to the names the export gives
    // them.
    QString exported(const char* relative, ExportOptions options, const VaultPathMap* outputs = nullptr)
    {
        const Exporter exporter(vault(), options);
        const LinkResolver resolver(vault());
        for (const Note& note : vault().enumerateNotes()) {
            if (note.relativePath == QString::fromUtf8(relative))
                return exporter.markdownDocument(exporter.load(note), resolver, outputs);
        }
        ADD_FAILURE() << relative;
        return {};
    }
};

TEST_F(MarkdownExportTest, WikilinksBecomeStandardLinks)
{
    put(QStringLiteral("Ideas/Next step.md"), "# Open questions\n");
    put(QStringLiteral("Attachments/photo.png"), "PNG");
    put(QStringLiteral("Projects/Plan.md"),
        "[[Ideas/Next step#Open questions|next]]\n[[Missing note]]\n[[#Summary]] [[#^abc123]]\n"
        "[[Next step|a [second] try]]\n![photo](photo.png)\n`[[Next step]]`\n![[photo.png]]\n");
    put(QStringLiteral("Top.md"), "![[photo.png]] ![[photo.png|]] ![[Next step]]");
    ExportOptions options;
    options.resolveWikilinks = true;
    // The path is relative to the note in Projects, percent-encoded, and followed by the heading's
    // slug. What can't be expressed stays as written: a missing note, and a link to a block ID.
    // "#Summary" is turned into an anchor although the note has no such heading. Brackets within
    // an alias are escaped, or they could end the link text.
    EXPECT_EQ(exported("Projects/Plan.md", options),
              QStringLiteral("[next](../Ideas/Next%20step.md#open-questions)\n[[Missing note]]\n[Summary](#summary) [[#^abc123]]\n"
                             "[a \\[second\\] try](../Ideas/Next%20step.md)\n![photo](photo.png)\n`[[Next step]]`\n"
                             "![photo.png](../Attachments/photo.png)\n"));
    // An embedded picture becomes an image, but an embedded note has no Markdown form and becomes
    // an ordinary link. The empty alias after the bar gives an empty image text.
    EXPECT_EQ(exported("Top.md", options),
              QStringLiteral("![photo.png](Attachments/photo.png) ![](Attachments/photo.png) [Next step](Ideas/Next%20step.md)"));
}

TEST_F(MarkdownExportTest, OptionsOffKeepTheTextAsRead)
{
    const QByteArray text = "---\ntitle: x\n# comment\ntags: [a, b]\n---\nBody [[Link]]\r\nline two\n";
    put(QStringLiteral("Note.md"), text);
    put(QStringLiteral("Plain.md"), "No frontmatter [[Link]]\n");
    ExportOptions options;
    options.resolveWikilinks = false;
    options.includeFrontmatter = true;
    // The frontmatter is carried over as text and not written anew from its values, so the comment
    // and the order of the lines survive. Line endings are the one change: CRLF becomes LF.
    EXPECT_EQ(exported("Note.md", options), QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    options.includeFrontmatter = false;
    // Leaving the frontmatter out also removes both "---" lines, and the body starts directly with
    // its first line.
    EXPECT_EQ(exported("Note.md", options), QStringLiteral("Body [[Link]]\nline two\n"));
    EXPECT_EQ(exported("Plain.md", options), QStringLiteral("No frontmatter [[Link]]\n"));
}

TEST_F(MarkdownExportTest, VaultLinksLeadToTheExportedFiles)
{
    put(QStringLiteral("a.md"), "[[Notes/Other]] [o](Notes/Other.txt#Part) [w](https://example.com) [[Sub/Same]] [[Report: Q1]]");
    put(QStringLiteral("Notes/Other.txt"), "o");
    put(QStringLiteral("Sub/Same.md"), "s");
    put(QStringLiteral("Report: Q1.md"), "r");
    // The keys are vault paths in lower case and the values are the exported names in their own
    // spelling. Notes/Other.txt is found as "notes/other.txt" and leads to Notes/Other.md. The
    // third file shows a name changed for export, where the colon became a hyphen.
    const VaultPathMap outputs{{QStringLiteral("a.md"), QStringLiteral("a.md")},
                               {QStringLiteral("notes/other.txt"), QStringLiteral("Notes/Other.md")},
                               {QStringLiteral("sub/same.md"), QStringLiteral("Sub/Same.md")},
                               {QStringLiteral("report: q1.md"), QStringLiteral("Report- Q1.md")}};
    ExportOptions options;
    options.resolveWikilinks = true;
    // Anchors and web addresses pass through the map unchanged, and the link text keeps the note's
    // own name, "Report: Q1", even though the file is called "Report- Q1.md".
    EXPECT_EQ(exported("a.md", options, &outputs),
              QStringLiteral("[Other](Notes/Other.md) [o](Notes/Other.md#Part) [w](https://example.com) [Same](Sub/Same.md) "
                             "[Report: Q1](Report-%20Q1.md)"));
    // Without the map (one note alone) the links lead to the vault's files.
    EXPECT_EQ(exported("a.md", options),
              QStringLiteral("[Other](Notes/Other.txt) [o](Notes/Other.txt#Part) [w](https://example.com) [Same](Sub/Same.md) "
                             "[Report: Q1](Report%3A%20Q1.md)"));
}

// A Markdown link beginning "./" names a file of the note's folder: with only a note of that name at the vault
// root it stays as written, in a vault export as in the export of one note.
TEST_F(MarkdownExportTest, AMarkdownLinkFromTheNotesFolderKeepsItsMeaning)
{
    put(QStringLiteral("y.md"), "root\n");
    put(QStringLiteral("A/B/z.md"), "beside\n");
    put(QStringLiteral("A/B/Index.md"), "[t](./y.md) [u](../../y.md) [v](./z.md) [[./y]]\n");
    // The exported names differ from the vault's, so a link that is left alone can be told from
    // one that was resolved and rewritten.
    const VaultPathMap outputs{{QStringLiteral("y.md"), QStringLiteral("y-1.md")},
                               {QStringLiteral("a/b/z.md"), QStringLiteral("A/B/z-1.md")},
                               {QStringLiteral("a/b/index.md"), QStringLiteral("A/B/Index.md")}};
    ExportOptions options;
    options.resolveWikilinks = true;
    // "../../y.md" climbs from A/B to the root and takes the new name there, and "./z.md" finds
    // its neighbour and loses the "./". The wikilink "[[./y]]" follows the same rule as the
    // Markdown link and stays.
    EXPECT_EQ(exported("A/B/Index.md", options, &outputs), QStringLiteral("[t](./y.md) [u](../../y-1.md) [v](z-1.md) [[./y]]\n"));
}

TEST_F(MarkdownExportTest, CaseTwinsAndRelativePathsLeadWhereTheIndexResolvesThem)
{
    // Two notes whose names differ just in case link to each other. A match in exact case has to
    // win: taking any match without case could lead a note back to itself.
    put(QStringLiteral("People/BookFusion.md"), "Author of: [[bookfusion|BookFusion]]\n");
    put(QStringLiteral("Plugins/bookfusion.md"), "Developed by: [[BookFusion]]\n");
    put(QStringLiteral("C/y.md"), "y\n");
    put(QStringLiteral("A/B/C/y.md"), "not this one\n");
    // Two steps up from A/B reach the root, so the link means C/y.md. A/B/C/y.md ends with the
    // same parts, and a lookup by path ending alone could choose it. The second link climbs above
    // the root and stays as written.
    put(QStringLiteral("A/B/x.md"), "[[../../C/y|up]] [[../../../Outside]]\n");
    ExportOptions options;
    options.resolveWikilinks = true;
    EXPECT_EQ(exported("People/BookFusion.md", options), QStringLiteral("Author of: [BookFusion](../Plugins/bookfusion.md)\n"));
    EXPECT_EQ(exported("Plugins/bookfusion.md", options), QStringLiteral("Developed by: [BookFusion](../People/BookFusion.md)\n"));
    EXPECT_EQ(exported("A/B/x.md", options), QStringLiteral("[up](../../C/y.md) [[../../../Outside]]\n"));
}

} // namespace
