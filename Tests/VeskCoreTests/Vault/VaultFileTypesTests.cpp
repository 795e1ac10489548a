#include "Vault/VaultFileTypes.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(VaultFileTypes, ExtensionsCompareLowerCased)
{
    struct Case { const char16_t* extension; bool note, page, stylesheet, attachment; };
    const Case cases[] = {
        {u"md", true, false, false, false},       {u"MD", true, false, false, false},
        {u"Markdown", true, false, false, false}, {u"mdown", true, false, false, false},
        {u"TXT", true, false, false, false},      {u"mdx", false, false, false, false},
        {u"HTML", false, true, false, false},     {u"htm", false, true, false, false},
        {u"Css", false, false, true, false},      {u"PNG", false, false, false, true},
        {u"jpeg", false, false, false, true},     {u"mp3", false, false, false, true},
        {u"caf", false, false, false, true},      {u"mp4", false, false, false, false},
        {u"", false, false, false, false},
    };
    for (const auto& c : cases) {
        const QStringView extension(c.extension);
        EXPECT_EQ(VaultFileTypes::isNoteExtension(extension), c.note) << extension.toString().toStdString();
        EXPECT_EQ(VaultFileTypes::isPageExtension(extension), c.page) << extension.toString().toStdString();
        EXPECT_EQ(VaultFileTypes::isStylesheetExtension(extension), c.stylesheet) << extension.toString().toStdString();
        EXPECT_EQ(VaultFileTypes::isDocumentExtension(extension), c.page || c.stylesheet);
        EXPECT_EQ(VaultFileTypes::isAttachmentExtension(extension), c.attachment) << extension.toString().toStdString();
    }
    EXPECT_EQ(VaultFileTypes::attachmentExtensions().size(), 16);
    EXPECT_EQ(VaultFileTypes::ignoredDirectories().size(), 10);
}

TEST(VaultFileTypes, IgnoredDirectoriesAreExact)
{
    EXPECT_TRUE(VaultFileTypes::isIgnoredDirectory(u"node_modules"));
    EXPECT_TRUE(VaultFileTypes::isIgnoredDirectory(u".DS_Store"));
    EXPECT_FALSE(VaultFileTypes::isIgnoredDirectory(u"Node_Modules"));
    EXPECT_FALSE(VaultFileTypes::isIgnoredDirectory(u"a/.git"));
}

TEST(VaultFileTypes, PathExtension)
{
    EXPECT_EQ(VaultFileTypes::pathExtension(u"a/b.c/Plan.MD"), u"MD");
    EXPECT_EQ(VaultFileTypes::pathExtension(u"a/b.c/README"), u"");
    EXPECT_EQ(VaultFileTypes::pathExtension(u"archive.tar.gz"), u"gz");
    EXPECT_EQ(VaultFileTypes::pathExtension(u"a."), u"");
}
