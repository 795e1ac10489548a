/*
 * Checks how a quick capture is turned into a list entry and put under a heading of a Markdown
 * note. A format and a fixed time give the entry's first line, the content column of that format
 * gives the indent of its further lines, and append then finds the end of the heading's section.
 * Each step has its own table, run as a parameterised suite with one named test per row, and a
 * single test joins the steps. The clock and the zone are constants, so results don't depend on
 * the machine.
 */
#include "Capture/CaptureEntry.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QByteArray tokyo = QByteArrayLiteral("Asia/Tokyo");
// The closing space matters: the captured text follows the format directly, as in "- 14:05 Call
// Ana".
const QString defaultFormat = u"- {{time}} "_qs;
const QString defaultHeading = u"## Inbox"_qs;

// Built in the same zone that entryOf passes on, so {{time}} comes out as 14:05 without a shift.
QDateTime fiveMinutesPastTwo()
{
    return QDateTime(QDate(2026, 3, 5), QTime(14, 5), QTimeZone(tokyo));
}

QString entryOf(const QString& text, const QString& format = defaultFormat)
{
    return CaptureEntry::make(text, format, fiveMinutesPastTwo(), tokyo);
}

// ---- Entries ----

struct EntryCase {
    // Also used as the test's name, so it may hold only letters, digits and underscores and must
    // be unique within its suite.
    const char* name;
    QString text;
    QString format;
    QString expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const EntryCase& value, std::ostream* out)
{
    *out << value.name;
}
class CaptureEntryMake : public ::testing::TestWithParam<EntryCase> { };

TEST_P(CaptureEntryMake, BuildsTheEntry)
{
    EXPECT_EQ(entryOf(GetParam().text, GetParam().format), GetParam().expected);
}

// Further lines are indented to the content column of the format. "- " gives 2, so "three" gets
// two spaces, a line of two spaces grows to four, and an empty line stays empty. "10)" with six
// spaces gives 7: the first line keeps all six, but the second is indented by seven. A format
// without a list marker gives no indent.
INSTANTIATE_TEST_SUITE_P(Entries, CaptureEntryMake,
    ::testing::Values(EntryCase {"OneLine", u"Call Ana"_qs, defaultFormat, u"- 14:05 Call Ana"_qs},
        EntryCase {
            "ContinuationLinesIndented", u"one\n\nthree"_qs, defaultFormat, u"- 14:05 one\n\n  three"_qs},
        EntryCase {"LineOfSpacesIsIndented", u"one\n  "_qs, defaultFormat, u"- 14:05 one\n    "_qs},
        EntryCase {"CRLFIsOneBreak", u"one\r\ntwo"_qs, defaultFormat, u"- 14:05 one\n  two"_qs},
        EntryCase {"NoMarkerNoIndent", u"one\ntwo"_qs, u"{{time}} "_qs, u"14:05 one\ntwo"_qs},
        EntryCase {"OrderedMarker", u"one\ntwo"_qs, u"10)      "_qs, u"10)      one\n       two"_qs},
        EntryCase {"CursorIgnored", u"one"_qs, u"* {{cursor}}"_qs, u"* one"_qs}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

struct ColumnCase {
    const char* name;
    QString line;
    // The number of characters before the item's content, or 0 if the line doesn't start with a
    // list marker.
    qsizetype column;
};
void PrintTo(const ColumnCase& value, std::ostream* out)
{
    *out << value.name;
}
class CaptureEntryColumn : public ::testing::TestWithParam<ColumnCase> { };

TEST_P(CaptureEntryColumn, FindsTheContentColumn)
{
    EXPECT_EQ(CaptureEntry::contentColumn(GetParam().line), GetParam().column);
}

// The column is the lead, the marker and the spaces after it, of which at most four count: "10)"
// and six spaces make 3 + 4 = 7. A marker alone counts as if one space followed, so "-" gives 2. A
// tab in the lead counts as one character, but a tab after the marker isn't accepted.
INSTANTIATE_TEST_SUITE_P(Columns, CaptureEntryColumn,
    ::testing::Values(ColumnCase {"DefaultFormat", u"- 14:05 "_qs, 2},
        ColumnCase {"IndentedAsterisk", u"  * "_qs, 4}, ColumnCase {"Numbered", u"1. "_qs, 3},
        ColumnCase {"SpacesCountAtMostFour", u"10)      "_qs, 7}, ColumnCase {"DashAlone", u"-"_qs, 2},
        ColumnCase {"TabLead", u"\t- "_qs, 3}, ColumnCase {"PlusMarker", u"+  x"_qs, 3},
        ColumnCase {"NonASCIIDigits", u"\u0661\u0662. "_qs, 4}, ColumnCase {"DashThenLetter", u"-x"_qs, 0},
        ColumnCase {"TwoDashes", u"--"_qs, 0}, ColumnCase {"NumberThenLetter", u"1.x"_qs, 0},
        ColumnCase {"NumberWithoutStop", u"12 "_qs, 0}, ColumnCase {"TimeWithoutMarker", u"14:05 "_qs, 0},
        ColumnCase {"DashThenTab", u"-\tx"_qs, 0}),
    [](const ::testing::TestParamInfo<ColumnCase>& info) { return std::string(info.param.name); });

// ---- Appending ----

struct AppendCase {
    const char* name;
    QString body;
    // The heading as set by the user, which may have blanks around it, be plain text without
    // marks, or be empty.
    QString heading;
    QString entry;
    QString expected;
};
void PrintTo(const AppendCase& value, std::ostream* out)
{
    *out << value.name;
}
class CaptureMarkdownAppend : public ::testing::TestWithParam<AppendCase> { };

TEST_P(CaptureMarkdownAppend, PlacesTheEntry)
{
    const AppendCase& c = GetParam();
    EXPECT_EQ(CaptureMarkdown::append(c.entry, c.heading, c.body), c.expected);
}

const QString entryT = u"- 14:05 T"_qs;

// The entry goes after the last line of the section that isn't blank, so blank lines before the
// next heading stay behind it. A section ends at a heading of the same or a higher level: under
// "## Inbox" a "###" heading is passed and a "##" heading stops it. A plain title such as "Tasks"
// has no level, so "## Later" doesn't end its section. A missing heading is added at the end of
// the note, and in a CR LF note the entry's own line breaks are converted.
INSTANTIATE_TEST_SUITE_P(Notes, CaptureMarkdownAppend,
    ::testing::Values(AppendCase {"EmptyNote", u""_qs, defaultHeading, entryT, u"## Inbox\n\n- 14:05 T\n"_qs},
        AppendCase {"NewInboxNote", u"# Inbox\n\n"_qs, defaultHeading, entryT,
            u"# Inbox\n\n## Inbox\n\n- 14:05 T\n"_qs},
        AppendCase {"SecondCapture", u"# Inbox\n\n## Inbox\n\n- 14:05 T\n"_qs, defaultHeading,
            u"- 14:06 U"_qs, u"# Inbox\n\n## Inbox\n\n- 14:05 T\n- 14:06 U\n"_qs},
        AppendCase {"EndOfSectionBeforeBlankAndNextHeading",
            u"## Inbox\n- a\n### Sub\n- b\n\n## Other\nx\n"_qs, defaultHeading, entryT,
            u"## Inbox\n- a\n### Sub\n- b\n- 14:05 T\n\n## Other\nx\n"_qs},
        AppendCase {"HeadingInCapitals", u"## INBOX\n- a\n"_qs, defaultHeading, entryT,
            u"## INBOX\n- a\n- 14:05 T\n"_qs},
        AppendCase {"HeadingSettingTrimmed", u"## Inbox\n- a\n"_qs, u"  ## Inbox \n"_qs, entryT,
            u"## Inbox\n- a\n- 14:05 T\n"_qs},
        AppendCase {"PlainTextHeadingFound", u"Tasks\n- a\n\n## Later\nb\n\n\n"_qs, u"Tasks"_qs, entryT,
            u"Tasks\n- a\n\n## Later\nb\n- 14:05 T\n\n\n"_qs},
        AppendCase {"PlainTextHeadingMissing", u"# Note\nbody\n"_qs, u"Tasks"_qs, entryT,
            u"# Note\nbody\n\nTasks\n\n- 14:05 T\n"_qs},
        AppendCase {"EmptyHeadingAtEnd", u"# Note\nbody\n\n\n"_qs, u"  "_qs, entryT,
            u"# Note\nbody\n\n- 14:05 T\n"_qs},
        AppendCase {"EmptyHeadingIntoEmptyNote", u""_qs, u""_qs, entryT, u"- 14:05 T\n"_qs},
        AppendCase {"CRLFEverywhere", u"# N\r\n\r\n## Inbox\r\n- a\r\n"_qs, defaultHeading,
            u"- 14:05 one\n  two"_qs, u"# N\r\n\r\n## Inbox\r\n- a\r\n- 14:05 one\r\n  two\r\n"_qs},
        AppendCase {"LFStaysLF", u"## Inbox\n- a"_qs, defaultHeading, u"- 14:05 one\n  two"_qs,
            u"## Inbox\n- a\n- 14:05 one\n  two\n"_qs},
        AppendCase {"TwoFinalNewlinesKeepOneEmptyLine", u"## Inbox\n- a\n\n## Other\nx\n\n"_qs,
            defaultHeading, entryT, u"## Inbox\n- a\n- 14:05 T\n\n## Other\nx\n\n"_qs},
        AppendCase {"HeadingLineFollowedOnlyByBlanks", u"## Inbox\n\n\n"_qs, defaultHeading, entryT,
            u"## Inbox\n- 14:05 T\n\n\n"_qs},
        // Headings as CommonMark reads them: never a line in code, setext ones too, with their level.
        AppendCase {"HeadingInAFenceIsCode", u"```\n## Inbox\n```\n\n## Inbox\n- a\n"_qs, defaultHeading, entryT,
            u"```\n## Inbox\n```\n\n## Inbox\n- a\n- 14:05 T\n"_qs},
        AppendCase {"OnlyHeadingIsInAFence", u"# N\n\n~~~\n## Inbox\n~~~\n"_qs, defaultHeading, entryT,
            u"# N\n\n~~~\n## Inbox\n~~~\n\n## Inbox\n\n- 14:05 T\n"_qs},
        AppendCase {"FenceLineInSectionEndsNothing", u"## Inbox\n- a\n\n```\n# comment\n```\n## Next\n"_qs,
            defaultHeading, entryT, u"## Inbox\n- a\n\n```\n# comment\n```\n- 14:05 T\n## Next\n"_qs},
        AppendCase {"SetextHeadingFound", u"Inbox\n-----\n- a\n\nNext\n====\nb\n"_qs, defaultHeading, entryT,
            u"Inbox\n-----\n- a\n- 14:05 T\n\nNext\n====\nb\n"_qs},
        AppendCase {"SetextHeadingEndsTheSection", u"## Inbox\n- a\n\n### Deeper\n- b\n\nSub\n---\nc\n"_qs,
            defaultHeading, entryT, u"## Inbox\n- a\n\n### Deeper\n- b\n- 14:05 T\n\nSub\n---\nc\n"_qs},
        AppendCase {"PlainTitleOnlyInCode", u"```\nTasks\n```\n"_qs, u"Tasks"_qs, entryT,
            u"```\nTasks\n```\n\nTasks\n\n- 14:05 T\n"_qs},
        AppendCase {"TagLineDoesNotEndTheSection", u"## Inbox\n- a\n#tag\n## Next\n"_qs, defaultHeading,
            entryT, u"## Inbox\n- a\n#tag\n- 14:05 T\n## Next\n"_qs}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

// Joins both steps: the indent made for the entry must still be there after it is placed, and the
// empty line inside it must not gain spaces.
TEST(CaptureMarkdown, MultiLineCaptureFromTheDefaultFormat)
{
    const QString entry = entryOf(u"first\n\nthird"_qs);
    EXPECT_EQ(CaptureMarkdown::append(entry, defaultHeading, QString()),
        u"## Inbox\n\n- 14:05 first\n\n  third\n"_qs);
}

struct LevelCase {
    const char* name;
    QString line;
    // From 1 to 6, or 0 for a line that isn't a heading.
    int level;
};
void PrintTo(const LevelCase& value, std::ostream* out)
{
    *out << value.name;
}
class CaptureMarkdownLevel : public ::testing::TestWithParam<LevelCase> { };

TEST_P(CaptureMarkdownLevel, ReadsTheHeadingLevel)
{
    EXPECT_EQ(CaptureMarkdown::level(GetParam().line), GetParam().level);
}

// The marks need a space, a tab or the end of the line after them, which is why "##" is level 2
// and "#tag" is 0. Seven marks give 0 and aren't cut down to six. A backslash before the marks
// makes the line plain text.
INSTANTIATE_TEST_SUITE_P(Levels, CaptureMarkdownLevel,
    ::testing::Values(LevelCase {"Two", u"## Inbox"_qs, 2}, LevelCase {"MarksAlone", u"##"_qs, 2},
        LevelCase {"Indented", u"   ### x"_qs, 3}, LevelCase {"SixIsTheMost", u"###### x"_qs, 6},
        LevelCase {"Tag", u"#tag"_qs, 0}, LevelCase {"Seven", u"####### x"_qs, 0},
        LevelCase {"TabAfterMarks", u"##\tx"_qs, 2}, LevelCase {"ClosingMarks", u"## x ##"_qs, 2},
        LevelCase {"EscapedMarks", u"\\## x"_qs, 0}, LevelCase {"PlainText", u"Inbox"_qs, 0}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

} // namespace
