/*
 * Checks how an address in the vesk-vault scheme becomes a file inside the vault or a stated
 * refusal, and what goes with a served file: its type, charset and policy. The fixture builds a
 * real folder tree with links and a pipe, because resolving depends on what is on disk. Addresses
 * are decoded, checked piece by piece and followed to their real path, which must lie inside the
 * real root. The later tests need no files: they cover the way back from a relative path to an
 * address, and the UTF-8 check that decides whether a charset is named.
 */
#include "Viewer/VaultPageAddress.h"

#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

using Refusal = VaultPageAddress::Refusal;
using Resolution = VaultPageAddress::Resolution;
using testsupport::writeFile;

// A vault with pages, a hidden folder, folder links in and out, file links and a FIFO; and a folder outside.
class VaultPageAddressTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as the paths below lie in the temporary folder it looks
        // after.
        TempDirTest::SetUp();
        QDir().mkpath(path("vault"));
        writeFile(vaultPath("Pages/a.html"), "<p>a</p>");
        writeFile(vaultPath("Pages/My Page.html"), "<p>b</p>");
        writeFile(vaultPath("folder/page.html"), "<p>c</p>");
        writeFile(vaultPath(".git/config"), "x");
        writeFile(vaultPath("node_modules/x.js"), "x");
        writeFile(vaultPath("Pages/.secret.html"), "x");
        writeFile(path("outside/o.html"), "<p>outside</p>");
        // Out and Alias are both folder links; they differ only in where they lead, so the pair
        // shows that the real target decides and not the presence of a link.
        ASSERT_EQ(::symlink(path("outside").toUtf8().constData(), vaultPath("Out").toUtf8().constData()), 0);
        ASSERT_EQ(::symlink(vaultPath("Pages").toUtf8().constData(), vaultPath("Alias").toUtf8().constData()), 0);
        ASSERT_EQ(::symlink(vaultPath("Pages/a.html").toUtf8().constData(), vaultPath("link-in.html").toUtf8().constData()), 0);
        ASSERT_EQ(::symlink(path("outside/o.html").toUtf8().constData(), vaultPath("link-out.html").toUtf8().constData()), 0);
        // The target is relative and does not exist, so the link itself is there while following
        // it fails. That is the difference between this case and a name that is simply missing.
        ASSERT_EQ(::symlink("nowhere.html", vaultPath("link-dangling.html").toUtf8().constData()), 0);
        ASSERT_EQ(::mkfifo(vaultPath("pipe.html").toUtf8().constData(), 0600), 0);
    }
    QString vaultPath(const QString& relative) const { return path(QStringLiteral("vault/") + relative); }
    VaultPageAddress address(bool listsStubs = false) const { return VaultPageAddress(path("vault"), listsStubs); }
};

TEST_F(VaultPageAddressTest, RefusesWhatMayNotBeServed)
{
    struct Case {
        const char* address;
        Refusal refusal;
    };
    // Escapes are decoded before the pieces are checked: Pages%2F.secret.html is split at the
    // decoded slash and refused as hidden. Node_Modules shows that hidden names match in either
    // case. A dot segment is refused even when the path would come back to an existing file, as
    // Pages/../Pages/a.html does. Broken escapes, a zero byte and bytes that are not UTF-8 all
    // count as missing. A link as the last piece is not served even when it points inside
    // (link-in.html), but one that leads out is reported as outsideVault.
    const Case cases[] = {
        {"vesk-vault://vault/", Refusal::notAFile},
        {"vesk-vault://vault", Refusal::notAFile},
        {"https://vault/Pages/a.html", Refusal::notThisVault},
        {"file:///etc/passwd", Refusal::notThisVault},
        {"vesk-vault://other/Pages/a.html", Refusal::notThisVault},
        {"vesk-vault://vault:80/Pages/a.html", Refusal::notThisVault},
        {"vesk-vault://me@vault/Pages/a.html", Refusal::notThisVault},
        {"vesk-vault://me:pw@vault/Pages/a.html", Refusal::notThisVault},
        {"vesk-vault:/Pages/a.html", Refusal::notThisVault},
        {"vesk-vault://vault/Pages/../Pages/a.html", Refusal::dotSegment},
        {"vesk-vault://vault/Pages/%2E%2E/Pages/a.html", Refusal::dotSegment},
        {"vesk-vault://vault/./Pages/a.html", Refusal::dotSegment},
        {"vesk-vault://vault/Pages/a.html%00.png", Refusal::missing},
        {"vesk-vault://vault/Pages/%zz.html", Refusal::missing},
        {"vesk-vault://vault/Pages/a.html%", Refusal::missing},
        {"vesk-vault://vault/Pages/%C3.html", Refusal::missing},
        {"vesk-vault://vault/.git/config", Refusal::hiddenComponent},
        {"vesk-vault://vault/Node_Modules/x.js", Refusal::hiddenComponent},
        {"vesk-vault://vault/Pages/.secret.html", Refusal::hiddenComponent},
        {"vesk-vault://vault/Pages%2F.secret.html", Refusal::hiddenComponent},
        {"vesk-vault://vault/Out/o.html", Refusal::outsideVault},
        {"vesk-vault://vault/link-out.html", Refusal::outsideVault},
        {"vesk-vault://vault/link-in.html", Refusal::notAFile},
        {"vesk-vault://vault/link-dangling.html", Refusal::notAFile},
        {"vesk-vault://vault/Pages", Refusal::notAFile},
        {"vesk-vault://vault/pipe.html", Refusal::notAFile},
        {"vesk-vault://vault/Pages/none.html", Refusal::missing},
        {"vesk-vault://vault/Nowhere/none.html", Refusal::missing},
    };
    const VaultPageAddress vault = address();
    for (const Case& c : cases)
        EXPECT_EQ(vault.resolve(QString::fromUtf8(c.address)), Resolution::refused(c.refusal)) << c.address;
}

TEST_F(VaultPageAddressTest, ServesFilesUnderTheirRealPath)
{
    struct Case {
        const char* address;
        const char* relativePath;
        const char* mimeType;
    };
    // Scheme and host match in either case, the query and fragment play no part in finding the
    // file, and repeated slashes count as one. Alias/a.html is served as Pages/a.html: a folder
    // link inside the vault is followed, and the answer carries the real relative path and not the
    // one asked for.
    const Case cases[] = {
        {"vesk-vault://vault/Pages/a.html", "Pages/a.html", "text/html"},
        {"VESK-VAULT://Vault/Pages/a.html", "Pages/a.html", "text/html"},
        {"vesk-vault://vault/Pages/a.html?x=1#top", "Pages/a.html", "text/html"},
        {"vesk-vault://vault//Pages//a.html", "Pages/a.html", "text/html"},
        {"vesk-vault://vault/Pages/My%20Page.html", "Pages/My Page.html", "text/html"},
        {"vesk-vault://vault/folder%2Fpage.html", "folder/page.html", "text/html"},
        {"vesk-vault://vault/Alias/a.html", "Pages/a.html", "text/html"},
    };
    const VaultPageAddress vault = address();
    for (const Case& c : cases) {
        const QString relative = QString::fromUtf8(c.relativePath);
        EXPECT_EQ(vault.resolve(QString::fromUtf8(c.address)),
                  Resolution::file(path("vault/") + relative, relative, QString::fromUtf8(c.mimeType)))
            << c.address;
    }
    // A QUrl reaches the same answer.
    EXPECT_TRUE(vault.resolve(QUrl(QStringLiteral("vesk-vault://vault/Pages/a.html"))).isFile());
}

// A character above U+FFFF written as itself in an address means the same file as its percent-encoded UTF-8,
// even where a file named with question marks stands beside it; half of one is no character at all.
TEST_F(VaultPageAddressTest, LiteralCharactersBeyondTheBasicPlane)
{
    writeFile(vaultPath(QStringLiteral("\U0001F600.md")), "smile");
    // The emoji is two UTF-16 units, so converting each half by itself could give two question
    // marks. This file would then be found in place of the emoji's, and the content of the answer
    // would be wrong without any refusal.
    writeFile(vaultPath(QStringLiteral("??.md")), "questions");
    writeFile(vaultPath(QStringLiteral("Pages/b\U0001F600c d.md")), "mixed");
    const VaultPageAddress vault = address();
    const std::pair<QString, QString> served[] = {
        {QStringLiteral("vesk-vault://vault/\U0001F600.md"), QStringLiteral("\U0001F600.md")},
        {QStringLiteral("vesk-vault://vault/%F0%9F%98%80.md"), QStringLiteral("\U0001F600.md")},
        {QStringLiteral("vesk-vault://vault/Pages/b\U0001F600c%20d.md"), QStringLiteral("Pages/b\U0001F600c d.md")},
        {QStringLiteral("vesk-vault://vault/%3F%3F.md"), QStringLiteral("??.md")},
    };
    for (const auto& [request, relative] : served)
        EXPECT_EQ(vault.resolve(request), Resolution::file(vaultPath(relative), relative, QStringLiteral("text/plain")))
            << request.toStdString();
    // U+D83D is the first half of a surrogate pair, here followed by a full stop instead of its
    // second half.
    const QChar lone[] = {QChar(0xD83D), u'.', u'm', u'd'};
    EXPECT_EQ(vault.resolve(QStringLiteral("vesk-vault://vault/") + QString(lone, 4)), Resolution::refused(Refusal::missing));
}

TEST_F(VaultPageAddressTest, PlaceholderStubsOnlyInICloudVaults)
{
    fakes::FakeUbiquity icloud;
    // The stub for b.html is named with a dot in front and .icloud behind. The answer names the
    // file that was asked for and not the stub, and b.html itself does not exist on disk.
    writeFile(vaultPath("Pages/.b.html.icloud"), "stub");
    EXPECT_EQ(address(true).resolve(QStringLiteral("vesk-vault://vault/Pages/b.html")),
              Resolution::notDownloaded(vaultPath("Pages/b.html"), QStringLiteral("Pages/b.html")));
    // The same tree without stub listing: the stub is ignored, so the page is just missing.
    EXPECT_EQ(address(false).resolve(QStringLiteral("vesk-vault://vault/Pages/b.html")),
              Resolution::refused(Refusal::missing));
}

TEST_F(VaultPageAddressTest, UnresolvableRootRefusesEverything)
{
    const VaultPageAddress gone(path("no-such-vault"), false);
    // Without a real root there is nothing to compare a path with, so the address resolver stays
    // usable but answers with a refusal.
    EXPECT_FALSE(gone.realRoot());
    EXPECT_EQ(gone.resolve(QStringLiteral("vesk-vault://vault/Pages/a.html")), Resolution::refused(Refusal::missing));
}

TEST_F(VaultPageAddressTest, RelativePathOfRealIsStrictlyInside)
{
    const VaultPageAddress vault = address();
    const QString root = *vault.realRoot();
    EXPECT_EQ(vault.relativePathOfReal(root + QStringLiteral("/Pages/a.html")), QStringLiteral("Pages/a.html"));
    // The root itself has no relative path, with or without its trailing slash; an empty result
    // would otherwise pass for a file.
    EXPECT_FALSE(vault.relativePathOfReal(root));
    EXPECT_FALSE(vault.relativePathOfReal(root + u'/'));
    // This path begins with the same characters as the root but names a sibling folder, vaultOld.
    // A plain prefix test without the slash would let it through.
    EXPECT_FALSE(vault.relativePathOfReal(root + QStringLiteral("Old/a.html")));
}

TEST(VaultPageAddressURL, EncodesEachPieceOnItsOwn)
{
    // The root need not exist here, since building an address works on the text of the relative
    // path alone.
    const VaultPageAddress vault(QStringLiteral("/nonexistent"), false);
    // A # or ? left as it is would start a fragment or query and cut the name short, and a bare %
    // would read as the start of an escape. Slashes separate pieces and stay, while empty pieces
    // drop out: //a//b/ becomes a/b.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Folder/My Page.html"), QStringLiteral("vesk-vault://vault/Folder/My%20Page.html")},
        {QStringLiteral("a#b;c.html"), QStringLiteral("vesk-vault://vault/a%23b%3Bc.html")},
        {QStringLiteral("//a//b/"), QStringLiteral("vesk-vault://vault/a/b")},
        {QStringLiteral(""), QStringLiteral("vesk-vault://vault/")},
        {QStringLiteral("caf\u00e9.html"), QStringLiteral("vesk-vault://vault/caf%C3%A9.html")},
        {QStringLiteral("100%.html"), QStringLiteral("vesk-vault://vault/100%25.html")},
        {QStringLiteral("a?b.html"), QStringLiteral("vesk-vault://vault/a%3Fb.html")},
        {QStringLiteral("~!$&'()*+,=:@.html"), QStringLiteral("vesk-vault://vault/~!$&'()*+,=:@.html")},
    };
    for (const auto& [relative, expected] : cases) {
        EXPECT_EQ(VaultPageAddress::addressText(relative), expected) << relative.toStdString();
        // The QUrl must give back the same text when fully encoded, which shows that QUrl has
        // neither decoded an escape nor encoded one twice.
        EXPECT_EQ(vault.url(relative).toString(QUrl::FullyEncoded), expected) << relative.toStdString();
    }
}

TEST(VaultPageAddressMetadata, MimeTypesAndCharset)
{
    EXPECT_EQ(VaultPageAddress::mimeType(u"PNG"), QStringLiteral("image/png"));
    EXPECT_EQ(VaultPageAddress::mimeType(u"md"), QStringLiteral("text/plain"));
    EXPECT_EQ(VaultPageAddress::mimeType(u""), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(VaultPageAddress::mimeType(u"zzqq"), QStringLiteral("application/octet-stream"));

    struct Case {
        const char* mime;
        QByteArray prefix;
        bool endsMidFile;
        const char* expected;
    };
    // The charset is named only for text types whose prefix is UTF-8; JSON and PNG keep their bare
    // type. In "caf\xE9 ok" the byte E9 opens a three-byte sequence but a space follows, so no
    // charset is claimed. The bytes E2 82 are the start of a three-byte character: they pass when
    // the prefix ends in mid-file and fail when it is the whole file. An empty prefix counts as
    // UTF-8.
    const Case cases[] = {
        {"text/html", "<p>caf\xC3\xA9</p>", false, "text/html; charset=utf-8"},
        {"text/html", "caf\xE9 ok", false, "text/html"},
        {"text/html", "", false, "text/html; charset=utf-8"},
        {"text/css", "a\xE2\x82", true, "text/css; charset=utf-8"},
        {"text/css", "a\xE2\x82", false, "text/css"},
        {"application/json", "{}", false, "application/json"},
        {"image/png", "\x89PNG", false, "image/png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VaultPageAddress::contentType(QString::fromUtf8(c.mime), c.prefix, c.endsMidFile),
                  QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(VaultPageAddressMetadata, PolicyHasElevenDirectives)
{
    const QString policy = VaultPageAddress::contentSecurityPolicy();
    // The count relies on "; " standing between directives and not after the last one, where it
    // would add an empty twelfth piece.
    EXPECT_EQ(policy.split(QStringLiteral("; ")).size(), 11);
    EXPECT_TRUE(policy.startsWith(QStringLiteral("default-src 'none'; img-src vesk-vault: data:;")));
    EXPECT_TRUE(policy.endsWith(QStringLiteral("form-action 'none'; base-uri vesk-vault:")));
}

// Cases from the public UTF-8 decoder stress test (Markus Kuhn), with the cut-end rule of streamed prefixes.
TEST(VaultPageAddressUTF8, DecoderStressTestCases)
{
    struct Case {
        QByteArray bytes;
        bool valid;        // as a whole buffer
        bool validIfCut;   // with a cut end allowed
    };
    // The two answers differ only for a sequence that is sound so far and stops at the very end of
    // the buffer, such as E0 A0. With " x" after it the same sequence is broken in the middle, and
    // a cut end cannot excuse it. The zero byte is built with an explicit length because a plain
    // literal would end there and give an empty array.
    const Case cases[] = {
        // 1 and 2: correct text and the first and last sequences of each length.
        {"\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5", true, true},
        {QByteArray("\x00", 1), true, true},
        {"\xC2\x80", true, true},
        {"\xE0\xA0\x80", true, true},
        {"\xF0\x90\x80\x80", true, true},
        {"\x7F", true, true},
        {"\xDF\xBF", true, true},
        {"\xEF\xBF\xBF", true, true},
        {"\xF4\x8F\xBF\xBF", true, true},
        // 2.3: other boundaries.
        {"\xED\x9F\xBF", true, true},
        {"\xEE\x80\x80", true, true},
        {"\xEF\xBF\xBD", true, true},
        // 3.1: unexpected continuation bytes.
        {"\x80", false, false},
        {"\xBF", false, false},
        {"\x80\xBF\x80", false, false},
        // 3.2: lonely start characters.
        {"\xC0 ", false, false},
        {"\xE0 ", false, false},
        {"\xF0 ", false, false},
        {"\xF8 ", false, false},
        {"\xFC ", false, false},
        // 3.3: sequences with the last byte missing, at the end of the buffer.
        {"\xC2", false, true},
        {"\xE0\xA0", false, true},
        {"\xF0\x90\x80", false, true},
        {"a\xE2\x82", false, true},
        // ... and in the middle.
        {"\xE0\xA0 x", false, false},
        // 3.5: impossible bytes.
        {"\xFE", false, false},
        {"\xFF", false, false},
        {"\xFE\xFE\xFF\xFF", false, false},
        // 4: overlong forms.
        {"\xC0\xAF", false, false},
        {"\xE0\x80\xAF", false, false},
        {"\xF0\x80\x80\xAF", false, false},
        {"\xC1\xBF", false, false},
        {"\xE0\x9F\xBF", false, false},
        {"\xF0\x8F\xBF\xBF", false, false},
        {"\xC0\x80", false, false},
        {"\xE0\x80\x80", false, false},
        // 5: surrogates, single and paired.
        {"\xED\xA0\x80", false, false},
        {"\xED\xAD\xBF", false, false},
        {"\xED\xBF\xBF", false, false},
        {"\xED\xA0\x80\xED\xB0\x80", false, false},
        // Above U+10FFFF.
        {"\xF4\x90\x80\x80", false, false},
        {"\xF5\x80\x80\x80", false, false},
        // 5.3: non-characters are valid UTF-8.
        {"\xEF\xBF\xBE", true, true},
        {"", true, true},
    };
    for (const Case& c : cases) {
        // A failure prints the bytes in hex, since most of these cases would not show as readable
        // text.
        EXPECT_EQ(VaultPageAddress::isUTF8(c.bytes, false), c.valid) << c.bytes.toHex().toStdString();
        EXPECT_EQ(VaultPageAddress::isUTF8(c.bytes, true), c.validIfCut) << c.bytes.toHex().toStdString();
    }
}

// A sequence cut by the end of a streamed prefix is accepted only while some completion of it is well-formed
// UTF-8: the second byte after E0, ED, F0 and F4 has a narrower range than 80-BF, and a byte outside it
// already makes every completion overlong, a surrogate or above U+10FFFF. Values on both sides of each limit.
TEST(VaultPageAddressUTF8, CutSequenceIsAcceptedOnlyWhileSomeCompletionIsValid)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool validIfCut;
    };
    // F0 80 80 fails although its last byte is a proper continuation: the second byte already had
    // to be 90 or more. F4 8F can still become U+10FFFF, while F4 90 is past it whatever follows.
    // C1 and F5 are refused alone because no well-formed sequence starts with them; C2 and F4 are
    // accepted alone because some do.
    const Case cases[] = {
        {"E0 below A0 is overlong", "\xE0\x9F", false},
        {"E0 from A0", "\xE0\xA0", true},
        {"E0 80", "\xE0\x80", false},
        {"E1 any continuation", "\xE1\x80", true},
        {"E1 needs a continuation", "\xE1\x7F", false},
        {"ED below A0", "\xED\x9F", true},
        {"ED from A0 is a surrogate", "\xED\xA0", false},
        {"ED BF is a surrogate", "\xED\xBF", false},
        {"EF BF", "\xEF\xBF", true},
        {"F0 below 90 is overlong", "\xF0\x8F", false},
        {"F0 80", "\xF0\x80", false},
        {"F0 80 80", "\xF0\x80\x80", false},
        {"F0 from 90", "\xF0\x90", true},
        {"F0 90 80", "\xF0\x90\x80", true},
        {"F3 any continuation", "\xF3\xBF\xBF", true},
        {"F4 up to 8F", "\xF4\x8F", true},
        {"F4 8F BF", "\xF4\x8F\xBF", true},
        {"F4 from 90 is above U+10FFFF", "\xF4\x90", false},
        {"F4 B3 after text", "g\xF4\xB3", false},
        {"F4 90 80", "\xF4\x90\x80", false},
        {"F4 alone", "\xF4", true},
        {"F5 alone", "\xF5", false},
        {"C1 alone", "\xC1", false},
        {"C2 alone", "\xC2", true},
        {"E0 A0 then no continuation", "\xE0\xA0\x41", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VaultPageAddress::isUTF8(c.bytes, true), c.validIfCut) << c.name;
        // Each case is either incomplete or malformed, so without the allowance for a cut end none
        // may pass. This keeps the leniency tied to the flag.
        EXPECT_FALSE(VaultPageAddress::isUTF8(c.bytes, false)) << c.name << ": not valid as a whole buffer";
    }
}

} // namespace
} // namespace vesk
