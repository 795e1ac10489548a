/*
 * Checks which files TemplateStore offers as templates, in what order, and how one is looked up by
 * its path. Each test puts files into a temporary directory through the fixture, then calls the
 * static functions list or named with a new Vault on that directory. Results are compared as whole
 * TemplateFile values, as relative paths or as names alone.
 */
#include "Capture/TemplateStore.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::TempDirTest;

namespace {

class TemplateStoreTest : public TempDirTest {
protected:
    Vault vault() const { return Vault(dir.path(), SyncProvider::none); }
    void file(const QString& relativePath) { testsupport::touch(path(relativePath)); }
    // Keeps the order that list returns, so a comparison checks sorting as well as selection.
    QStringList listed(const QString& folder) const
    {
        QStringList paths;
        for (const TemplateFile& found : TemplateStore::list(vault(), folder))
            paths << found.relativePath;
        return paths;
    }
};

TEST_F(TemplateStoreTest, EmptySettingListsTemplates)
{
    file(u"Templates/Daily.md"_qs);
    // An empty setting falls back to the Templates folder, and this note lies outside it.
    file(u"Other/Note.md"_qs);
    const std::vector<TemplateFile> found = TemplateStore::list(vault(), QString());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(
        found[0], (TemplateFile {u"Daily"_qs, u"Templates/Daily.md"_qs, path(u"Templates/Daily.md"_qs)}));
}

TEST_F(TemplateStoreTest, NestedTemplatesByNameAndPath)
{
    file(u"Templates/Work/Standup.md"_qs);
    // Only the last suffix is dropped for the name: a.b.md becomes a.b.
    file(u"Templates/a.b.md"_qs);
    const std::vector<TemplateFile> found = TemplateStore::list(vault(), u"Templates"_qs);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, u"a.b"_qs);
    EXPECT_EQ(found[1].name, u"Standup"_qs);
    EXPECT_EQ(found[1].relativePath, u"Templates/Work/Standup.md"_qs);
}

TEST_F(TemplateStoreTest, HiddenLinksAndOtherFilesAreLeftOut)
{
    file(u"Templates/.old.md"_qs);
    file(u"Templates/.archive/Kept.md"_qs);
    // The one file expected back, since the extension is matched whatever its case.
    file(u"Templates/Notes.TXT"_qs);
    file(u"Templates/image.png"_qs);
    file(u"Templates/Readme.rtf"_qs);
    file(u"Templates/Pack.textbundle/text.md"_qs);
    file(u"Elsewhere/Linked.md"_qs);
    // Both targets lie outside Templates, so Linked.md could appear in the result only if a link
    // were followed.
    ASSERT_TRUE(QFile::link(path(u"Elsewhere/Linked.md"_qs), path(u"Templates/Linked.md"_qs)));
    ASSERT_TRUE(QFile::link(path(u"Elsewhere"_qs), path(u"Templates/LinkedFolder"_qs)));
    EXPECT_EQ(listed(u"Templates"_qs), QStringList {u"Templates/Notes.TXT"_qs});
}

TEST_F(TemplateStoreTest, FolderNamedLikeANoteIsWalkedNotListed)
{
    file(u"Templates/Set.md/Inner.md"_qs);
    EXPECT_EQ(listed(u"Templates"_qs), QStringList {u"Templates/Set.md/Inner.md"_qs});
}

TEST_F(TemplateStoreTest, SortedAsAFileManagerSorts)
{
    // Digits compare as numbers, which puts Week 2 before Week 10, and case is ignored, which puts
    // Alpha before beta.
    file(u"Templates/Week 10.md"_qs);
    file(u"Templates/beta.md"_qs);
    file(u"Templates/Week 2.md"_qs);
    file(u"Templates/Alpha.md"_qs);
    file(u"Templates/A/Meeting.md"_qs);
    file(u"Templates/Z/Meeting.md"_qs);
    QStringList names;
    for (const TemplateFile& found : TemplateStore::list(vault(), u"Templates"_qs))
        names << found.name;
    EXPECT_EQ(names,
        (QStringList {u"Alpha"_qs, u"beta"_qs, u"Meeting"_qs, u"Meeting"_qs, u"Week 2"_qs, u"Week 10"_qs}));
}

TEST_F(TemplateStoreTest, NestedSettingAndOutsideTheVault)
{
    file(u"Notes/Templates/Plan.md"_qs);
    EXPECT_EQ(listed(u"Notes/Templates"_qs), QStringList {u"Notes/Templates/Plan.md"_qs});
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    testsupport::touch(outside.path() + u"/Plan.md"_qs);
    // The two directories must be siblings, or the "../" path below would lead nowhere and give an
    // empty list for the wrong reason.
    ASSERT_EQ(QFileInfo(outside.path()).absolutePath(), QFileInfo(dir.path()).absolutePath());
    EXPECT_EQ(listed(u"../"_qs + QFileInfo(outside.path()).fileName()), QStringList());
    EXPECT_EQ(listed(u"Missing"_qs), QStringList());
    EXPECT_EQ(listed(u" "_qs), QStringList());
}

TEST_F(TemplateStoreTest, NamedFindsAnyExistingFile)
{
    file(u"Templates/Daily.md"_qs);
    file(u"Templates/logo.png"_qs);
    // Unlike list, named has no fallback: an empty path finds nothing, and neither does a folder.
    EXPECT_EQ(TemplateStore::named(QString(), vault()), std::nullopt);
    EXPECT_EQ(TemplateStore::named(u"Templates"_qs, vault()), std::nullopt);
    EXPECT_EQ(TemplateStore::named(u"Templates/Missing.md"_qs, vault()), std::nullopt);
    EXPECT_EQ(TemplateStore::named(u"Templates/Daily.md"_qs, vault()),
        (TemplateFile {u"Daily"_qs, u"Templates/Daily.md"_qs, path(u"Templates/Daily.md"_qs)}));
    // The file type is not restricted here, so an image that list leaves out is still found.
    EXPECT_EQ(TemplateStore::named(u"Templates/logo.png"_qs, vault())->name, u"logo"_qs);
}

} // namespace
