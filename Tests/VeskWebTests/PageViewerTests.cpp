/*
 * Drives a page viewer in a shown window over a temporary vault: it loads saved pages, clicks
 * their links by script, changes files on disk and checks where each action ends up. Links to
 * vault files arrive in a list through the viewer's callback; web and mail addresses arrive at an
 * object registered as the desktop's URL handler while a test runs. Results come through the event
 * loop, so the tests poll for them instead of checking right after a click. A loopback server
 * counts the connections that must not happen. The last test needs no loaded page: it prunes a
 * context menu built by hand.
 */
#include "Web/LockedPageWebView.h"
#include "Web/LockedWebPage.h"
#include "Web/PageViewer.h"
#include "Web/VaultPageSchemeHandler.h"

#include "Model/Documents/PageReloadPacer.h"
#include "Model/Documents/TaskClock.h"
#include "TestSupport/TestFiles.h"

#include <QDesktopServices>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk {

// Receives the addresses the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // setUrlHandler() calls this by name through the meta-object, so it must stay a slot with this
    // name and a QUrl argument, and the file must include its moc output at the end.
    void take(const QUrl& url) { urls << url; }
};

namespace {

using testsupport::writeFile;

// Runs a script in the application's own world (the page's scripts are off) and waits for it.
QVariant run(QWebEnginePage* page, const QString& script)
{
    // Stays invalid when the script does not answer in time; toInt() then reads it as 0 and
    // toString() as empty text.
    QVariant result;
    bool done = false;
    // The answer comes through a callback, so a flag turns it into something the wait below can
    // poll while events run.
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30'000)) << script.toStdString();
    return result;
}

class PageViewerTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        root = path(QStringLiteral("vault"));
        QDir().mkpath(root); // the vault's real root is read once, when its address is made
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "take");
    }
    // URL handlers are set for the whole process and point at this fixture's catcher, so they must
    // be removed before it is destroyed.
    void TearDown() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    std::unique_ptr<PageViewer> make(const QString& pagePath)
    {
        // The callback writes to this fixture's list, so the viewer must not outlive the fixture.
        auto viewer = std::make_unique<PageViewer>(VaultPageAddress(root, false), pagePath,
                                                   [this](const QString& target) { opened << target; }, nullptr,
                                                   TaskClock::system());
        // A fixed size gives the page a known viewport, on which the scrolling checks depend.
        window.resize(800, 600);
        viewer->view()->setParent(&window);
        viewer->view()->resize(800, 600);
        window.show();
        return viewer;
    }

    QString root;
    QWidget window;
    UrlCatcher catcher;
    // Vault-relative paths, in the order the viewer asked for them.
    QStringList opened;
};

} // namespace

// A saved page with its own stylesheet and image: it stays blank until loaded, then shows; anchors scroll in
// place; links to vault files go to Vesk on a later turn, web and mail addresses to the desktop, and nothing
// reaches the loopback canary.
TEST_F(PageViewerTest, ShowsThePageAndSendsItsLinksOn)
{
    QTcpServer canary;
    ASSERT_TRUE(canary.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Taking each waiting connection counts those that arrive together, and none stays queued.
    QObject::connect(&canary, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = canary.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QByteArray web = QStringLiteral("http://127.0.0.1:%1").arg(canary.serverPort()).toUtf8();
    // The unusual colour can only come from this stylesheet, and the 4000 px margin puts the
    // anchor's target far below the 600 px window, so that jumping to it scrolls well past 1000.
    writeFile(root + QStringLiteral("/Pages/page_files/style.css"), "body{background:rgb(1,2,3)} #end{margin-top:4000px}");
    writeFile(root + QStringLiteral("/Pages/page_files/pic.png"), QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    writeFile(root + QStringLiteral("/Notes/Note.md"), "# Note\n");
    // The space in the name is written "%20" in the link; the viewer must hand on the decoded
    // path.
    writeFile(root + QStringLiteral("/Pages/Other Page.html"), "<p>other</p>");
    writeFile(root + QStringLiteral("/Pages/page_files/data.bin"), "data");
    writeFile(root + QStringLiteral("/Pages/page.html"),
              "<!doctype html><html><head><link rel='stylesheet' href='page_files/style.css'></head><body>"
              "<img id='pic' src='page_files/pic.png'><img src='" + web + "/remote.png'>"
              "<a id='note' href='../Notes/Note.md'>note</a> <a id='other' href='Other%20Page.html'>page</a> "
              "<a id='data' href='page_files/data.bin'>data</a> <a id='web' href='https://example.org/x?q=1'>web</a> "
              "<a id='mail' href='mailto:someone@example.org'>mail</a> <a id='anchor' href='#end'>end</a> "
              "<a id='file' href='file:///etc/passwd'>file</a>"
              "<p id='end'>end</p></body></html>");

    auto viewer = make(QStringLiteral("Pages/page.html"));
    // No events have run since the viewer was made, so the page cannot have finished loading yet.
    EXPECT_FALSE(viewer->revealed());
    QSignalSpy revealed(viewer.get(), &PageViewer::revealedChanged);
    ASSERT_TRUE(revealed.wait(60'000));
    EXPECT_FALSE(viewer->loadFailed());
    // naturalWidth is 0 until an image has been decoded, so 1 shows that the picture arrived and
    // is usable, not merely that it was asked for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return run(viewer->page(), QStringLiteral("document.getElementById('pic').naturalWidth")).toInt() == 1; }, 30'000));
    EXPECT_EQ(run(viewer->page(), QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
              QStringLiteral("rgb(1, 2, 3)"));
    const auto served = viewer->page()->handler().server().served();
    EXPECT_TRUE(served.contains(QStringLiteral("Pages/page_files/style.css")));
    EXPECT_TRUE(served.contains(QStringLiteral("Pages/page_files/pic.png")));

    // Clicks the element from the application's world, which works although the page's own scripts
    // are off; "true" is returned so that run() has a plain value to wait for.
    const auto click = [&](const char* id) {
        run(viewer->page(), QStringLiteral("document.getElementById('%1').click(); true").arg(QString::fromLatin1(id)));
    };
    // Six clicks, five results: three vault files and two desktop addresses. The file: link must
    // appear in neither list.
    for (const char* id : {"note", "other", "data", "web", "mail", "file"})
        click(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 3 && catcher.urls.size() == 2; }, 30'000))
        << opened.join(u' ').toStdString() << " / "
        << (catcher.urls.isEmpty() ? std::string() : catcher.urls.front().toString().toStdString());
    // Compares whole lists, so order counts and an extra entry fails; "../Notes/Note.md" from the
    // folder "Pages" becomes "Notes/Note.md".
    EXPECT_EQ(opened, (QStringList{QStringLiteral("Notes/Note.md"), QStringLiteral("Pages/Other Page.html"),
                                   QStringLiteral("Pages/page_files/data.bin")}));
    // The query must survive the trip to the desktop unchanged.
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/x?q=1")),
                                         QUrl(QStringLiteral("mailto:someone@example.org"))}));

    click("anchor");
    EXPECT_TRUE(QTest::qWaitFor([&] { return run(viewer->page(), QStringLiteral("window.scrollY")).toInt() > 1000; },
                                30'000));
    // path() leaves out the fragment, so this holds after the jump to "#end" and shows that the
    // links did not replace the page.
    EXPECT_EQ(viewer->page()->url().path(), QStringLiteral("/Pages/page.html"));
    EXPECT_EQ(connections, 0);
}

// The page itself not found: the viewer says so (and shows the view); once the file is there, a reload clears it.
// A change of the stylesheet reloads through the navigation policy; the end of the render process is reported.
TEST_F(PageViewerTest, NotFoundReloadAndStoppedContent)
{
    // Nothing has been written under this name yet, so the first load has to fail.
    auto viewer = make(QStringLiteral("late.html"));
    QSignalSpy state(viewer.get(), &ShownPage::stateChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->loadFailed() && viewer->revealed(); }, 60'000));

    // The stylesheet is written before the reload, so the page finds both files in one load.
    writeFile(root + QStringLiteral("/late.css"), "p{color:red}");
    writeFile(root + QStringLiteral("/late.html"), "<link rel='stylesheet' href='late.css'><p>here</p>");
    // Made after the failed load was seen, so that it records the reload.
    QSignalSpy finished(viewer->page(), &QWebEnginePage::loadFinished);
    viewer->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60'000));
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_FALSE(viewer->loadFailed());

    // Without clearing, the next wait would end at once on the previous load.
    finished.clear();
    writeFile(root + QStringLiteral("/late.css"), "p{color:blue;font-weight:bold}");
    // The test reports the change itself, by vault-relative path. It names only the stylesheet, so
    // the viewer has to connect that file with the page that uses it.
    viewer->filesChanged({QStringLiteral("late.css")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60'000));
    EXPECT_TRUE(finished.last().at(0).toBool());
    // Blue is the new colour; red would mean that the old stylesheet was still in use after the
    // reload.
    EXPECT_EQ(run(viewer->page(), QStringLiteral("getComputedStyle(document.querySelector('p')).color")).toString(),
              QStringLiteral("rgb(0, 0, 255)"));

    // The signal is emitted by hand, so no render process has to crash; the state is expected to
    // change during the emission, without a wait.
    Q_EMIT viewer->page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 1);
    EXPECT_TRUE(viewer->contentStopped());
}

// SQLite's own HTML documentation (Debian's sqlite3-doc), copied into a vault: its stylesheet and images load,
// an anchor scrolls, a link to another of its pages opens in Vesk and a web link goes to the desktop; nothing
// reaches the loopback canary.
TEST_F(PageViewerTest, DebianDocumentationShowsAsSaved)
{
    const std::filesystem::path docs("/usr/share/doc/sqlite3");
    // Skipping returns from the test, so nothing is copied or loaded on a machine without the
    // documentation.
    if (!std::filesystem::exists(docs / "lang_select.html"))
        GTEST_SKIP() << "sqlite3-doc is not installed (scripts/setup installs it)";
    std::filesystem::create_directories(root.toStdString());
    // The copy goes into a folder of its own, so paths in the vault start with "SQLite/".
    std::filesystem::copy(docs, (root + QStringLiteral("/SQLite")).toStdString(),
                          std::filesystem::copy_options::recursive);
    QTcpServer canary;
    ASSERT_TRUE(canary.listen(QHostAddress::LocalHost));
    int connections = 0;
    // The sockets are left with the server, since a single connection already fails the test.
    QObject::connect(&canary, &QTcpServer::newConnection, [&] { ++connections; });

    auto viewer = make(QStringLiteral("SQLite/lang_select.html"));
    QSignalSpy revealed(viewer.get(), &PageViewer::revealedChanged);
    ASSERT_TRUE(revealed.wait(60'000));
    QWebEnginePage* page = viewer->page();
    // Polled because the viewer may reveal the page before the logo has been decoded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return run(page, QStringLiteral("document.querySelector('img.logo').naturalWidth")).toInt() > 0; },
                                30'000));
    EXPECT_TRUE(viewer->page()->handler().server().served().contains(QStringLiteral("SQLite/sqlite.css")));
    // sqlite.css sets the body's font.
    EXPECT_EQ(run(page, QStringLiteral("getComputedStyle(document.body).fontFamily")).toString(),
              QStringLiteral("Verdana, sans-serif"));

    // The selector compares the href as it is written in the page, not the resolved address, so
    // "#..." and "index.html" match literally.
    run(page, QStringLiteral("document.querySelector('a[href=\"#precedence_of_comma_joins_and_cross_join\"]').click(); true"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return run(page, QStringLiteral("window.scrollY")).toInt() > 1000; }, 30'000));
    run(page, QStringLiteral("document.querySelector('a[href=\"index.html\"]').click(); true"));
    run(page, QStringLiteral("document.querySelector('a[href=\"https://en.wikipedia.org/wiki/Robustness_principle\"]').click(); true"));
    // Waits for both lists, since the two clicks are reported separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty() && !catcher.urls.isEmpty(); }, 30'000));
    // The relative link is resolved against the page's own folder, which gives
    // "SQLite/index.html".
    EXPECT_EQ(opened, QStringList{QStringLiteral("SQLite/index.html")});
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://en.wikipedia.org/wiki/Robustness_principle"))});
    EXPECT_EQ(page->url().path(), QStringLiteral("/SQLite/lang_select.html"));
    EXPECT_EQ(connections, 0);
}

// The context menu keeps nothing that opens, downloads, saves, navigates, shows the source or inspects, and no
// separator leads, trails or follows another.
TEST(LockedPageWebView, TheMenuIsPruned)
{
    LockedPageWebView view;
    // The actions belong to this page, so the same page must fill the menu, be passed to prune()
    // and supply the expected entries.
    QWebEnginePage* page = view.page();
    using P = QWebEnginePage;
    QMenu menu;
    // With the unwanted actions gone, this menu would read: two separators, copy link, two
    // separators, copy, two separators. That covers leading, doubled and trailing separators at
    // once, and only the middle pair may leave one behind.
    menu.addSeparator();
    menu.addAction(page->action(P::Back));
    menu.addAction(page->action(P::Forward));
    menu.addAction(page->action(P::Reload));
    menu.addSeparator();
    menu.addAction(page->action(P::OpenLinkInNewWindow));
    menu.addAction(page->action(P::DownloadLinkToDisk));
    menu.addAction(page->action(P::CopyLinkToClipboard));
    menu.addSeparator();
    menu.addSeparator();
    menu.addAction(page->action(P::Copy));
    menu.addAction(page->action(P::SavePage));
    menu.addSeparator();
    menu.addAction(page->action(P::ViewSource));
    menu.addAction(page->action(P::InspectElement));
    menu.addSeparator();
    LockedPageWebView::prune(&menu, page);
    // The null entry stands for the separator, which has no page action to compare with and is
    // checked by its kind instead.
    QList<QAction*> expected{page->action(P::CopyLinkToClipboard), nullptr, page->action(P::Copy)};
    const QList<QAction*> left = menu.actions();
    // Stops the test when the count differs, because the checks below index the list directly.
    ASSERT_EQ(left.size(), expected.size());
    EXPECT_EQ(left[0], expected[0]);
    EXPECT_TRUE(left[1]->isSeparator());
    EXPECT_EQ(left[2], expected[2]);
}

} // namespace vesk

#include "PageViewerTests.moc"
