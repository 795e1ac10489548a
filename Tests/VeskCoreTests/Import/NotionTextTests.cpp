// The pure text operations of the Notion importer: names split from their ids, web-address ids, strict
// percent-decoding, path joining, the title heading, the property block, property values and keys.

#include "Import/NotionImporter.h"
#include "Markdown/FrontmatterDoc.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The normal form of an id: lower case, no dashes, ASCII. The upper-case, UUID and full-width
// spellings below must all come out as this string, because ids are compared as plain text.
const QString id32 = QStringLiteral("0123456789abcdef0123456789abcdef");

// When no id is found, the id is nullopt and the title keeps the whole name without its extension,
// including a tail that merely resembles an id.
struct SplitCase {
    const char* why;
    QString name;
    QString title;
    std::optional<QString> id;
};

// Checks that splitID takes an id from the end of a file name only when a space precedes it and it
// has exactly 32 hex digits, either undashed or with dashes in the UUID positions. One wrong
// digit, one digit too few or one shifted dash leaves the name whole.
TEST(NotionSplitID, TitlesAndIds)
{
    // Full-width digits and letters as some exports write them on East Asian systems.
    QString fullWidth;
    // Shifts each character by its distance from '0' or 'a' into the full-width range: '3' becomes
    // U+FF13 and 'b' becomes U+FF42. This suits id32 because it holds nothing but digits and
    // lower-case letters.
    for (const QChar c : id32)
        fullWidth += QChar(c.isDigit() ? 0xFF10 + (c.unicode() - u'0') : 0xFF41 + (c.unicode() - u'a'));
    const std::vector<SplitCase> cases = {
        {"plain id", QStringLiteral("Meeting Notes ") + id32 + QStringLiteral(".md"), QStringLiteral("Meeting Notes"), id32},
        {"UUID form, upper case", QStringLiteral("Plan 01234567-89AB-CDEF-0123-456789ABCDEF.md"), QStringLiteral("Plan"), id32},
        {"upper-case hex", QStringLiteral("Plan 0123456789ABCDEF0123456789ABCDEF.md"), QStringLiteral("Plan"), id32},
        {"full-width hex", QStringLiteral("Plan ") + fullWidth + QStringLiteral(".md"), QStringLiteral("Plan"), id32},
        {"a g among the 32", QStringLiteral("Budget 0123456789abcdef0123456789abcdeg.md"),
         QStringLiteral("Budget 0123456789abcdef0123456789abcdeg"), std::nullopt},
        {"31 digits", QStringLiteral("Budget 0123456789abcdef0123456789abcde.md"),
         QStringLiteral("Budget 0123456789abcdef0123456789abcde"), std::nullopt},
        {"UUID with a misplaced dash", QStringLiteral("Plan 0123456-789AB-CDEF-0123-456789ABCDEF.md"),
         QStringLiteral("Plan 0123456-789AB-CDEF-0123-456789ABCDEF"), std::nullopt},
        {"only a space and an id", QStringLiteral(" ") + id32 + QStringLiteral(".md"), QStringLiteral("Untitled"), id32},
        {"title cut with a double space", QStringLiteral("A very long title that Notion cut  ") + id32 + QStringLiteral(".md"),
         QStringLiteral("A very long title that Notion cut"), id32},
        {"no space", QStringLiteral("Untitled.md"), QStringLiteral("Untitled"), std::nullopt},
        {"the id with no space is no id", id32 + QStringLiteral(".md"), id32, std::nullopt},
        {"csv twin", QStringLiteral("Tasks ") + id32 + QStringLiteral(".csv"), QStringLiteral("Tasks"), id32},
    };
    // The expectations don't abort the test, so a failing row is reported by its description and
    // the remaining rows still run.
    for (const SplitCase& c : cases) {
        const NotionImporter::SplitName split = NotionImporter::splitID(c.name);
        EXPECT_EQ(split.title, c.title) << c.why;
        EXPECT_EQ(split.id, c.id) << c.why;
    }
    // A dot followed by text with a space starts no extension: the folder and the page keep their dots.
    EXPECT_EQ(NotionImporter::splitFolderID(QStringLiteral("v1.2 notes ") + id32), (NotionImporter::SplitName{QStringLiteral("v1.2 notes"), id32}));
    // Once ".md" is gone, ".2 notes" must not be taken for a second extension, or the title would
    // shrink to "v1".
    EXPECT_EQ(NotionImporter::splitID(QStringLiteral("v1.2 notes ") + id32 + QStringLiteral(".md")).title, QStringLiteral("v1.2 notes"));
    EXPECT_EQ(NotionImporter::splitFolderID(QStringLiteral("Report.2024 ") + id32).title, QStringLiteral("Report.2024"));
}

// The id has to end the last path segment of the address. A query is cut off first, so the id
// after "?v=" is not returned, even when the path holds none. A trailing slash is ignored, and
// upper-case digits come back in lower case.
TEST(NotionWebAddress, TrailingID)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("https://www.notion.so/team/Plan-") + id32, id32},
        {QStringLiteral("https://www.notion.so/Plan-") + id32 + QStringLiteral("?v=fedcba9876543210fedcba9876543210"), id32},
        {QStringLiteral("https://acme.notion.site/") + id32.toUpper() + QStringLiteral("/"), id32},
        {QStringLiteral("https://www.notion.so/Plan"), std::nullopt},
        {QStringLiteral("https://www.notion.so/?v=") + id32, std::nullopt},
        {QStringLiteral("https://www.notion.so/Plan-0123456789abcdef0123456789abcdeg"), std::nullopt},
    };
    // The address is converted to a standard string so that a failure message shows it readably.
    for (const auto& [address, id] : cases)
        EXPECT_EQ(NotionImporter::trailingID(address), id) << address.toStdString();
}

// Decoding yields nullopt for a malformed escape or for bytes that aren't UTF-8, so a caller can
// tell a failure from a decoded text. Encoding fails the same way for text that has no UTF-8 form.
TEST(NotionPercent, StrictDecodingAndPathEncoding)
{
    // Escapes are bytes, not characters: "%C3%A9" is two bytes that together make one "é". Letters
    // outside ASCII that are already in the text pass through beside escapes, as in "Café%20x".
    const std::vector<std::pair<QString, std::optional<QString>>> decoding = {
        {QStringLiteral("Page%20One.md"), QStringLiteral("Page One.md")},
        {QStringLiteral("Caf%C3%A9"), QStringLiteral("Café")},
        {QStringLiteral("Café%20x"), QStringLiteral("Café x")},
        {QStringLiteral("100%zz"), std::nullopt}, // a tolerant decoder would make this "%25zz"
        {QStringLiteral("end%2"), std::nullopt},
        {QStringLiteral("%FF%FE"), std::nullopt}, // not UTF-8
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto& [text, expected] : decoding)
        EXPECT_EQ(NotionImporter::percentDecoded(text), expected) << text.toStdString();

    // Slashes stay, because they separate the folders. Spaces and parentheses are escaped, since a
    // Markdown link target could otherwise end at them; digits and dashes stay readable.
    EXPECT_EQ(NotionImporter::percentEncodedPath(QStringLiteral("Imported/Notion 2025-03-01/My pic (1).png")),
              QStringLiteral("Imported/Notion%202025-03-01/My%20pic%20%281%29.png"));
    // Letters outside ASCII are kept as they are, unlike in full URL encoding, along with "~", "_"
    // and ".".
    EXPECT_EQ(NotionImporter::percentEncodedPath(QStringLiteral("Café/日本~_.x")), QStringLiteral("Café/日本~_.x"));
    // U+D800 is half of a surrogate pair. Alone it can't be written as UTF-8, so there are no
    // bytes to escape.
    EXPECT_EQ(NotionImporter::percentEncodedPath(QString(QChar(0xD800))), std::nullopt);
}

// resolvePath joins a link's path to the folder of its page and yields a path inside the export;
// relativePath does the reverse for a full path and its root, and gives nullopt when the path
// isn't below that root.
TEST(NotionPaths, ResolveNeverClimbsAboveTheExport)
{
    // A ".." with nothing left to remove is dropped. From "Top", "../../../../Escape.md" removes
    // "Top" with the first step, ignores the other three and gives "Escape.md". A leading slash, a
    // "." and a doubled slash add no segment.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {QStringLiteral("Sub/Page.md"), QStringLiteral("Top"), QStringLiteral("Top/Sub/Page.md")},
        {QStringLiteral("../Other.md"), QStringLiteral("Top/Sub"), QStringLiteral("Top/Other.md")},
        {QStringLiteral("../../../../Escape.md"), QStringLiteral("Top"), QStringLiteral("Escape.md")},
        {QStringLiteral("/abs/./x.md"), QString(), QStringLiteral("abs/x.md")},
        {QStringLiteral("a//b"), QString(), QStringLiteral("a/b")},
    };
    for (const auto& [path, folder, expected] : cases)
        EXPECT_EQ(NotionImporter::resolvePath(path, folder), expected) << path.toStdString();

    EXPECT_EQ(NotionImporter::relativePath(QStringLiteral("/x/root/a/b.md"), QStringLiteral("/x/root")), QStringLiteral("a/b.md"));
    // The root must match up to a separator: "/x/rootless" begins with the text "/x/root" but is
    // another folder.
    EXPECT_EQ(NotionImporter::relativePath(QStringLiteral("/x/rootless/b.md"), QStringLiteral("/x/root")), std::nullopt);
    // The root itself has no path below it, so the result is nullopt and not an empty string.
    EXPECT_EQ(NotionImporter::relativePath(QStringLiteral("/x/root"), QStringLiteral("/x/root")), std::nullopt);
    // The path starts with the root as text, but its ".." leads out to "/x/y.md". The dots have to
    // be resolved before the comparison.
    EXPECT_EQ(NotionImporter::relativePath(QStringLiteral("/x/root/../y.md"), QStringLiteral("/x/root")), std::nullopt);
}

// The heading is dropped only when it is the very first line, is of the first level and matches
// the title. The blank lines after it go too; in the other cases the text comes back unchanged.
TEST(NotionPageText, TitleHeading)
{
    // Heading and title are compared in the form a file name can hold: "Q1/Q2  " matches "Q1-Q2",
    // since the slash counts as a dash and the trailing spaces don't count. A run of spaces equals
    // one space, but the words must still agree.
    const std::vector<std::tuple<const char*, QString, QString, QString>> cases = {
        {"own title", QStringLiteral("# Plan\n\n\nText"), QStringLiteral("Plan"), QStringLiteral("Text")},
        {"another title", QStringLiteral("# Other\n\nText"), QStringLiteral("Plan"), QStringLiteral("# Other\n\nText")},
        {"after a blank line", QStringLiteral("\n# Plan\nText"), QStringLiteral("Plan"), QStringLiteral("\n# Plan\nText")},
        {"second level", QStringLiteral("## Plan\nText"), QStringLiteral("Plan"), QStringLiteral("## Plan\nText")},
        {"slash in the heading, dash in the name", QStringLiteral("# Q1/Q2  \nText"), QStringLiteral("Q1-Q2"), QStringLiteral("Text")},
        {"heading only", QStringLiteral("# Plan"), QStringLiteral("Plan"), QString()},
        // The file name holds one space where the title has a run of them.
        {"run of spaces in the heading", QStringLiteral("# Entry 1  - with a page\n\nText"), QStringLiteral("Entry 1 - with a page"),
         QStringLiteral("Text")},
        {"other words around the same spaces", QStringLiteral("# Entry 1  - with a page\n\nText"), QStringLiteral("Entry 1 - with page"),
         QStringLiteral("# Entry 1  - with a page\n\nText")},
    };
    for (const auto& [why, text, title, expected] : cases)
        EXPECT_EQ(NotionImporter::stripTitleHeading(text, title), expected) << why;
}

// The expected document is put together from two parts, the lifted keys and the remaining body, so
// a row shows both what moved and what stayed.
struct LiftCase {
    const char* why;
    QString body;
    QString frontmatter; // the keys as the writer puts them, after "title: T"
    QString rest;        // the body left
};

// Checks that leading "Name: value" lines move from the body into the frontmatter. The block is
// taken whole or not at all: a web address in the second line leaves "Status: Done" in the body as
// well.
TEST(NotionPageText, PropertyBlocks)
{
    // Adds no keys after the title. Rows that use it expect the body back in full.
    const QString untouched;
    // An empty value alone isn't enough to make a block, but beside "Phase: 2" it becomes a key
    // without a value. Commas make a list for "Tags" but not for "Owner", and a single tag stays a
    // string. Yes and No turn into true and false.
    const std::vector<LiftCase> cases = {
        {"a typical block", QStringLiteral("Status: Done\nTags: a, b, c\nDue: 2024-05-01\n\nText"),
         QStringLiteral("status: Done\ntags:\n  - a\n  - b\n  - c\ndue: 2024-05-01\n"), QStringLiteral("Text")},
        {"one tag stays a string", QStringLiteral("Tags: travel\n\nx"), QStringLiteral("tags: travel\n"), QStringLiteral("x")},
        {"a list only for list keys", QStringLiteral("Owner: Ann, Bob\n\nx"), QStringLiteral("owner: Ann, Bob\n"), QStringLiteral("x")},
        {"no is false", QStringLiteral("Done: No\n\nx"), QStringLiteral("done: false\n"), QStringLiteral("x")},
        {"lone empty value", QStringLiteral("Status:\n\nx"), untouched, QStringLiteral("Status:\n\nx")},
        {"empty value in a block", QStringLiteral("Status:\nPhase: 2\n\nx"), QStringLiteral("status:\nphase: 2\n"), QStringLiteral("x")},
        {"a sentence is not a property", QStringLiteral("Note: this is a sentence that goes on for a while\n\nx"), untouched,
         QStringLiteral("Note: this is a sentence that goes on for a while\n\nx")},
        {"a web address", QStringLiteral("Status: Done\nhttps://example.org\n\nx"), untouched,
         QStringLiteral("Status: Done\nhttps://example.org\n\nx")},
        {"bold name", QStringLiteral("**Status**: Done\n\nx"), untouched, QStringLiteral("**Status**: Done\n\nx")},
        {"list dash", QStringLiteral("- Status: Done\n\nx"), untouched, QStringLiteral("- Status: Done\n\nx")},
        {"parentheses", QStringLiteral("Due (UTC): 2024-05-01\n\nx"), untouched, QStringLiteral("Due (UTC): 2024-05-01\n\nx")},
        {"slash in the name", QStringLiteral("Start / End: 3\n\nx"), QStringLiteral("start-end: 3\n"), QStringLiteral("x")},
        {"punctuation only", QStringLiteral("?!: yes\n\nx"), QStringLiteral("property: true\n"), QStringLiteral("x")},
        {"a Title property replaces the title", QStringLiteral("Title: Other\nStatus: Done\n\nx"),
         QStringLiteral("status: Done\n"), QStringLiteral("x")},
    };
    for (const LiftCase& c : cases) {
        FrontmatterDoc document(c.body);
        // The title is set before the lifting, so it is the first key, and a lifted title finds
        // one to replace.
        document.set(QStringLiteral("title"), YAMLValue::string(QStringLiteral("T")));
        // liftProperties takes the block out of the document's body and returns the pairs; writing
        // them is left to the caller. Setting an existing key replaces its value in place, which
        // is why "Other" appears on the first line and not after "status".
        for (const auto& [key, value] : NotionImporter::liftProperties(document))
            document.set(key, value);
        // The one row that expects another title is recognised by its description, and the match
        // is case-sensitive. Rewording that row, or starting another with "a Title", changes what
        // is expected.
        const QString expectedTitle = QString::fromUtf8(c.why).startsWith(QLatin1String("a Title")) ? QStringLiteral("Other") : QStringLiteral("T");
        // Comparing the whole serialized text also checks the order of the keys and that the blank
        // line after a lifted block is gone: the rest follows the closing dashes directly.
        EXPECT_EQ(document.serialized(), QStringLiteral("---\ntitle: ") + expectedTitle + u'\n' + c.frontmatter + QStringLiteral("---\n") + c.rest)
            << c.why;
    }
}

// Checks how one value is typed from its property's name and text, and how a property's name
// becomes a key.
TEST(NotionPageText, ValuesAndKeys)
{
    EXPECT_TRUE(NotionImporter::parseProperty(QStringLiteral("Status"), QString()).isNull());
    // The text splits into "1", "2" and two blank pieces, which are dropped. Items of a list stay
    // strings even when they look like numbers, unlike the lone "42" of "Count" below.
    const YAMLValue numbers = NotionImporter::parseProperty(QStringLiteral("Labels"), QStringLiteral("1, 2,, "));
    // Stops the test here if the value is no list, since the comparison that follows would then
    // say less about the cause.
    ASSERT_EQ(numbers.kind(), YAMLValue::Kind::list);
    EXPECT_EQ(numbers, YAMLValue::list({YAMLValue::string(QStringLiteral("1")), YAMLValue::string(QStringLiteral("2"))}));
    // The comma alone makes this a list. With its blank pieces dropped it is an empty list, which
    // differs from the null that an empty text gives.
    EXPECT_EQ(NotionImporter::parseProperty(QStringLiteral("Tags"), QStringLiteral(",")), YAMLValue::list({}));
    EXPECT_EQ(NotionImporter::parseProperty(QStringLiteral("Count"), QStringLiteral("42")).kind(), YAMLValue::Kind::number);

    // Letters are lowered, and a run of other characters between words becomes one dash: " / "
    // gives "start-end". Dashes at the ends are trimmed, and a name with nothing left falls back
    // to "property". The combining accent U+0301 stays with its letter; it neither becomes a dash
    // nor merges into "é".
    const std::vector<std::pair<QString, QString>> slugs = {
        {QStringLiteral("Due Date"), QStringLiteral("due-date")},
        {QStringLiteral("  --Start / End--  "), QStringLiteral("start-end")},
        {QStringLiteral("?!"), QStringLiteral("property")},
        {QStringLiteral("Cafe\u0301 Größe"), QStringLiteral("cafe\u0301-größe")},
        {QStringLiteral("Priorität 2"), QStringLiteral("priorität-2")},
    };
    for (const auto& [name, key] : slugs)
        EXPECT_EQ(NotionImporter::slug(name), key) << name.toStdString();
}

} // namespace
