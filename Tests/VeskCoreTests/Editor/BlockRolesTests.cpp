#include "Editor/BlockRoles.h"

#include "Markdown/MarkdownSpans.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vesk;
using Leaf = LineRole::Leaf;

namespace {

// A line's role in a few characters: ">" per quote, the item that begins on it ("-" bullet, "1" numbered,
// "t" open task, "x" done task), then the leaf: p paragraph, h<level> heading, s<level> setext text,
// u<level> its underline, f fence, c code, H HTML, th/td/tr table header, delimiter and row, hr thematic
// break, b blank, o other, fm frontmatter.
QString describe(const LineRole& role)
{
    QString out(role.quoteDepth, u'>');
    switch (role.item) {
    case LineRole::Item::none: break;
    case LineRole::Item::bullet: out += u'-'; break;
    case LineRole::Item::ordered: out += u'1'; break;
    case LineRole::Item::task: out += u't'; break;
    case LineRole::Item::doneTask: out += u'x'; break;
    }
    switch (role.leaf) {
    case Leaf::blank: out += u'b'; break;
    case Leaf::paragraph: out += u'p'; break;
    case Leaf::heading: out += u'h' + QString::number(role.headingLevel); break;
    case Leaf::setextText: out += u's' + QString::number(role.headingLevel); break;
    case Leaf::setextUnderline: out += u'u' + QString::number(role.headingLevel); break;
    case Leaf::fence: out += u'f'; break;
    case Leaf::code: out += u'c'; break;
    case Leaf::html: out += u'H'; break;
    case Leaf::tableHeader: out += u"th"_qs; break;
    case Leaf::tableDelimiter: out += u"td"_qs; break;
    case Leaf::tableRow: out += u"tr"_qs; break;
    case Leaf::thematicBreak: out += u"hr"_qs; break;
    case Leaf::other: out += u'o'; break;
    case Leaf::frontmatter: out += u"fm"_qs; break;
    }
    return out;
}

QString describe(const std::vector<LineRole>& roles)
{
    QStringList lines;
    for (const LineRole& role : roles)
        lines << describe(role);
    return lines.join(u' ');
}

std::vector<LineRole> whole(const QString& text)
{
    return BlockRoles::readWhole(text, MarkdownSpans::frontmatterRange(text));
}

std::vector<LineRole> lazily(BlockRoles& roles, const QString& text)
{
    std::vector<LineRole> out;
    for (qsizetype line = 0; line < roles.lineCount(); ++line)
        out.push_back(roles.role(text, line));
    return out;
}

struct RoleCase {
    const char* name;
    QString text;
    QString roles;
};

} // namespace

TEST(BlockRoles, LinesAsCommonMarkReadsThem)
{
    const RoleCase cases[] = {
        // The old line-by-line reading and the fence toggle got these wrong.
        {"a year after a paragraph line is text", u"Intro:\n2024. It was fun.\n"_qs, u"p p b"_qs},
        {"a number after a blank line begins a list", u"Intro:\n\n2024. It was fun.\n"_qs, u"p b 1p b"_qs},
        {"an indented item after a blank line is code", u"text\n\n    1. x\n"_qs, u"p b c b"_qs},
        {"a list in fenced code is code", u"```\n1. y\n- x\n```\n"_qs, u"f c c f b"_qs},
        {"an item inside a div is HTML", u"<div>\n- x\n</div>\n"_qs, u"H H H b"_qs},
        {"three backticks inside a longer fence do not close it", u"````\n```\nx\n````\ny"_qs, u"f c c f p"_qs},
        {"backticks in a paragraph with a backtick in the info do not open", u"a\n``` x ` y\nb"_qs, u"p p p"_qs},
        {"tilde fence", u"~~~\n```\n~~~\n"_qs, u"f c f b"_qs},
        {"unclosed fence runs to the end", u"```\na\n\nb"_qs, u"f c c c"_qs},
        {"a fence closes with its item", u"- ```\n  a\nb"_qs, u"-f c p"_qs},
        // Headings.
        {"atx headings", u"# One\n###### Six\n####### seven"_qs, u"h1 h6 p"_qs},
        {"setext headings", u"Title\nmore\n===\n\nSub\n---"_qs, u"s1 s1 u1 b s2 u2"_qs},
        {"a dash line after a blank is a break", u"a\n\n---"_qs, u"p b hr"_qs},
        // Lists, tasks and quotes.
        {"bullets and numbers", u"- a\n  more\n1. b\n10) c"_qs, u"-p p 1p 1p"_qs},
        {"tasks", u"- [ ] open\n- [x] done\n* [ ]"_qs, u"tp xp -p"_qs},
        {"lazy line of an item", u"- a\nlazy"_qs, u"-p p"_qs},
        {"nested items", u"1. outer\n   - inner\n2. next"_qs, u"1p -p 1p"_qs},
        {"empty item", u"- a\n-\n- c"_qs, u"-p -b -p"_qs},
        {"quote with a lazy line", u"> a\nlazy\n\nout"_qs, u">p >p b p"_qs},
        {"nested quotes and a list in a quote", u"> > deep\n> - item\n>\n> [!note] x"_qs, u">>p >-p >b >p"_qs},
        {"code in a quote", u"> ```\n> x\n> ```"_qs, u">f >c >f"_qs},
        // Tables, HTML, code and the rest.
        {"table", u"| a | b |\n|---|---|\n| 1 | 2 |\n\nafter"_qs, u"th td tr b p"_qs},
        {"a table under paragraph text", u"para\n| a | b |\n|---|---|\n| 1 | 2 |"_qs, u"p th td tr"_qs},
        {"a table without rows", u"| a |\n|---|"_qs, u"th td"_qs},
        {"table in a quote", u"> | a | b |\n> |---|---|\n> | 1 | 2 |"_qs, u">th >td >tr"_qs},
        {"html comment over lines", u"<!--\n# no\n-->\n# yes"_qs, u"H H H h1"_qs},
        {"inline html opens no block after text", u"a\n<b>x</b>"_qs, u"p p"_qs},
        {"indented code keeps its blank lines", u"    a\n\n    b\n\nc"_qs, u"c c c b p"_qs},
        {"indented text after a paragraph is text", u"a\n    b"_qs, u"p p"_qs},
        {"link reference definition", u"[a]: /x\n\ntext"_qs, u"o b p"_qs},
        {"thematic breaks", u"***\n- - -\n___"_qs, u"hr hr hr"_qs},
        {"frontmatter is not Markdown", u"---\na: 1\n---\n# H\n"_qs, u"fm fm fm h1 b"_qs},
        {"a break that is no frontmatter", u"---\n# H"_qs, u"hr h1"_qs},
        {"empty note", u""_qs, u"b"_qs},
    };
    for (const RoleCase& c : cases) {
        EXPECT_EQ(describe(whole(c.text)), c.roles) << c.name;
        BlockRoles roles;
        roles.reset(c.text, MarkdownSpans::frontmatterRange(c.text));
        EXPECT_EQ(describe(lazily(roles, c.text)), c.roles) << c.name << " (read lazily)";
    }
}

TEST(BlockRoles, MarkerPlaces)
{
    struct Case {
        const char* name;
        QString line;
        int markerFrom, markerTo, quoteFrom, quoteTo;
    };
    const Case cases[] = {
        {"bullet", u"- a"_qs, 0, 2, 0, 0},
        {"indented bullet", u"  * a"_qs, 0, 4, 0, 0},
        {"number", u"12. x"_qs, 0, 4, 0, 0},
        {"wide padding", u"-   a"_qs, 0, 4, 0, 0},
        {"empty item", u"-"_qs, 0, 1, 0, 0},
        {"task box with its space", u"- [x] done"_qs, 0, 6, 0, 0},
        {"quote", u"> a"_qs, 0, 0, 0, 2},
        {"indented quote", u"  > a"_qs, 0, 0, 0, 4},
        {"nested quotes", u"> > a"_qs, 0, 0, 0, 4},
        {"item in a quote", u"> - a"_qs, 2, 4, 0, 2},
        {"quote in an item", u"- > a"_qs, 0, 2, 2, 4},
        {"items on one line", u"- 1. a"_qs, 0, 5, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<LineRole> roles = whole(c.line);
        ASSERT_FALSE(roles.empty()) << c.name;
        EXPECT_EQ(roles[0].markerFrom, c.markerFrom) << c.name;
        EXPECT_EQ(roles[0].markerTo, c.markerTo) << c.name;
        EXPECT_EQ(roles[0].quoteFrom, c.quoteFrom) << c.name;
        EXPECT_EQ(roles[0].quoteTo, c.quoteTo) << c.name;
    }
}

TEST(BlockRoles, EditsReportTheLinesWhoseRolesChanged)
{
    struct Case {
        const char* name;
        QString before;
        qsizetype at;
        qsizetype removed;
        QString inserted;
        qsizetype first, end;
    };
    const Case cases[] = {
        {"a letter in a paragraph", u"a\nb\n\nc"_qs, 1, 0, u"x"_qs, 0, 1},
        {"a fence opened above turns every line after it to code", u"x\na\nb\n\nc"_qs, 0, 1, u"```"_qs, 0, 5},
        {"an underline makes the line above a heading", u"Title\nx\n\nafter"_qs, 6, 1, u"==="_qs, 0, 2},
        {"a delimiter row makes the line above a header", u"| a |\nx\n\nafter"_qs, 6, 1, u"|---|"_qs, 0, 2},
        {"a new line in a list", u"- a\n- b\n- c"_qs, 3, 0, u"\n- n"_qs, 0, 2},
    };
    for (const Case& c : cases) {
        BlockRoles roles;
        roles.reset(c.before, std::nullopt);
        roles.readAll(c.before);
        QString after = c.before;
        after.replace(c.at, c.removed, c.inserted);
        const BlockRoles::Changed changed = roles.edit(after, std::nullopt, c.at, c.removed, c.inserted.size());
        EXPECT_EQ(changed.first, c.first) << c.name;
        EXPECT_EQ(changed.end, c.end) << c.name;
        EXPECT_EQ(describe(lazily(roles, after)), describe(whole(after))) << c.name;
    }
}

// Inside a long top-level fenced block, typing within a line of code changes that line's role alone, and is
// reported so (also where the note was read only in part), unless the line becomes a closing fence: then every
// line after it changes, and is read again.
TEST(BlockRoles, TypingInALongFenceChangesOneLineUntilItClosesTheBlock)
{
    QStringList lines{u"Intro"_qs, QString(), u"```"_qs};
    for (int i = 0; i < 600; ++i)
        lines << (i == 20 ? u"``"_qs : i == 30 ? u"~~"_qs : i == 40 ? u"    ``"_qs : u"code %1"_qs.arg(i));
    lines << u"```"_qs << QString() << u"after"_qs;
    const QString note = lines.join(u'\n');
    const qsizetype code = 3; // the first line of code
    // What the edit does: nothing beyond the line (reported so), no more than a line of code that might have
    // closed the block (read again), or it closes the block.
    enum class Expect { onlyItsLine, staysCode, closes };
    const struct {
        const char* name;
        qsizetype line;
        qsizetype column;
        QString typed;
        Expect expect;
    } cases[] = {
        {"a letter in a line of code", code + 5, 2, u"x"_qs, Expect::onlyItsLine},
        {"a backtick at the start of a line of code", code + 5, 0, u"`"_qs, Expect::onlyItsLine},
        {"the third backtick closes the block", code + 20, 2, u"`"_qs, Expect::closes},
        {"the third backtick before the others", code + 20, 0, u"`"_qs, Expect::closes},
        {"tildes close no backtick fence", code + 30, 2, u"~"_qs, Expect::staysCode},
        {"backticks indented four columns close nothing", code + 40, 6, u"`"_qs, Expect::staysCode},
    };
    for (const bool readFirst : {true, false}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + (readFirst ? "" : ", read in part");
            BlockRoles roles;
            roles.reset(note, std::nullopt);
            if (readFirst)
                roles.readAll(note);
            else
                roles.role(note, c.line); // a screenful and a stretch after it
            ASSERT_GT(roles.linesRead(), c.line + 1) << what;
            const qsizetype at = roles.lineStart(c.line) + c.column;
            QString after = note;
            after.insert(at, c.typed);
            const BlockRoles::Changed changed = roles.edit(after, std::nullopt, at, 0, c.typed.size());
            const std::vector<LineRole> expected = whole(after);
            EXPECT_EQ(describe(lazily(roles, after)), describe(expected)) << what;
            if (c.expect != Expect::closes) {
                EXPECT_EQ(describe(expected[size_t(c.line)]), u"c"_qs) << what;
                EXPECT_EQ(describe(expected[size_t(c.line + 1)]), u"c"_qs) << what;
                EXPECT_TRUE(changed.first <= c.line && changed.end > c.line) << what;
                if (c.expect == Expect::onlyItsLine) {
                    EXPECT_EQ(changed.first, c.line) << what;
                    EXPECT_EQ(changed.end, c.line + 1) << what;
                }
            } else {
                EXPECT_EQ(describe(expected[size_t(c.line)]), u"f"_qs) << what;
                EXPECT_EQ(changed.first, c.line) << what;
                EXPECT_EQ(changed.end, qsizetype(expected.size())) << what;
            }
        }
    }
}

namespace {

// Pieces of Markdown that open, close and continue blocks of every kind, for random notes and edits.
const QStringList& pieces()
{
    static const QStringList list{
        u"text"_qs, u"more text"_qs, u""_qs, u""_qs, u"```"_qs, u"~~~"_qs, u"    code"_qs, u"- item"_qs, u"  - nested"_qs,
        u"1. one"_qs, u"2024. It was fun."_qs, u"- [ ] task"_qs, u"> quote"_qs, u"> > deep"_qs, u">"_qs, u"# Heading"_qs,
        u"==="_qs, u"---"_qs, u"| a | b |"_qs, u"|---|---|"_qs, u"| 1 | 2 |"_qs, u"<div>"_qs, u"</div>"_qs,
        u"<!--"_qs, u"-->"_qs, u"[ref]: /url"_qs, u"   more"_qs, u"*"_qs, u"-"_qs, u"  > x"_qs,
    };
    return list;
}

QString randomLines(QRandomGenerator& random, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << pieces()[int(random.bounded(pieces().size()))];
    return lines.join(u'\n');
}

} // namespace

TEST(BlockRoles, EditedRolesEqualAWholeReading)
{
    QRandomGenerator random(83);
    for (int note = 0; note < 60; ++note) {
        QString text = randomLines(random, 20 + int(random.bounded(60)));
        if (note % 10 == 0)
            text.prepend(u"---\ntitle: x\n---\n"_qs);
        BlockRoles roles;
        roles.reset(text, MarkdownSpans::frontmatterRange(text));
        // Some notes read whole before the edits, some only in part, some not at all.
        if (note % 3 == 0)
            roles.readAll(text);
        else if (note % 3 == 1)
            roles.role(text, roles.lineCount() / 3);
        for (int step = 0; step < 40; ++step) {
            const qsizetype at = qsizetype(random.bounded(int(text.size() + 1)));
            const qsizetype removed = std::min<qsizetype>(text.size() - at, qsizetype(random.bounded(random.bounded(2) ? 3 : 40)));
            QString inserted;
            switch (random.bounded(4)) {
            case 0: inserted = QString(QChar(u"`~-=|>#* \nax"[random.bounded(12)])); break;
            case 1: inserted = u'\n' + randomLines(random, 1 + int(random.bounded(3))); break;
            case 2: inserted = randomLines(random, 1); break;
            default: break;
            }
            const std::vector<LineRole> rolesBefore = whole(text);
            text.replace(at, removed, inserted);
            const std::optional<TextRange> frontmatter = MarkdownSpans::frontmatterRange(text);
            const BlockRoles::Changed changed = roles.edit(text, frontmatter, at, removed, inserted.size());
            const std::vector<LineRole> expected = whole(text);
            const std::vector<LineRole> read = lazily(roles, text);
            ASSERT_EQ(describe(read), describe(expected)) << "note " << note << " step " << step << "\n"
                                                           << text.toStdString();
            ASSERT_TRUE(read == expected) << "marker places differ: note " << note << " step " << step;
            // Every line outside the changed lines kept its role (lines after them moved by the edit's lines),
            // once every line had been read before the edit.
            if (step == 0 && note % 3 != 0)
                continue;
            const qsizetype shift = qsizetype(expected.size()) - qsizetype(rolesBefore.size());
            for (qsizetype line = 0; line < qsizetype(expected.size()); ++line) {
                if (line >= changed.first && line < changed.end)
                    continue;
                const qsizetype old = line < changed.first ? line : line - shift;
                ASSERT_TRUE(old >= 0 && old < qsizetype(rolesBefore.size()) && rolesBefore[size_t(old)] == expected[size_t(line)])
                    << "line " << line << " changed outside " << changed.first << "-" << changed.end << ": note " << note
                    << " step " << step;
            }
        }
    }
}

// A byte order mark is no text of a note only at its start: lines read again after an edit, beginning
// with one, read as they do in the whole note ("<dir>" after it opens no HTML block there).
TEST(BlockRoles, AByteOrderMarkWithinTheNoteStaysACharacterWhenItsLinesAreReadAgain)
{
    const struct {
        const char* name;
        QString text;
        QString find;
        QString replace;
    } cases[] = {
        {"a paragraph's first line", u"x\n\n\uFEFF<dir>\nq\n"_qs, u"q\n"_qs, u"qz\n"_qs},
        {"a heading's", u"x\n\n\uFEFF# h\n\ny\n"_qs, u"y\n"_qs, u"yz\n"_qs},
        {"the body's first line, after the frontmatter", u"---\nt: 1\n---\n\uFEFF# h\nq\n"_qs, u"q\n"_qs, u"qz\n"_qs},
        {"the note's first line", u"\uFEFF<dir>\nq\n\nr\n"_qs, u"r\n"_qs, u"rz\n"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.text;
        BlockRoles roles;
        roles.reset(text, MarkdownSpans::frontmatterRange(text));
        roles.readAll(text);
        const qsizetype at = text.indexOf(c.find);
        ASSERT_GE(at, 0);
        text.replace(at, c.find.size(), c.replace);
        roles.edit(text, MarkdownSpans::frontmatterRange(text), at, c.find.size(), c.replace.size());
        EXPECT_EQ(describe(lazily(roles, text)), describe(whole(text)));
    }
}

TEST(BlockRoles, LongNotesAreReadInPiecesThatEqualAWholeReading)
{
    // Long stretches with no place to start reading again but inside fenced code: the reading stops inside
    // the fence and goes on from there, and an edit that opens or closes a fence far above the end gives up
    // on meeting the old roles again and leaves the rest to be read later.
    QString code;
    for (int i = 0; i < 1500; ++i)
        code += u"code line "_qs + QString::number(i) + u'\n';
    QRandomGenerator random(84);
    const QString notes[] = {
        u"intro\n\n```sh\n"_qs + code + u"```\nafter\n\n- a\n"_qs,
        u"intro\n\n"_qs + randomLines(random, 1200) + u"\n```\n"_qs + code,
        u"- a\n"_qs + code + u"\n> q\n"_qs + code,
    };
    for (const QString& note : notes) {
        QString text = note;
        BlockRoles roles;
        roles.reset(text, std::nullopt);
        ASSERT_EQ(describe(lazily(roles, text)), describe(whole(text)));
        // Fences opened and closed near the top, and lines typed in the middle of the code.
        const qsizetype third = text.indexOf(u'\n', text.size() / 3) + 1;
        const struct {
            qsizetype at;
            qsizetype removed;
            QString inserted;
        } edits[] = {{0, 0, u"```\n"_qs}, {third, 0, u"x"_qs}, {third, 0, u"```\n"_qs}, {0, 4, QString()},
                     {third, 4, QString()}, {third, 1, QString()}, {2, 0, u"\n~~~\n"_qs}};
        for (const auto& e : edits) {
            text.replace(e.at, e.removed, e.inserted);
            const BlockRoles::Changed changed = roles.edit(text, std::nullopt, e.at, e.removed, e.inserted.size());
            EXPECT_LE(changed.first, roles.lineCount());
            // Read the top only, then all.
            roles.role(text, 10);
            ASSERT_EQ(describe(lazily(roles, text)), describe(whole(text))) << "after an edit at " << e.at;
        }
    }
}
