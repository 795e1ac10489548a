// The sidebar's list of notes waiting to be filed.

#include "Brain/Filing/UnfiledNotes.h"
#include "Brain/Filing/OrganiseSettings.h"
#include "Vault/Vault.h"

#include "Brain/Filing/FilingTestSupport.h"
#include "TestSupport/TestFiles.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using filingtest::note;

// Puts four files on disk and lists the same four as notes, because detect is given both the vault
// and a listing. The second argument of note sets the modified time, a higher number being newer.
class UnfiledNotesVault : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        for (const char* file : {"root.md", "Inbox/in.md", "Work/w.md", "Home/h.md"})
            testsupport::touch(path(file));
    }
    std::vector<Note> listed() const
    {
        return {note("root.md", 1), note("Inbox/in.md", 3), note("Work/w.md", 5), note("Home/h.md", 2)};
    }
    static QStringList paths(const UnfiledNotes& unfiled)
    {
        QStringList result;
        for (const Note& n : unfiled.candidates)
            result.append(n.relativePath);
        return result;
    }
};

TEST_F(UnfiledNotesVault, RootAndInboxNotesNewestFirst)
{
    const Vault vault(dir.path());
    // Without a settings file the root and Inbox count as waiting places. Work/w.md is the newest
    // at 5 but is left out, and 3 comes before 1.
    EXPECT_EQ(paths(UnfiledNotes::detect(vault, listed())), (QStringList{"Inbox/in.md", "root.md"}));
}

TEST_F(UnfiledNotesVault, SettingsFileDecidesAndDuplicatesCountOnce)
{
    const Vault vault(dir.path());
    OrganiseSettings settings;
    // "/" stands for the vault's root, so root.md drops out and Home comes in, while Inbox still
    // counts though the inbox list doesn't name it.
    settings.notInbox = {"/"};
    settings.inbox = {"Home"};
    ASSERT_TRUE(settings.save(vault));
    std::vector<Note> notes = listed();
    notes.push_back(note("Home/h.md", 9)); // the same path again: the first listing counts
    const UnfiledNotes unfiled = UnfiledNotes::detect(vault, notes);
    // Had the second listing's 9 counted, Home/h.md would come first; with 2 it follows
    // Inbox/in.md at 3.
    EXPECT_EQ(paths(unfiled), (QStringList{"Inbox/in.md", "Home/h.md"}));
    EXPECT_EQ(unfiled.candidates[1].modified, note("Home/h.md", 2).modified);
}

TEST_F(UnfiledNotesVault, ListedEvenWhenAPassWouldRefuse)
{
    // With Work and Home gone, Inbox is the one folder left from the setup, and the notes are
    // still listed.
    QDir(path("Work")).removeRecursively();
    QDir(path("Home")).removeRecursively();
    const Vault vault(dir.path());
    const UnfiledNotes unfiled = UnfiledNotes::detect(vault, {note("Inbox/in.md", 1), note("root.md", 2)});
    EXPECT_EQ(paths(unfiled), (QStringList{"root.md", "Inbox/in.md"}));
}

TEST_F(UnfiledNotesVault, Excluding)
{
    const Vault vault(dir.path());
    const UnfiledNotes unfiled = UnfiledNotes::detect(vault, listed());
    // A path that isn't a candidate changes nothing, and taking out both candidates must equal
    // empty().
    EXPECT_EQ(unfiled.excluding({"elsewhere.md"}), unfiled);
    EXPECT_EQ(paths(unfiled.excluding({"root.md"})), QStringList{"Inbox/in.md"});
    EXPECT_EQ(unfiled.excluding({"root.md", "Inbox/in.md"}), UnfiledNotes::empty());
}

} // namespace
} // namespace vesk
