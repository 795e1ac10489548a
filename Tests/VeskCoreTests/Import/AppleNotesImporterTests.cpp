// The Apple Notes importer without Notes: the scripts as golden texts, the output grammar and error texts,
// the runner that starts a script tool (a fake tool made here), and plans and runs against a fake runner
// that replays outputs written from the grammar, trailing line break included.

#include "Import/AppleNotesImporter.h"
#include "Import/ImportModel.h"
#include "Import/ProcessAppleScriptRunner.h"
#include "ImportRunChecks.h"
#include "TestSupport/TestFiles.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace apple_notes_tests {

// Passed to the importers built in these tests. The dated folder names under Imported and
// Attachments come from it, so the expected paths do not depend on the day the tests run.
const QDateTime importDay(QDate(2025, 3, 1), QTime(12, 0));
// Repeats the date of importDay as text; changing one without the other breaks the path
// expectations below.
const QString D = QStringLiteral("Imported/Apple Notes 2025-03-01");
// The separators of the script output: 0x1E, 0x1F and 0x1D are the character ids 30, 31 and 29
// that the golden scripts assign. One parts records, the next parts fields, the last parts the
// levels of a folder path.
const QString RS = QString(QChar(0x1E));
const QString US = QString(QChar(0x1F));
const QString GS = QString(QChar(0x1D));

// Joins without escaping. Empty fields keep their separators, so eight empty fields still parse as
// eight, while a separator placed inside a field shifts what follows; the grammar tests rely on
// both.
QString record(const QStringList& fields)
{
    return fields.join(US);
}

// A listing record: id, name, folders, account, created, modified, lock flag, attachment count.
QString listed(const QString& id, const QString& name, const QStringList& folders, const QString& account,
               const QString& lock = QStringLiteral("0"), const QString& attachments = QStringLiteral("0"))
{
    // Folders go from outermost to innermost, and an empty list gives an empty field. The two
    // fixed dates return later in the front matter of Groceries and in the file time of Trip.
    return record({id, name, folders.join(GS), account, QStringLiteral("2024-03-05T14:07:09"),
                   QStringLiteral("2024-06-01T08:00:00"), lock, attachments});
}

// Lets a test play the script tool: the importer hands over the script text and gets back whatever
// the test's function makes of it. An exception thrown by that function passes through run, which
// is how a failing tool is imitated.
class FakeRunner final : public AppleScriptRunner {
public:
    // Must be set before run is called, since calling an empty std::function throws
    // std::bad_function_call. The tests' lambdas mostly capture locals by reference, so those
    // locals have to outlive the importer calls.
    std::function<QString(const QString&)> answer;
    QStringList scripts;
    QString run(const QString& script) override
    {
        scripts.append(script);
        return answer(script);
    }
};

bool isListing(const QString& script)
{
    // The listing script is the one that walks the notes themselves; the body and attachment
    // scripts loop over positions with i, so this phrase tells them apart.
    return script.contains(QLatin1String("repeat with n in notes"));
}

bool isBodies(const QString& script)
{
    // Present in the body script but not in the other two. The fakes check for a listing first,
    // then for bodies, and treat what remains as an attachment script.
    return script.contains(QLatin1String("body of theNote"));
}

// The folder an attachment script saves into, and its range.
QString attachmentFolder(const QString& script)
{
    // The closing quote after /att- is part of the pattern, so the similar text inside the folder
    // name does not end the capture: "/tmp/vesk-notes-att-X/att-" gives /tmp/vesk-notes-att-X.
    // Without a match the result is empty.
    static const QRegularExpression path(QStringLiteral("set thePath to \"(.*)/att-\""));
    return path.match(script).captured(1);
}

std::pair<int, int> rangeOf(const QString& script)
{
    // Bound to the loop variable i, so the inner loop over j in the attachment script is not taken
    // for the range. "repeat with i from 26 to 30" gives {26, 30}; a script without such a line,
    // like the listing, gives {0, 0}.
    static const QRegularExpression range(QStringLiteral("repeat with i from (\\d+) to (\\d+)"));
    const QRegularExpressionMatch match = range.match(script);
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

// Keeps the order of the issues, so comparing the result with a list also checks which issue comes
// first.
QStringList titles(const std::vector<ImportIssue>& issues)
{
    QStringList list;
    for (const ImportIssue& issue : issues)
        list.append(issue.title);
    return list;
}

// --- Scripts ---

TEST(AppleNotesScripts, GoldenTexts)
{
    // Positions are 1-based and both ends are included. The inner try puts the error marker and
    // message where the body would be, so one refused note does not cost the batch its other
    // notes. The outer try silently leaves out a note that cannot be fetched or has no readable
    // id.
    EXPECT_EQ(AppleNotesImporter::bodyScript(26, 30), QStringLiteral(R"(set US to (character id 31)
set RS to (character id 30)
set GS to (character id 29)
set out to {}
with timeout of 600 seconds
	tell application "Notes"
		repeat with i from 26 to 30
			try
				set theNote to note i
				set theID to (id of theNote) as string
				set theBody to ""
				try
					set theBody to (body of theNote) as string
				on error errMsg
					set theBody to "<!--vesk-error-->" & errMsg
				end try
				set end of out to theID & US & theBody
			end try
		end repeat
	end tell
end timeout
set AppleScript's text item delimiters to RS
return out as string)"));
    // Files are named by note and attachment position, not by the attachment's own name, so two
    // attachments with equal names cannot collide: att-2-1 is the first attachment of the second
    // note. A name that cannot be read stays empty. The third field is either the saved path or
    // the marker with the error, so a failed save still leaves a record.
    EXPECT_EQ(AppleNotesImporter::attachmentScript(1, 25, QStringLiteral("/tmp/vesk-notes-att-X")), QStringLiteral(R"(set US to (character id 31)
set RS to (character id 30)
set GS to (character id 29)
set out to {}
with timeout of 600 seconds
	tell application "Notes"
		repeat with i from 1 to 25
			try
				set theNote to note i
				set c to (count of attachments of theNote)
				if c > 0 then
					set theID to (id of theNote) as string
					repeat with j from 1 to c
						set theName to ""
						try
							set theName to (name of attachment j of theNote) as string
						end try
						set thePath to "/tmp/vesk-notes-att-X/att-" & i & "-" & j
						try
							save (attachment j of theNote) in (POSIX file thePath)
							set end of out to theID & US & theName & US & thePath
						on error errMsg
							set end of out to theID & US & theName & US & "<!--vesk-error-->" & errMsg
						end try
					end repeat
				end if
			end try
		end repeat
	end tell
end timeout
set AppleScript's text item delimiters to RS
return out as string)"));
    // A note without a readable id still yields a record of eight fields, because later scripts
    // address notes by position and a skipped record would shift those after it. The folder path
    // grows upwards: from 2024 the loop prepends Work, then meets the account and stops, with 32
    // steps as the limit. Dates are put together from their numeric parts because AppleScript's
    // own date text follows the user's regional settings; pad2 turns 5 into 05.
    EXPECT_EQ(AppleNotesImporter::listingScript(), QStringLiteral(R"(on pad2(n)
	set s to (n as integer) as string
	if (length of s) < 2 then set s to "0" & s
	return s
end pad2

on isoDate(d)
	try
		set y to (year of d) as integer
		set mo to (month of d) as integer
		set dd to (day of d) as integer
		set hh to (hours of d) as integer
		set mi to (minutes of d) as integer
		set ss to (seconds of d) as integer
		return (y as string) & "-" & my pad2(mo) & "-" & my pad2(dd) & "T" & my pad2(hh) & ":" & my pad2(mi) & ":" & my pad2(ss)
	on error
		return ""
	end try
end isoDate

set US to (character id 31)
set RS to (character id 30)
set GS to (character id 29)
set out to {}
with timeout of 600 seconds
	tell application "Notes"
		repeat with n in notes
			set theID to ""
			try
				set theID to (id of n) as string
			end try
			if theID is not "" then
				set theName to "Untitled"
				try
					set theName to (name of n) as string
				end try
				set theFolder to ""
				set theAccount to ""
				try
					set theBox to container of n
					set theFolder to (name of theBox) as string
					set theUp to theBox
					repeat 32 times
						set theUp to container of theUp
						if (class of theUp) is account then
							set theAccount to (name of theUp) as string
							exit repeat
						end if
						set theFolder to ((name of theUp) as string) & GS & theFolder
					end repeat
				end try
				set theCD to ""
				set theMD to ""
				try
					set theCD to my isoDate(creation date of n)
				end try
				try
					set theMD to my isoDate(modification date of n)
				end try
				set theLock to "0"
				try
					if (password protected of n) then set theLock to "1"
				end try
				set theAtt to "0"
				try
					set theAtt to ((count of attachments of n) as string)
				end try
				set end of out to theID & US & theName & US & theFolder & US & theAccount & US & theCD & US & theMD & US & theLock & US & theAtt
			else
				set end of out to "" & US & "" & US & "" & US & "" & US & "" & US & "" & US & "0" & US & "0"
			end if
		end repeat
	end tell
end timeout
set AppleScript's text item delimiters to RS
return out as string)"));
    using Batches = std::vector<std::pair<int, int>>;
    // Ranges are 1-based, inclusive and 25 long, with a shorter last one: 51 gives 25, 25 and 1.
    // Zero notes give no range at all rather than an empty or reversed one.
    EXPECT_EQ(AppleNotesImporter::batches(0), Batches());
    EXPECT_EQ(AppleNotesImporter::batches(25), Batches({{1, 25}}));
    EXPECT_EQ(AppleNotesImporter::batches(51), Batches({{1, 25}, {26, 50}, {51, 51}}));
}

// --- Output grammar and errors ---

TEST(AppleNotesGrammar, ListingRecords)
{
    // Splitting an empty string would give one empty piece, so the parser has to yield zero
    // records here, not one blank one.
    const AppleNotesImporter::Listing empty = AppleNotesImporter::parseListing(QString());
    EXPECT_EQ(empty.sourceCount, 0);
    EXPECT_TRUE(empty.entries.empty());

    // Four records: one without an id, one with seven fields and stray white space, one cut off
    // after three fields, and one whose attachment count is not a number.
    const QString output = QStringList{
        record({QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("0"), QStringLiteral("0")}),
        record({QStringLiteral("x-1"), QString(), QStringLiteral("Work") + GS + QStringLiteral("  ") + GS + QStringLiteral("2024"),
                QStringLiteral(" iCloud\n"), QStringLiteral("\n2024-03-05T14:07:09\n"), QStringLiteral("2024-3-5T1:2:3"),
                QStringLiteral("1")}),
        record({QStringLiteral("x-2"), QStringLiteral("Too"), QStringLiteral("few")}),
        record({QStringLiteral("x-3"), QStringLiteral("N"), QString(), QString(), QString(), QString(), QStringLiteral("0"),
                QStringLiteral("x")}),
    }.join(RS);
    const AppleNotesImporter::Listing listing = AppleNotesImporter::parseListing(output);
    // Of the four records three are counted and two become entries, so a record can be counted
    // without being importable. The two numbers must not be used for each other.
    EXPECT_EQ(listing.sourceCount, 3);
    ASSERT_EQ(listing.entries.size(), 2U);
    const AppleNotesImporter::ListingEntry& first = listing.entries[0];
    // Positions count the dropped records too. The record with id x-1 comes second, and the
    // scripts will ask for it as note 2; numbering just the kept entries would fetch another
    // note's body.
    EXPECT_EQ(first.position, 2);
    EXPECT_EQ(first.title, QStringLiteral("Untitled"));
    // The middle level consists of spaces and is dropped, so three raw levels become two and no
    // blank folder name reaches a path.
    EXPECT_EQ(first.folderPath, QStringList({QStringLiteral("Work"), QStringLiteral("2024")}));
    EXPECT_EQ(first.account, QStringLiteral("iCloud"));
    // The script writes no time zone, so the text is read as local time, after the line breaks
    // around it are trimmed.
    EXPECT_EQ(first.created, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::systemTimeZone()));
    // Unpadded parts such as 2024-3-5 are refused and leave the date unset. This is why the
    // listing script pads its numbers.
    EXPECT_EQ(first.modified, std::nullopt);
    EXPECT_TRUE(first.locked);
    // This record ends after the lock flag. A missing count is read as zero, as is the text x in
    // the last record, and the note is kept in both cases.
    EXPECT_EQ(first.attachments, 0);
    EXPECT_EQ(listing.entries[1].attachments, 0);
}

TEST(AppleNotesGrammar, AttachmentRecordsAndBodies)
{
    // Covers a saved file, a failed save, a separator inside a name, a blank id and a record that
    // lacks its third field.
    const QString output = QStringList{
        record({QStringLiteral(" id-1\n"), QStringLiteral("Scan.pdf"), QStringLiteral("/tmp/a/att-1-1")}),
        record({QStringLiteral("id-1"), QString(), QStringLiteral("<!--vesk-error--> Can't save") + US + QStringLiteral(" this")}),
        record({QStringLiteral("id-2"), QStringLiteral("odd") + US + QStringLiteral("name"), QStringLiteral("/tmp/a/att-2-1")}),
        record({QStringLiteral("  "), QStringLiteral("no id"), QStringLiteral("/tmp/x")}),
        record({QStringLiteral("id-3"), QStringLiteral("two fields")}),
    }.join(RS);
    using Saved = AppleNotesImporter::SavedAttachment;
    // Two separators split a record and the rest belongs to the third part. That keeps an error
    // text whole even with a separator in it, and turns the odd name into "odd" plus a path
    // starting with "name". The marker decides between path and error, and is removed along with
    // the space after it. The last two records yield nothing.
    const std::vector<Saved> expected{
        {QStringLiteral("id-1"), QStringLiteral("Scan.pdf"), QStringLiteral("/tmp/a/att-1-1"), std::nullopt},
        {QStringLiteral("id-1"), QString(), std::nullopt, QStringLiteral("Can't save") + US + QStringLiteral(" this")},
        {QStringLiteral("id-2"), QStringLiteral("odd"), QStringLiteral("name") + US + QStringLiteral("/tmp/a/att-2-1"), std::nullopt},
    };
    EXPECT_EQ(AppleNotesImporter::parseAttachmentRecords(output), expected);

    // The first separator ends the id and later ones stay in the body, so note text may contain
    // that character. A record without a separator is dropped, while "b" followed by one is a note
    // with an empty body, which is a valid result.
    const auto bodies = AppleNotesImporter::parseBodies(QStringLiteral("a") + US + QStringLiteral("<p>x") + US
                                                        + QStringLiteral("y</p>") + RS + QStringLiteral("no unit") + RS
                                                        + QStringLiteral("b") + US);
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[0].second, QStringLiteral("<p>x") + US + QStringLiteral("y</p>"));
    EXPECT_EQ(bodies[1], std::make_pair(QStringLiteral("b"), QString()));
}

TEST(AppleNotesGrammar, TranslateErrorText)
{
    struct Case {
        QString text;
        ImportError::Kind kind;
        QString start;
    };
    const QString denied = QStringLiteral("Vesk doesn't have permission to read Apple Notes.");
    // Matching ignores case, accepts both spellings of authorized, and also works on the bare
    // error number. The order of the checks matters where a text carries two numbers: with -1728
    // and -1712 together, the missing note wins over the timeout. Unknown texts fall back to their
    // first non-empty line.
    const std::vector<Case> cases{
        {QStringLiteral("execution error: Not Authorized to send Apple events to Notes."), ImportError::Kind::automationDenied, denied},
        {QStringLiteral("not authorised to send apple events"), ImportError::Kind::automationDenied, denied},
        {QStringLiteral("error (-1743)"), ImportError::Kind::automationDenied, denied},
        {QStringLiteral("Can't get note 7. (-1728) and (-1712)"), ImportError::Kind::unreadableSource,
         QStringLiteral("Apple Notes couldn't find one of the notes")},
        {QStringLiteral("Application isn't running. (-600)"), ImportError::Kind::unreadableSource,
         QStringLiteral("Apple Notes isn't running")},
        {QStringLiteral("AppleEvent timed out. (-1712)"), ImportError::Kind::unreadableSource,
         QStringLiteral("Apple Notes took too long")},
        {QString(), ImportError::Kind::toolFailed, QStringLiteral("Apple Notes returned an error: unknown error")},
        {QStringLiteral("\n\nfirst line\nsecond"), ImportError::Kind::toolFailed,
         QStringLiteral("Apple Notes returned an error: first line")},
    };
    for (const Case& c : cases) {
        const ImportError error = AppleNotesImporter::translate(c.text, 1);
        EXPECT_EQ(error.kind(), c.kind) << c.text.toStdString();
        EXPECT_TRUE(error.description().startsWith(c.start)) << error.description().toStdString();
    }
    // A long unknown error is cut to 300 characters of its own text; the fixed lead-in is not
    // counted.
    const ImportError cut = AppleNotesImporter::translate(QString(500, u'x'), 1);
    EXPECT_EQ(cut.description(), QStringLiteral("Apple Notes returned an error: ") + QString(300, u'x'));
}

// --- Text conversions ---

TEST(AppleNotesText, TitleHeadingAttachmentsAndExtensions)
{
    struct Strip {
        QString markdown;
        QString title;
        QString expected;
    };
    // A first line goes when it is a heading, of whatever level shown here, whose trimmed text
    // equals the title including case. Blank lines after it go too. A plain first line that equals
    // the title stays, since it is not a heading, and a note that is just its heading ends up
    // empty.
    const std::vector<Strip> strips{
        {QStringLiteral("# Groceries\n\n\nMilk"), QStringLiteral("Groceries"), QStringLiteral("Milk")},
        {QStringLiteral("# Groceries\n\nMilk"), QStringLiteral("groceries"), QStringLiteral("# Groceries\n\nMilk")},
        {QStringLiteral("Groceries\nMilk"), QStringLiteral("Groceries"), QStringLiteral("Groceries\nMilk")},
        {QStringLiteral("###   Plan  "), QStringLiteral("Plan"), QString()},
    };
    for (const Strip& s : strips)
        EXPECT_EQ(AppleNotesImporter::stripTitleHeading(s.markdown, s.title), s.expected) << s.markdown.toStdString();

    const QStringList embeds{QStringLiteral("![](a.png)"), QStringLiteral("![](b.pdf)")};
    // An empty note starts directly with the heading. With text before it, the three line breaks
    // at the end of Body shrink to exactly one blank line.
    EXPECT_EQ(AppleNotesImporter::appendAttachments(QString(), embeds),
              QStringLiteral("## Attachments\n\n![](a.png)\n![](b.pdf)\n"));
    EXPECT_EQ(AppleNotesImporter::appendAttachments(QStringLiteral("Body\n\n\n"), embeds),
              QStringLiteral("Body\n\n## Attachments\n\n![](a.png)\n![](b.pdf)\n"));
    // Without attachments the text comes back untouched, including its outer spaces and last line
    // break.
    EXPECT_EQ(AppleNotesImporter::appendAttachments(QStringLiteral(" x \n"), {}), QStringLiteral(" x \n"));

    // The length 8 is given because the leading zero bytes would otherwise end the C string at
    // once. The literal is split in two because a hex escape takes as many hex digits as follow,
    // and the f of ftyp is one.
    const auto ftyp = [](const char* brand) { return QByteArray("\0\0\0\x18" "ftyp", 8) + QByteArray(brand) + QByteArray(8, '\0'); };
    struct Sniff {
        QString name;
        QByteArray data;
        QString expected;
    };
    // A usable extension in the name wins over the content and is lowercased, so Scan.PDF stays
    // pdf although its bytes start like a JPEG. Without a name the leading bytes decide, and for
    // ftyp files the brand after them does: mif1 counts as heic, qt as mov. Unrecognised data
    // becomes bin.
    const std::vector<Sniff> sniffs{
        {QStringLiteral("Scan.PDF"), QByteArray("\xFF\xD8\xFF") + QByteArray(20, 'x'), QStringLiteral("pdf")},
        {QString(), QByteArray("\xFF\xD8\xFF") + QByteArray(9, 'x'), QStringLiteral("jpg")},
        {QString(), QByteArray(11, 'x'), QStringLiteral("bin")},
        {QString(), QByteArray("%PDF-1.7\n") + QByteArray(9, 'x'), QStringLiteral("pdf")},
        {QString(), QByteArray("\x89PNG\r\n\x1A\n") + QByteArray(8, '\0'), QStringLiteral("png")},
        {QString(), QByteArray("GIF89a") + QByteArray(8, '\0'), QStringLiteral("gif")},
        {QString(), ftyp("heic"), QStringLiteral("heic")},
        {QString(), ftyp("mif1"), QStringLiteral("heic")},
        {QString(), ftyp("qt  "), QStringLiteral("mov")},
        {QString(), ftyp("isom"), QStringLiteral("mp4")},
        {QString(), ftyp("mp42"), QStringLiteral("mp4")},
    };
    for (const Sniff& s : sniffs)
        EXPECT_EQ(AppleNotesImporter::attachmentExtension(s.name, s.data), s.expected) << s.data.toHex().toStdString();
}

TEST(AppleNotesText, NoteLinks)
{
    // Maps lowercased titles to the vault paths written for them; more than one path means the
    // title is ambiguous. The local name hides the titles function above within this test.
    const QHash<QString, QStringList> titles{
        {QStringLiteral("meeting"), {QStringLiteral("D/Meeting 2.md")}},
        {QStringLiteral("trip"), {QStringLiteral("D/Work/Trip.md")}},
        {QStringLiteral("plan"), {QStringLiteral("D/Plan.md"), QStringLiteral("D/Plan 2.md")}},
    };
    struct Case {
        const char* name;
        QString text;
        QString expected;
        int rewritten;
        QStringList unresolved;
    };
    // The label is what gets looked up; the part after applenotes: plays no role. A file named
    // differently from the label needs an alias, so Meeting stored as Meeting 2.md becomes
    // [[Meeting 2|Meeting]], while an exact match needs none. Ambiguous or empty labels become
    // plain text and are reported once per link. Images, ordinary links and labels that run across
    // a line break stay as they are, and after two opening brackets the link starts at the second.
    const std::vector<Case> cases{
        {"NoLinks", QStringLiteral("[a](b)"), QStringLiteral("[a](b)"), 0, {}},
        {"Suffixed", QStringLiteral("see [Meeting](applenotes:note/1)"), QStringLiteral("see [[Meeting 2|Meeting]]"), 1, {}},
        {"SameName", QStringLiteral("[Trip](applenotes:note/2)."), QStringLiteral("[[Trip]]."), 1, {}},
        {"CaseAlias", QStringLiteral("[trip](applenotes:x)"), QStringLiteral("[[Trip|trip]]"), 1, {}},
        {"Ambiguous", QStringLiteral("[Plan](applenotes:x) [Plan](applenotes:y)"), QStringLiteral("Plan Plan"), 0,
         {QStringLiteral("Plan"), QStringLiteral("Plan")}},
        {"EmptyLabel", QStringLiteral("[](applenotes:x)"), QString(), 0, {QString()}},
        {"Image", QStringLiteral("![Trip](applenotes:x)"), QStringLiteral("![Trip](applenotes:x)"), 0, {}},
        {"SecondBracket", QStringLiteral("[a [Trip](applenotes:x)"), QStringLiteral("[a [[Trip]]"), 1, {}},
        {"AcrossLines", QStringLiteral("[Tr\nip](applenotes:x)"), QStringLiteral("[Tr\nip](applenotes:x)"), 0, {}},
        {"OrdinaryLinkKept", QStringLiteral("[Trip](https://x) [Trip](applenotes:x)"),
         QStringLiteral("[Trip](https://x) [[Trip]]"), 1, {}},
    };
    for (const Case& c : cases) {
        const AppleNotesImporter::RewriteResult result = AppleNotesImporter::rewriteNoteLinks(c.text, titles);
        EXPECT_EQ(result.text, c.expected) << c.name;
        EXPECT_EQ(result.rewritten, c.rewritten) << c.name;
        EXPECT_EQ(result.unresolved, c.unresolved) << c.name;
    }
}

// --- Runners ---

class AppleScriptRunnerTest : public testsupport::TempDirTest {
protected:
    QStringList leftovers() const
    {
        // Lists files, not folders, so it sees script files and not the attachment folders. The
        // temp directory is shared with other processes, which is why callers compare the list
        // before and after instead of expecting it to be empty.
        return QDir(QDir::tempPath()).entryList({QStringLiteral("vesk-notes-*")}, QDir::Files);
    }
};

TEST_F(AppleScriptRunnerTest, LinuxRunnerIsUnavailableBeforeAnythingIsMade)
{
    const QStringList before = leftovers();
    // No runner is passed, so the importer falls back to its own choice for the platform, and that
    // one has to refuse.
    AppleNotesImporter importer(importDay);
    try {
        importer.plan(QDir::homePath());
        // Reached when plan returns normally. FAIL leaves the test function by a plain return, so
        // the catch below does not swallow it.
        FAIL() << "a plan was made without AppleScript";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::toolFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't start AppleScript: ")));
        EXPECT_TRUE(error.description().contains(QStringLiteral("Mac with the Notes app")));
    }
    EXPECT_EQ(leftovers(), before);
}

TEST_F(AppleScriptRunnerTest, ProcessRunnerRunsAScriptFile)
{
    // A stand-in for the script tool: echoes the script file back many times (more than a pipe holds),
    // or fails with an error text when the script asks it to.
    const QString tool = path(QStringLiteral("fake-osascript"));
    // The first check imitates a refusal: text on the error stream and exit status 1. The second
    // makes a wrongly named script file visible, as the output would be bad-name instead of the
    // script. Because awk repeats line by line, the output is a repetition of the whole script
    // only while the script has a single line.
    writeFile(tool, "#!/bin/sh\n"
                    "if grep -q FAIL \"$1\"; then echo 'execution error: Not authorized to send Apple events to Notes. (-1743)' >&2; exit 1; fi\n"
                    "case \"$1\" in */vesk-notes-*.applescript) ;; *) echo bad-name; exit 0;; esac\n"
                    "awk '{ for (i = 0; i < 3000; i++) print }' \"$1\"\n");
    // The runner starts this file as a program, so it needs the execute bit; without it the later
    // checks would fail for an unrelated reason.
    ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QStringList before = leftovers();

    ProcessAppleScriptRunner runner(tool);
    // The accented letter checks the encoding in both directions, and the shell syntax would
    // create /tmp/never if the text ever passed through a command line.
    const QString script = QStringLiteral("return \"caf\u00e9 $(touch /tmp/never) ; `x`\"\n");
    const QString output = runner.run(script);
    // The script has 40 characters, so 120,000 are expected. The runner must read while the tool
    // is still writing, since a tool facing a full pipe waits. A wrong decoding of the accented
    // letter or a trimmed line break would change the length.
    EXPECT_EQ(output.size(), script.size() * 3000);
    EXPECT_TRUE(output.startsWith(script));
    try {
        // Goes through the error stream and the error translation: the -1743 in the text, not the
        // exit status alone, makes this a permission error.
        runner.run(QStringLiteral("FAIL"));
        FAIL() << "a failing script returned";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::automationDenied);
    }
    try {
        ProcessAppleScriptRunner(path(QStringLiteral("missing-tool"))).run(script);
        FAIL() << "a missing tool ran";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::toolFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't start AppleScript: ")));
    }
    // Compared after a success, a failing script and a tool that could not start, so the script
    // file has to be removed on each of those ways out.
    EXPECT_EQ(leftovers(), before);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/never")));
}

// --- Plan and run ---

class AppleNotesImportTest : public testsupport::TempDirTest {
protected:
    AppleNotesImportTest()
        : TempDirTest(QStringLiteral("apple-notes"))
    {
    }
    // Makes a new Vault over the same directory on each call, so a second run sees the files of
    // the first but no object state.
    Vault vault() const { return Vault(dir.path()); }
    // Shared with the importer, while the test keeps its own pointer to set or replace the answer.
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
};

TEST_F(AppleNotesImportTest, LockedOnlyAndEmptyLibraries)
{
    QString listing = QStringList{listed(QStringLiteral("a"), QStringLiteral("A"), {}, QString(), QStringLiteral("1")),
                                  listed(QStringLiteral("b"), QStringLiteral("B"), {}, QString(), QStringLiteral("1")),
                                  listed(QStringLiteral("c"), QStringLiteral("C"), {}, QString(), QStringLiteral("1"))}
                          .join(RS)
        + u'\n';
    // The listing is captured by reference, so assigning to it later changes what the same
    // importer sees on its next plan. The lone line break is what a script with no records leaves
    // behind, and it must not count as a record.
    runner->answer = [&listing](const QString& script) { return isListing(script) ? listing : QStringLiteral("\n"); };
    AppleNotesImporter importer(importDay, runner);
    const ImportPlan locked = importer.plan(QDir::homePath());
    EXPECT_TRUE(locked.items.empty());
    // Locked notes alone do not block a plan. They are gathered into a single entry with a count,
    // and the run completes with nothing written and nothing reported as failed.
    EXPECT_FALSE(locked.isBlocked());
    EXPECT_TRUE(locked.unconvertible.size() == 1 && locked.unconvertible[0].title == QLatin1String("3 locked notes can't be read"));
    const ImportReport report = importer.run(locked, vault());
    EXPECT_EQ(report.notesWritten, 0);
    EXPECT_TRUE(report.failures.empty());

    listing = QStringLiteral("\n");
    // An empty library does block. The blocking issue has to come first, because the exception
    // from run is compared with the detail of issue 0.
    const ImportPlan empty = importer.plan(QDir::homePath());
    EXPECT_EQ(titles(empty.issues), QStringList({QStringLiteral("No notes found in Apple Notes"),
                                                 QStringLiteral("Apple Notes is left untouched")}));
    EXPECT_TRUE(empty.unconvertible.empty());
    try {
        importer.run(empty, vault());
        FAIL() << "a blocked plan ran";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::unreadableSource);
        EXPECT_EQ(error.description(), empty.issues[0].detail);
    }
    // The same plan ran without complaint above; since then the importer has made another. A plan
    // is thus tied to the latest call of plan on its importer.
    EXPECT_THROW(importer.run(locked, vault()), ImportError); // an older plan
}

// Two accounts with folders, a repeated id, notes linking to each other, three attachments of which two
// arrive, a note whose body Notes refused, and a second body batch that fails as a whole.
TEST_F(AppleNotesImportTest, LibraryRunsEndToEnd)
{
    // The second record is n2 with three attachments, hence the file names att-2-1 and att-2-2
    // below. The fourth record repeats the id n2 under another title, n3 has an account but no
    // folder, and n4 has neither.
    QStringList records{
        listed(QStringLiteral("n1"), QStringLiteral("Groceries"), {QStringLiteral("Home")}, QStringLiteral("iCloud")),
        listed(QStringLiteral("n2"), QStringLiteral("Plan"), {QStringLiteral("Work"), QStringLiteral("2024")}, QStringLiteral("Office"),
               QStringLiteral("0"), QStringLiteral("3")),
        listed(QStringLiteral("n3"), QStringLiteral("Trip"), {}, QStringLiteral("iCloud")),
        listed(QStringLiteral("n2"), QStringLiteral("Plan copy"), {}, QStringLiteral("iCloud")),
        listed(QStringLiteral("n4"), QStringLiteral("Refused"), {}, QString()),
    };
    // Filler up to position 26, so that a second batch exists; its one note, Late, is never returned.
    for (int k = records.size(); k < 25; ++k)
        records.append(record({QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("0"), QStringLiteral("0")}));
    // Five real records and twenty fillers make 25, so this one lands on position 26 and forms the
    // batch {26, 26} alone.
    records.append(listed(QStringLiteral("n26"), QStringLiteral("Late"), {}, QStringLiteral("iCloud")));
    const QString listing = records.join(RS) + u'\n';
    // The heading of n1 equals its title, its first link has a target in the library and its
    // second has none. The picture in n2 is embedded in the body and so is not part of the listed
    // attachment count. The n4 text starts with the error marker, which makes it a failure and not
    // a body.
    const QMap<QString, QString> bodies{
        {QStringLiteral("n1"), QStringLiteral("<h1>Groceries</h1><ul><li>Milk</li></ul><p>See <a href=\"applenotes:note/n3\">Trip</a> and "
                                              "<a href=\"applenotes:note/zz\">Gone</a>.</p>")},
        {QStringLiteral("n2"), QStringLiteral("<div>Plan</div><div>Quarter <img src=\"data:image/png;base64,iVBORw0KGgo=\"></div>")},
        {QStringLiteral("n3"), QStringLiteral("<p>Back to <a href=\"applenotes:note/n1\">groceries</a></p>")},
        {QStringLiteral("n4"), QStringLiteral("<!--vesk-error-->  The note is locked. ")},
    };
    const QByteArray pdf = "%PDF-1.4\nfake pdf body\n";
    const QByteArray heic = QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(16, '\0');
    // The listing is checked before the range is used because that script has no range.
    runner->answer = [&](const QString& script) -> QString {
        if (isListing(script))
            return listing;
        const auto [from, to] = rangeOf(script);
        if (isBodies(script)) {
            // Fails the whole second body batch. The run must carry on with the notes of the first
            // batch and report this message for Late.
            if (from > 1)
                throw ImportError::unreadableSource(QStringLiteral("Apple Notes took too long to answer."));
            QStringList out;
            for (auto it = bodies.begin(); it != bodies.end(); ++it)
                out.append(it.key() + US + it.value());
            return out.join(RS) + u'\n';
        }
        if (from > 1)
            return QStringLiteral("\n");
        // The files have to exist before the records naming them are returned, as they would after
        // a real save. Three attachments were listed but two are delivered; the missing one has no
        // record at all, not even an error.
        const QString folder = attachmentFolder(script);
        writeFile(folder + QStringLiteral("/att-2-1"), pdf);
        writeFile(folder + QStringLiteral("/att-2-2"), heic);
        return QStringList{record({QStringLiteral("n2"), QStringLiteral("Scan.pdf"), folder + QStringLiteral("/att-2-1")}),
                           record({QStringLiteral("n2"), QString(), folder + QStringLiteral("/att-2-2")})}
                   .join(RS)
            + u'\n';
    };

    AppleNotesImporter importer(importDay, runner);
    const ImportPlan plan = importer.plan(QDir::homePath());
    // The accounts are iCloud and Office; the empty account of Refused is not counted.
    EXPECT_EQ(plan.detectedFormat, QStringLiteral("Apple Notes via AppleScript (2 accounts)"));
    QStringList planned;
    for (const ImportItem& item : plan.items)
        planned.append(item.destinationPath);
    // The items follow the order of their titles, not of the listing or the paths. Plan copy is
    // absent because its id was already taken, so the first record with an id wins. Without an
    // account, Refused sits directly in the import folder.
    EXPECT_EQ(planned, QStringList({D + QStringLiteral("/iCloud/Home/Groceries.md"), D + QStringLiteral("/iCloud/Late.md"),
                                    D + QStringLiteral("/Office/Work/2024/Plan.md"), D + QStringLiteral("/Refused.md"),
                                    D + QStringLiteral("/iCloud/Trip.md")}));
    EXPECT_EQ(titles(plan.issues), QStringList({QStringLiteral("3 attachments will be imported"),
                                                QStringLiteral("Apple Notes is left untouched")}));

    const QMap<QString, QByteArray> before = testsupport::treeDigests(dir.path());
    const ImportReport report = importer.run(plan, vault());
    // Five notes were planned; Late and Refused have no body to write.
    EXPECT_EQ(report.notesWritten, 3);
    EXPECT_EQ(report.attachmentsWritten, 3); // the data-URI picture and the two files that arrived
    // Trip in the first note and groceries in the third. The link to Gone loses its address, keeps
    // its label as text and is listed as unresolved.
    EXPECT_EQ(report.linksRewritten, 2);
    EXPECT_EQ(report.unresolvedLinks, QStringList({QStringLiteral("Gone")}));

    QStringList failures;
    for (const ImportFailure& failure : report.failures)
        failures.append(failure.sourcePath + QStringLiteral(": ") + failure.reason);
    // Sorted so that the comparison does not depend on the order in which failures are collected.
    // Plan appears here although it was written: a missing attachment is reported without giving
    // up its note.
    failures.sort();
    EXPECT_EQ(failures, QStringList({
                            QStringLiteral("Late: Apple Notes took too long to answer."),
                            QStringLiteral("Plan \u2014 attachment: Apple Notes exported nothing for it"),
                            QStringLiteral("Refused: The note is locked."),
                        }));
    // Failures of this importer name the note by its title.
    testsupport::expectEveryItemWrittenOrFailed(plan, report, dir.path(), [](const ImportItem& item) { return item.title; });

    const QString groceries = QString::fromUtf8(readFile(path(D + QStringLiteral("/iCloud/Home/Groceries.md"))));
    // The whole file is compared: the heading is gone because the title is already in the front
    // matter, the account and folder are recorded there, and one blank line separates list and
    // paragraph.
    EXPECT_EQ(groceries, QStringLiteral("---\ntitle: Groceries\ncreated: 2024-03-05\nmodified: 2024-06-01\n"
                                        "apple-notes-folder: Home\napple-notes-account: iCloud\n---\n"
                                        "- Milk\n\nSee [[Trip]] and Gone.\n"));
    EXPECT_TRUE(QString::fromUtf8(readFile(path(D + QStringLiteral("/iCloud/Trip.md")))).contains(QStringLiteral("[[Groceries|groceries]]")));
    const QString planNote = QString::fromUtf8(readFile(path(D + QStringLiteral("/Office/Work/2024/Plan.md"))));
    // Three attachments listed minus two that arrived. The picture embedded in the body does not
    // enter this sum.
    EXPECT_TRUE(planNote.contains(QStringLiteral("attachments-not-imported: 1\n"))) << planNote.toStdString();
    EXPECT_TRUE(planNote.contains(QStringLiteral("apple-notes-folder: Work/2024\n")));
    // The picture without a name is stored under a dated stem, by its major brand as a picture.
    static const QRegularExpression attachmentsBlock(QStringLiteral(
        "## Attachments\n\n!\\[\\]\\(Attachments/Apple-Notes-2025-03-01/Scan\\.pdf\\)\n"
        "!\\[\\]\\(Attachments/Apple-Notes-2025-03-01/pasted-[0-9-]+\\.heic\\)\n$"));
    // The pattern is anchored at the end of the note, so the embeds must be its last lines, in the
    // order of the records. The digits of the generated name are left open.
    EXPECT_TRUE(attachmentsBlock.match(planNote).hasMatch()) << planNote.toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("Attachments/Apple-Notes-2025-03-01/Scan.pdf"))), pdf);
    // This issue belongs to the run's report; the exact list of plan issues above does not contain
    // it.
    EXPECT_TRUE(titles(report.issues).contains(QStringLiteral("Checklist ticks don't survive")));

    // Nothing outside the destination and the attachments folder; no temporary folder left.
    QMap<QString, QByteArray> after = testsupport::treeDigests(dir.path());
    // The files found before the run must be exactly those found outside the two folders after it,
    // so one added or removed elsewhere shows up by its path.
    EXPECT_EQ(testsupport::filesOutside(after, {D, QStringLiteral("Attachments/Apple-Notes-2025-03-01")}), QStringList(before.keys()));
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("vesk-notes-att-*")}, QDir::Dirs).isEmpty());
    // The file time is set to the note's own modification date, read as local time, and not to the
    // time of the import.
    EXPECT_EQ(QFileInfo(path(D + QStringLiteral("/iCloud/Trip.md"))).lastModified(),
              QDateTime(QDate(2024, 6, 1), QTime(8, 0), QTimeZone::systemTimeZone()));
}

// Attachments stored in the vault that cannot be added to their note are reported, not passed over.
TEST_F(AppleNotesImportTest, StoredAttachmentsThatMissTheirNoteAreFailures)
{
    runner->answer = [](const QString& script) -> QString {
        if (isListing(script))
            return listed(QStringLiteral("n1"), QStringLiteral("Receipt"), {}, QString(), QStringLiteral("0"), QStringLiteral("1")) + u'\n';
        if (isBodies(script))
            return QStringLiteral("n1") + US + QStringLiteral("<p>Paid</p>\n");
        const QString file = attachmentFolder(script) + QStringLiteral("/att-1-1");
        writeFile(file, "%PDF-1.4 receipt");
        return record({QStringLiteral("n1"), QStringLiteral("Receipt.pdf"), file}) + u'\n';
    };
    AppleNotesImporter importer(importDay, runner);
    const ImportPlan plan = importer.plan(QDir::homePath());
    // The read hook is static and outlives this test. The guard clears it even if run throws or an
    // assertion returns early, so later tests do not inherit the refusal.
    const auto clearHook = qScopeGuard([] { AtomicWrite::setReadHookForTesting({}); });
    const ImportReport report = importer.run(plan, vault(), [](const ImportProgress& step) {
        // The hook is put in place when this phase is announced, after the note itself could be
        // written. Reading Receipt.md to add the attachment then fails, while the attachment file
        // can still be stored.
        if (step.phase == QLatin1String("Saving attachments")) {
            AtomicWrite::setReadHookForTesting([](const QString& path) {
                // The leading slash and the .md ending limit the refusal to the note; reads of
                // Receipt.pdf go through.
                if (path.endsWith(QLatin1String("/Receipt.md")))
                    throw ImportError::unreadableSource(QStringLiteral("read refused"));
            });
        } else {
            AtomicWrite::setReadHookForTesting({});
        }
    });
    // The stored file counts as written even though its note does not show it, and the failure
    // under the note's title is what tells the user.
    EXPECT_EQ(report.attachmentsWritten, 1);
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_EQ(report.failures[0].sourcePath, QStringLiteral("Receipt"));
    // Compares the end of the reason, which leaves room for an introduction before the underlying
    // error.
    EXPECT_TRUE(report.failures[0].reason.endsWith(QStringLiteral("read refused")));
}

} // namespace apple_notes_tests
