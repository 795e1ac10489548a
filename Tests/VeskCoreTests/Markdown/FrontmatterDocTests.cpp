/*
 * Reads note texts into a FrontmatterDoc, changes keys and writes the text back, checking both the
 * written characters and what a second reading makes of them. Reading splits the text into an
 * opening YAML block and a body; the block becomes slots, which are either entries with key, value
 * and source lines, or passthrough lines kept as they stand. set() and remove() work on the
 * entries, and serialized() puts fences, slots and body together again. Tables of small notes
 * cover the single rules, while random notes and repeated saves check that writing settles at
 * once.
 */
#include "Markdown/FrontmatterDoc.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace vesk;

namespace {

using V = YAMLValue;

// Joins the lines with line feeds and adds none at the end, so a text that should end in a line
// feed needs a last empty string: `{"Body", ""}` gives "Body\n".
QString lf(std::initializer_list<const char*> lines)
{
    QStringList list;
    for (const char* line : lines)
        list.append(QString::fromUtf8(line));
    return list.join(u'\n');
}

// Makes line ends visible in failure messages: a carriage return becomes the two characters `\r`,
// and a line feed becomes `\n` followed by a real line break.
std::string printable(const QString& text)
{
    // replace() edits in place, so it works on a copy.
    QString out = text;
    out.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n\n"));
    return out.toStdString();
}

} // namespace

// A block that is no YAML mapping is body text, so text between two thematic breaks at the top of a note
// (as a converted web page may begin) is never taken for properties.
TEST(FrontmatterDoc, OnlyAYAMLBlockIsFrontmatter)
{
    // One unindented line that is neither key, comment, blank nor list line under a key makes the
    // whole block body text, even below a proper key such as `title: A`. Indented lines do no
    // harm, and a block that is empty or holds only comments still counts as frontmatter.
    struct Case { const char* name; QString text; bool frontmatter; };
    const Case cases[] = {
        {"prose between rules", "---\nA paragraph of prose.\n---\nrest\n", false},
        {"heading and prose", "---\n\n# Introduction\n\nSome text here.\n\n---\n\nmore\n", false},
        {"a key line and prose", "---\nNote: the first line.\nThe second line.\n---\n", false},
        {"key then prose", "---\ntitle: A\njust text\n---\n", false},
        {"list without a key", "---\n- a\n- b\n---\n", false},
        {"code fence", "---\n```\ncode: x\n```\n---\n", false},
        {"keys, comments, lists and indented lines", "---\n# c\ntitle: A\ntags:\n- a\n  - b\n\nnote: |\n  text\n---\nBody\n", true},
        {"indented key", "---\n  title: A\n---\n", true},
        {"empty block", "---\n---\nBody\n", true},
        {"comments only", "---\n# kept\n---\nBody\n", true},
    };
    for (const Case& c : cases) {
        const FrontmatterDoc doc(c.text);
        EXPECT_EQ(doc.hasFrontmatter, c.frontmatter) << c.name;
        // A rejected block is not dropped or cut: the body is the whole text, fences included, and
        // it is written back as it was.
        if (!c.frontmatter) {
            EXPECT_EQ(doc.body, c.text) << c.name;
            EXPECT_EQ(doc.serialized(), c.text) << c.name;
        }
    }
    // A key set on such a note opens a block of its own above the text, which then reads back unchanged.
    FrontmatterDoc doc(QStringLiteral("---\nProse.\n---\n"));
    // The body here starts with a fence of its own, so the new block's closing fence stands right
    // above it.
    doc.set(QStringLiteral("title"), YAMLValue::string(QStringLiteral("T")));
    EXPECT_EQ(doc.serialized(), QStringLiteral("---\ntitle: T\n---\n---\nProse.\n---\n"));
    // The second reading must stop at the first closing fence and leave the old `---` below it in
    // the body.
    EXPECT_EQ(FrontmatterDoc(doc.serialized()).body, QStringLiteral("---\nProse.\n---\n"));
}

// Nothing set: the text comes back byte for byte.
TEST(FrontmatterDoc, UntouchedDocumentRoundTrips)
{
    // These are texts that writing leaves alone; the forms it changes have a test of their own.
    // Some rows are body text throughout, such as the one with `just text` between its fences, and
    // must come back just the same. Without a block, mixed line endings are kept as well.
    struct Case { const char* name; QString text; };
    const Case cases[] = {
        {"empty", ""},
        {"plain body", "Hello"},
        {"body with line feed", "Hello\n"},
        {"only a line feed", "\n"},
        {"unclosed block is body", "---\ntitle: A\nmore\n"},
        {"blank line before the fence", "\n---\na: 1\n---\nBody\n"},
        {"indented opening fence", " ---x\nBody"},
        {"simple", "---\ntitle: A\ntags: [a, b]\n---\nBody text\n"},
        {"no trailing newline", "---\ntitle: A\n---\nBody"},
        {"frontmatter only, no newline", "---\ntitle: A\n---"},
        {"frontmatter only, newline", "---\ntitle: A\n---\n"},
        {"several trailing blank lines", "---\na: 1\n---\nBody\n\n\n"},
        {"body starts with blank line", "---\na: 1\n---\n\nBody\n"},
        {"comments and blank lines", "---\n# heading comment\ntitle: A   # trailing\n\n  stray indented\njust text\n---\n"},
        {"block list with blanks", "---\ntags:\n  - a\n\n  - b\n- c\nnext: 1\n---\nx\n"},
        {"block list then blank then key", "---\ntags:\n  - a\n\nnext: 1\n---\n"},
        {"literal block", "---\nkey: |\n  line one\n\n  line two\nafter: 2\n---\nBody\n"},
        {"nested map", "---\nauthor:\n  name: A\n  mail: a@b\n---\n"},
        {"flow map, anchors, tags", "---\nm: {a: 1, b: [2]}\nr: &x 5\ns: *x\nt: !tag val\n---\n"},
        {"quoted keys and values", "---\n\"quoted: key\": 'v'\n'k': \"a: b\"\ntime: 10:30\nurl: http://x.y/z\n---\n"},
        {"duplicate keys", "---\na: 1\na: 2\n---\n"},
        {"date-times", "---\nremind: 2025-03-07T09:30:15Z\ndue: 2025-03-07\n---\n"},
        {"spaces after key colon", "---\ntitle:    spaced   \nempty:\n---\n"},
        {"body holds more fences", "---\na: 1\n---\n---\nnot: frontmatter\n---\n"},
        {"CR LF throughout", "---\r\ntitle: A\r\ntags:\r\n  - a\r\n  - b\r\n---\r\nBody\r\nline 2\r\n"},
        {"CR LF without frontmatter keeps mixed endings", "Body\r\nline\nlast\r"},
        {"CR LF unclosed", "---\r\ntitle: A\r\n"},
        {"lone CR inside a value", "---\ntitle: a\rb\n---\n"},
        {"non-ASCII", "---\ntítulo: café ☕\ntags: [naïve, 日本]\n---\nNoël\n"},
    };
    for (const Case& c : cases) {
        const FrontmatterDoc doc(c.text);
        EXPECT_EQ(doc.serialized(), c.text) << c.name << "\n" << printable(doc.serialized());
    }
}

// Lists what writing changes even when no key was set.
TEST(FrontmatterDoc, WritingNormalisesFencesEndingsAndEmptyBlocks)
{
    // Fences are written as a bare `---`, whether they were read as `...` or with white space
    // around them. A single CR LF decides for the whole note: in the last row only the line `a: 1`
    // has one, yet each line is written with it, the body's too.
    struct Case { const char* name; QString text; QString expected; };
    const Case cases[] = {
        {"dots close the block", lf({"---", "title: A", "...", "Body"}), lf({"---", "title: A", "---", "Body"})},
        {"spaced fences", lf({" --- ", "title: A", "---\t", "Body"}), lf({"---", "title: A", "---", "Body"})},
        {"empty block dropped", lf({"---", "---", "Body"}), "Body"},
        {"one blank body line lost", "---\na: 1\n---\n\n", "---\na: 1\n---\n"},
        {"CR LF anywhere makes CR LF throughout", "---\na: 1\r\n---\nBody\nmore\n",
         "---\r\na: 1\r\n---\r\nBody\r\nmore\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrontmatterDoc(c.text).serialized(), c.expected) << c.name;

    // Only the written form differs: a block closed by dots is read with the same keys and body as
    // one closed by dashes.
    const FrontmatterDoc dots(lf({"---", "title: A", "...", "Body"}));
    EXPECT_TRUE(dots.hasFrontmatter);
    EXPECT_EQ(dots.keys(), QStringList({"title"}));
    EXPECT_EQ(dots.body, "Body");
}

// The opening fence must be the first line and a closing one must follow, or the whole text is
// body.
TEST(FrontmatterDoc, RecognisesFrontmatterOnlyWhenClosedAtTheTop)
{
    // Without a closing fence there are no slots at all, and the opening fence line stays in the
    // body.
    const FrontmatterDoc unclosed(lf({"---", "title: A"}));
    EXPECT_FALSE(unclosed.hasFrontmatter);
    EXPECT_TRUE(unclosed.slots.empty());
    EXPECT_EQ(unclosed.body, lf({"---", "title: A"}));

    // One blank line above the fence is enough to make the block body text.
    EXPECT_FALSE(FrontmatterDoc(lf({"", "---", "a: 1", "---"})).hasFrontmatter);
    EXPECT_FALSE(FrontmatterDoc(u"").hasFrontmatter);

    // The line ending is remembered for writing, while the body keeps its own CR LF. The value of
    // `a` is the number 1, so the carriage return has not become part of it.
    const FrontmatterDoc crlf(u"---\r\na: 1\r\n---\r\nBody\r\n");
    EXPECT_EQ(crlf.lineEnding, "\r\n");
    EXPECT_TRUE(crlf.trailingNewline);
    EXPECT_EQ(crlf.body, "Body\r\n");
    EXPECT_EQ(crlf.value(u"a"), V::number(1));

    // An empty block counts as frontmatter though it has no slots, so `hasFrontmatter` can't be
    // worked out from `slots`.
    const FrontmatterDoc empty(lf({"---", "---", "Body"}));
    EXPECT_TRUE(empty.hasFrontmatter);
    EXPECT_TRUE(empty.slots.empty());
}

// In `a:b: c` the colon at 1 is followed by a letter and passed over, so the key ends at 3. In
// `"a: b": c` the colon at 2 is inside quotes, which leaves the one at 6.
TEST(FrontmatterDoc, KeyColonIsTheFirstOutsideQuotesBeforeSpaceOrEnd)
{
    struct Case { QString line; std::optional<qsizetype> expected; };
    // A quote that is never closed hides every colon after it, so such a line has no key. A colon
    // followed by a combining mark doesn't end a key either.
    const Case cases[] = {
        {"title: A", 5}, {"a:b: c", 3}, {"time: 10:30", 4}, {"key:", 3}, {"key:\tvalue", 3}, {"a:b", std::nullopt},
        {"\"a: b\": c", 6}, {"'it: x': y", 7}, {"\"unclosed: x", std::nullopt}, {"url: http://x", 3},
        {"no colon here", std::nullopt}, {"", std::nullopt}, {u"a:\u0301 b"_qs, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrontmatterDoc::keyColonIndex(c.line), c.expected) << c.line.toStdString();
}

// Entries are compared with their source lines as well as their values, since an entry that is
// left alone is to be written back as it was read.
TEST(FrontmatterDoc, SlotsFromLines)
{
    using Slot = FrontmatterDoc::Slot;
    using E = FrontmatterDoc::Entry;
    using P = FrontmatterDoc::Passthrough;
    // Dash lines below a key make a list whatever their indentation, until other content appears;
    // then the entire block is raw text with its indentation kept. A blank line joins a block only
    // if the block has begun and an indented line follows. In `key: |`, `  one`, blank, `  two` it
    // belongs to the value, but straight after `tags:` it ends the entry, which is then null.
    struct Case { const char* name; QStringList lines; std::vector<Slot> expected; };
    const Case cases[] = {
        {"passthrough lines", {"# note", "", "  stray", "just text"},
         {P{"# note"}, P{""}, P{"  stray"}, P{"just text"}}},
        {"free indentation of dash lines", {"tags:", "  - a", "- b"},
         {E{"tags", V::list({V::string("a"), V::string("b")}), {"tags:", "  - a", "- b"}}}},
        {"lone dash is a null item", {"tags:", "-", "- 2"},
         {E{"tags", V::list({V::null(), V::number(2)}), {"tags:", "-", "- 2"}}}},
        {"dash lines win over text after the colon", {"tags: ignored", "- a"},
         {E{"tags", V::list({V::string("a")}), {"tags: ignored", "- a"}}}},
        {"indented block is raw without the key line", {"key: |", "  line one", "  line two"},
         {E{"key", V::raw("  line one\n  line two"), {"key: |", "  line one", "  line two"}}}},
        {"blank inside a block joins it", {"key: |", "  one", "", "  two", "next: 1"},
         {E{"key", V::raw("  one\n\n  two"), {"key: |", "  one", "", "  two"}},
          E{"next", V::number(1), {"next: 1"}}}},
        {"blank before an unindented line ends the block", {"tags:", "- a", "", "other"},
         {E{"tags", V::list({V::string("a")}), {"tags:", "- a"}}, P{""}, P{"other"}}},
        {"blank straight after the key line ends it", {"tags:", "", "  - a"},
         {E{"tags", V::null(), {"tags:"}}, P{""}, P{"  - a"}}},
        {"trailing blank not taken", {"tags:", "- a", ""},
         {E{"tags", V::list({V::string("a")}), {"tags:", "- a"}}, P{""}}},
        {"indented dash after other content stays raw", {"k:", "- a", "  x: 1", "  - b"},
         {E{"k", V::raw("- a\n  x: 1\n  - b"), {"k:", "- a", "  x: 1", "  - b"}}}},
        {"unindented dash after other content ends the block", {"k:", "  x: 1", "- b"},
         {E{"k", V::raw("  x: 1"), {"k:", "  x: 1"}}, P{"- b"}}},
        {"key trimmed, quotes kept", {"'my key'  : v"}, {E{"'my key'", V::string("v"), {"'my key'  : v"}}}},
    };
    for (const Case& c : cases) {
        // parseSlots() gets the lines between the fences, not the fences themselves.
        const std::vector<Slot> slots = FrontmatterDoc::parseSlots(c.lines);
        EXPECT_EQ(slots, c.expected) << c.name;
    }
}

// The note has `a` twice, to show which reader sees both entries and which only the first.
TEST(FrontmatterDoc, ReadsKeysValuesAndProperties)
{
    const FrontmatterDoc doc(lf({"---", "a: 1", "title: Hello", "a: 2", "date: 2024-05-01", "tags:", "  - x",
                                 "  - 3", "---", "Body", ""}));
    // keys() lists entries in their order in the note, and a repeated key as often as it is
    // written.
    EXPECT_EQ(doc.keys(), QStringList({"a", "title", "a", "date", "tags"}));
    // A lookup gives the first entry of that name, 1 and not 2.
    EXPECT_EQ(doc[u"a"], V::number(1));
    EXPECT_EQ(doc.value(u"date")->kind(), V::Kind::date);
    EXPECT_EQ(doc.value(u"tags"), V::list({V::string("x"), V::number(3)}));
    // Keys are compared with case, so `Title` does not find `title`.
    EXPECT_FALSE(doc.value(u"Title"));
    const QMap<QString, V> properties = doc.properties();
    // Five entries make four properties, as the two for `a` share one place and the first one's
    // value stands.
    EXPECT_EQ(properties.size(), 4);
    EXPECT_EQ(properties.value("a"), V::number(1));
    EXPECT_EQ(doc.body, "Body\n");
}

// Each change must leave the other lines of the note as they were, comments and blank lines
// included.
TEST(FrontmatterDoc, SetAndRemoveChangeOnlyTheirLines)
{
    // `change` is applied to a fresh document for each row, so no row depends on the one before.
    struct Case {
        const char* name;
        QString text;
        std::function<void(FrontmatterDoc&)> change;
        QString expected;
    };
    // Some rows capture this list by reference, which is fine as it lives until the loop below has
    // run them.
    const V ac = V::list({V::string("a"), V::string("c")});
    // set() replaces an entry where it stands and keeps a list in the style it had, flow or block;
    // a new list is written as a block, an empty one as `[]`. A new key goes after the last entry,
    // ahead of trailing blank lines and comments, so `priority` lands directly below `title`.
    // Setting std::nullopt removes the key. Text that would read as another type is quoted, as
    // with `yes`.
    const Case cases[] = {
        {"key added to a note without frontmatter", "Hello\n",
         [](FrontmatterDoc& d) { d.set("icon", V::string("star")); }, lf({"---", "icon: star", "---", "Hello", ""})},
        {"key added to an empty note", "", [](FrontmatterDoc& d) { d.set("icon", V::string("star")); },
         lf({"---", "icon: star", "---"})},
        {"flow list stays flow", lf({"---", "tags: [a, b]", "---"}), [&](FrontmatterDoc& d) { d.set("tags", ac); },
         lf({"---", "tags: [a, c]", "---"})},
        {"block list stays block", lf({"---", "tags:", "- a", "---"}), [&](FrontmatterDoc& d) { d.set("tags", ac); },
         lf({"---", "tags:", "  - a", "  - c", "---"})},
        {"new list is a block list", lf({"---", "a: 1", "---"}), [&](FrontmatterDoc& d) { d.set("aliases", ac); },
         lf({"---", "a: 1", "aliases:", "  - a", "  - c", "---"})},
        {"empty list", lf({"---", "a: 1", "---"}), [](FrontmatterDoc& d) { d.set("tags", V::list({})); },
         lf({"---", "a: 1", "tags: []", "---"})},
        {"replaces only its line", lf({"---", "title: A", "remind: x", "# end", "---"}),
         [](FrontmatterDoc& d) { d.set("remind", V::string("y")); }, lf({"---", "title: A", "remind: y", "# end", "---"})},
        {"new key before trailing comment", lf({"---", "title: A", "", "# end", "---", "B"}),
         [](FrontmatterDoc& d) { d.set("priority", V::number(2)); },
         lf({"---", "title: A", "priority: 2", "", "# end", "---", "B"})},
        {"new key after all slots when there is no entry", lf({"---", "# only a comment", "---"}),
         [](FrontmatterDoc& d) { d.set("k", V::boolean(true)); }, lf({"---", "# only a comment", "k: true", "---"})},
        {"duplicates collapse into the first", lf({"---", "a: 1", "b: x", "a: 1", "---"}),
         [](FrontmatterDoc& d) { d.set("a", V::number(2)); }, lf({"---", "a: 2", "b: x", "---"})},
        {"removing every key drops the fences", lf({"---", "a: 1", "b: 2", "---", "Body"}),
         [](FrontmatterDoc& d) { d.remove(u"a"); d.remove(u"b"); }, "Body"},
        {"a comment keeps the fences", lf({"---", "a: 1", "# c", "---", "Body"}),
         [](FrontmatterDoc& d) { d.set("a", std::nullopt); }, lf({"---", "# c", "---", "Body"})},
        {"date set to plain text", lf({"---", "date: 2024-05-01", "---"}),
         [](FrontmatterDoc& d) { d.set("date", V::string("soon")); }, lf({"---", "date: soon", "---"})},
        {"text that reads as a bool is quoted", lf({"---", "date: 2024-05-01", "---"}),
         [](FrontmatterDoc& d) { d.set("date", V::string("yes")); }, lf({"---", "date: \"yes\"", "---"})},
        {"raw block untouched by other keys", lf({"---", "key: |", "  line one", "  line two", "---"}),
         [](FrontmatterDoc& d) { d.set("other", V::number(1)); },
         lf({"---", "key: |", "  line one", "  line two", "other: 1", "---"})},
        {"raw block replaced by a scalar", lf({"---", "key: |", "  line one", "---"}),
         [](FrontmatterDoc& d) { d.set("key", V::string("flat")); }, lf({"---", "key: flat", "---"})},
        {"multi-line raw written as its lines", lf({"---", "a: 1", "---"}),
         [](FrontmatterDoc& d) { d.set("m", V::raw("  x: 1\n  y: 2")); }, lf({"---", "a: 1", "m:", "  x: 1", "  y: 2", "---"})},
        {"one-line nested block stays a block", lf({"---", "author:", "  name: A", "---"}),
         [](FrontmatterDoc& d) { d.set("author", d.value(u"author")); }, lf({"---", "author:", "  name: A", "---"})},
        {"null writes a bare key", lf({"---", "a: 1", "---"}), [](FrontmatterDoc& d) { d.set("a", V::null()); },
         lf({"---", "a:", "---"})},
        {"removing a missing key changes nothing", lf({"---", "a: 1", "...", "B"}),
         [](FrontmatterDoc& d) { d.set("zzz", std::nullopt); }, lf({"---", "a: 1", "---", "B"})},
        {"CR LF kept for the new line", "---\r\na: 1\r\n---\r\nB\r\n",
         [](FrontmatterDoc& d) { d.set("b", V::number(2)); }, "---\r\na: 1\r\nb: 2\r\n---\r\nB\r\n"},
        {"multi-line string is escaped on one line", lf({"---", "a: 1", "---"}),
         [](FrontmatterDoc& d) { d.set("a", V::string("two\nlines")); }, lf({"---", "a: \"two\\nlines\"", "---"})},
    };
    for (const Case& c : cases) {
        FrontmatterDoc doc(c.text);
        c.change(doc);
        EXPECT_EQ(doc.serialized(), c.expected) << c.name << "\n" << printable(doc.serialized());
        // What was written reads back as what was set.
        const FrontmatterDoc again(doc.serialized());
        // Right-looking text is not enough: reading it again must give the same properties, or a
        // value has changed its type or its extent on the way.
        EXPECT_EQ(again.properties(), doc.properties()) << c.name;
    }
}

// A reminder's time must survive any rewrite of the note, whether its own line is re-rendered or not.
TEST(FrontmatterDoc, DateTimesKeepTheirTimeWhenWrittenBack)
{
    // The times stand with `Z`, with an offset and with neither, and as single values, in a flow
    // list and in a block list. The flow list also has a plain date, which must not gain a time.
    const QString text = lf({"---", "remind: 2025-03-07T09:30:15Z", "at: 2025-03-07T09:30:15+02:00",
                             "list: [2025-03-07T09:30:15, 2025-03-08]", "block:", "  - 2025-03-07T09:30:15", "---",
                             "Body", ""});
    FrontmatterDoc doc(text);
    // The keys are read once, before the loop starts changing entries.
    for (const QString& key : doc.keys())
        doc.set(key, doc.value(key)); // re-render every entry from its value
    // Every entry has been rendered anew from its value, so an equal text shows that no seconds,
    // zone or list style were lost.
    EXPECT_EQ(doc.serialized(), text) << printable(doc.serialized());

    FrontmatterDoc moved(text);
    moved.set("copy", moved.value(u"remind"));
    EXPECT_EQ(FrontmatterDoc(moved.serialized()).value(u"copy")->stringValue(), u"2025-03-07T09:30:15Z");
    // The expected QDateTime is in local time, so the clock time is wanted as written, 09:30:15,
    // and not shifted by the `Z`.
    EXPECT_EQ(moved.value(u"remind")->dateValue(), QDateTime(QDate(2025, 3, 7), QTime(9, 30, 15)));
}

// Line soup from a fixed seed: whatever the block holds, writing is stable (a second read and write
// changes nothing) and what was read is read again.
TEST(FrontmatterDoc, LineSoupSerialisesStably)
{
    // The lines are chosen to clash: fences in the middle of a block, dashes without a key,
    // indented lines after anything, and a key that comes up twice with different values. The pick
    // is taken modulo the length of this list, so adding a line changes all the texts that the
    // seed gives.
    const char* lines[] = {
        "---", "...", "", "  ", "# comment", "title: A", "tags:", "  - a", "- b", "-", "  nested: 1", "key: |",
        "  text", "list: [a, 'b, c', [1]]", "remind: 2025-03-07T09:30:15Z", "a:b: c", "'q: k': v", "no key here",
        "\tindented", "x: \"esc\\\"aped\"", "empty:", "dup: 1", "dup: 2", "body text", "time: 10:30",
    };
    // The state must not be zero, because shifts and XORs would then give zero for ever. A fixed
    // start makes a failure come back on every run.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        // These three steps are xorshift with the shifts 13, 7 and 17. Their order matters, as
        // each works on the result of the one before.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 400; ++round) {
        // Each text starts with a fence, or hardly any would have a block to read. Up to 13 random
        // lines follow, and with none the fence stands alone.
        QStringList picked{"---"};
        const int count = int(next() % 14);
        for (int k = 0; k < count; ++k)
            picked.append(QString::fromUtf8(lines[next() % std::size(lines)]));
        // About one text in four has CR LF, and about half end with a line ending.
        const QString ending = next() % 4 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        QString text = picked.join(ending);
        if (next() % 2)
            text += ending;
        SCOPED_TRACE(printable(text));

        FrontmatterDoc doc(text);
        // The first writing may differ from `text`, for example in its fences, so the second is
        // compared with the first and not with the source.
        const QString once = doc.serialized();
        const FrontmatterDoc again(once);
        EXPECT_EQ(again.serialized(), once);
        EXPECT_EQ(again.properties(), doc.properties());
        // The body is compared too, since a fence that moves would shift lines between block and
        // body without always changing the whole text.
        EXPECT_EQ(again.body, doc.body);

        // Setting every key to the value read keeps every value, also for a key written twice (the later
        // entry goes, and a stray line below it must not join the first one's block).
        for (const QString& key : doc.keys())
            doc.set(key, doc.value(key));
        // For a key written twice, the first set() already drops the later entry. The second turn
        // then finds the entry that is left and sets the same value again.
        EXPECT_EQ(FrontmatterDoc(doc.serialized()).properties(), again.properties());
    }
}

// Saving a note again and again must not eat into it, which matters where the body itself opens
// with a block.
TEST(FrontmatterDoc, SavingIsAFixedPoint)
{
    // Two empty blocks: the first is the note's, the second is body text that must keep its fences.
    const QString twoEmpty = lf({"---", "---", "---", "---", "text", ""});
    // If the note's empty block were dropped here, the next reading would take the body's block
    // for the note's own and drop that one too.
    EXPECT_EQ(FrontmatterDoc(twoEmpty).serialized(), twoEmpty);
    // An empty block, then a real one in the body.
    const QString emptyThenBlock = lf({"---", "---", "---", "a: 1", "---", "text"});
    EXPECT_EQ(FrontmatterDoc(emptyThenBlock).serialized(), emptyThenBlock);
    // The `a` below belongs to the body. It would turn into a property if the empty block above it
    // went missing.
    EXPECT_EQ(FrontmatterDoc(emptyThenBlock).value(u"a"), std::nullopt);
    // Removing the last key of a note whose body opens with a block keeps an empty block above it.
    FrontmatterDoc removed(lf({"---", "k: v", "---", "---", "a: 1", "---", "text"}));
    // This leaves the note's block empty, the one state in which its fences could be dropped.
    removed.remove(u"k");
    EXPECT_EQ(removed.serialized(), lf({"---", "---", "---", "a: 1", "---", "text"}));
    // Without a block in the body, an empty block is still dropped.
    EXPECT_EQ(FrontmatterDoc(lf({"---", "---", "Body"})).serialized(), "Body");
    // The last text has three empty blocks, so three savings are enough to lose them all if each
    // took one away.
    for (const QString& text : {twoEmpty, emptyThenBlock, lf({"---", "---", "---", "---", "---", "---", "x"})}) {
        QString saved = text;
        for (int i = 0; i < 3; ++i)
            saved = FrontmatterDoc(saved).serialized();
        EXPECT_EQ(saved, text) << printable(text);
    }
}

// When an entry is replaced or a duplicate goes, a stray line that stood below it may end up under
// another entry and be read as part of it.
TEST(FrontmatterDoc, SetValueReadsBackAsSet)
{
    // In the first row `- x` is a stray line, because it follows `  foo`, which is no list item.
    // Setting `a` removes the second entry and brings `a: v` right above the dash. Read plainly,
    // that would be the list `x`, as dash lines win over text after the colon, so writing has to
    // keep the two apart.
    struct Case { const char* name; QString text; QString key; V value; };
    const Case cases[] = {
        {"stray dash under a removed duplicate", lf({"---", "a: 1", "a:", "  foo", "- x", "---", ""}), "a", V::string("v")},
        {"indented line after a blank under a removed duplicate", lf({"---", "a:", "  - q", "a: 2", "", "  x", "---"}),
         "a", V::list({V::string("p")})},
        {"block list before a stray dash", lf({"---", "a:", "  - q", "a:", "  foo", "- x", "---"}), "a",
         V::list({V::string("p"), V::string("r")})},
        {"new key above a stray dash", lf({"---", "k:", "  foo", "- x", "---"}), "b", V::number(1)},
        {"new block list above a stray indented line", lf({"---", "k: 1", "", "  x", "---"}), "b",
         V::list({V::string("p")})},
        {"raw block above a stray dash", lf({"---", "a: 1", "a:", "  foo", "- x", "---"}), "a", V::raw("  r1\n  r2")},
        {"carriage return in a value", lf({"---", "a: 1", "---", "body"}), "a", V::string("one\rtwo")},
        {"carriage return and quote in a list item", lf({"---", "a: 1", "---"}), "a",
         V::list({V::string("say \"hi\"\r")})},
        {"combining mark at the start of a value", lf({"---", "a: 1", "---"}), "a", V::string(u"\u0301x"_qs)},
        {"combining mark alone", lf({"---", "a: 1", "---"}), "a", V::string(u"\u0301"_qs)},
        {"combining mark at the start of an item", lf({"---", "a:", "  - q", "---"}), "a",
         V::list({V::string(u"\u0301"_qs), V::string(u"\"\u0301"_qs)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrontmatterDoc doc(c.text);
        doc.set(c.key, c.value);
        const QString written = doc.serialized();
        const FrontmatterDoc back(written);
        EXPECT_EQ(back.value(c.key), c.value) << printable(written);
        // A carriage return written bare at the end of a line would form a CR LF with the line
        // feed and change the ending of the whole note.
        EXPECT_EQ(back.lineEnding, QStringLiteral("\n")) << printable(written);
        // Whatever was written to keep stray lines apart must itself be read and written again
        // without change.
        EXPECT_EQ(back.serialized(), written);
        // Stray lines are kept.
        for (const QString& line : c.text.split(u'\n')) {
            // Only these two lines are strays in the table. A line such as `  foo` can belong to
            // the entry that is replaced and may go with it.
            if (line == u"- x" || line == u"  x") {
                EXPECT_TRUE(written.split(u'\n').contains(line)) << printable(written);
            }
        }
    }
}

// Reading a text the caller gives up reads it as the view constructor does, and the body keeps the text's
// own buffer instead of a copy (an exported note of 50 MB would otherwise be held twice).
TEST(FrontmatterDoc, ReadingAGivenUpTextKeepsItsBufferAsTheBody)
{
    // The texts have bodies that are the whole note, follow a block, are empty or are a single
    // line feed, with and without a line feed at the end.
    const QString texts[] = {
        QString(), QStringLiteral("plain body\n"), QStringLiteral("plain body"), lf({"---", "a: 1", "---", "Body", ""}),
        lf({"---", "a: 1", "---", "Body"}), lf({"---", "a: 1", "---", ""}), lf({"---", "a: 1", "---"}),
        lf({"---", "a: 1", "---", "", ""}), lf({"---", "title: A"}), lf({"---", "no yaml here", "---", "text"}),
        QStringLiteral("---\r\na: 1\r\n---\r\nBody\r\n"), lf({"---", "---", "Body", ""}),
    };
    for (const QString& text : texts) {
        // Reading through the constructor gives the result that reading() must match.
        const FrontmatterDoc expected(text);
        QString given = text;
        // `given` shares its buffer with `text` up to here. Detaching gives it one of its own, so
        // the addresses below can only mean the string that is handed over.
        given.detach();
        // Both addresses are taken before the move. Afterwards they are only compared, not read
        // through.
        const QChar* first = given.constData();
        const QChar* end = first + given.size();
        const FrontmatterDoc read = FrontmatterDoc::reading(std::move(given));
        EXPECT_EQ(read, expected) << printable(text);
        EXPECT_EQ(read.body.isEmpty(), expected.body.isEmpty()) << printable(text);
        // An empty body has no characters to look for. Texts with a carriage return are checked
        // for their content only, not for the buffer.
        if (!read.body.isEmpty() && !text.contains(u'\r')) {
            // The body may start anywhere within the old buffer, as the block stood in front of
            // it.
            EXPECT_TRUE(read.body.constData() >= first && read.body.constData() < end) << printable(text);
        }
    }
}
