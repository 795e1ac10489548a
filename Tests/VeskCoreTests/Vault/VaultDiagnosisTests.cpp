/*
 * Checks which warnings a vault gets, in what order and in what words. The texts and the rule for
 * conflict names are tested alone, and the remaining tests run the diagnosis on a real temporary
 * folder. The result of a diagnosis depends on the folder, on the sync provider given to the Vault
 * and on a Probe that stands in for the check for write access. FakeUbiquity supplies the iCloud
 * state of single files, so evicted notes can be tested without iCloud.
 */
#include "FakeUbiquity.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"
#include "Vault/VaultDiagnosis.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace vesk;

TEST(VaultDiagnosisTextTest, ConflictCopyNames)
{
    struct Row {
        const char* name;
        bool conflict;
    };
    // The phrase "conflicted copy" matches in any case, but ".sync-conflict-" and "(conflict from"
    // must be in small letters, as the last two rows show. After "recovered" only a number may
    // follow: "(recovered 2)" is a conflict copy, "(recovered notes)" is an ordinary title.
    const Row rows[] = {
        {"Plan (Conflicted Copy).md", true},
        {"Plan (Alex's conflicted copy 2024-01-01).txt", true},
        {"Plan.sync-conflict-20240101-101010-ABCDEF1.md", true},
        {"Plan (conflict from another device).md", true},
        {"Plan (conflict from Laptop) 2.md", true},
        {"Plan (recovered).md", true},
        {"Plan (recovered 2).md", true},
        {"Plan (conflict from another device 3).md", true},
        {"Plan (recovered notes).md", false},
        // Vesk's own free names, from new notes and from the trash, are no conflicts.
        {"Untitled 2.md", false},
        {"Plan 2.md", false},
        {"Week 12.md", false},
        {"Plan.md", false},
        {"Plan2.md", false},
        {"Plan-2.md", false},
        {"Plan.SYNC-CONFLICT-1.md", false},
        {"Plan (Conflict From Laptop).md", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VaultDiagnosis::isConflictCopyName(QString::fromUtf8(row.name)), row.conflict);
    }
}

TEST(VaultDiagnosisTextTest, WarningTexts)
{
    using S = VaultWarning::Severity;
    struct Row {
        VaultWarning warning;
        const char* code;
        const char* title;
        const char* detail;
        S severity;
    };
    // The missing warning shows the whole path, the read-only one just the last folder name. The
    // count chooses between "copy" and "copies", and the example name is put into the detail
    // unchanged.
    const Row rows[] = {
        {VaultDiagnosis::missingWarning("/home/me/Notes"), "missing", "Vault folder is missing",
         "/home/me/Notes no longer exists.", S::critical},
        {VaultDiagnosis::readOnlyWarning("/home/me/Notes"), "readonly", "Vault is read-only",
         "Vesk can't save changes to Notes.", S::critical},
        {VaultDiagnosis::doubleSyncWarning("Dropbox"), "double-sync", "Two sync systems on one folder",
         "This vault is in Dropbox and is also a Git repository. If both write at once, edits can be lost. "
         "Consider one or the other.",
         S::warning},
        {VaultDiagnosis::evictedWarning(), "evicted", "Some notes aren't downloaded",
         "iCloud has moved the contents of some notes off this computer. Vesk will download them on demand, "
         "but search stays incomplete until it does.",
         S::warning},
        {VaultDiagnosis::conflictsWarning(1, "Plan (conflicted copy).md"), "conflicts", "1 possible conflict copy",
         "Files like \"Plan (conflicted copy).md\" look like sync conflicts. Compare them with the originals, then "
         "merge or delete them.",
         S::info},
        {VaultDiagnosis::conflictsWarning(3, "a.md"), "conflicts", "3 possible conflict copies",
         "Files like \"a.md\" look like sync conflicts. Compare them with the originals, then merge or delete them.",
         S::info},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(row.warning, (VaultWarning{QString::fromUtf8(row.code), QString::fromUtf8(row.title),
                                             QString::fromUtf8(row.detail), row.severity}));
        // The id is the code alone, so the two conflict warnings, for 1 and for 3 files, share one
        // id although their texts differ.
        EXPECT_EQ(row.warning.id(), row.warning.code);
    }
}

class VaultDiagnosisTest : public testsupport::TempDirTest {
protected:
    VaultDiagnosisTest() : TempDirTest(QStringLiteral("diagnosis")) {}

    void makeFile(const QString& relative) const { testsupport::touch(path(relative)); }
    // Reduces warnings to their codes and keeps their order, so a test can check the sequence
    // without repeating the texts.
    static QStringList codes(const std::vector<VaultWarning>& warnings)
    {
        QStringList result;
        for (const VaultWarning& warning : warnings)
            result << warning.code;
        return result;
    }
    static VaultDiagnosis::Probe readOnly()
    {
        // Answers no for whatever path is asked about, which makes a folder look read-only without
        // changing its permissions. That matters under root, where permissions would not stop a
        // write.
        return {[](const QString&) { return false; }};
    }
};

TEST_F(VaultDiagnosisTest, MissingVaultGivesOnlyThat)
{
    const QString gone = path("Gone");
    // The probe would add a read-only warning if the checks went on, so a single result shows that
    // a missing folder ends the diagnosis.
    const auto warnings = VaultDiagnosis::diagnose(Vault(gone, SyncProvider::dropbox), readOnly());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], VaultDiagnosis::missingWarning(gone));

    // A vault reached through a link whose target has gone is missing as well.
    const QString link = path("Linked");
    // A symbolic link can be made to a target that does not exist. The warning must name the link,
    // which is the path the vault was opened with, and not the target.
    ASSERT_TRUE(QFile::link(gone, link));
    EXPECT_EQ(VaultDiagnosis::diagnose(Vault(link, SyncProvider::dropbox), readOnly()),
              std::vector<VaultWarning>{VaultDiagnosis::missingWarning(link)});
}

TEST_F(VaultDiagnosisTest, ChecksRunInOrder)
{
    QDir().mkpath(path(".git"));
    makeFile("a/Plan (conflicted copy).md");
    // The .git folder is half of a double sync, and the provider is the other half. With
    // SyncProvider::none below, the same folder gives no such warning.
    EXPECT_EQ(codes(VaultDiagnosis::diagnose(Vault(dir.path(), SyncProvider::dropbox), readOnly())),
              (QStringList{"readonly", "double-sync", "conflicts"}));
    EXPECT_EQ(codes(VaultDiagnosis::diagnose(Vault(dir.path(), SyncProvider::none), readOnly())),
              (QStringList{"readonly", "conflicts"}));
    // The real probe: tests run as root, which may write anywhere.
    EXPECT_EQ(codes(Vault(dir.path(), SyncProvider::none).diagnose()), QStringList{"conflicts"});

    const auto warnings = VaultDiagnosis::diagnose(Vault(dir.path(), SyncProvider::syncthing), readOnly());
    // Index 1 relies on the read-only warning coming first. The 30 characters reach just past the
    // provider's name, so this checks how the provider is spelled and leaves the rest to the text
    // test.
    EXPECT_EQ(warnings[1].detail.left(30), QStringLiteral("This vault is in Syncthing and"));
}

TEST_F(VaultDiagnosisTest, EvictedNotesOnlyInICloud)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(dir.path());
    // All four are placeholders, but d.png is no note, so three of them can count.
    for (const char* name : {"a.md", "b.md", "c.md", "d.png"}) {
        makeFile(QString::fromUtf8(name));
        icloud.setStatus(path(QString::fromUtf8(name)), UbiquityStatus::placeholder);
    }
    makeFile(".hidden/e.md");
    icloud.setStatus(path(".hidden/e.md"), UbiquityStatus::placeholder);

    const Vault cloud(dir.path(), SyncProvider::iCloudDrive);
    // The argument is a limit: counting ends at 1 although three notes are evicted. With 10 the
    // full number comes back.
    EXPECT_EQ(cloud.countEvicted(1), 1);
    EXPECT_EQ(cloud.countEvicted(10), 3); // not the picture, not the hidden folder
    EXPECT_EQ(codes(VaultDiagnosis::diagnose(cloud, {})), QStringList{"evicted"});
    // The files keep their placeholder state here. Only the provider differs, and that is enough
    // to leave the check out.
    EXPECT_TRUE(VaultDiagnosis::diagnose(Vault(dir.path(), SyncProvider::dropbox), {}).empty());
}

TEST_F(VaultDiagnosisTest, ConflictFilesWalk)
{
    makeFile("node_modules/x (conflicted copy).md");    // entered: the note walk's table does not apply
    makeFile(".trash/Plan (conflicted copy).md");       // hidden: not entered
    makeFile("Plan 2.md");                              // Vesk's own numbering
    makeFile("Pic (conflicted copy).png");              // not a note
    makeFile("Book.textbundle/text (conflicted copy).md"); // package contents are not entered
    QDir().mkpath(path("Folder.sync-conflict-1.md"));   // folders are tested by name too
    QStringList found;
    // Paths come back absolute. The mid call cuts off the vault folder and the slash after it,
    // which leaves names like those written above.
    for (const QString& file : Vault(dir.path(), SyncProvider::none).conflictFiles())
        found << file.mid(dir.path().size() + 1);
    // Compared as sets, because the order in which the walk meets the files is not part of what is
    // checked.
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()),
              (QSet<QString>{"node_modules/x (conflicted copy).md", "Folder.sync-conflict-1.md"}));
}
