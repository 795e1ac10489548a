// The daily review: which notes count as today's in the given time zone, their order and the budget, the
// coverage line, the user turn and the prompt.

#include "Brain/DailyReview.h"

#include "Brain/VaultPlanner.h"
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimeZone>

namespace vesk {
namespace {

// The literals end in Z, which Qt::ISODate reads as UTC, so the results do not depend on the time
// zone of the computer running the tests.
QDateTime dailyReviewUtc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// Builds a small vault on disk with controlled modification times and runs the review over it with
// a fixed moment, zone and budget, so the real clock has no influence on what counts as today.
class DailyReviewGather : public testsupport::TempDirTest {
protected:
    DailyReviewGather() : TempDirTest(QStringLiteral("daily-review")) {}
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(root());
        // Needs the zone from the system's time zone data. Stopping here is clearer than a series
        // of failures about wrong days.
        ASSERT_TRUE(berlin.isValid());
    }
    // The hook is set through a static function and outlives the test object, so it has to be
    // cleared or reads in later tests would go through it.
    void TearDown() override { AtomicWrite::setReadHookForTesting({}); }
    QString root() const { return path(QStringLiteral("vault")); }
    // Sets the time after the content is written, because writing stamps the file with the current
    // time. ReadWrite opens the file without truncating it, as WriteOnly would.
    void put(const QString& relative, const QByteArray& bytes, const char* modifiedUtc)
    {
        testsupport::writeFile(root() + u'/' + relative, bytes);
        QFile file(root() + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(dailyReviewUtc(modifiedUtc), QFileDevice::FileModificationTime));
    }
    // Reads of these vault-relative paths fail as a file that is not on this computer does.
    void failReading(const QStringList& relative)
    {
        QStringList absolute;
        for (const QString& path : relative)
            absolute << root() + u'/' + path;
        // The list is captured by value because the hook runs long after this function has
        // returned. It holds absolute paths, the form in which the hook is given them.
        AtomicWrite::setReadHookForTesting([absolute](const QString& path) {
            if (absolute.contains(path))
                throw VaultWriteError(VaultWriteError::Kind::notMaterialised, path);
        });
    }
    // Opens a new Vault for each call, so files put or removed since the last call are taken into
    // account.
    DailyReviewContext gather(const std::optional<QString>& daily, qint64 budget)
    {
        return DailyReview::gather(Vault(root(), SyncProvider::none), daily, now, berlin, budget);
    }

    // 00:30 on 10 March in Berlin (UTC+1), still 9 March in UTC.
    const QDateTime now = dailyReviewUtc("2026-03-09T23:30:00Z");
    const QTimeZone berlin{QByteArray("Europe/Berlin")};
    // Named after the date in Berlin, which is already one day ahead of the UTC date at this
    // moment.
    const QString daily = QStringLiteral("Daily/2026-03-10.md");
};

TEST_F(DailyReviewGather, TodaysNotesInTheTimeZoneNewestFirstWithinTheBudget)
{
    put(daily, "# Today\n", "2026-03-09T23:35:00Z");
    // The newest note, but larger than the whole budget of 500. It must be passed over without
    // ending the selection, so the smaller, older notes behind it are still sent.
    put(QStringLiteral("Projects/Big.md"), QByteArray(3000, 'b'), "2026-03-09T23:50:00Z");
    put(QStringLiteral("Projects/Sub/Small.md"), "small note", "2026-03-09T23:40:00Z");
    put(QStringLiteral("Same1.md"), "same one", "2026-03-09T23:15:00Z");
    put(QStringLiteral("Same2.md"), "same two", "2026-03-09T23:15:00Z");
    put(QStringLiteral("Inbox.md"), "inbox", "2026-03-09T23:10:00Z");     // 00:10 in Berlin
    put(QStringLiteral("Yesterday.md"), "late", "2026-03-09T22:50:00Z"); // 23:50 on 9 March in Berlin
    put(QStringLiteral("Created.md"), "made today", "2026-03-08T10:00:00Z");
    // Storing a creation date can fail, depending on the file system. The result is kept so that
    // the expectations below include Created.md just where the date was stored.
    const bool createdKept = FileSystem::setAttribute(root() + QStringLiteral("/Created.md"), FileSystem::createdAttribute,
                                                      FileSystem::encodeCreationDate(dailyReviewUtc("2026-03-09T23:20:00Z")));
    failReading({QStringLiteral("Inbox.md")});

    const DailyReviewContext context = gather(daily, 500);

    // Equal modification dates keep the listing's order.
    QStringList same;
    for (const Note& note : Vault(root(), SyncProvider::none).enumerateNotesAndDocuments().notes) {
        if (note.relativePath.startsWith(QStringLiteral("Same")))
            same << note.relativePath;
    }
    QStringList touched{QStringLiteral("Projects/Big.md"), QStringLiteral("Projects/Sub/Small.md")};
    // An unreadable note still counts as touched today; it is missing only from what is sent.
    touched << same << QStringLiteral("Inbox.md");
    QStringList sent{daily, QStringLiteral("Projects/Sub/Small.md")};
    sent << same;
    // Last in order although created at 23:20 UTC, later than the Same notes: creation makes it
    // one of today's notes, but sorting goes by modification, which is on 8 March.
    if (createdKept) {
        touched << QStringLiteral("Created.md");
        sent << QStringLiteral("Created.md");
    }
    EXPECT_EQ(context.touchedToday, touched);
    QStringList chunkPaths;
    for (const RetrievedChunk& chunk : context.chunks) {
        chunkPaths << chunk.notePath;
        EXPECT_EQ(chunk.ordinal, 0);
        EXPECT_EQ(chunk.score, 1.0);
    }
    EXPECT_EQ(chunkPaths, sent);
    // The daily note is titled with its file name including the extension, the others with their
    // note title.
    EXPECT_EQ(context.chunks[0].noteTitle, QStringLiteral("2026-03-10.md"));
    EXPECT_EQ(context.chunks[0].text, QStringLiteral("# Today\n"));
    EXPECT_EQ(context.chunks[1].noteTitle, QStringLiteral("Small"));
    EXPECT_TRUE(context.dailyNoteExists);
    EXPECT_EQ(context.undelivered, QStringList{QStringLiteral("Inbox.md")});
    EXPECT_EQ(context.omitted, QStringList{QStringLiteral("Projects/Big.md")});
    EXPECT_EQ(context.folderPaths,
              (QStringList{QStringLiteral("Daily"), QStringLiteral("Projects"), QStringLiteral("Projects/Sub")}));
    // The total is notes sent plus notes omitted for size; unread ones are reported separately.
    // With Created.md that is 5 of 6, without it 4 of 5.
    EXPECT_EQ(context.coverageLine(), QStringLiteral("Reading %1 of %2 notes from today \u2014 too much for one request "
                                                     "\u00B7 1 couldn't be read")
                                          .arg(sent.size())
                                          .arg(sent.size() + 1));
    EXPECT_EQ(DailyReview::userMessage(context),
              QStringLiteral("Review my day and close it out.\n\nToday's daily note: Daily/2026-03-10.md\n\n"
                             "The vault's folders:\n- Daily/\n- Projects/\n- Projects/Sub/\n\n"
                             "These notes couldn't be read, so leave them alone: Inbox.md\n\n"
                             "Also touched today but too much to send (1 more notes) \u2014 you have NOT read these, so "
                             "do not file or rewrite them: Projects/Big.md"));
}

// The 9,000 bytes exceed the budget of 100, yet the daily note goes out whole. It does use the
// budget up, so even the one-byte A.md is omitted. Despite its modification time the daily note is
// not in touchedToday, but the coverage line counts it: one sent, one omitted, hence 1 of 2.
TEST_F(DailyReviewGather, TheDailyNoteIsSentWhateverItsSizeAndNeverCountedAmongTodaysNotes)
{
    put(daily, QByteArray(9000, 'd'), "2026-03-09T23:35:00Z");
    put(QStringLiteral("A.md"), "a", "2026-03-09T23:36:00Z");
    const DailyReviewContext context = gather(daily, 100);
    ASSERT_EQ(context.chunks.size(), 1u);
    EXPECT_EQ(context.chunks[0].notePath, daily);
    EXPECT_EQ(context.touchedToday, QStringList{QStringLiteral("A.md")});
    EXPECT_EQ(context.omitted, QStringList{QStringLiteral("A.md")});
    EXPECT_EQ(context.coverageLine(), QStringLiteral("Reading 1 of 2 notes from today \u2014 too much for one request"));
}

// Failing to read the daily note must not look like its absence, or the model would be told that
// it does not exist yet. With no text gathered the context is empty, and the coverage line says so
// without mentioning the unread file.
TEST_F(DailyReviewGather, AnUnreadableDailyNoteStillExists)
{
    put(daily, "# Today", "2026-03-09T23:35:00Z");
    put(QStringLiteral("Old.md"), "old", "2026-03-01T10:00:00Z");
    failReading({daily});
    const DailyReviewContext context = gather(daily, 1000);
    EXPECT_TRUE(context.dailyNoteExists);
    EXPECT_EQ(context.undelivered, QStringList{daily});
    EXPECT_TRUE(context.isEmpty());
    EXPECT_EQ(context.coverageLine(), QStringLiteral("Nothing from today yet"));
}

// Two different states: a daily path whose file does not exist, where the message still names the
// path, and no path at all, where it says daily notes are not set up. Neither counts as an error.
TEST_F(DailyReviewGather, MissingOrUnsetDailyNote)
{
    put(QStringLiteral("A.md"), "a", "2026-03-09T23:36:00Z");
    const DailyReviewContext missing = gather(daily, 1000);
    EXPECT_FALSE(missing.dailyNoteExists);
    EXPECT_EQ(missing.coverageLine(), QStringLiteral("Reading 1 note from today"));
    EXPECT_EQ(DailyReview::userMessage(missing),
              QStringLiteral("Review my day and close it out.\n\nToday's daily note does not exist yet. Its path would "
                             "be: Daily/2026-03-10.md\n\nThe vault has no folders yet."));

    // Takes away the one remaining note of the day, so the second gathering finds nothing to send.
    QFile::remove(root() + QStringLiteral("/A.md"));
    const DailyReviewContext unset = gather(std::nullopt, 1000);
    EXPECT_TRUE(unset.isEmpty());
    EXPECT_EQ(unset.coverageLine(), QStringLiteral("Nothing from today yet"));
    EXPECT_EQ(DailyReview::userMessage(unset), QStringLiteral("Review my day and close it out.\n\nDaily notes are not "
                                                              "set up in this vault.\n\nThe vault has no folders yet."));
}

// Needs no vault: the context is filled by hand, because the texts depend on its fields alone.
TEST(DailyReviewTexts, SixtyOmittedNotesAreCountedAndFiftyNamed)
{
    DailyReviewContext context;
    context.chunks.push_back({QStringLiteral("A.md"), QStringLiteral("A"), 0, QStringLiteral("a"), 1.0});
    for (int i = 0; i < 60; ++i)
        context.omitted << QStringLiteral("N%1.md").arg(i);
    const QString message = DailyReview::userMessage(context);
    EXPECT_TRUE(message.contains(QStringLiteral("(60 more notes) \u2014 you have NOT read these")));
    // Names run from N0.md to N59.md. Fifty are listed, so the last is N49.md, while the count in
    // brackets still gives the full 60.
    EXPECT_TRUE(message.endsWith(QStringLiteral("N48.md, N49.md")));
    EXPECT_FALSE(message.contains(QStringLiteral("N50.md")));
    // With nothing omitted the line drops its "of" part and the remark about size, leaving the two
    // chunks and the two unread notes.
    context.omitted.clear();
    context.chunks.push_back(context.chunks[0]);
    context.undelivered = {QStringLiteral("X.md"), QStringLiteral("Y.md")};
    EXPECT_EQ(context.coverageLine(), QStringLiteral("Reading 2 notes from today \u00B7 2 couldn't be read"));
}

// The prompt is read back from the compiled-in resource and checked by hash, so any change to that
// text has to be matched here. The line checks after it show where a difference lies.
TEST(DailyReviewTexts, PromptIsTheReviewTextThenThePlanGrammar)
{
    QFile file(QStringLiteral(":/vesk/Brain/DailyReviewInstructions.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray review = file.readAll();
    // As `sha256sum` prints it for the review text.
    EXPECT_EQ(QCryptographicHash::hash(review, QCryptographicHash::Sha256).toHex(),
              QByteArray("98b4691825c5b13952b76926ac33b6affbfa694202f47cb15cdff876213d3257"));
    // Joined with nothing in between. The review text ends in a line feed and the grammar begins
    // with one, which the last check confirms, so a blank line separates them.
    EXPECT_EQ(DailyReview::instructions(), QString::fromUtf8(review) + VaultPlanner::planningInstructions());
    const QStringList lines = QString::fromUtf8(review).split(u'\n');
    ASSERT_EQ(lines.size(), 21); // twenty lines, each ending with a line break
    EXPECT_TRUE(lines[20].isEmpty());
    EXPECT_EQ(lines[4], QStringLiteral("**Today**"));
    EXPECT_TRUE(lines[15].startsWith(QStringLiteral("1. Filing: for each of today's notes that clearly belongs in one of    the vault's folders")));
    EXPECT_TRUE(lines[16].contains(QStringLiteral("with a \"## Tasks\"    section of `- [ ]` items appended")));
    EXPECT_TRUE(lines[19].startsWith(QStringLiteral("The ONLY operation allowed on the daily note itself is the task capture above \u2014 never")));
    EXPECT_TRUE(VaultPlanner::planningInstructions().startsWith(u'\n'));
}

} // namespace
} // namespace vesk
