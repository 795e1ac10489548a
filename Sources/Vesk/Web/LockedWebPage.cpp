#include "Web/LockedWebPage.h"

#include "Viewer/VaultPageNavigation.h"
#include "Web/LockedWebView.h"
#include "Web/VaultPageSchemeHandler.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>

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
    connect(this, &QWebEnginePage::newWindowRequested, this, &LockedWebPage::newWindow);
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

bool LockedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    VaultPageNavigation::Request request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.kind = LockedWebView::kind(type);
    request.isMainFrame = isMainFrame;
    request.currentURL = this->url().isEmpty() ? std::nullopt : std::optional(this->url().toString(QUrl::FullyEncoded));
    request.requestedURL = m_requested;
    request.navigatesItself = isMainFrame || request.kind != VaultPageNavigation::Kind::other;
    return carryOut(*this, VaultPageNavigation::decide(request, m_address));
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
