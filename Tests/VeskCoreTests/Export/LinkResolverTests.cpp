// The export link resolver: note and file lookups, resource locations that never leave the vault, relative
// paths, percent-encoding and anchors.

#include "Export/LinkResolver.h"

#include "ExportTestVault.h"

#include <unistd.h>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

class LinkResolverTest : public ExportVaultTest {};

TEST_F(LinkResolverTest, NoteLookups)
{
    put(QStringLiteral("A/Ideas.md"), "a");
    put(QStringLiteral("Folder2/Ideas.md"), "b");
    put(QStringLiteral("Some Note.md"), "c");
    put(QStringLiteral("Report.md.md"), "d");
    put(QStringLiteral("Top/Sub/Deep.md"), "e");
    put(QStringLiteral("Plain.txt"), "f");
    const LinkResolver resolver(vault());
    struct Row {
        const char* target;
        std::optional<QString> expected;
    };
    // Lookups ignore case and outer spaces, and the extension may be left out. Report.md.md
    // answers to "report", "report.md" and its full name. A target with folders has to match the
    // end of the path, so "Sub/Deep" finds Top/Sub/Deep.md. A blank target finds nothing.
    const Row rows[] = {
        {"Ideas", QStringLiteral("A/Ideas.md")}, // first in canonical order
        {"Folder2/Ideas", QStringLiteral("Folder2/Ideas.md")},
        {"folder2/ideas.md", QStringLiteral("Folder2/Ideas.md")},
        {"Some Note ", QStringLiteral("Some Note.md")},
        {"some note", QStringLiteral("Some Note.md")},
        {"report", QStringLiteral("Report.md.md")},
        {"report.md", QStringLiteral("Report.md.md")},
        {"report.md.md", QStringLiteral("Report.md.md")},
        {"Sub/Deep", QStringLiteral("Top/Sub/Deep.md")},
        {"Plain", QStringLiteral("Plain.txt")},
        {"Plain.txt", QStringLiteral("Plain.txt")},
        {"Deep.md", QStringLiteral("Top/Sub/Deep.md")}, // a name with its extension, as the index reads it
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(resolver.note(QString::fromUtf8(row.target), u"Root.md"), row.expected) << row.target;

    put(QStringLiteral("Ideas.md"), "root");
    // A new resolver is built after the file is added, so the result doesn't hinge on when the
    // first one read the vault. The root note now wins over A/Ideas.md, which answered the same
    // target above.
    const LinkResolver again(vault());
    EXPECT_EQ(again.note(u"Ideas", u"Root.md"), QStringLiteral("Ideas.md"));
}

// Export reads links by the index's rule: a target naming folders finds the note whose path ends with them,
// and a copied vault's links stay inside the copy whatever else the vault holds.
TEST_F(LinkResolverTest, LinksOfACopiedVaultStayInTheCopy)
{
    const QString copy = QStringLiteral("Imported/Obsidian 2025-03-01/");
    put(QStringLiteral("Archive/Plan.md"), "mine");
    put(QStringLiteral("Archive/Projects/Plan.md"), "mine too");
    put(copy + QStringLiteral("Projects/Plan.md"), "theirs");
    put(copy + QStringLiteral("Index.md"), "[[Projects/Plan]]");
    const LinkResolver resolver(vault());
    // Archive/Projects/Plan.md also ends with Projects/Plan and comes earlier in path order. The
    // place of the linking note decides for the copy.
    EXPECT_EQ(resolver.note(u"Projects/Plan", QString(copy + QStringLiteral("Index.md"))), copy + QStringLiteral("Projects/Plan.md"));
    // Daily/Today.md is never written to disk; the resolver needs just the path the link is read
    // from. The same goes for Archive/Notes.md below, where Archive/Plan.md is preferred to the
    // deeper Archive/Projects/Plan.md.
    EXPECT_EQ(resolver.note(u"Plan", QString(copy + QStringLiteral("Daily/Today.md"))), copy + QStringLiteral("Projects/Plan.md"));
    EXPECT_EQ(resolver.note(u"Plan", u"Archive/Notes.md"), QStringLiteral("Archive/Plan.md"));
}

TEST_F(LinkResolverTest, FileLookups)
{
    put(QStringLiteral("img/cat.png"), "png");
    put(QStringLiteral(".hidden/secret.png"), "x");
    put(QStringLiteral(".obsidian/x.png"), "x");
    put(QStringLiteral("img/.dot.png"), "x");
    const LinkResolver resolver(vault());
    EXPECT_EQ(resolver.file(u"img/cat.png"), QStringLiteral("img/cat.png"));
    EXPECT_EQ(resolver.file(u"IMG/CAT.PNG"), QStringLiteral("img/cat.png"));
    EXPECT_EQ(resolver.file(u"cat.png"), QStringLiteral("img/cat.png"));
    // A file needs its extension, unlike a note: "cat" finds nothing although img/cat.png exists.
    EXPECT_EQ(resolver.file(u"cat"), std::nullopt);
    EXPECT_EQ(resolver.file(u"secret.png"), std::nullopt);
    // Comparing the whole list shows that the file in .hidden, the one in .obsidian and the dot
    // file beside the picture are all left out.
    EXPECT_EQ(LinkResolver::attachmentPaths(vault()), QStringList{QStringLiteral("img/cat.png")});
}

TEST_F(LinkResolverTest, ResourcesStayInsideTheVault)
{
    // These files really exist, so an empty result below means that the location was refused, not
    // that nothing was there.
    testsupport::writeFile(temp.path() + QStringLiteral("/outside.png"), "secret");
    testsupport::writeFile(temp.path() + QStringLiteral("/OutsideDir/o.png"), "secret");
    put(QStringLiteral("Notes/pic.png"), "near");
    put(QStringLiteral("pic.png"), "root");
    put(QStringLiteral("My Pic.png"), "spaced");
    put(QStringLiteral("Notes/a.md"), "a");
    // Asserted because without the links the two rows that use them would still pass, as plain
    // missing files.
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/outside.png")), qPrintable(vaultPath(QStringLiteral("link.png")))), 0);
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/OutsideDir")), qPrintable(vaultPath(QStringLiteral("linkdir")))), 0);
    const LinkResolver resolver(vault());
    // Cleaned so that the expected paths compare equal as text with what the resolver returns.
    const QString rootPath = QDir::cleanPath(root());
    struct Row {
        const char* reference;
        const char* from;
        std::optional<QString> expected;
    };
    // References are percent-decoded before the lookup: "My%20Pic.png" finds "My Pic.png". With
    // "./" the same name is sought in Notes alone and fails, while "../" climbs from Notes to the
    // root and finds it. "./a" shows that a note's extension may be missing here too. A reference
    // with a scheme, such as data: or file:, gives no location.
    const Row rows[] = {
        {"../outside.png", "a.md", std::nullopt},
        {"./pic.png", "Notes/a.md", rootPath + QStringLiteral("/Notes/pic.png")},
        // "./" and "../" name a path from the note's folder, and nothing else.
        {"./My%20Pic.png", "Notes/a.md", std::nullopt},
        {"../My%20Pic.png", "Notes/a.md", rootPath + QStringLiteral("/My Pic.png")},
        {"../a.md", "Notes/a.md", std::nullopt},
        {"./a", "Notes/a.md", rootPath + QStringLiteral("/Notes/a.md")},
        {"pic.png", "a.md", rootPath + QStringLiteral("/pic.png")},
        {"My%20Pic.png", "a.md", rootPath + QStringLiteral("/My Pic.png")},
        {"data:image/png;base64,AAAA", "a.md", std::nullopt},
        {"file:///etc/passwd", "a.md", std::nullopt},
        {"link.png", "a.md", std::nullopt},      // a link to a file outside
        {"linkdir/o.png", "a.md", std::nullopt}, // through a linked folder out of the vault
        {"", "a.md", std::nullopt},
        {"missing.png", "a.md", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(resolver.fileURL(QString::fromUtf8(row.reference), QString::fromUtf8(row.from)), row.expected)
            << row.reference;
    // Links that lead out are missing from the listing as well as from the lookup, so no caller
    // meets them by walking the attachments.
    EXPECT_FALSE(LinkResolver::attachmentPaths(vault()).contains(QStringLiteral("link.png")));
    EXPECT_FALSE(LinkResolver::attachmentPaths(vault()).contains(QStringLiteral("linkdir/o.png")));
}

TEST(LinkResolverPaths, RelativePaths)
{
    struct Row {
        const char* from;
        const char* to;
        const char* expected;
    };
    // The path starts from the folder of the first file, and leading folders common to both are
    // dropped. From A/B/note.html to A/C/img.png, A is shared, one ".." leaves B, and C/img.png
    // follows. Folders compare without case, so Notes and notes count as one. The target's last
    // part is never taken as a shared folder, which is why A/a.md reaches A through "../A".
    const Row rows[] = {
        {"A/B/note.html", "A/C/img.png", "../C/img.png"},
        {"note.html", "x/y.png", "x/y.png"},
        {"a.md", "a.md", "a.md"},
        {"x/y/z.md", "x/y/z.html", "z.html"},
        {"Notes/a.md", "notes/b.md", "b.md"},
        {"Notes/a.md", "Other/b.html", "../Other/b.html"},
        {"A/a.md", "A", "../A"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LinkResolver::relativePath(QString::fromUtf8(row.from), QString::fromUtf8(row.to)),
                  QString::fromUtf8(row.expected))
            << row.from << " -> " << row.to;
}

TEST(LinkResolverPaths, EncodePath)
{
    // Parentheses are encoded because a bare one could end a Markdown link's destination early.
    // Slashes stay, since they separate the parts of the path.
    EXPECT_EQ(LinkResolver::encodePath(u"Notes/My Note (1).html"), QStringLiteral("Notes/My%20Note%20%281%29.html"));
    // An encoded colon keeps "a:b" from being read as a scheme, and an encoded "%" keeps the name
    // from being decoded into another one.
    EXPECT_EQ(LinkResolver::encodePath(u"a:b%#?.md"), QStringLiteral("a%3Ab%25%23%3F.md"));
    // Other characters are encoded byte by byte from their UTF-8 form, so é gives %C3%A9.
    EXPECT_EQ(LinkResolver::encodePath(u"\u00e9t\u00e9"), QStringLiteral("%C3%A9t%C3%A9"));
    EXPECT_EQ(LinkResolver::encodePath(u"a//b"), QStringLiteral("a//b"));
}

TEST(LinkResolverPaths, Slugs)
{
    struct Row {
        const char16_t* text;
        const char16_t* slug;
    };
    // Spaces turn into hyphens one for one and runs are not merged: "A - B" has two spaces around
    // a hyphen and gives three. Punctuation is dropped, letters are lowered, and hyphens or
    // underscores at the ends are trimmed. Text with nothing left gives an empty slug.
    const Row rows[] = {
        {u"A - B", u"a---b"},
        {u"Hello, World!", u"hello-world"},
        {u"\u00dcber 2", u"\u00fcber-2"},
        {u"?!.", u""},
        {u"Open questions", u"open-questions"},
        {u"-_x_-", u"x"},
        {u"Cafe\u0301 au lait", u"cafe\u0301-au-lait"}, // a decomposed é stays whole
        {u"\U0001D400 math", u"\U0001D400-math"},       // beyond U+FFFF
    };
    for (const Row& row : rows)
        EXPECT_EQ(LinkResolver::slug(QString::fromUtf16(row.text)), QString::fromUtf16(row.slug));
}

TEST(LinkResolverPaths, Schemes)
{
    // The scheme comes back in lower case, so callers can compare it with a plain literal.
    EXPECT_EQ(LinkResolver::scheme(u"JavaScript:alert(1)"), QStringLiteral("javascript"));
    EXPECT_EQ(LinkResolver::scheme(u"my file.png"), QString());
    // A scheme must begin with a letter, so this text has none despite its colon.
    EXPECT_EQ(LinkResolver::scheme(u"1x:y"), QString());
    // Decoding fails as a whole on a cut-off escape, and likewise on bytes that are not valid
    // UTF-8, such as a lone FF. No partly decoded text is returned.
    EXPECT_EQ(LinkResolver::percentDecoded(u"a%2"), std::nullopt);
    EXPECT_EQ(LinkResolver::percentDecoded(u"%FF"), std::nullopt);
    EXPECT_EQ(LinkResolver::percentDecoded(u"My%20Pic"), QStringLiteral("My Pic"));
}

} // namespace
