/*
 * Joins a covered web view, its page, the page server's signals and a reload pacer into one
 * viewer. Construction builds the layers, connects the signals, gives the pacer callbacks that
 * read this object's flags, and follows changes before the first load starts. After that, changed
 * paths from the session or the server pass through filesChanged to the pacer, which calls back to
 * load or reload the page. The end of the first load lifts the cover, whether or not it succeeded.
 */
#include "Web/PageViewer.h"

#include "Model/Documents/PageReloadPacer.h"
#include "Model/Documents/TaskClock.h"
#include "Model/Session/VaultSession.h"
#include "Vault/Vault.h"
#include "Viewer/VaultPageNavigation.h"
#include "Web/LockedPageWebView.h"
#include "Web/LockedWebPage.h"
#include "Web/VaultPageSchemeHandler.h"

#include <QDesktopServices>
#include <QStackedLayout>

namespace vesk {

PageViewer::PageViewer(const VaultPageAddress& address, const QString& pagePath,
                       std::function<void(const QString&)> open, VaultSession* session, TaskClock& clock,
                       QObject* parent)
    : ShownPage(parent), m_address(address), m_pagePath(pagePath), m_open(std::move(open)), m_session(session)
{
    // The web view is shown from the start, under a blank cover until its first load ends: a hidden view would
    // make the engine treat the page as a background one and load it at low priority.
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("pageViewer"));
    auto* layers = new QStackedLayout(m_container);
    // StackAll keeps both layers visible at once; making the cover current below only puts it on
    // top of the web view.
    layers->setStackingMode(QStackedLayout::StackAll);
    m_webView = new LockedPageWebView(m_container);
    m_page = new LockedWebPage(m_address, subresourceDownloadWait, m_webView);
    m_page->setBackgroundColor(m_container->palette().color(QPalette::Base));
    m_webView->setPage(m_page);
    layers->addWidget(m_webView);
    m_cover = new QWidget(m_container);
    m_cover->setAutoFillBackground(true);
    m_cover->setBackgroundRole(QPalette::Base);
    layers->addWidget(m_cover);
    layers->setCurrentWidget(m_cover);

    connect(m_page, &LockedWebPage::openInVesk, this, [this](const QString& relativePath) {
        // A later turn: the engine's navigation has been answered before anything else opens.
        QMetaObject::invokeMethod(this, [this, relativePath] {
            // A path that leads out of the vault is dropped, and without an `open` callback the
            // link does nothing.
            if (!Vault::leavesVault(relativePath) && m_open)
                m_open(relativePath);
        }, Qt::QueuedConnection);
    });
    connect(m_page, &LockedWebPage::openOutside, this, [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
            QDesktopServices::openUrl(url);
    });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
    connect(m_page, &QWebEnginePage::loadFinished, this, &PageViewer::loadEnded);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_contentStopped = true;
        Q_EMIT stateChanged();
    });
    // The handler reports every address it could not serve, so a missing image arrives here too.
    // Only the page's own address marks the load as failed.
    connect(&m_page->handler(), &VaultPageSchemeHandler::notFound, this, [this](const QUrl& url) {
        const auto pageAddress = VaultPageAddress::addressText(m_pagePath);
        if (VaultPageNavigation::sameDocument(url.toString(QUrl::FullyEncoded), pageAddress))
            setLoadFailed(true);
    });

    PageReloadPacer::Page watched;
    watched.served = [this] { return m_page->handler().server().served(); };
    watched.owed = [this] { return m_page->handler().server().owedPaths(); };
    watched.isDownloading = [this] { return m_page->handler().server().isDownloading(); };
    // Until a host adopts the container it is its own window, which does not count as on screen.
    watched.isOnScreen = [this] { return m_container && m_container->window() != m_container && m_container->isVisible(); };
    watched.isLoading = [this] { return m_loading; };
    watched.loadFailed = [this] { return m_loadFailed; };
    watched.reload = [this] {
        if (m_loadFailed)
            m_page->loadVaultPage(m_pagePath);
        else
            m_page->reloadVaultPage(m_pagePath);
    };
    m_pacer = new PageReloadPacer(m_address.root(), m_pagePath, watched, clock, this);

    follow();
    m_page->loadVaultPage(m_pagePath);
}

PageViewer::~PageViewer()
{
    // stop() still uses the page, so it must run before the container is deleted.
    stop();
    delete m_container.data(); // the view, with the web view and its page
}

QWidget* PageViewer::view() const { return m_container; }

QWebEngineView* PageViewer::webView() const { return m_webView; }

void PageViewer::follow()
{
    // Without this guard a repeated call would connect twice and deliver each change twice.
    if (m_following)
        return;
    m_following = true;
    if (m_session)
        m_documentChanges = connect(m_session, &VaultSession::documentChanges, this, &PageViewer::filesChanged,
                                    Qt::QueuedConnection);
    m_owedArrivals = connect(&m_page->handler(), &VaultPageSchemeHandler::owedArrived, this, &PageViewer::filesChanged);
}

void PageViewer::stop()
{
    // Clearing m_following lets resume() connect again. m_loading stays as it is until the engine
    // reports the load's end.
    m_pacer->stop();
    disconnect(m_documentChanges);
    disconnect(m_owedArrivals);
    m_following = false;
    if (m_loading)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void PageViewer::resume()
{
    follow();
    m_pacer->resume();
}

void PageViewer::reload() { m_pacer->reload(); }

void PageViewer::filesChanged(const QSet<QString>& paths) { m_pacer->filesChanged(paths); }

// A load that ends badly does not set loadFailed, since only a "not found" for the page does. The
// cover is lifted either way, or a failed first load would stay blank.
void PageViewer::loadEnded(bool ok)
{
    m_loading = false;
    if (ok)
        setLoadFailed(false);
    reveal();
}

void PageViewer::reveal()
{
    // Later loads stop here, so revealedChanged is emitted once. The cover is the container's
    // child and must not be touched once that is gone.
    if (m_revealed || !m_container)
        return;
    m_revealed = true;
    m_cover->hide();
    Q_EMIT revealedChanged();
}

void PageViewer::setLoadFailed(bool failed)
{
    // Repeated results stay silent: two failures in a row emit stateChanged once.
    if (m_loadFailed == failed)
        return;
    m_loadFailed = failed;
    Q_EMIT stateChanged();
}

} // namespace vesk
