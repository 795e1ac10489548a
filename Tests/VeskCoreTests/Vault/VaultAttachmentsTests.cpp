// Saving attachments under free names, the Markdown that embeds or links them, and listing them.

#include "Vault/AttachmentNaming.h"
#include "Vault/Vault.h"
#include "TestSupport/TestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

using testsupport::readFile;

// One byte is enough by default, since most naming tests only need the name to be taken. Tests
// that check for overwriting pass their own bytes.
void writeAttachmentFile(const QString& path, const QByteArray& bytes = "x") { testsupport::writeFile(path, bytes); }

class VaultAttachmentsFixture : public testsupport::TempDirTest {
protected:
    VaultAttachmentsFixture() : TempDirTest(QStringLiteral("attach")) {}
    // The hook is static, so it would outlive the test that set it. The hooks here capture locals
    // by reference, and a later save would then call into variables that are gone.
    void TearDown() override { Vault::setFreeNameHookForTesting({}); }

    QStringList hiddenFilesIn(const QString& relativeFolder) const
    {
        // QDir leaves dot files out unless QDir::Hidden is given, so without it leftovers would go
        // unseen. A folder that doesn't exist also gives an empty list, so callers check the saved
        // file as well.
        return QDir(path(relativeFolder)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
            .filter(QStringLiteral(".vesk-tmp-"));
    }

    // The base class sets up the temporary folder before this member is built, so its path can be
    // used in the initialiser.
    Vault vault{dir.path(), SyncProvider::none};
    // Local time: the pasted names use the device's time zone.
    QDateTime now{QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime};
};

TEST_F(VaultAttachmentsFixture, pastedNamesAreTheLocalTimeAndNumberedWhenTaken)
{
    // The extension is normalised before use: ".PNG " loses its dot, its space and its capitals
    // and becomes "png". Without a preferred stem the name comes from the given time.
    const QString first = vault.saveAttachment("png-1", u".PNG ", std::nullopt, now);
    EXPECT_EQ(first, "Attachments/pasted-2026-03-04-050607.png");
    // An empty stem counts as none. The same second gives the same name, which is now taken, so
    // the number 2 is added after a space.
    const QString second = vault.saveAttachment("png-2", u"png", QString(), now);
    EXPECT_EQ(second, "Attachments/pasted-2026-03-04-050607 2.png");
    EXPECT_EQ(readFile(path(first)), "png-1");
    EXPECT_EQ(readFile(path(second)), "png-2");
    EXPECT_TRUE(hiddenFilesIn("Attachments").isEmpty());
}

TEST_F(VaultAttachmentsFixture, preferredStemsAndSubfoldersAreSanitised)
{
    EXPECT_EQ(vault.saveAttachment("a", u"png", QString("My photo"), now), "Attachments/My-photo.png");
    EXPECT_EQ(vault.saveAttachment("b", u"jpg", QString("x"), now, QString("Trip 2024")), "Attachments/Trip-2024/x.jpg");
    // Separators become hyphens and leading dots are dropped, so "../../out" ends as "-..-out" and
    // "../up" as "-up". The dots left in the middle are harmless to the path because no separator
    // stands beside them, and the file stays one folder below Attachments.
    EXPECT_EQ(vault.saveAttachment("c", u"png", QString("../up"), now, QString("../../out")),
              "Attachments/-..-out/-up.png");
    EXPECT_EQ(readFile(path("Attachments/-..-out/-up.png")), "c");
    // An extension cannot lead into another folder either.
    EXPECT_EQ(vault.saveAttachment("d", u"png/../../x", QString("e"), now), "Attachments/e.png-..-..-x");
}

TEST_F(VaultAttachmentsFixture, pagesAreSavedThroughATemporaryFileAndAMove)
{
    writeAttachmentFile(path("Attachments/clip.html"), "older");
    // The extension is lower-cased before the search for a free name, so "HTML" meets the existing
    // clip.html and moves on to number 2.
    const QString saved = vault.saveAttachment("<p>page</p>", u"HTML", QString("clip"), now);
    EXPECT_EQ(saved, "Attachments/clip 2.html");
    EXPECT_EQ(readFile(path(saved)), "<p>page</p>");
    EXPECT_EQ(readFile(path("Attachments/clip.html")), "older");
    EXPECT_TRUE(hiddenFilesIn("Attachments").isEmpty());
}

TEST_F(VaultAttachmentsFixture, aFileDroppedUnderTheChosenNameIsNeverOverwritten)
{
    // The extensions keep the two rounds apart: race.png from the first does not take race.css in
    // the second.
    for (const char* ext : {"png", "css"}) {
        int calls = 0;
        // Only the first offered name is filled. The save must notice that and choose again, and
        // the counter lets the second choice, "race 2", stay free.
        Vault::setFreeNameHookForTesting([&](const QString& free) {
            if (calls++ == 0)
                writeAttachmentFile(free, "synced");
        });
        const QString saved = vault.saveAttachment("mine", QString::fromLatin1(ext), QString("race"), now);
        EXPECT_EQ(saved, QStringLiteral("Attachments/race 2.") + ext);
        EXPECT_EQ(readFile(path(QStringLiteral("Attachments/race.") + ext)), "synced");
        EXPECT_EQ(readFile(path(saved)), "mine");
        EXPECT_TRUE(hiddenFilesIn("Attachments").isEmpty());
    }
}

TEST_F(VaultAttachmentsFixture, theFirstFreeNumberWinsWhateverElseIsInTheFolder)
{
    // Names that only look numbered ("x 02", "x 5.png.part", another case) leave their numbers free; a folder
    // takes its name like a file.
    for (const char* name : {"x.png", "x 2.png", "x 4.png", "x 02.png", "x 5.png.part", "x 6.PNG", "xx 7.png", "x 9.png"})
        writeAttachmentFile(path(QStringLiteral("Attachments/") + QString::fromLatin1(name)));
    // With this folder, the names x, 2, 3, 4 and 9 are taken, which leaves 5, 6, 7, 8 and 10 in
    // that order. Number 6 is free beside "x 6.PNG" only where the file system tells case apart.
    QDir().mkpath(path("Attachments/x 3.png"));
    const QStringList expected{"Attachments/x 5.png", "Attachments/x 6.png", "Attachments/x 7.png", "Attachments/x 8.png",
                               "Attachments/x 10.png"};
    for (const QString& wanted : expected)
        EXPECT_EQ(vault.saveAttachment("p", u"png", QString("x"), now), wanted);
    // Without a run, a save starts from what the folder holds now, so a number freed by a deletion
    // is used again before any higher one.
    QFile::remove(path("Attachments/x 2.png"));
    EXPECT_EQ(vault.saveAttachment("p", u"png", QString("x"), now), "Attachments/x 2.png");
}

TEST_F(VaultAttachmentsFixture, aRunFillsGapsAndCountsOnPerStemAndExtension)
{
    for (const char* name : {"x.png", "x 3.png", "y 2.png"})
        writeAttachmentFile(path(QStringLiteral("Attachments/") + QString::fromLatin1(name)), "before");
    QDir().mkpath(path("Attachments/x 5.png"));
    // The same run goes into each save below. It has to skip files that were there before as well
    // as the names it has handed out itself.
    AttachmentNaming run;
    const auto save = [&](const char* stem, const char16_t* ext) {
        return vault.saveAttachment("new", QStringView(ext), QString::fromLatin1(stem), now, std::nullopt, run);
    };
    // Braced initialisers are evaluated from left to right, so the saves happen in the order
    // written. For x.png the numbers 1, 3 and 5 are taken, giving 2, 4, 6, 7. For y only number 2
    // is taken, giving the plain name and then 3. The jpg has its own count and gets no number.
    const std::pair<QString, QString> saves[] = {
        {save("x", u"png"), "Attachments/x 2.png"}, {save("y", u"png"), "Attachments/y.png"},
        {save("x", u"png"), "Attachments/x 4.png"}, {save("x", u"jpg"), "Attachments/x.jpg"},
        {save("x", u"png"), "Attachments/x 6.png"}, {save("y", u"png"), "Attachments/y 3.png"},
        {save("x", u"png"), "Attachments/x 7.png"},
    };
    for (const auto& [saved, wanted] : saves) {
        EXPECT_EQ(saved, wanted);
        EXPECT_EQ(readFile(path(saved)), "new");
    }
    for (const char* name : {"x.png", "x 3.png", "y 2.png"})
        EXPECT_EQ(readFile(path(QStringLiteral("Attachments/") + QString::fromLatin1(name))), "before") << name;
    EXPECT_TRUE(hiddenFilesIn("Attachments").isEmpty());
}

TEST_F(VaultAttachmentsFixture, aRunNeverOverwritesANameTakenAfterItsListing)
{
    AttachmentNaming run;
    const auto save = [&](const char* ext) {
        return vault.saveAttachment("mine", QString::fromLatin1(ext), QString("race"), now, std::nullopt, run);
    };
    for (const char* ext : {"png", "css"}) {
        SCOPED_TRACE(ext);
        const QString dot = QStringLiteral(".") + QString::fromLatin1(ext);
        EXPECT_EQ(save(ext), "Attachments/race" + dot);
        // Taken by another program after the run listed the folder, and just before the rename.
        writeAttachmentFile(path("Attachments/race 2" + dot), "synced");
        int calls = 0;
        // The run would go on with "race 2", but that is now on disk and is passed over before the
        // hook is called. The hook therefore fills "race 3", and the save ends at "race 4".
        Vault::setFreeNameHookForTesting([&](const QString& free) {
            if (calls++ == 0)
                writeAttachmentFile(free, "synced too");
        });
        EXPECT_EQ(save(ext), "Attachments/race 4" + dot);
        // The next round saves once before it sets its own hook, and this one refers to the
        // counter of the current round.
        Vault::setFreeNameHookForTesting({});
        EXPECT_EQ(readFile(path("Attachments/race 2" + dot)), "synced");
        EXPECT_EQ(readFile(path("Attachments/race 3" + dot)), "synced too");
        EXPECT_EQ(readFile(path("Attachments/race 4" + dot)), "mine");
        // The run goes on after the names it lost: 2 and 3 belong to the other program, 4 was its
        // own, so 5 follows.
        EXPECT_EQ(save(ext), "Attachments/race 5" + dot);
        EXPECT_TRUE(hiddenFilesIn("Attachments").isEmpty());
    }
}

TEST_F(VaultAttachmentsFixture, longStemsFitTheNameLimit)
{
    // The stem alone takes 400 bytes in UTF-8, so it must be cut by bytes and not by characters.
    // In the second name " 2.jpeg" needs 7 of the 255 bytes, which leaves room for at most 124 of
    // these letters. Cutting the end instead would lose the number and repeat the first name.
    const QString stem(200, QChar(0x0416)); // two bytes each
    const QString first = vault.saveAttachment("1", u"jpeg", stem, now);
    const QString second = vault.saveAttachment("2", u"jpeg", stem, now);
    EXPECT_LE(QFileInfo(first).fileName().toUtf8().size(), 255);
    EXPECT_LE(QFileInfo(second).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(second.endsWith(" 2.jpeg"));
    EXPECT_EQ(readFile(path(second)), "2");
}

TEST(VaultAttachmentText, embedsLinksAndTranscripts)
{
    EXPECT_EQ(Vault::attachmentEmbed(u"Attachments/a.png"), "![](Attachments/a.png)");
    EXPECT_EQ(Vault::recordingLink(u"Attachments/r.m4a", u"Recording"), "[Recording](Attachments/r.m4a)");

    const QString link = "[Recording](Attachments/r.m4a)";
    // The transcript is trimmed and placed before the link with a blank line between them. Blank
    // lines around a lone link are dropped, while other text stays as it was. A note without a
    // link to this very recording gives no result, so the caller can tell that there is nothing to
    // write.
    struct Case {
        const char* name;
        QString note;
        std::optional<QString> expected;
    } cases[] = {
        {"onlyTheLink", link + "\n", QString("Said this.\n\n") + link + "\n"},
        {"onlyTheLinkAndBlankLines", "\n  \n" + link, QString("Said this.\n\n") + link + "\n"},
        {"otherText", "# Day\n" + link + "\nmore", QString("# Day\nSaid this.\n\n") + link + "\nmore"},
        {"noLink", "# Day\ntext", std::nullopt},
        {"anotherRecording", "[R](Attachments/other.m4a)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vault::noteWithTranscript(u"  Said this.\n", u"Attachments/r.m4a", u"Recording", c.note), c.expected)
            << c.name;
}

TEST(VaultAttachmentText, nonNoteFileTargets)
{
    // Only the last path component counts, so the dot in "a.b/Note" is no extension. A name
    // without an extension is taken for a note, and note extensions match in any case.
    struct Case {
        const char* target;
        bool nonNote;
    } cases[] = {
        {"Attachments/a.png", true}, {"page.html", true}, {"x.PDF", true},     {"Note.md", false},
        {"Note.TXT", false},         {"Note", false},     {"folder/Note", false}, {"a.b/Note", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vault::isNonNoteFileTarget(QString::fromUtf8(c.target)), c.nonNote) << c.target;
}

TEST_F(VaultAttachmentsFixture, listsAttachmentsEverywhereSortedByCodePoints)
{
    writeAttachmentFile(path("Attachments/b.png"));
    writeAttachmentFile(path("Deep/Er/x.PDF"));
    writeAttachmentFile(path("a.mp3"));
    writeAttachmentFile(path(QString::fromUtf8("\xF0\x9F\x98\x80.png"))); // U+1F600: after U+FF5E in code-point order
    writeAttachmentFile(path(QString::fromUtf8("\xEF\xBD\x9E.png")));     // U+FF5E
    writeAttachmentFile(path(".hidden.png"));
    writeAttachmentFile(path(".git/objects/x.png"));
    writeAttachmentFile(path(".trash/old.png"));
    writeAttachmentFile(path("node_modules/y.png"));
    writeAttachmentFile(path("Notes.md"));
    writeAttachmentFile(path("Story.textbundle/assets/img.png"));

    // Capitals sort before small letters, so "Deep" precedes "a.mp3". Comparing UTF-16 units would
    // put the emoji before U+FF5E, as its first surrogate is 0xD83D. Hidden entries, node_modules,
    // notes and the contents of a textbundle are left out.
    const QStringList expected{
        "Attachments/b.png", "Deep/Er/x.PDF", "a.mp3", QString::fromUtf8("\xEF\xBD\x9E.png"),
        QString::fromUtf8("\xF0\x9F\x98\x80.png"),
    };
    EXPECT_EQ(vault.enumerateAttachments(), expected);
}

} // namespace
