/*
 * Covers how outside changes reach the vault and the editor, and how whole notes are read and
 * written. Absolute paths from a metadata update are matched against prefixes of the vault folder
 * and turned into relative note names. A separate rule decides whether an open editor may take
 * over a text that changed on disk. These parts are pure functions tested with tables, while the
 * last test reads and writes a real file.
 */
#include "Markdown/FrontmatterDoc.h"
#include "TestSupport/TestFiles.h"
#include "Vault/EditorRefresh.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using namespace vesk;

TEST(VaultMetadata, PathPrefixesAddTheOtherPrivateForm)
{
    // On macOS /var and /tmp are links into /private, so one folder can be reported under either
    // form. The given path comes first, then its other form, then the second argument if it adds
    // anything new. Each prefix ends in exactly one slash, so "/tmp/v//" becomes "/tmp/v/" and "/"
    // stays as it is.
    EXPECT_EQ(Vault::metadataPathPrefixes(u"/private/var/x", std::nullopt),
              (QStringList{QStringLiteral("/private/var/x/"), QStringLiteral("/var/x/")}));
    EXPECT_EQ(Vault::metadataPathPrefixes(u"/Users/u/V/", QStringLiteral("/Users/u/V")),
              QStringList{QStringLiteral("/Users/u/V/")});
    EXPECT_EQ(Vault::metadataPathPrefixes(u"/tmp/v//", QStringLiteral("/home/me/v")),
              (QStringList{QStringLiteral("/tmp/v/"), QStringLiteral("/private/tmp/v/"), QStringLiteral("/home/me/v/")}));
    EXPECT_EQ(Vault::metadataPathPrefixes(u"/", std::nullopt), QStringList{QStringLiteral("/")});
    EXPECT_TRUE(Vault::metadataPathPrefixes(u"", QString()).isEmpty());

    const auto predicate = Vault::metadataPredicate(u"/private/var/x", std::nullopt);
    EXPECT_TRUE(predicate.matches(u"/var/x/a.md"));
    // The slash at the end of the prefix is what keeps the sibling folder "xy" from passing as
    // part of "x".
    EXPECT_FALSE(predicate.matches(u"/var/xy/a.md"));
}

TEST(VaultMetadata, UpdatesMapOntoTheVaultOrNotAtAll)
{
    const QStringList prefixes{QStringLiteral("/V/")};
    using U = Vault::MetadataUpdate;
    struct Case { const char* why; QStringList changed, added, removed; std::optional<U> expected; };
    // The flag in the expected value is set only for the removed folder. Paths that are hidden,
    // ignored or the root itself are skipped and the update still counts. A path outside the
    // prefixes gives no result at all, even though /V/a.md beside it could be mapped.
    const Case cases[] = {
        {"added note", {}, {QStringLiteral("/V/a/b.md")}, {}, U{{QStringLiteral("a/b.md")}, false}},
        {"removed folder", {}, {}, {QStringLiteral("/V/a/Sub")}, U{{}, true}},
        {"changed folder records nothing", {QStringLiteral("/V/a/Sub")}, {}, {}, U{{}, false}},
        {"ignored and hidden", {QStringLiteral("/V/.git/x.md")}, {QStringLiteral("/V/a/.hidden.md")}, {}, U{{}, false}},
        {"placeholder names its note", {}, {QStringLiteral("/V/.Plan.md.icloud")}, {}, U{{QStringLiteral("Plan.md")}, false}},
        {"note extension in any case", {QStringLiteral("/V/x/Y.MarkDown")}, {}, {}, U{{QStringLiteral("x/Y.MarkDown")}, false}},
        {"the root itself", {QStringLiteral("/V/")}, {}, {}, U{{}, false}},
        {"outside the vault spoils the whole update", {QStringLiteral("/V/a.md")}, {QStringLiteral("/W/x.md")}, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vault::readMetadataUpdate(c.changed, c.added, c.removed, prefixes), c.expected) << c.why;
    // Without prefixes no path can be placed, so the update has no result. An update without paths
    // has nothing to place and is valid, though empty.
    EXPECT_EQ(Vault::readMetadataUpdate({QStringLiteral("/V/a.md")}, {}, {}, {}), std::nullopt);
    EXPECT_EQ(Vault::readMetadataUpdate({}, {}, {}, {}), (U{{}, false}));
}

TEST(EditorRefresh, AdoptsOnlyAQuietlyChangedCurrentDiskText)
{
    const auto s = [](const char* t) { return std::optional<QString>(QString::fromUtf8(t)); };
    struct Case { const char* why; std::optional<QString> disk; bool stale; std::optional<QString> atRead, baseline;
                  QString buffer; bool dirty, busy; bool expected; };
    // The first row meets every condition, and each later row changes a single input, so a failure
    // points to one condition. The buffer is compared with the baseline as well as the dirty flag,
    // because typed text must survive even when the flag was cleared too early.
    const Case cases[] = {
        {"changed on disk, editor clean", s("new"), false, s("old"), s("old"), QStringLiteral("old"), false, false, true},
        {"dirty editor", s("new"), false, s("old"), s("old"), QStringLiteral("old"), true, false, false},
        {"busy editor", s("new"), false, s("old"), s("old"), QStringLiteral("old"), false, true, false},
        {"possibly stale", s("new"), true, s("old"), s("old"), QStringLiteral("old"), false, false, false},
        {"disk equals baseline", s("old"), false, s("old"), s("old"), QStringLiteral("old"), false, false, false},
        {"baseline moved on", s("new"), false, s("older"), s("old"), QStringLiteral("old"), false, false, false},
        {"unsaved text with the flag cleared", s("new"), false, s("old"), s("old"), QStringLiteral("typed"), false, false, false},
        {"no disk text", std::nullopt, false, s("old"), s("old"), QStringLiteral("old"), false, false, false},
        {"no baseline", s("new"), false, s("old"), std::nullopt, QStringLiteral("old"), false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorRefresh::shouldAdopt(c.disk, c.stale, c.atRead, c.baseline, c.buffer, c.dirty, c.busy), c.expected)
            << c.why;
}

TEST(VaultWholeNotes, ReadAndWriteKeepUntouchedLinesAndLineEndings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Vault vault(dir.path(), SyncProvider::none);
    // The comment line and the CRLF endings would be lost if the frontmatter were built anew from
    // its values. Writing the unchanged document back must give the same bytes.
    const QByteArray note("---\r\n# kept\r\ntitle: Plan\r\n---\r\nbody\r\n");
    ASSERT_NO_FATAL_FAILURE(testsupport::writeFile(vault.url(u"Plan.md"), note));
    // A missing note is an empty result and not an exception, so callers have to check it before
    // they use the document.
    EXPECT_EQ(vault.readNote(QStringLiteral("Missing.md")), std::nullopt);
    auto doc = vault.readNote(QStringLiteral("Plan.md"));
    ASSERT_TRUE(doc.has_value());
    vault.writeNote(*doc, QStringLiteral("Plan.md"));
    EXPECT_EQ(testsupport::readFile(vault.url(u"Plan.md")), note);
    // Writing a note to a page's path is refused, and the check after it makes sure that no file
    // was left there before the throw.
    EXPECT_THROW(vault.writeNote(*doc, QStringLiteral("Saved/page.html")), VaultWriteError);
    EXPECT_FALSE(QFile::exists(vault.url(u"Saved/page.html")));
}
