/*
 * Checks how a folder setting and a date pattern turn a day into a note path, how such a path
 * reads back as a day, and which days a vault on disk holds. The text-level checks run as tables
 * over a vault root the tests don't create, while the disk checks fill a temporary vault first and
 * then ask DailyNotes about it. Moments are built in one fixed zone that is also passed to
 * DailyNotes, so the expected days don't change with the machine. The last part checks the path
 * rules directly; their sentences reappear at the end of the problems reported for daily note
 * paths.
 */
#include "Capture/CapturePath.h"
#include "Capture/DailyNotes.h"
#include "TestSupport/TestFiles.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::TempDirTest;

namespace {

// Used both to build moments and as the zone given to DailyNotes. If the two differed, a moment
// near midnight could belong to another day there, and the expected paths and days would no longer
// match.
const QByteArray zone = QByteArrayLiteral("Asia/Tokyo");

// The time defaults to midnight because a day read from a path comes back as the start of that
// day. So day(3, 5) serves as an expected answer, while day(3, 6, 9) asks about a moment inside
// the day.
QDateTime day(int month, int dayOfMonth, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2026, month, dayOfMonth), QTime(hour, minute), QTimeZone(zone));
}

// A Thursday with a time that isn't midnight, so weekday patterns and clock patterns have
// something definite to write, such as "Thursday" and "14:07".
const QDateTime fifthOfMarch = day(3, 5, 14, 7);

// ---- Settings ----

TEST(DailyNotesSettings, FolderLosesOnlySpacesAndSlashesAtItsEnds)
{
    // Spaces and slashes go in whatever order they stand: the space, then the slash behind it.
    // Tabs and line breaks are kept, and so is a doubled slash in the middle, which the path rules
    // report later instead of being silently repaired here.
    EXPECT_EQ(DailyNotes::preparedFolder(u" /Journal/Daily/ "_qs), u"Journal/Daily"_qs);
    EXPECT_EQ(DailyNotes::preparedFolder(u"/"_qs), u""_qs);
    EXPECT_EQ(DailyNotes::preparedFolder(u"\tDaily\n"_qs), u"\tDaily\n"_qs);
    EXPECT_EQ(DailyNotes::preparedFolder(u"Journal//Daily"_qs), u"Journal//Daily"_qs);
}

TEST(DailyNotesSettings, EmptyPatternIsTheDefaultAndBlanksStay)
{
    // Just the empty setting stands for the default. A single space is a pattern of its own and is
    // kept.
    EXPECT_EQ(DailyNotes::preparedFormat(u""_qs), u"yyyy-MM-dd"_qs);
    EXPECT_EQ(DailyNotes::preparedFormat(u" "_qs), u" "_qs);
}

// ---- Paths ----

struct PathCase {
    // Becomes the suffix of the test's name, so it has to be unique within its table and made of
    // letters, digits or underscores.
    const char* name;
    QString folderSetting;
    QString formatSetting;
    // Either a path or a problem. The comparison covers the text, so a reworded problem sentence
    // fails the case.
    DailyNotes::PathResult expected;
};
// GoogleTest finds this overload through the namespace of the type, so it has to stay beside the
// struct. Without it, a failing case would be printed as raw bytes.
void PrintTo(const PathCase& value, std::ostream* out)
{
    *out << value.name;
}
class DailyNotePath : public ::testing::TestWithParam<PathCase> { };

TEST_P(DailyNotePath, GivesThePathOrTheProblem)
{
    const PathCase& c = GetParam();
    const DailyNotes notes(Vault(u"/vault"_qs, SyncProvider::none), c.folderSetting, c.formatSetting, zone);
    EXPECT_EQ(notes.path(fifthOfMarch), c.expected) << notes.path(fifthOfMarch).text.toStdString();
}

// The opening shared by the expected problems. What follows it is the whole path, a closing quote
// and the sentence for the broken rule, which names the offending part.
const QString problemStart = u"The Daily Notes folder and date format make the path \""_qs;

// A folder setting of " / " trims to nothing, and the file name then gets no slash in front. A
// slash in the pattern starts a subfolder, so yyyy/MM/yyyy-MM-dd gives 2026/03/2026-03-05. The
// problem cases check the finished path, so a fault is found whether it comes from the folder, as
// with the doubled slash, or from the pattern, as with the colon.
INSTANTIATE_TEST_SUITE_P(Paths, DailyNotePath,
    ::testing::Values(
        PathCase {"Default", u"Daily"_qs, u""_qs, DailyNotes::PathResult::path(u"Daily/2026-03-05.md"_qs)},
        PathCase {
            "VaultRoot", u" / "_qs, u"yyyy-MM-dd"_qs, DailyNotes::PathResult::path(u"2026-03-05.md"_qs)},
        PathCase {"PatternMakesSubfolders", u"Daily"_qs, u"yyyy/MM/yyyy-MM-dd"_qs,
            DailyNotes::PathResult::path(u"Daily/2026/03/2026-03-05.md"_qs)},
        PathCase {"NestedFolderTrimmed", u" /Journal/Daily/ "_qs, u"EEEE d MMMM"_qs,
            DailyNotes::PathResult::path(u"Journal/Daily/Thursday 5 March.md"_qs)},
        PathCase {"Colon", u"Daily"_qs, u"yyyy-MM-dd HH:mm"_qs,
            DailyNotes::PathResult::problem(problemStart
                + u"Daily/2026-03-05 14:07.md\". \"2026-03-05 14:07.md\" contains a colon, "_qs
                + u"which other systems show as a slash or cannot store."_qs)},
        PathCase {"LeadingDot", u"Daily"_qs, u"'.'yyyy"_qs,
            DailyNotes::PathResult::problem(problemStart
                + u"Daily/.2026.md\". \".2026.md\" starts with a dot, so the file manager hides "_qs
                + u"it and it never appears in Vesk's note list."_qs)},
        PathCase {"DoubledSlash", u"Journal//Daily"_qs, u""_qs,
            DailyNotes::PathResult::problem(problemStart
                + u"Journal//Daily/2026-03-05.md\". \"Journal//Daily/2026-03-05.md\" "_qs
                + u"has an empty folder or file name."_qs)}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// ---- Paths read back as days ----

struct ReadCase {
    const char* name;
    QString folder;
    QString format;
    QString relativePath;
    // The start of the day in the test zone, or std::nullopt when the path isn't a daily note
    // under these settings.
    std::optional<QDateTime> expected;
};
void PrintTo(const ReadCase& value, std::ostream* out)
{
    *out << value.name;
}
class DailyNoteDate : public ::testing::TestWithParam<ReadCase> { };

// No file is created, so the answer has to come from the text of the path and the settings alone.
TEST_P(DailyNoteDate, ReadsTheDayOfAPath)
{
    const ReadCase& c = GetParam();
    const DailyNotes notes(Vault(u"/vault"_qs, SyncProvider::none), c.folder, c.format, zone);
    EXPECT_EQ(notes.date(c.relativePath), c.expected);
}

// The extension matches in either case, but the folder must match in case, and .markdown doesn't
// count even though it is a note extension. 30 February is refused rather than rolled over into
// March. The two decomposed cases spell é as e followed by U+0301 in the path and as U+00E9 in the
// setting; they must still match, both in the folder and in quoted text of the pattern.
INSTANTIATE_TEST_SUITE_P(Days, DailyNoteDate,
    ::testing::Values(ReadCase {"Plain", u"Daily"_qs, u""_qs, u"Daily/2026-03-05.md"_qs, day(3, 5)},
        ReadCase {"UpperCaseExtension", u"Daily"_qs, u""_qs, u"Daily/2026-03-05.MD"_qs, day(3, 5)},
        ReadCase {"FolderCaseMatters", u"Daily"_qs, u""_qs, u"daily/2026-03-05.md"_qs, std::nullopt},
        ReadCase {"OtherNoteExtension", u"Daily"_qs, u""_qs, u"Daily/2026-03-05.markdown"_qs, std::nullopt},
        ReadCase {"Subfolder", u"Daily"_qs, u""_qs, u"Daily/Old/2026-03-05.md"_qs, std::nullopt},
        ReadCase {"RootFolder", u""_qs, u""_qs, u"2026-03-05.md"_qs, day(3, 5)},
        ReadCase {"RootFolderOtherFolder", u""_qs, u""_qs, u"Notes/2026-03-05.md"_qs, std::nullopt},
        ReadCase {"PatternSubfolders", u"Daily"_qs, u"yyyy/MM/yyyy-MM-dd"_qs,
            u"Daily/2026/03/2026-03-05.md"_qs, day(3, 5)},
        ReadCase {"TrailingText", u"Daily"_qs, u""_qs, u"Daily/2026-03-05 notes.md"_qs, std::nullopt},
        ReadCase {"ImpossibleDay", u"Daily"_qs, u""_qs, u"Daily/2026-02-30.md"_qs, std::nullopt},
        ReadCase {"DecomposedFolder", u"Caf\u00E9"_qs, u""_qs, u"Cafe\u0301/2026-03-05.md"_qs, day(3, 5)},
        ReadCase {"DecomposedPattern", u"Daily"_qs, u"'Journ\u00E9e' yyyy-MM-dd"_qs,
            u"Daily/Journe\u0301e 2026-03-05.md"_qs, day(3, 5)}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---- Round trips ----

TEST(DailyNotesFormat, RoundTripsOnlyWithYearMonthAndDay)
{
    // The empty pattern is taken as it stands here, unlike in preparedFormat, so a setting has to
    // be prepared before it is asked about.
    EXPECT_FALSE(DailyNotes::formatRoundTrips(u""_qs, fifthOfMarch, zone));
    // Writes 03-05, which fits a day in many years, so the year can't be recovered from it. The
    // weekday and the clock time below lose even more.
    EXPECT_FALSE(DailyNotes::formatRoundTrips(u"MM-dd"_qs, fifthOfMarch, zone));
    EXPECT_FALSE(DailyNotes::formatRoundTrips(u"EEEE"_qs, fifthOfMarch, zone));
    EXPECT_FALSE(DailyNotes::formatRoundTrips(u"HH:mm"_qs, fifthOfMarch, zone));
    EXPECT_TRUE(DailyNotes::formatRoundTrips(u"yyyy-MM-dd"_qs, fifthOfMarch, zone));
    EXPECT_TRUE(DailyNotes::formatRoundTrips(u"yyyy/MM/yyyy-MM-dd"_qs, fifthOfMarch, zone));
    // A weekday name does no harm as long as day, month and year are written too.
    EXPECT_TRUE(DailyNotes::formatRoundTrips(u"EEEE, d MMMM yyyy"_qs, fifthOfMarch, zone));
}

// ---- On disk ----

class DailyNotesOnDisk : public TempDirTest {
protected:
    // Gives a new object per call, so an answer asked for after a file was added can't come from
    // something an earlier object kept. The empty format selects the default pattern.
    DailyNotes notes(const QString& folder = u"Daily"_qs, const QString& format = u""_qs) const
    {
        return DailyNotes(Vault(dir.path(), SyncProvider::none), folder, format, zone);
    }
    // The callers don't create Daily or other parent folders first, so they rely on touch to make
    // the missing ones.
    void note(const QString& relativePath) { testsupport::touch(path(relativePath)); }
};

TEST_F(DailyNotesOnDisk, ExistsForAFileOrAFolderAtThePath)
{
    EXPECT_FALSE(notes().exists(fifthOfMarch));
    note(u"Daily/2026-03-05.md"_qs);
    EXPECT_TRUE(notes().exists(fifthOfMarch));
    // A folder that bears the note's name occupies the path as much as a file would, so it counts
    // as existing.
    ASSERT_TRUE(QDir().mkpath(path(u"Daily/2026-03-06.md"_qs)));
    EXPECT_TRUE(notes().exists(day(3, 6, 9)));
    // The colon makes this path a problem rather than a path, and the answer is then false instead
    // of an error.
    EXPECT_FALSE(notes(u"Daily"_qs, u"yyyy-MM-dd HH:mm"_qs).exists(fifthOfMarch));
}

TEST_F(DailyNotesOnDisk, ExistingDatesOncePerDayAscending)
{
    // Both files fall on 5 March and give one entry, with the time dropped to midnight. The 1
    // March file is written later but comes first in the result, and notes.md doesn't fit the
    // pattern, so it is passed over.
    note(u"Daily/2026-03-05 0900.md"_qs);
    note(u"Daily/2026-03-05 1700.md"_qs);
    note(u"Daily/2026-03-01 0800.MD"_qs);
    note(u"Daily/notes.md"_qs);
    EXPECT_EQ(notes(u"Daily"_qs, u"yyyy-MM-dd HHmm"_qs).existingDates(),
        (std::vector<QDateTime> {day(3, 1), day(3, 5)}));
}

TEST_F(DailyNotesOnDisk, ExistingDatesPassOverHiddenIgnoredAndLinkedEntries)
{
    note(u"Daily/2026-03-02.md"_qs);
    ASSERT_TRUE(QDir().mkpath(path(u"Daily/2026-03-04.md"_qs))); // a folder named like a note counts
    note(u"Daily/2026-03-04.md/inner.txt"_qs);
    // The link's name reads as 7 March and its target is a real note, yet the day must be missing
    // from the list below.
    ASSERT_TRUE(QFile::link(path(u"Daily/2026-03-02.md"_qs), path(u"Daily/2026-03-07.md"_qs)));
    // With the pattern writing a folder, entries under hidden or ignored folders would read as days.
    const DailyNotes nested = notes(u""_qs, u"'x'/yyyy-MM-dd"_qs);
    note(u"x/2026-03-08.md"_qs);
    note(u".x/2026-03-10.md"_qs);
    note(u"Daily/.2026-03-11.md"_qs);
    note(u"node_modules/x/2026-03-09.md"_qs);
    EXPECT_EQ(notes().existingDates(), (std::vector<QDateTime> {day(3, 2), day(3, 4)}));
    EXPECT_EQ(nested.existingDates(), (std::vector<QDateTime> {day(3, 8)}));
    // Naming the ignored folder in the pattern itself doesn't bring its notes back, though
    // x/2026-03-09.md lies exactly there. The same holds for the hidden folder and the hidden file
    // name in the next two checks.
    const DailyNotes ignoredFolder = notes(u""_qs, u"'node_modules/x'/yyyy-MM-dd"_qs);
    EXPECT_EQ(ignoredFolder.existingDates(), std::vector<QDateTime> {});
    EXPECT_EQ(notes(u""_qs, u"'.x'/yyyy-MM-dd"_qs).existingDates(), std::vector<QDateTime> {});
    EXPECT_EQ(notes(u"Daily"_qs, u"'.'yyyy-MM-dd"_qs).existingDates(), std::vector<QDateTime> {});
}

TEST_F(DailyNotesOnDisk, DecomposedNamesWrittenByAnotherProgramCount)
{
    // The folder on disk is spelled decomposed, as Python's os.makedirs writes a decomposed string.
    note(u"Journal/Cafe\u0301/2026-03-05.md"_qs);
    // The setting spells the folder composed, so the listing has to find it by equivalence rather
    // than by opening the path as written.
    EXPECT_EQ(notes(u"Journal/Caf\u00E9"_qs).existingDates(), std::vector<QDateTime> {day(3, 5)});
    EXPECT_TRUE(notes(u"Journal/Caf\u00E9"_qs).exists(fifthOfMarch));
    // Finding the folder under its other spelling isn't enough; the file for the day must be there
    // as well.
    EXPECT_FALSE(notes(u"Journal/Caf\u00E9"_qs).exists(day(3, 6)));
}

TEST_F(DailyNotesOnDisk, EquivalentSpellingsOnDisk)
{
    // Needs a file system that keeps the two spellings of Café as separate folders. On one that
    // treats them as equal, x.md and y.md would share a folder and the expectations below would
    // change.
    note(u"A/Cafe\u0301/x.md"_qs);
    note(u"A/Caf\u00E9/y.md"_qs);
    note(u"B/r\u00E9sum\u00E9.md"_qs);
    const QString root = dir.path();
    // The spelling as written wins without reading the folder; otherwise every equivalent spelling counts.
    EXPECT_EQ(
        CapturePath::existingSpellings(root, u"A/Caf\u00E9"_qs), QStringList {root + u"/A/Caf\u00E9"_qs});
    EXPECT_EQ(CapturePath::existingSpellings(root, u"A/Cafe\u0301/x.md"_qs),
        QStringList {root + u"/A/Cafe\u0301/x.md"_qs});
    // The composed folder exists but holds just y.md, so the search has to go on to its decomposed
    // twin. The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(CapturePath::existingSpellings(root, u"A/Caf\u00E9/x.md"_qs),
        QStringList {root + u"/A/Cafe\u0301/x.md"_qs});
    EXPECT_EQ(CapturePath::existingSpellings(root, u"B/re\u0301sume\u0301.md"_qs),
        QStringList {root + u"/B/r\u00E9sum\u00E9.md"_qs});
    // Leaving out the accents makes a different name, not an equivalent spelling.
    EXPECT_EQ(CapturePath::existingSpellings(root, u"B/resume.md"_qs), QStringList());
    EXPECT_EQ(CapturePath::existingSpellings(root, u""_qs), QStringList());
    // A dangling link is an entry a new note must not be written over; a folder reached through a link is not
    // a folder of the vault, on the quick path or the reading one.
    ASSERT_TRUE(QFile::link(root + u"/nowhere"_qs, root + u"/B/dangling.md"_qs));
    EXPECT_EQ(
        CapturePath::existingSpellings(root, u"B/dangling.md"_qs), QStringList {root + u"/B/dangling.md"_qs});
    ASSERT_TRUE(QFile::link(root + u"/A"_qs, root + u"/Linked"_qs));
    // Followed through the link, this path and the next would reach real files in A, so the empty
    // answers come from refusing the link.
    EXPECT_EQ(CapturePath::existingSpellings(root, u"Linked/Caf\u00E9/y.md"_qs), QStringList());
    EXPECT_EQ(CapturePath::existingSpellings(root, u"Linked/Cafe\u0301/x.md"_qs), QStringList());
    // y.md is a file, so nothing can lie beneath it.
    EXPECT_EQ(CapturePath::existingSpellings(root, u"A/Caf\u00E9/y.md/z.md"_qs), QStringList());
}

TEST_F(DailyNotesOnDisk, FolderOutsideTheVaultHasNoDays)
{
    note(u"Daily/2026-03-05.md"_qs);
    // Leaves the vault and comes back to the same Daily folder, which does hold a note. It must
    // still give no days, because the path is judged by how it is written and not by where it ends
    // up.
    const QString back = u"../"_qs + QFileInfo(dir.path()).fileName() + u"/Daily"_qs;
    EXPECT_EQ(notes(back).existingDates(), std::vector<QDateTime> {});
    EXPECT_EQ(notes(u"Daily/.."_qs).existingDates(), std::vector<QDateTime> {});
}

TEST_F(DailyNotesOnDisk, MissingFolderHasNoDays)
{
    EXPECT_EQ(notes(u"Nowhere"_qs).existingDates(), std::vector<QDateTime> {});
    EXPECT_EQ(notes(u"Nowhere"_qs).nearestExisting(fifthOfMarch, 1), std::nullopt);
}

TEST_F(DailyNotesOnDisk, NearestExistingStrictlyBeforeOrAfter)
{
    note(u"Daily/2026-03-01.md"_qs);
    note(u"Daily/2026-03-03.md"_qs);
    note(u"Daily/2026-03-09.md"_qs);
    const DailyNotes daily = notes();
    // Days are compared, not moments: at 18:00 on the 3rd, that day's own note lies earlier in
    // time, yet the answer is the 1st.
    EXPECT_EQ(daily.nearestExisting(day(3, 3, 18), -1), day(3, 1));
    // A direction of zero searches backwards, like a negative one.
    EXPECT_EQ(daily.nearestExisting(day(3, 3, 18), 0), day(3, 1));
    EXPECT_EQ(daily.nearestExisting(day(3, 3, 1), 1), day(3, 9));
    EXPECT_EQ(daily.nearestExisting(day(3, 1, 12), -1), std::nullopt);
    EXPECT_EQ(daily.nearestExisting(day(3, 5, 12), 1), day(3, 9));
    // The last minute of the 9th still belongs to the 9th, and nothing follows it.
    EXPECT_EQ(daily.nearestExisting(day(3, 9, 23, 59), 1), std::nullopt);
}

TEST_F(DailyNotesOnDisk, NearestExistingAtTheVaultRootOverOtherNotes)
{
    note(u"2026-03-01.md"_qs);
    // Closer to 5 March than the note at the root, but it lies in a subfolder that the settings
    // don't name, so the search must give 1 March.
    note(u"Notes/2026-03-02.md"_qs);
    note(u"Plan.md"_qs);
    EXPECT_EQ(notes(u""_qs).nearestExisting(fifthOfMarch, -1), day(3, 1));
}

// ---- Path rules ----

struct RuleCase {
    const char* name;
    QString path;
    // std::nullopt means the path is usable.
    std::optional<QString> problem;
};
void PrintTo(const RuleCase& value, std::ostream* out)
{
    *out << value.name;
}
class CapturePathRules : public ::testing::TestWithParam<RuleCase> { };

TEST_P(CapturePathRules, GivesTheFirstBrokenRule)
{
    EXPECT_EQ(CapturePath::problem(GetParam().path), GetParam().problem);
}

// Parts are checked from left to right: a:b/.c/../d.md breaks three rules, and the colon in its
// first part is reported. The names . and .. are reported as leaving the vault, not as hidden, so
// that test has to come before the one for a leading dot.
INSTANTIATE_TEST_SUITE_P(Rules, CapturePathRules,
    ::testing::Values(RuleCase {"Usable", u"Notes/Inbox.md"_qs, std::nullopt},
        RuleCase {"Empty", u""_qs, u"The path is empty."_qs},
        RuleCase {"Parent", u"../x.md"_qs, u"\"../x.md\" points outside the vault."_qs},
        RuleCase {"Current", u"./x.md"_qs, u"\"./x.md\" points outside the vault."_qs},
        RuleCase {"Hidden", u".hidden/x.md"_qs,
            u"\".hidden\" starts with a dot, so the file manager hides it and it never appears in Vesk's "
            u"note "
            "list."_qs},
        RuleCase {"DoubledSlash", u"Notes//x.md"_qs, u"\"Notes//x.md\" has an empty folder or file name."_qs},
        RuleCase {"LeadingSlash", u"/x.md"_qs, u"\"/x.md\" has an empty folder or file name."_qs},
        RuleCase {"TrailingSlash", u"Notes/"_qs, u"\"Notes/\" has an empty folder or file name."_qs},
        RuleCase {"Colon", u"Notes/a:b.md"_qs,
            u"\"a:b.md\" contains a colon, which other systems show as a slash or cannot store."_qs},
        RuleCase {"FirstRuleWins", u"a:b/.c/../d.md"_qs,
            u"\"a:b\" contains a colon, which other systems show as a slash or cannot store."_qs}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(CapturePath, URLOfAUsablePathIsInsideTheRoot)
{
    const Vault vault(u"/home/u/Vault"_qs, SyncProvider::none);
    EXPECT_EQ(CapturePath::url(u"Notes/Inbox.md"_qs, vault), u"/home/u/Vault/Notes/Inbox.md"_qs);
    // A path that breaks a rule gives no location at all, so a caller can't end up with one
    // outside the root.
    EXPECT_EQ(CapturePath::url(u"../x.md"_qs, vault), std::nullopt);
    EXPECT_EQ(CapturePath::url(u""_qs, vault), std::nullopt);
}

TEST(CaptureError, Sentences)
{
    EXPECT_EQ(
        CaptureError::outsideVault(u"../x.md"_qs).description(), u"\"../x.md\" isn't inside the vault."_qs);
    EXPECT_EQ(
        CaptureError::noVault().description(), u"No vault is open. Open Vesk and choose a vault folder."_qs);
    EXPECT_EQ(CaptureError::noChosenNote().description(),
        u"No note picked yet. Choose one in Settings \u25B8 Capture."_qs);
    // The reason is shown unchanged, so whoever creates this error has to pass a finished
    // sentence, such as the ones CapturePath::problem returns.
    EXPECT_EQ(CaptureError::unusablePath(u"The path is empty."_qs).description(), u"The path is empty."_qs);
}

} // namespace
