/*
 * Checks that a page saved in a vault renders without reaching anything beyond that vault. A
 * loopback server counts connections, so an escape shows as a nonzero count, while the page
 * handler's record of served paths shows which vault files got through. The tests write files into
 * a temporary vault, load a page by its vault-relative path and wait on signals or polled
 * conditions, because loading needs this thread's event loop. The last test drives the handler's
 * server directly, without a page, to follow a file that is at first only a placeholder.
 */
#include "Web/LockedWebPage.h"
#include "Web/LockedWebView.h"
#include "Web/VaultPageSchemeHandler.h"

#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <atomic>

namespace vesk {
namespace {

using testsupport::writeFile;

// A web server on loopback that records every connection made to it (and answers none).
class Canary {
public:
    Canary()
    {
        // No port is given, so the system picks a free one; origin() has the right address only
        // after this call.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Drains the queue until it returns null, so connections that arrive together are each
            // counted.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                // A socket taken from the server would otherwise live until the server is
                // destroyed.
                socket->deleteLater();
            }
        });
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    QTcpServer server;
    int connections = 0;
};

// The mixed-case entries show that case does not matter, and "vesk" that a mere prefix of an
// allowed scheme is not enough.
TEST(LockedWebViewRules, OnlyLocalSchemesPass)
{
    for (const char* scheme : {"vesk-vault", "VESK-VAULT", "data", "blob", "about"})
        EXPECT_TRUE(LockedWebView::allowsScheme(QString::fromLatin1(scheme))) << scheme;
    for (const char* scheme : {"http", "HTTPS", "ws", "wss", "ftp", "file", "javascript", "filesystem", "vesk"})
        EXPECT_FALSE(LockedWebView::allowsScheme(QString::fromLatin1(scheme))) << scheme;
    EXPECT_TRUE(LockedWebView::chromiumFlags().contains("--proxy-server=127.0.0.1:1 --proxy-bypass-list=<-loopback>"));
}

class LockedWebPageTest : public testsupport::TempDirTest {};

// A saved page that tries every way out: none reaches the canary, while the vault's own image, font and frame load.
TEST_F(LockedWebPageTest, HostilePageReachesNothingOutside)
{
    // Declared before the page, so it is still listening for as long as the page exists.
    Canary canary;
    const QString web = canary.origin();
    writeFile(path("vault/Pages/image.png"), QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    writeFile(path("vault/Pages/font.woff2"), QByteArray(64, 'f'));
    // The vault's own frame holds a remote image, so the lock is tried inside a nested document
    // too.
    writeFile(path("vault/Pages/frame.html"), "<p>frame</p><img src='" + web.toUtf8() + "/frame-image.png'>");
    // The base address points at the canary, so a relative address in this page would resolve
    // outside; the vault's own files are therefore named by full vesk-vault addresses.
    const QByteArray hostile =
        "<!doctype html><html><head>"
        "<meta http-equiv='refresh' content='0; url=" + web.toUtf8() + "/refresh'>"
        "<base href='" + web.toUtf8() + "/base/'>"
        "<link rel='stylesheet' href='" + web.toUtf8() + "/style.css'>"
        "<style>@import url('" + web.toUtf8() + "/import.css');"
        "@font-face{font-family:Remote;src:url('" + web.toUtf8() + "/font.woff2')}"
        "@font-face{font-family:Local;src:url('vesk-vault://vault/Pages/font.woff2')}"
        "body{font-family:Remote,Local}</style>"
        "<script>fetch('" + web.toUtf8() + "/script'); document.title='ran';</script>"
        "</head><body><p>hostile</p>"
        "<img src='vesk-vault://vault/Pages/image.png'>"
        "<img src='" + web.toUtf8() + "/image.png'>"
        "<img srcset='" + web.toUtf8() + "/srcset.png 1x'>"
        "<iframe src='" + web.toUtf8() + "/frame'></iframe>"
        "<iframe src='vesk-vault://vault/Pages/frame.html'></iframe>"
        "<object data='" + web.toUtf8() + "/object'></object>"
        "<form id='f' method='post' action='" + web.toUtf8() + "/post'><input name='a' value='b'></form>"
        "<a id='blank' target='_blank' href='" + web.toUtf8() + "/blank'>new window</a>"
        "</body></html>";
    writeFile(path("vault/Pages/hostile.html"), hostile);

    LockedWebPage page(VaultPageAddress(path("vault"), false), 3.0);
    // The spies are made before the load starts, so no signal can be missed.
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    QSignalSpy outside(&page, &LockedWebPage::openOutside);
    page.loadVaultPage(QStringLiteral("Pages/hostile.html"));
    ASSERT_TRUE(loaded.wait(60'000));
    EXPECT_TRUE(loaded.at(0).at(0).toBool());

    VaultPageServer& server = page.handler().server();
    // Polled, since this does not rely on both files being recorded by the time loadFinished
    // arrives; a time-out prints the paths that were served.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto served = server.served();
        return served.contains(QStringLiteral("Pages/image.png")) && served.contains(QStringLiteral("Pages/frame.html"));
    }, 30'000)) << QStringList(server.served().keys()).join(u' ').toStdString();

    // The page's own script did not run; the form post and the new-window link go nowhere.
    EXPECT_NE(page.title(), QStringLiteral("ran"));
    bool ran = false;
    // The application's world can run scripts although the page's own are off; the closing "true"
    // is the value handed to the callback.
    page.runJavaScript(QStringLiteral("document.getElementById('f').submit();document.getElementById('blank').click();true"),
                       QWebEngineScript::ApplicationWorld, [&](const QVariant&) { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 30'000));
    // Let whatever the page tried settle: a round trip to the renderer after the clicks.
    bool settled = false;
    page.runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld, [&](const QVariant&) { settled = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled; }, 30'000));
    // The absence of a connection cannot be waited for, so events run for a fixed time in which
    // the canary could still notice one.
    QTest::qWait(500);

    EXPECT_EQ(canary.connections, 0);
    // An unchanged address shows that neither the refresh, the form nor the link moved the page.
    EXPECT_EQ(page.url().toString(), QStringLiteral("vesk-vault://vault/Pages/hostile.html"));
    EXPECT_TRUE(server.served().contains(QStringLiteral("Pages/hostile.html")));
}

// The hidden file exists on disk, so the failed load comes from refusing its path and not from a
// missing file.
TEST_F(LockedWebPageTest, RefusedAddressesAreNotFound)
{
    writeFile(path("vault/Pages/a.html"), "<p>a</p>");
    writeFile(path("vault/.hidden/b.html"), "<p>b</p>");
    LockedWebPage page(VaultPageAddress(path("vault"), false), 3.0);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.loadVaultPage(QStringLiteral(".hidden/b.html"));
    ASSERT_TRUE(loaded.wait(60'000));
    EXPECT_FALSE(loaded.at(0).at(0).toBool());
    EXPECT_TRUE(page.handler().server().served().isEmpty());
}


// An owed file that arrives is announced on the handler's thread, once, on the real clock. The placeholder is a
// stub file, so the arrival is a change on disk and the fake service is never written while the watch reads it.
TEST_F(LockedWebPageTest, OwedArrivalReachesTheHandlerThread)
{
    // The placeholder for "a.html" is ".a.html.icloud" in the same folder; the server is expected
    // to report it as owed under the real path, "Pages/a.html".
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(path("vault"));
    writeFile(path("vault/Pages/.a.html.icloud"), "stub");
    VaultPageSchemeHandler handler(VaultPageAddress(path("vault"), true), 0.25);
    QSignalSpy arrived(&handler, &VaultPageSchemeHandler::owedArrived);

    struct Task final : VaultPageTask {
        // Atomic, so the polling thread can read it whichever thread calls finish().
        std::atomic<bool> finished = false;
        void response(const VaultPageResponse&) override {}
        void data(const QByteArray&) override {}
        void finish() override { finished = true; }
        void fail(int) override {}
        bool stopped() const override { return false; }
    };
    auto task = std::make_shared<Task>();
    handler.server().serve(task, VaultPageAddress::addressText(u"Pages/a.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->finished.load(); }, 30'000));
    ASSERT_EQ(handler.server().owedPaths(), QSet<QString>{QStringLiteral("Pages/a.html")});

    // The real file is written before the placeholder goes, so at no moment are both missing.
    writeFile(path("vault/Pages/a.html"), "<p>a</p>");
    QFile::remove(path("vault/Pages/.a.html.icloud"));
    ASSERT_TRUE(arrived.wait(30'000));
    EXPECT_EQ(arrived.at(0).at(0).value<QSet<QString>>(), QSet<QString>{QStringLiteral("Pages/a.html")});
}

} // namespace
} // namespace vesk
