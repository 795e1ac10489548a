/*
 * Follows notes and folders into the vault's .trash folder and out again: trashing, listing,
 * matching, restoring and emptying. Trashing a single note stores its old path in an extended
 * attribute on the trashed file, and a listing reads that back as TrashedNote::origin. Restoring
 * and matching go by the origin first and fall back on the path or name in the trash. A folder
 * trashed whole records no origin for the notes inside it. Restoring takes an entry from a
 * listing, so the tests list after the trash has been set up.
 */
#include "FakeUbiquity.h"
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/TrashedNote.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utime.h>

using namespace vesk;

namespace {

// Builds an entry with no file behind it. Without an origin it can be matched by name alone, and
// as all entries share one date, no row can depend on age.
TrashedNote entry(const QString& trashPath, std::optional<QString> origin = std::nullopt)
{
    return TrashedNote{trashPath, QStringLiteral("/v/.trash/") + trashPath, std::move(origin), distantPast()};
}

} // namespace

TEST(TrashMatchingTest, FindsTheTrashedCopyOfANote)
{
    const std::vector<TrashedNote> trash = {
        entry("plan.md"),
        entry("Plan.txt"),
        entry("Planning.md"),
        entry("C++ (v2) 3.md"),
        entry("Cxx (v2).md"),
        entry("Notes/Idea 2 3.MD"),
        entry("Work.md", QStringLiteral("Other/Work.md")),
        entry("Work 2.md", QStringLiteral("Projects/Work.md")),
        entry("Untitled.md", QStringLiteral("Untitled.md")),
    };
    struct Row {
        const char* name;
        const char* path;
        const char* expected; // trashPath, or nullptr for none
    };
    // In the third row, "Idea 2 3" loses " 3" and then " 2", which leaves "Idea"; the folder is
    // ignored and .MD counts as .md. In the second row both Work files name another note as their
    // origin, so neither may stand in by name. The untitled row fails even though an origin equals
    // its path.
    const Row rows[] = {
        {"origin first", "Projects/Work.md", "Work 2.md"},
        {"origin taken by another note does not match by name", "Work.md", nullptr},
        {"numbered copy, any depth of numbers, extension in any case", "Idea.md", "Notes/Idea 2 3.MD"},
        {"regular-expression characters are literal", "Drafts/C++ (v2).md", "C++ (v2) 3.md"},
        {"case matters in the stem", "Plan.md", nullptr},
        {"extension must agree", "plan.markdown", nullptr},
        {"a longer stem is another note", "Plann.md", nullptr},
        {"untitled notes never match", "Untitled.md", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = Vault::trashedNote(QString::fromUtf8(row.path), trash);
        if (row.expected) {
            // Has to stop the row here, because the next line reads through the optional.
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->trashPath, QString::fromUtf8(row.expected));
        } else {
            // The message is evaluated only when the expectation fails, and then found does hold a
            // value.
            EXPECT_FALSE(found.has_value()) << found->trashPath.toStdString();
        }
    }
}

TEST(TrashMatchingTest, DisplayNames)
{
    // A Markdown note is shown by its stem. Other files keep their extension, in the case it was
    // written, and folders are dropped from the name.
    EXPECT_EQ(entry("Notes/Plan.md").name(), QStringLiteral("Plan"));
    EXPECT_EQ(entry("Site/index.html").name(), QStringLiteral("index.html"));
    EXPECT_EQ(entry("look.CSS").name(), QStringLiteral("look.CSS"));
    EXPECT_EQ(entry("README").name(), QStringLiteral("README"));
}

// makeFile, contents and setModified take paths from the vault root, so trashed files start with
// ".trash/". listed() takes a trashPath, which starts inside the trash folder.
class VaultTrashTest : public testsupport::TempDirTest {
protected:
    // Disk-backed: the origin lives in a `user.` attribute.
    VaultTrashTest() : TempDirTest(QStringLiteral("trash")) {}

    Vault vault{dir.path(), SyncProvider::none};

    void makeFile(const QString& relative, const QByteArray& content = "x") const
    {
        testsupport::writeFile(path(relative), content);
    }
    QByteArray contents(const QString& relative) const { return testsupport::readFile(path(relative)); }
    void setModified(const QString& relative, qint64 secondsSinceEpoch) const
    {
        utimbuf times{secondsSinceEpoch, secondsSinceEpoch};
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_EQ(::utime(QFile::encodeName(path(relative)).constData(), &times), 0);
    }
    // The pointer leads into listing.notes, so the listing has to be a named variable that
    // outlives it. Null means that the trash path is not listed.
    const TrashedNote* listed(const TrashListing& listing, const QString& trashPath) const
    {
        for (const TrashedNote& note : listing.notes) {
            if (note.trashPath == trashPath)
                return &note;
        }
        return nullptr;
    }
};

TEST_F(VaultTrashTest, TrashingNumbersClashingNamesAndRecordsOrigins)
{
    makeFile("Plan.md", "first");
    makeFile("Projects/Plan.md", "second");
    makeFile("Other/Plan.md", "third");
    // The order of these calls decides the numbers: the first keeps "Plan.md", the second finds it
    // taken and becomes "Plan 2.md", the third finds both taken and becomes "Plan 3.md".
    vault.trashNote("Plan.md");
    vault.trashNote("Projects/Plan.md");
    vault.trashNote("Other/Plan.md");
    EXPECT_EQ(contents(".trash/Plan.md"), QByteArray("first"));
    EXPECT_EQ(contents(".trash/Plan 2.md"), QByteArray("second"));
    EXPECT_EQ(contents(".trash/Plan 3.md"), QByteArray("third"));
    EXPECT_EQ(Vault::trashOrigin(path(".trash/Plan 2.md")), QStringLiteral("Projects/Plan.md"));
    // Reads the attribute directly instead of through trashOrigin(), which fixes its name on disk
    // and shows that the value is just the bytes of the path.
    EXPECT_EQ(FileSystem::attribute(path(".trash/Plan 3.md"), "user.com.vesk.trash-origin"),
              QByteArray("Other/Plan.md"));
    EXPECT_FALSE(QFile::exists(path("Projects/Plan.md")));

    // With no extension to put the number in front of, it goes at the end of the name.
    makeFile("README", "r");
    makeFile("x/README", "r2");
    vault.trashNote("README");
    vault.trashNote("x/README");
    EXPECT_TRUE(QFile::exists(path(".trash/README 2")));
}

TEST_F(VaultTrashTest, TrashingFoldersNumbersAfterTheWholeName)
{
    // The dot in a folder name starts no extension, so the second copy is "Archive.2024 2" and not
    // "Archive 2.2024".
    makeFile("Archive.2024/a.md");
    vault.trashFolder("Archive.2024");
    makeFile("Archive.2024/b.md");
    vault.trashFolder("Archive.2024");
    EXPECT_TRUE(QFile::exists(path(".trash/Archive.2024/a.md")));
    EXPECT_TRUE(QFile::exists(path(".trash/Archive.2024 2/b.md")));

    const TrashListing listing = vault.trashedNotes();
    const TrashedNote* b = listed(listing, "Archive.2024 2/b.md");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->origin, std::nullopt);
    // The empty path is the vault root, which cannot be moved into its own trash.
    EXPECT_THROW(vault.trashFolder(""), VaultWriteError);
}

TEST_F(VaultTrashTest, TrashingAPlaceholderThrowsAndLeavesTheTrashAlone)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(dir.path());
    const Vault cloud(dir.path(), SyncProvider::iCloudDrive);
    // Only iCloud's hidden placeholder exists, not Plan.md itself, so there is no content here
    // that could be moved.
    makeFile(".Plan.md.icloud");
    try {
        cloud.trashNote("Plan.md");
        FAIL() << "expected notMaterialised";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::notMaterialised);
    }
    EXPECT_FALSE(QFile::exists(path(".trash/Plan.md")));
    // The refused call still asks for the download, exactly once.
    EXPECT_EQ(icloud.downloadRequests.size(), 1);
}

TEST_F(VaultTrashTest, ListingClassifiesAndSortsNewestFirst)
{
    makeFile(".trash/old.md");
    makeFile(".trash/Note.MD");
    makeFile(".trash/photo.png");
    makeFile(".trash/.DS_Store");
    makeFile(".trash/Site/index.html");
    makeFile(".trash/Folder/.hidden.md");
    // Files made one after another would have nearly equal times, so each note gets its own:
    // Note.MD is newest, then the page in Site, then old.md.
    setModified(".trash/old.md", 1'000'000);
    setModified(".trash/Note.MD", 3'000'000);
    setModified(".trash/Site/index.html", 2'000'000);

    const TrashListing listing = vault.trashedNotes();
    // Only photo.png is counted as another item. The two hidden files appear neither here nor
    // among the notes.
    EXPECT_EQ(listing.otherItems, 1);
    ASSERT_EQ(listing.notes.size(), 3u);
    EXPECT_EQ(listing.notes[0].trashPath, QStringLiteral("Note.MD"));
    EXPECT_EQ(listing.notes[1].trashPath, QStringLiteral("Site/index.html"));
    EXPECT_EQ(listing.notes[2].trashPath, QStringLiteral("old.md"));
    EXPECT_EQ(listing.notes[0].url, path(".trash/Note.MD"));
    EXPECT_EQ(listing.notes[0].trashedAt, QDateTime::fromSecsSinceEpoch(3'000'000));

    // A link inside the trash that leads out of it is passed over.
    makeFile("outside.md");
    // The target lies inside the vault but outside .trash, and that is enough to leave the link
    // out.
    ASSERT_TRUE(QFile::link(path("outside.md"), path(".trash/link.md")));
    EXPECT_EQ(vault.trashedNotes().notes.size(), 3u);

    // No trash: nothing, and no failure.
    QDir(path(".trash")).removeRecursively();
    EXPECT_EQ(vault.trashedNotes(), TrashListing{});
}

TEST_F(VaultTrashTest, OriginAttributeEdges)
{
    makeFile("a.md");
    EXPECT_EQ(Vault::trashOrigin(path("a.md")), std::nullopt);
    // These bytes are not valid UTF-8. The origin then reads as absent, not as text with
    // replacement characters that a restore might use as a path.
    ASSERT_TRUE(FileSystem::setAttribute(path("a.md"), trashOriginAttribute, QByteArray("\xFF\xFE")));
    EXPECT_EQ(Vault::trashOrigin(path("a.md")), std::nullopt); // not UTF-8
    // The origin comes first and the file second. Both are strings, so swapped arguments would
    // still compile.
    Vault::setTrashOrigin(QString::fromUtf8("Caf\xC3\xA9/\xE2\x9C\x93.md"), path("a.md"));
    EXPECT_EQ(Vault::trashOrigin(path("a.md")), QString::fromUtf8("Caf\xC3\xA9/\xE2\x9C\x93.md"));
    // A lone surrogate cannot be encoded: nothing is written.
    Vault::setTrashOrigin(QString(QChar(0xD800)), path("a.md"));
    EXPECT_EQ(Vault::trashOrigin(path("a.md")), QString::fromUtf8("Caf\xC3\xA9/\xE2\x9C\x93.md"));
    // A missing file reads as no origin; writing to it fails silently.
    Vault::setTrashOrigin("x.md", path("missing.md"));
    EXPECT_EQ(Vault::trashOrigin(path("missing.md")), std::nullopt);
}

TEST_F(VaultTrashTest, RestoringChoosesASafePlace)
{
    struct Row {
        const char* name;
        const char* trashPath;
        std::optional<QString> origin;
        const char* occupied; // a file already at the place, or nullptr
        const char* expected;
    };
    // An origin is followed only if it stays inside the vault and keeps the file's kind. Otherwise
    // the note goes to the root under its own name, so "../outside.md" gives "a.md". Without an
    // origin, Deep/Idea.md loses its folder while the page Site/index.html keeps it. A taken place
    // is never overwritten: Work/Plan.md becomes Work/Plan 2.md.
    const Row rows[] = {
        {"back to its origin, folder recreated", "Plan.md", QStringLiteral("Work/Plan.md"), nullptr, "Work/Plan.md"},
        {"origin taken: numbered", "Plan.md", QStringLiteral("Work/Plan.md"), "Work/Plan.md", "Work/Plan 2.md"},
        {"parent escape refused", "a.md", QStringLiteral("../outside.md"), nullptr, "a.md"},
        {"absolute refused", "b.md", QStringLiteral("/etc/x.md"), nullptr, "b.md"},
        {"home refused", "c.md", QStringLiteral("~/x.md"), nullptr, "c.md"},
        {"other kind refused", "Plan.md", QStringLiteral("Plan.html"), nullptr, "Plan.md"},
        {"no origin: root", "Deep/Idea.md", std::nullopt, nullptr, "Idea.md"},
        {"page in a trashed folder keeps its folders", "Site/index.html", std::nullopt, nullptr, "Site/index.html"},
        {"root clash numbered", "Note.md", std::nullopt, "Note.md", "Note 2.md"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString trashPath = QString::fromUtf8(row.trashPath);
        // The two contents, "restored" and "occupant", show later which file ended up in which
        // place.
        makeFile(QStringLiteral(".trash/") + trashPath, "restored");
        if (row.origin)
            Vault::setTrashOrigin(*row.origin, path(QStringLiteral(".trash/") + trashPath));
        if (row.occupied)
            makeFile(QString::fromUtf8(row.occupied), "occupant");
        // Has to follow setTrashOrigin(), because the entry carries the origin as it was when
        // listed.
        const TrashListing listing = vault.trashedNotes();
        const TrashedNote* found = listed(listing, trashPath);
        ASSERT_NE(found, nullptr);
        // The listing passes on even an origin that will be refused; the refusal happens in
        // restoreTrashedNote().
        EXPECT_EQ(found->origin, row.origin);
        const QString restored = vault.restoreTrashedNote(*found);
        EXPECT_EQ(restored, QString::fromUtf8(row.expected));
        EXPECT_EQ(contents(restored), QByteArray("restored"));
        if (row.occupied) {
            EXPECT_EQ(contents(QString::fromUtf8(row.occupied)), QByteArray("occupant"));
        }
        // A restore is a move, so nothing may stay behind in the trash.
        EXPECT_FALSE(QFile::exists(path(QStringLiteral(".trash/") + trashPath)));
        // Clean the vault for the next row.
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            // QDir::Hidden in the filter is what brings in .trash. Without it, leftovers there
            // would reach the next row.
            QFileInfo info(path(name));
            if (info.isDir())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }
}

TEST_F(VaultTrashTest, ARestoredNoteDoesNotCarryItsOldOrigin)
{
    makeFile("Work/Plan.md", "plan");
    vault.trashNote("Work/Plan.md");
    // With the folder gone, the restore has to create it again.
    QDir(path("Work")).removeRecursively();
    const TrashListing listing = vault.trashedNotes();
    ASSERT_EQ(listing.notes.size(), 1u);
    EXPECT_EQ(vault.restoreTrashedNote(listing.notes[0]), QStringLiteral("Work/Plan.md"));
    // An extended attribute travels with its file when it is moved, so restoring has to remove it.
    EXPECT_EQ(Vault::trashOrigin(path("Work/Plan.md")), std::nullopt);

    // Moved elsewhere, and trashed later with its folder: no stale origin points back to "Work".
    vault.moveNote("Work/Plan.md", "Later");
    // Trashing a folder records no origins, so any origin found afterwards could only be a
    // leftover from the first trashing.
    vault.trashFolder("Later");
    const TrashListing later = vault.trashedNotes();
    const TrashedNote* again = listed(later, "Later/Plan.md");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->origin, std::nullopt);
    EXPECT_TRUE(vault.trashHolds("Later/Plan.md")); // found by name
}

TEST_F(VaultTrashTest, KeepingTextAndAskingWhetherTheTrashHoldsANote)
{
    makeFile(".trash/Plan.md", "old");
    // Takes text, not a file: Work/Plan.md does not exist here. The returned path includes
    // ".trash/", unlike a trashPath.
    EXPECT_EQ(vault.keepInTrash("held text", "Work/Plan.md"), QStringLiteral(".trash/Plan 2.md"));
    EXPECT_EQ(contents(".trash/Plan 2.md"), QByteArray("held text"));
    EXPECT_EQ(Vault::trashOrigin(path(".trash/Plan 2.md")), QStringLiteral("Work/Plan.md"));
    EXPECT_TRUE(vault.trashHolds("Work/Plan.md"));
    // "Plan 2.md" has an origin of its own and cannot answer for this path.
    EXPECT_TRUE(vault.trashHolds("Plan.md")); // the old, origin-less copy by name
    EXPECT_FALSE(vault.trashHolds("Other.md"));

    try {
        // A page is not a document that can be edited, so its text is refused.
        vault.keepInTrash("x", "Site/page.html");
        FAIL() << "expected readOnlyDocument";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::readOnlyDocument);
    }

    makeFile(".trash/Untitled.md");
    // Even an origin equal to the path does not make an untitled note count as held.
    Vault::setTrashOrigin("Untitled.md", path(".trash/Untitled.md"));
    EXPECT_FALSE(vault.trashHolds("Untitled.md"));
}

TEST_F(VaultTrashTest, EmptyingRemovesEverythingButFollowsNoLink)
{
    vault.emptyTrash(); // never had a trash
    makeFile(".trash/a.md");
    makeFile(".trash/.hidden");
    makeFile(".trash/Folder/b.md");
    makeFile("keep/kept.md");
    // A recursive delete that went through this link would take kept.md with it.
    ASSERT_TRUE(QFile::link(path("keep"), path(".trash/link-to-keep")));
    vault.emptyTrash();
    EXPECT_FALSE(QFileInfo::exists(path(".trash")));
    EXPECT_TRUE(QFile::exists(path("keep/kept.md")));

    // A ".trash" that is itself a link: only the link goes.
    QTemporaryDir elsewhere{testsupport::diskTempTemplate(QStringLiteral("elsewhere"))};
    // Stops the test if an assertion inside touch() fails, since the last check is about this
    // file.
    ASSERT_NO_FATAL_FAILURE(testsupport::touch(elsewhere.path() + QStringLiteral("/precious.md")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), path(".trash")));
    vault.emptyTrash();
    // exists() looks through a link to its target and is also false for a dangling one, so the
    // link itself needs its own check.
    EXPECT_FALSE(QFileInfo(path(".trash")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(path(".trash")));
    EXPECT_TRUE(QFile::exists(elsewhere.path() + QStringLiteral("/precious.md")));
}
