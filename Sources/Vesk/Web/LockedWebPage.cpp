#include "Web/LockedWebPage.h"

#include "Viewer/VaultPageNavigation.h"
#include "Web/LockedWebView.h"
#include "Web/VaultPageSchemeHandler.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace vesk {

namespace {

// Refuses or allows the web navigation; hands vault documents and outside addresses on.
bool carryOut(LockedWebPage& page, const VaultPageNavigation::Decision& decision)
{
    using Action = VaultPageNavigation::Decision::Action;
    switch (decision.action) {
    case Action::allow:
        return true;
    case Action::openInVesk:
        Q_EMIT page.openInVesk(decision.relativePath);
        return false;
    case Action::openOutside:
        Q_EMIT page.openOutside(decision.url);
        return false;
    case Action::cancel:
        return false;
    }
    return false;
}

} // namespace

LockedWebPage::LockedWebPage(const VaultPageAddress& address, double downloadWait, QObject* parent)
    : QWebEnginePage(LockedWebView::makeProfile(nullptr, nullptr), parent), m_address(address),
      m_handler(new VaultPageSchemeHandler(address, downloadWait, this))
{
    profile()->installUrlSchemeHandler(VaultPageAddress::scheme.toLatin1(), m_handler);
    LockedWebView::lock(this);
    // A link to an address of a scheme the engine cannot load itself (mailto) reaches the navigation policy only
    // when the engine may hand such addresses out; the policy then decides every one of them, and the engine
    // never opens one itself (the policy answers "no" and opens what it allows through the desktop).
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    connect(this, &QWebEnginePage::newWindowRequested, this, &LockedWebPage::newWindow);
    connect(profile(), &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
}

LockedWebPage::~LockedWebPage()
{
    // The profile was made for this page alone; it must outlive the page, so it goes after it.
    QWebEngineProfile* own = profile();
    own->removeAllUrlSchemeHandlers();
    own->deleteLater();
}

void LockedWebPage::loadVaultPage(const QString& relativePath)
{
    const QUrl url = m_address.url(relativePath);
    m_requested = url.toString(QUrl::FullyEncoded);
    load(url);
}

void LockedWebPage::reloadVaultPage(const QString& relativePath)
{
    if (url().isEmpty()) {
        loadVaultPage(relativePath);
        return;
    }
    m_requested = url().toString(QUrl::FullyEncoded);
    // Past the memory cache: a reload follows files changed on disk, the page's stylesheets and images too.
    triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

QStringList LockedWebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) { return {}; }

bool LockedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    VaultPageNavigation::Request request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.kind = LockedWebView::kind(type);
    request.isMainFrame = isMainFrame;
    request.currentURL = this->url().isEmpty() ? std::nullopt : std::optional(this->url().toString(QUrl::FullyEncoded));
    request.requestedURL = m_requested;
    request.navigatesItself = isMainFrame || request.kind != VaultPageNavigation::Kind::other;
    const VaultPageNavigation::Decision decision = VaultPageNavigation::decide(request, m_address);
    if (decision.action == VaultPageNavigation::Decision::Action::allow && isMainFrame && m_requested) {
        // The page's own load has passed: clear it, so that the page cannot load it again by itself.
        const QUrl requested(*m_requested);
        if (url.path() == requested.path() && url.fragment() == requested.fragment())
            m_requested.reset();
    }
    return carryOut(*this, decision);
}

void LockedWebPage::newWindow(QWebEngineNewWindowRequest& request)
{
    VaultPageNavigation::Request asked;
    asked.url = request.requestedUrl().toString(QUrl::FullyEncoded);
    asked.kind = request.isUserInitiated() ? VaultPageNavigation::Kind::linkActivated : VaultPageNavigation::Kind::other;
    asked.opensNewWindow = true;
    asked.requestedURL = m_requested;
    carryOut(*this, VaultPageNavigation::decide(asked, m_address)); // the window itself is never opened
}

} // namespace vesk
