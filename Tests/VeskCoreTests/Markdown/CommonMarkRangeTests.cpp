// Every node's range spells the node (CommonMarkRangeCheck.h), over every CommonMark example, the fuzz
// corpora and the places where cmark-gfm's own positions are off: table cells after "\|", a setext heading
// after a lazy line, tabs.

#include "CommonMarkRangeCheck.h"

#include "Markdown/CommonMark.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <numeric>

namespace vesk::commonmarkranges {
namespace {

using Kind = CommonMarkTree::Kind;

// One Markdown input under test. The text is parsed exactly as given, while the name serves only
// to label it in a failure message, so names should differ enough to find the input again.
struct Sample {
    QString name;
    QString text;
};

// "name: problem" for each node of each sample whose range does not spell it, at most `cap` lines.
QStringList problemsOf(const std::vector<Sample>& samples, qsizetype cap = 40)
{
    // An empty list means that the check found nothing to report for the samples given, which is
    // what the tests compare against. An empty sample list gives the same result, so callers that
    // load their samples from disk check the count first.
    QStringList out;
    for (const Sample& sample : samples) {
        // Each sample gets a tree of its own. Once the list holds `cap` lines, further problems
        // are dropped without a note, but the remaining samples are still parsed and checked, so a
        // crash in a late one still shows. A cap of 0 would make every result empty and every
        // caller pass.
        const CommonMarkTree tree(sample.text);
        for (const QString& problem : rangecheck::problems(tree)) {
            if (out.size() < cap)
                out << sample.name + u": "_qs + problem;
        }
    }
    return out;
}

// The texts of every node of `kind`, in document order.
QStringList textsOf(const QString& text, Kind kind)
{
    // The range is applied to the original text, not to the node's parsed content, so the result
    // keeps backslashes and other markup as written. QString::mid counts UTF-16 units, hence
    // location and length must be in those units and not in cmark's UTF-8 bytes. With `text` being
    // the one-column header below (12 units) and the row "| \| `c` |", the code span starts at 12
    // + 5 = 17 and has length 3.
    const CommonMarkTree tree(text);
    QStringList out;
    // The callback returns true for matching and other nodes alike, so a match does not stop the
    // search for later or nested ones.
    tree.walk([&](cmark_node* node) {
        if (CommonMarkTree::kind(node) == kind) {
            const TextRange r = tree.range(node);
            out << text.mid(r.location, r.length);
        }
        return true;
    });
    return out;
}

// A table cell's "\|" is turned into "|" before its inlines are parsed, so each one ahead of a
// node moves the node's parsed position one byte away from its place in the source. The rows put
// none, one or several escaped pipes before the node looked for, or inside it.
TEST(CommonMarkRangeTests, TableCellsAfterEscapedPipes)
{
    // The header has one column and one text node. The row named "texts" depends on this: it lists
    // every text node of the document, so its expected values begin with the header's "H".
    const QString head = u"| H |\n|---|\n"_qs;
    // `expected` holds source spellings in document order, which is why a code span with an
    // escaped pipe is expected with its backslash. In these C++ literals "\\|" stands for the two
    // characters "\|".
    const struct {
        const char* name;
        QString row;
        Kind kind;
        QStringList expected;
    } rows[] = {
        {"code after one", u"| [[x\\|`X`]], [[y\\|`YYYY`]] |"_qs, Kind::code, {u"`X`"_qs, u"`YYYY`"_qs}},
        {"html after one", u"| a [[y\\|A]]<br>x |"_qs, Kind::htmlInline, {u"<br>"_qs}},
        {"texts", u"| a [[y\\|A]]<br>x |"_qs, Kind::text, {u"H"_qs, u"a [[y\\|A]]"_qs, u"x"_qs}},
        {"an escaped pipe alone", u"| \\| `c` |"_qs, Kind::code, {u"`c`"_qs}},
        {"pipe inside code", u"| `a\\|b` `c` |"_qs, Kind::code, {u"`a\\|b`"_qs, u"`c`"_qs}},
        {"second cell", u"| a\\|b | c\\|`d` |"_qs, Kind::code, {u"`d`"_qs}},
        {"link after", u"| \\|\\| [t](u) |"_qs, Kind::link, {u"[t](u)"_qs}},
        {"eight links", u"| "_qs + u"[[y\\|Yi]], <br>"_qs.repeated(8) + u" |"_qs, Kind::htmlInline,
         QStringList(8, u"<br>"_qs)},
    };
    // The loop uses EXPECT and not ASSERT, so one failing row does not keep the later ones from
    // running.
    for (const auto& row : rows) {
        // The texts compared by the first check do not say which row they came from; the trace
        // adds the row's name to the failure.
        SCOPED_TRACE(row.name);
        // Cells beyond the header's column count are dropped by the table extension, so the row
        // with a second cell needs the two-column header or its `d` would vanish. The link row has
        // a single cell and gets the wider header too, which also covers a row shorter than its
        // header. A new row with more than one cell has to be added to this condition.
        const QString text = (row.kind == Kind::link || QString::fromLatin1(row.name) == u"second cell"_qs
                                  ? u"| H | I |\n|---|---|\n"_qs
                                  : head)
                             + row.row;
        // The two checks complement each other. This one pins the exact texts, their number and
        // their order for one kind, so a missing or extra node fails; the next one checks the
        // ranges of the other nodes in the same document as well.
        EXPECT_EQ(textsOf(text, row.kind).join(u"\n"_qs).toStdString(), row.expected.join(u"\n"_qs).toStdString());
        EXPECT_EQ(problemsOf({{QString::fromLatin1(row.name), text}}).join(u"\n"_qs).toStdString(), "");
    }
}

// These inputs separate the column, the byte and the UTF-16 offset, which agree in plain text. In
// "-\ta `b`" the tab moves the text to column 4 but takes one character, so "a" is at offset 2. In
// "> a\nb" the second line belongs to the quote's paragraph without having a ">", so "b" sits at
// offset 4, directly after the line break.
TEST(CommonMarkRangeTests, PlacesWhereCmarkGfmPositionsAreOff)
{
    // Spaces, tabs and line ends are part of each case. Tidying the whitespace in a literal can
    // turn it into a different block structure that no longer reaches the case it is named for.
    const std::vector<Sample> samples = {
        {u"setext heading after a lazy line"_qs, u"> a\nb\n===\n"_qs},
        {u"setext heading after a lazy line, code"_qs, u"> a `x`\nb `y`\n---\n"_qs},
        {u"lazy line in an item"_qs, u"- a\nb `c`\n"_qs},
        {u"tab before the text"_qs, u"\tx\n\n-\ta `b`\n\n>\t`c`\n"_qs},
        {u"tab in a heading"_qs, u"#\ta `b`\n"_qs},
        {u"tabs in an item's later lines"_qs, u"- a\n\t`b` c\n"_qs},
        {u"tabs in a quote's later lines"_qs, u"> a\n>\t`b` c\n"_qs},
        {u"tab in a table"_qs, u"|\ta\t|\tb |\n|---|---|\n|\t`c`\t| d\\|`e` |\n"_qs},
        {u"table in an item"_qs, u"- | a |\n  |---|\n  | b\\| `c` |\n"_qs},
        {u"table in a quote"_qs, u"> | a |\n> |---|\n> | \\|`x` | y |\n"_qs},
        {u"table after paragraph lines"_qs, u"intro `x`\nmore\n| a | `b` |\n|---|---|\n| c | d |\n"_qs},
        {u"table after a paragraph line, no body"_qs, u"intro\n| a\\|`b` | [[c]] |\n|---|---|\n"_qs},
        {u"table after paragraph lines in a quote"_qs, u"> intro\n> more\n> | a\\|`b` |\n> |---|\n"_qs},
        {u"link reference definitions before a paragraph"_qs, u"[foo]: /url\nbar [foo] `x`\n\n> [a]: /b\n> c `d`\n"_qs},
        {u"rows indented otherwise than the header"_qs, u"| a |\n|---|\n  | `b` |\n>[X]a |\n> |---|\n> | \\|`x` < y |\n"_qs},
        {u"link over lines"_qs, u"[link](   /uri\n  \"title\"  )\n"_qs},
        {u"entities and escapes"_qs, u"&amp; \\* &#35; &#x41; `a` &copy;\n"_qs},
        {u"links"_qs, u"[a](b) ![c](d) <https://e.f> www.g.h [i][j]\n\n[j]: /k\n"_qs},
        {u"emphasis"_qs, u"*a* **b** _c_ ~~d~~ ~e~\n"_qs},
        {u"wide characters"_qs, u"é `ç` 😀 `x` 中 | 😀 |\n|---|\n| é\\|`😀` |\n"_qs},
    };
    // All samples share one call and therefore one cap of 40 lines, so many problems in an early
    // sample can hide those of later ones. Fix the first ones named and run again before judging
    // the rest.
    EXPECT_EQ(problemsOf(samples).join(u"\n"_qs).toStdString(), "");
}

// Each class of input on which the range fuzzer found a node placed wrong, smallest form.
TEST(CommonMarkRangeTests, PlacesTheFuzzerFound)
{
    // Many inputs end without a line break or in the middle of a construct, and that ending is
    // part of the case. The literals with "\0" rely on the _qs suffix, which takes the length from
    // the literal; building them from a plain pointer would cut the text at the NUL. The run of
    // 140 underscores on each side pairs off two at a time into 70 nested strong nodes, which is
    // what takes it past 64.
    const std::vector<Sample> samples = {
        // cmark-gfm does not count the line a "\" hard break ends.
        {u"after a backslash hard break"_qs, u"a\\\nb `c` <b> *d*\n"_qs},
        {u"after a backslash hard break, in a quote"_qs, u"> a\\\n> `b` c\\\n> d\n"_qs},
        {u"html after a hard break in a link"_qs, u"[<b>\\\n<]()\n"_qs},
        {u"a link text starting with a hard break"_qs, u"[\\\n.\n]()\n"_qs},
        {u"lazy line after a hard break keeps its tab"_qs, u">\\\n\t)\n"_qs},
        {u"a tab's rest after a hard break in an item"_qs, u"1. 1. \\\n\tb\n"_qs},
        {u"an escaped tab after a hard break"_qs, u"_\\\n\t&#9;[]()_\n"_qs},
        {u"an escaped tab after a soft break"_qs, u"_*\n\t&#9;_\n"_qs},
        {u"html whose \">\" follows a later line's tab"_qs, u"*<t\n\t>*\n\n<t\n\t>\n-\n"_qs},
        {u"html after a tab on a later line"_qs, u">\\\n\t<b>\t\n"_qs},
        {u"html over a lazy line whose tab an item took part of"_qs, u"+ ><b\n\t\t>>"_qs},
        // The autolink extension's links show their text as written and carry no position.
        {u"address in strong emphasis"_qs, u"__http://a&amp;>__\n"_qs},
        {u"address ending in a backslash"_qs, u"*http://a\\*\n"_qs},
        {u"address in strikethrough"_qs, u"~x@.z~ ~~x@y.z~~\n"_qs},
        {u"www address with an escape"_qs, u"www.\\> b\n www.:\n"_qs},
        {u"www address in a table cell"_qs, u"www.&#9;\\|\n-|\n"_qs},
        {u"bracketed autolink with a reference"_qs, u"<tp:&#9;> <w-:&mp;>\n"_qs},
        // A link "[x]" followed by "(...)" on the next line's text.
        {u"link then a parenthesis on a lazy line"_qs, u"+ `\n [x]())\n"_qs},
        {u"deep emphasis"_qs, u"***a*** *a **b*** **c *d***\n"_qs},
        {u"emphasis nested deeper than 64"_qs, u"_"_qs.repeated(140) + u"a"_qs + u"_"_qs.repeated(140)},
        {u"a link text ending with a line break"_qs, u"> [a\n> ]()\n\n[\n ]()\n"_qs},
        {u"a backslash in a bracketed autolink"_qs, u"<ps:\\&ap;>\n"_qs},
        {u"backslashes in a bracketed autolink before a header"_qs, u"><w-:\\\\&mp;>\na\n>|-\n"_qs},
        {u"a link text ending with a line break and a carriage return"_qs, u"[\n\r]()\n"_qs},
        {u"a bracketed autolink with an escaped pipe in a cell"_qs, u"x\n|-\n<ht:\\|\\.>\n"_qs},
        {u"a bracketed autolink with an escaped pipe and a reference before a header"_qs, u"<w-:\\|&mp;>\n|=\n-|"_qs},
        {u"an address after a \"<\" with an escape"_qs, u"<a@\\.y\n|"_qs},
        // Blocks.
        {u"fenced code block ended by the text's end"_qs, u"```\n\n"_qs},
        {u"indented code in an item"_qs, u"+     |\n \n"_qs},
        {u"heading in an item with trailing spaces"_qs, u"+ # > \n"_qs},
        {u"list in a quote"_qs, u">+\n>\n"_qs},
        // Tables.
        {u"a row shorter than its cell"_qs, u" ~\n-|\n~\n"_qs},
        {u"rows indented less than the header"_qs, u"  _\n-|\n[(\n"_qs},
        {u"an empty cell at the header's end"_qs, u"`\n_||\n-|-\n"_qs},
        {u"header without a leading pipe after a paragraph line"_qs, u"b\n)|-\n-|-\n"_qs},
        {u"escaped pipe in the lines before a header"_qs, u"`\\|`\n(\n-|\n"_qs},
        {u"a lazy line's tab a quote took part of before a header"_qs, u">>|\n>\tb\n|$\n>>|-\n"_qs},
        {u"a header row on a lazy line whose tab a quote took part of"_qs, u">> |\n>\ta|b\n>> -|-\n"_qs},
        {u"a hard break on a quoted lazy line before a header"_qs, u">>_\n>\\\n_t_\n\\\n>>|-"_qs},
        {u"a link after a hard break before a header"_qs, u">|\n>\\\n[]()\n--\n>-|"_qs},
        {u"emphasis after a hard break before a header"_qs, u">|\n>\\\n_)_\nt\n>|-"_qs},
        {u"definitions taken off the lines before a header"_qs, u"[j]:`\n=\n-|\n\n> [j]:u\n> =\n> a`b`c\n> |`a`|\n> |-|\n"_qs},
        {u"link in the lines before a header"_qs, u"**[x]()b**\n`\n-|\n"_qs},
        {u"paragraph split off before a header after a rule"_qs, u"---\n\\\n*\n-|\n"_qs},
        {u"an escaped backslash before a pipe in a cell"_qs, u"| H |\n|---|\n[[y\\\\|`YYYY`]] |\n"_qs},
        {u"an empty heading after an item's marker"_qs, u"- #\n[\n"_qs},
        {u"an empty heading after nested markers"_qs, u"- - #\n\n- > - #\n"_qs},
        {u"a destination of one parenthesis"_qs, u"</\n\n[l](( \"t\")\n"_qs},
        {u"the unit the check marks references with"_qs, QString(QChar(0xE000))},
        {u"a private use character before a reference"_qs, QString(QChar(0xE000)) + u"&c;"_qs},
        {u"a character beyond the basic plane before a reference"_qs, u"\U000BFFFF&m;"_qs},
        {u"a numeric reference of nine digits"_qs, u"&#x2A2aaaaaa; &#123456789; &#12345678;\n"_qs},
        // Link reference definitions take lines off the start of a paragraph or setext heading.
        {u"a definition line that spells the first text too"_qs, u"[j]:a\n[*a*\n"_qs},
        {u"a definition line that spells the first link too"_qs, u"[j]: /k\n[j]: /k[d[)]c(j <ha](b)\n"_qs},
        {u"definitions before a setext heading"_qs, u"[j]:k\n[J]\n=\n"_qs},
        {u"a setext heading whose lines look like definitions"_qs, u"[j]: [| -[|\n[j]: [| -[|\na\n=\nb\n"_qs},
        {u"a setext heading followed by a line like an underline"_qs, u"[j]:=\n`\n=\n=\n`\n"_qs},
        {u"definitions before a setext heading whose underline repeats"_qs, u"[j]:a\n=\n=\n="_qs},
        {u"definitions before a setext heading of dashes that repeat"_qs, u"[j]:b\n-\n-\n-"_qs},
        {u"definitions before a setext heading whose lines repeat"_qs, u"[j]: [|\n[j]: [|[|U|\na\na\n=\n=\nb\n"_qs},
        {u"a table after a setext heading after definitions"_qs, u"[j]:b\n--\n--\n--\n-|"_qs},
        {u"a code span in a setext heading after definitions"_qs, u"[j]:n\n`\n`\n-\n-"_qs},
        {u"a setext heading whose text starts with a hash"_qs, u"- [ ] #\n\t="_qs},
        {u"a byte order mark in a text"_qs, u"*\uFEFF*\n\n*\uFEFF\uFEFFa*\n"_qs},
        {u"a vertical tab after a cell's pipe"_qs, u"x\\\n-|\n|\v[]()\n"_qs},
        {u"an address after a form feed in a cell"_qs, u"x\n|-\n|\fwww.a\\\\\nwww.a\\\\\\"_qs},
        {u"a lazy line after definitions keeps its spaces"_qs, u">[|]:k\n |\n"_qs},
        // What follows a link's "]", read as cmark-gfm reads it.
        {u"a destination with an open parenthesis"_qs, u"[](( ))\n"_qs},
        {u"a label holding a bracket"_qs, u"x [j][d[)]](b)\n\n[j]: /k\n"_qs},
        {u"a destination in angle brackets over a quoted line"_qs, u">*[](<\\\n>*>)*"_qs},
        // Lines: blank lines after a code block, a lazy line's tab of which an item took part, container
        // markers before a hard break.
        {u"blank lines after a fenced code block"_qs, u"```\n\n\n"_qs},
        {u"blank lines after an indented code block"_qs, u"    i\n\n\n\n"_qs},
        {u"a lazy line's tab that an item took part of"_qs, u"- >\\\n \t\t\\\n"_qs},
        {u"a header row after a tab that an item took part of"_qs, u"- k\n |:\n\t-|-\n"_qs},
        {u"a tab an item took part of before spaces"_qs, u"+ 0.\t\\\n\t b\n"_qs},
        {u"a quote's marker in the text after tabs"_qs, u">x\n>\t\t> `y`\n"_qs},
        {u"a hard break after a quote's marker and a tab"_qs, u">e\n> \t\\\n  \\\n"_qs},
        // A lazy line after a quote in an item that reads, from its start, as a task item: the task list
        // extension moves on three bytes past where the item's indent ends.
        {u"a lazy line the task list extension reads as a task"_qs, u"\t\t  >'t  [a\n+\t> >d) y` www.x.y\n  \t \t- [ ] `"_qs},
        {u"a lazy line that loses part of its task marker"_qs, u" 1. > - `\n      12  [ ]\tx`y"_qs},
        {u"a code span over a lazy line read as a task"_qs, u"0. >\\\n`\n   2  [ ]\t`"_qs},
        {u"a lazy line whose task marker ends in a wide character"_qs, u"- > a `\n    1\u00E9 [ ]\tx`"_qs},
        {u"a backtick the task list extension moves past on a lazy line"_qs, u"1. >`\n    49` [ ]\t"_qs},
        {u"a lazy line whose skipped bytes end inside a character"_qs, u" 0.\n    10\uFFFD [ ]\t"_qs},
        {u"a lazy line whose skipped bytes end inside a NUL's replacement"_qs, u" 0.\n    10\0 [ ]\t"_qs},
        {u"a code span over a lazy line whose skipped bytes end inside a character"_qs, u"1. > `\n   12\u00E9 [ ]\tx`"_qs},
        {u"a backtick among the bytes the task list extension moves on"_qs, u" 1. >`\n    13` [ ]\tx`"_qs},
        {u"a form feed after a task marker, among the bytes moved on"_qs, u"- >`\n\t+\f[ ]\t`"_qs},
        {u"a vertical tab before a task marker, among the bytes moved on"_qs, u"+\t>`\n\t\v- [ ] `"_qs},
        {u"a link after a hard break on a lazy line read as a task"_qs, u"[X]:n\n- >\\\n  0` [x] \n*x*"_qs},
        {u"emphasis starting a line after a lazy line read as a task"_qs, u"[X]:n\n+\t>\\\n\t0` [x] \n_x_ **y**"_qs},
        {u"a check box's bracket among the bytes moved on"_qs, u"+\t>`\n\t+\f[ ]\t`"_qs},
        {u"a code span over five lazy lines read as tasks"_qs, u"+\t>`\n0\0 [X]\n0\0 [ ]\n0\0 [ ]\n0\0 [ ]\n    10 [ ]\t`"_qs},
        {u"an escaped backslash ending a line before a lazy line"_qs, u">>\\\\\n>\t\t>\\\n_\\*_"_qs},
    };
    EXPECT_EQ(problemsOf(samples).join(u"\n"_qs).toStdString(), "");
}

// Loads the examples from the JSON fixture, in file order. A file that cannot be opened, broken
// JSON or a missing "examples" key all lead to an empty list rather than an error, so the caller
// has to check the size.
std::vector<Sample> specExamples()
{
    std::vector<Sample> out;
    // The path is built by joining adjacent string literals, so VESK_FIXTURES_DIR must be defined
    // as a quoted string.
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/CommonMark/commonmark-examples.json"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).object().value(u"examples").toArray();
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        // Missing fields do not stop the loading: an absent number reads as 0 and an absent
        // markdown as an empty text, and the entry still counts towards the size.
        out.push_back({u"example "_qs + QString::number(example.value(u"number").toInt()),
                       example.value(u"markdown").toString()});
    }
    return out;
}

TEST(CommonMarkRangeTests, EveryNodeOfTheCommonMarkExamples)
{
    const std::vector<Sample> examples = specExamples();
    // Without this bound a missing or unreadable fixture would give no samples, hence no problems,
    // and the test would pass without checking anything. ASSERT ends the test here, so the failure
    // points at the fixture.
    ASSERT_GT(examples.size(), 600u);
    EXPECT_EQ(problemsOf(examples).join(u"\n"_qs).toStdString(), "");
}

// Turns each readable corpus file, in subdirectories too, into one or two samples. The directory
// iterator promises no sorted order, so failures may be listed differently from one machine to
// another.
std::vector<Sample> fuzzCorpora()
{
    std::vector<Sample> samples;
    QDirIterator files(QStringLiteral(VESK_FIXTURES_DIR "/../Fuzz/Corpus"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        // The label made from this path keeps its last two parts, so "Corpus/Foo/seed" becomes
        // "Foo/seed" and equal file names in different directories stay distinguishable.
        const QString path = files.next();
        QFile file(path);
        // An unreadable file is skipped silently; only the size check in the corpus test notices
        // when too many are gone.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The file is opened without the Text flag, so carriage returns reach the parser on every
        // platform.
        const QByteArray bytes = file.readAll();
        // As the harnesses read them: UTF-8, and for the Markdown fuzzers the raw UTF-16 form as well.
        samples.push_back({path.section(u'/', -2), QString::fromUtf8(bytes)});
        // The first byte selects the second form: it must be odd and have its top bit set, so 0x81
        // qualifies while 0x80 and 0x41 do not. The emptiness test has to come first because the
        // byte is read right after it. The units start after that byte, and an odd one at the end
        // is dropped: 6 bytes give (6 - 1) / 2 = 2 units. This form can hold lone surrogates,
        // which decoding as UTF-8 would have replaced.
        if (!bytes.isEmpty() && (bytes[0] & 1) && (bytes[0] & 0x80))
            samples.push_back({path.section(u'/', -2) + u" (UTF-16)"_qs,
                               QString(reinterpret_cast<const QChar*>(bytes.constData() + 1), (bytes.size() - 1) / 2)});
    }
    return samples;
}

TEST(CommonMarkRangeTests, EveryNodeOfTheFuzzCorpora)
{
    const std::vector<Sample> samples = fuzzCorpora();
    // This counts samples, not files, since one file can supply two. It keeps the test from
    // passing on a missing or nearly empty corpus directory.
    ASSERT_GT(samples.size(), 50u);
    EXPECT_EQ(problemsOf(samples).join(u"\n"_qs).toStdString(), "");
}

// A node's range is the same whichever nodes were asked about before it, and in whatever order: in document
// order, backwards, and from both ends at once, over text whose characters take one to four bytes of UTF-8
// (a pair of surrogates, a lone one, NUL), where offsets are counted on from the place asked about last.
TEST(CommonMarkRangeTests, RangesDoNotDependOnTheOrderAsked)
{
    std::vector<Sample> samples = {
        {u"two- and three-byte characters"_qs, u"# caf\u00E9 \u65E5\u672C\n\n- [ ] \u00FCber *\u03A9* `\u00E9`\n- b [l\u00E9](u) \u00E9\n"_qs},
        {u"surrogate pairs"_qs, u"\U0001F600 **\U0001F600a** [\U0001F600](x) \U0001F600\n\n| \U0001F600 | b |\n|---|---|\n| `\U0001F600` | \u00E9 |\n"_qs},
        {u"a lone surrogate and NUL"_qs, QString(u"a\u00E9 *b* c\n\n> d `e` f\n"_qs).replace(u'b', QChar(0xD800)).replace(u'e', QChar(0))},
        {u"a line of many characters"_qs, QString(u"\u00E9 *\U0001F600* `a` "_qs).repeated(200) + u"\n\n# \u00E9\n"_qs},
    };
    for (const Sample& sample : fuzzCorpora())
        samples.push_back(sample);
    // Builds a new tree on each call, so nothing an earlier order left behind in a tree can
    // influence the next. `order` must return each index from 0 to n - 1 exactly once: an index
    // left out would keep a default range and look like a difference, and one of n or more would
    // be out of bounds.
    const auto rangesAsked = [](const QString& text, const std::function<std::vector<size_t>(size_t)>& order) {
        const CommonMarkTree tree(text);
        // The nodes are gathered before the first range is asked for, so that the walk does not
        // itself fix the order. The pointers are used only while `tree` is alive in this call.
        std::vector<cmark_node*> nodes;
        tree.walk([&](cmark_node* node) {
            nodes.push_back(node);
            return true;
        });
        // Results are stored under the node's place in the document, not in the order asked, which
        // lets the vectors from different orders be compared directly.
        std::vector<TextRange> out(nodes.size());
        for (const size_t i : order(nodes.size()))
            out[i] = tree.range(nodes[i]);
        return out;
    };
    const auto forwards = [](size_t n) {
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t(0));
        return order;
    };
    const auto backwards = [&](size_t n) {
        std::vector<size_t> order = forwards(n);
        std::reverse(order.begin(), order.end());
        return order;
    };
    const auto fromBothEnds = [](size_t n) {
        std::vector<size_t> order;
        // Takes the last index left, then the first, so successive questions jump across the text
        // in both directions: n = 5 gives 4, 0, 3, 1, 2.
        for (size_t low = 0, high = n; low < high; ++low) {
            order.push_back(--high);
            // For an odd n the two ends meet on the middle index, and this test keeps it from
            // being added twice.
            if (low < high)
                order.push_back(low);
        }
        return order;
    };
    QStringList differing;
    for (const Sample& sample : samples) {
        // Document order serves only as the reference. A range that is wrong in the same way in
        // all three orders passes here; whether ranges are right is the business of the tests
        // above.
        const std::vector<TextRange> inOrder = rangesAsked(sample.text, forwards);
        // The second comparison is skipped when the first already differs, so a sample is listed
        // at most once and its name does not tell which order failed.
        if (rangesAsked(sample.text, backwards) != inOrder || rangesAsked(sample.text, fromBothEnds) != inOrder)
            differing << sample.name;
    }
    EXPECT_EQ(differing.join(u", "_qs).toStdString(), "");
}

} // namespace
} // namespace vesk::commonmarkranges
