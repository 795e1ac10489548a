/*
 * Checks, against a real vault folder on disk, what happens when a vault page or a frame in it
 * asks to go somewhere: carry on in place, open a note in Vesk, hand the address to the system, or
 * cancel. The table test turns each row into a Request and compares the result of decide with the
 * expected Decision. Files have to exist before the test runs, because the outcome for a vault
 * address depends on what lies at its path. A second test covers the address comparison alone and
 * needs no files.
 */
#include "Viewer/VaultPageNavigation.h"

#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vesk {
namespace {

using namespace VaultPageNavigation;
using testsupport::writeFile;

// Lays out one example of each kind of target: two ordinary pages, a page present just as an
// iCloud stub, and a folder reached through a link that leads out of the vault. A table row that
// names another path gets the outcome for a missing page.
class VaultPageNavigationTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, as path() builds on the temporary folder it prepares.
        TempDirTest::SetUp();
        writeFile(path("vault/Pages/a.html"), "a");
        writeFile(path("vault/Pages/b.html"), "b");
        // The stub for c.html carries a leading dot and an .icloud suffix. The table asks for
        // Pages/c.html, so a match shows that the stub name was mapped back to the page name.
        writeFile(path("vault/Pages/.c.html.icloud"), "stub");
        writeFile(path("outside/o.html"), "o");
        // The link makes Out/o.html an existing file when followed from inside the vault, so the
        // cancelled row for it tests the vault's boundary and not a missing file.
        ASSERT_EQ(::symlink(path("outside").toUtf8().constData(), path("vault/Out").toUtf8().constData()), 0);
    }
};

// Stands for the two booleans of Request: mainFrame sets isMainFrame, newWindow sets
// opensNewWindow, and subframe leaves both false. One value per row rules out a row that sets
// both.
enum Frame { mainFrame, subframe, newWindow };

TEST_F(VaultPageNavigationTest, EdgeList)
{
    fakes::FakeUbiquity icloud;
    // The second argument makes stubs count as pages. The row for Pages/c.html relies on it, since
    // no file of that name exists.
    const VaultPageAddress address(path("vault"), true);
    const QString shown = QStringLiteral("vesk-vault://vault/Pages/a.html");
    // One request and its expected outcome. An empty url means the request carried no address,
    // which differs from an address without a scheme, though both end in cancel.
    struct Case {
        const char* name;
        std::optional<QString> url;
        Kind kind;
        Frame frame;
        bool navigatesItself;
        Decision expected;
    };
    const auto vesk = [](const char* relative) { return Decision::openInVesk(QString::fromUtf8(relative)); };
    const auto outside = [](const char* url) { return Decision::openOutside(QUrl(QString::fromUtf8(url))); };
    const auto u = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
    // Rows come in near pairs where one input flips the result. In a subframe, b.html with
    // Kind::other is allowed when navigatesItself is false and cancelled when it is true, while a
    // clicked link there is allowed even when true. In the main frame the same address opens in
    // Vesk when clicked but is cancelled for a form or a back step. A new window opens it in Vesk
    // without needing a click. When adding a rule, add both sides of its pair.
    const Case cases[] = {
        {"no url", std::nullopt, Kind::linkActivated, mainFrame, false, Decision::cancel()},
        {"no scheme", u("Pages/a.html"), Kind::linkActivated, mainFrame, false, Decision::cancel()},
        {"about:blank in main frame", u("about:blank"), Kind::other, mainFrame, false, Decision::cancel()},
        {"about:blank in iframe", u("about:blank"), Kind::other, subframe, false, Decision::allow()},
        {"ABOUT:BLANK in iframe", u("ABOUT:BLANK"), Kind::other, subframe, false, Decision::allow()},
        {"about:srcdoc in iframe", u("about:srcdoc"), Kind::other, subframe, false, Decision::allow()},
        {"about:srcdoc in new window", u("about:srcdoc"), Kind::other, newWindow, false, Decision::cancel()},
        {"other about in iframe", u("about:config"), Kind::other, subframe, false, Decision::cancel()},
        {"initial load", u("vesk-vault://vault/Pages/a.html"), Kind::other, mainFrame, true, Decision::allow()},
        {"reload", u("vesk-vault://vault/Pages/a.html"), Kind::reload, mainFrame, true, Decision::allow()},
        {"reload, case and escapes", u("VESK-VAULT://VAULT/Pages/%61.html"), Kind::reload, mainFrame, true,
         Decision::allow()},
        {"reload with fragment", u("vesk-vault://vault/Pages/a.html#x"), Kind::reload, mainFrame, true,
         Decision::allow()},
        {"fragment link", u("vesk-vault://vault/Pages/a.html#section"), Kind::linkActivated, mainFrame, true,
         Decision::allow()},
        {"link to another page", u("vesk-vault://vault/Pages/b.html"), Kind::linkActivated, mainFrame, true,
         vesk("Pages/b.html")},
        {"link to a placeholder", u("vesk-vault://vault/Pages/c.html"), Kind::linkActivated, mainFrame, true,
         vesk("Pages/c.html")},
        {"link to a missing page", u("vesk-vault://vault/Pages/none.html"), Kind::linkActivated, mainFrame, true,
         Decision::cancel()},
        {"link to a folder", u("vesk-vault://vault/Pages"), Kind::linkActivated, mainFrame, true,
         Decision::cancel()},
        {"link out of the vault", u("vesk-vault://vault/Out/o.html"), Kind::linkActivated, mainFrame, true,
         Decision::cancel()},
        {"form to another page", u("vesk-vault://vault/Pages/b.html"), Kind::formSubmitted, mainFrame, true,
         Decision::cancel()},
        {"back to another page", u("vesk-vault://vault/Pages/b.html"), Kind::backForward, mainFrame, true,
         Decision::cancel()},
        {"new-window vault link, any kind", u("vesk-vault://vault/Pages/b.html"), Kind::other, newWindow, false,
         vesk("Pages/b.html")},
        {"iframe loads a vault page", u("vesk-vault://vault/Pages/b.html"), Kind::other, subframe, false,
         Decision::allow()},
        {"link inside an iframe", u("vesk-vault://vault/Pages/b.html"), Kind::linkActivated, subframe, true,
         Decision::allow()},
        {"iframe reloads itself", u("vesk-vault://vault/Pages/b.html"), Kind::reload, subframe, true,
         Decision::cancel()},
        {"iframe posts a form", u("vesk-vault://vault/Pages/b.html"), Kind::formSubmitted, subframe, true,
         Decision::cancel()},
        {"iframe navigates itself by script", u("vesk-vault://vault/Pages/b.html"), Kind::other, subframe, true,
         Decision::cancel()},
        {"web link clicked", u("https://example.com/"), Kind::linkActivated, mainFrame, true,
         outside("https://example.com/")},
        {"web page loads itself", u("http://127.0.0.1:1/"), Kind::other, mainFrame, true, Decision::cancel()},
        {"web page in a frame", u("https://example.com/"), Kind::other, subframe, false, Decision::cancel()},
        {"mailto link", u("mailto:a@example.com"), Kind::linkActivated, mainFrame, true,
         outside("mailto:a@example.com")},
        {"web link to new window", u("https://example.com/"), Kind::other, newWindow, false,
         outside("https://example.com/")},
        {"file url", u("file:///etc/passwd"), Kind::linkActivated, mainFrame, true, Decision::cancel()},
        {"data url", u("data:text/html,x"), Kind::linkActivated, mainFrame, true, Decision::cancel()},
        {"javascript url", u("javascript:alert(1)"), Kind::linkActivated, mainFrame, true, Decision::cancel()},
    };
    for (const Case& c : cases) {
        Request request;
        request.url = c.url;
        request.kind = c.kind;
        request.isMainFrame = c.frame == mainFrame;
        request.opensNewWindow = c.frame == newWindow;
        // Both addresses name a.html in each row, so a row for a.html is about the page already
        // shown, and a row for b.html is about leaving it.
        request.currentURL = shown;
        request.requestedURL = shown;
        request.navigatesItself = c.navigatesItself;
        // The row name is printed on failure, since the loop gives each row the same source
        // position.
        EXPECT_EQ(decide(request, address), c.expected) << c.name;
    }
}

// The fragment and the letter case of scheme and host do not count, and escapes are compared
// decoded: %20 equals a space and %41 equals A. The query does count, so ?q=1 differs from no
// query. Two absent addresses are the same document.
TEST(VaultPageNavigationSameDocument, ComparesWhatNamesTheDocument)
{
    const auto same = [](const char* a, const char* b) {
        return sameDocument(QString::fromUtf8(a), QString::fromUtf8(b));
    };
    EXPECT_TRUE(same("vesk-vault://vault/a.html#x", "VESK-VAULT://Vault/a.html"));
    EXPECT_TRUE(same("vesk-vault://vault/a%20b.html?q=%41", "vesk-vault://vault/a b.html?q=A"));
    EXPECT_FALSE(same("vesk-vault://vault/a.html?q=1", "vesk-vault://vault/a.html"));
    EXPECT_FALSE(same("vesk-vault://vault/a.html", "vesk-vault://vault/b.html"));
    EXPECT_TRUE(sameDocument(std::nullopt, std::nullopt));
}

} // namespace
} // namespace vesk
