/*
 * Tables that fix how extensions and folder names are sorted into notes, pages, stylesheets,
 * attachments and ignored directories. The extension checks take the bare extension without its
 * dot and ignore case, which fits pathExtension, as that returns the extension with its case kept.
 * Directory names, in contrast, must match exactly.
 */
#include "Vault/VaultFileTypes.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(VaultFileTypes, ExtensionsCompareLowerCased)
{
    // Each row sets at most one flag, so the kinds do not overlap for these extensions. The rows
    // for "mdx", "mp4" and the empty extension set none, since an unknown extension belongs to no
    // kind.
    struct Case { const char16_t* extension; bool note, page, stylesheet, attachment; };
    const Case cases[] = {
        {u"md", true, false, false, false},       {u"MD", true, false, false, false},
        {u"Markdown", true, false, false, false}, {u"mdown", true, false, false, false},
        {u"TXT", true, false, false, false},      {u"mdx", false, false, false, false},
        {u"HTML", false, true, false, false},     {u"htm", false, true, false, false},
        {u"Css", false, false, true, false},      {u"PNG", false, false, false, true},
        {u"jpeg", false, false, false, true},     {u"mp3", false, false, false, true},
        {u"caf", false, false, false, true},      {u"mp4", false, false, false, false},
        {u"EMF", false, false, false, true},      {u"wmf", false, false, false, true},
        {u"", false, false, false, false},
    };
    for (const auto& c : cases) {
        const QStringView extension(c.extension);
        EXPECT_EQ(VaultFileTypes::isNoteExtension(extension), c.note) << extension.toString().toStdString();
        EXPECT_EQ(VaultFileTypes::isPageExtension(extension), c.page) << extension.toString().toStdString();
        EXPECT_EQ(VaultFileTypes::isStylesheetExtension(extension), c.stylesheet) << extension.toString().toStdString();
        // A document is either a page or a stylesheet, so this flag is derived from the other two
        // and has no column of its own.
        EXPECT_EQ(VaultFileTypes::isDocumentExtension(extension), c.page || c.stylesheet);
        EXPECT_EQ(VaultFileTypes::isAttachmentExtension(extension), c.attachment) << extension.toString().toStdString();
    }
    // The sizes are fixed so that an entry added to or removed from either list fails here until
    // the number is changed too.
    EXPECT_EQ(VaultFileTypes::attachmentExtensions().size(), 18);
    EXPECT_EQ(VaultFileTypes::ignoredDirectories().size(), 10);
}

// The pictures the editor draws are attachments; the other attachments, metafiles among them, are not drawn.
TEST(VaultFileTypes, DrawnPicturesAreAttachments)
{
    // This holds in one direction only: "emf" is an attachment that is not drawn.
    for (const QString& extension : VaultFileTypes::drawnPictureExtensions())
        EXPECT_TRUE(VaultFileTypes::isAttachmentExtension(extension)) << extension.toStdString();
    for (const char16_t* drawn : {u"PNG", u"jpeg", u"svg", u"Tif"})
        EXPECT_TRUE(VaultFileTypes::isDrawnPictureExtension(drawn)) << QString::fromUtf16(drawn).toStdString();
    for (const char16_t* notDrawn : {u"emf", u"WMF", u"heic", u"pdf", u"mp3", u""})
        EXPECT_FALSE(VaultFileTypes::isDrawnPictureExtension(notDrawn)) << QString::fromUtf16(notDrawn).toStdString();
}

TEST(VaultFileTypes, IgnoredDirectoriesAreExact)
{
    EXPECT_TRUE(VaultFileTypes::isIgnoredDirectory(u"node_modules"));
    EXPECT_TRUE(VaultFileTypes::isIgnoredDirectory(u".DS_Store"));
    EXPECT_FALSE(VaultFileTypes::isIgnoredDirectory(u"Node_Modules"));
    // The argument is compared as one name and is not split at slashes, so a caller has to pass a
    // single path component.
    EXPECT_FALSE(VaultFileTypes::isIgnoredDirectory(u"a/.git"));
}

TEST(VaultFileTypes, PathExtension)
{
    EXPECT_EQ(VaultFileTypes::pathExtension(u"a/b.c/Plan.MD"), u"MD");
    // The search for the dot stays within the last component. Otherwise the dot in "b.c" would
    // give "c/README". A final dot with nothing after it gives an empty extension too.
    EXPECT_EQ(VaultFileTypes::pathExtension(u"a/b.c/README"), u"");
    EXPECT_EQ(VaultFileTypes::pathExtension(u"archive.tar.gz"), u"gz");
    EXPECT_EQ(VaultFileTypes::pathExtension(u"a."), u"");
}
