#include "Web/LockedWebView.h"

#include "Viewer/VaultPageAddress.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWidget>

#include <unistd.h>

// Qt Gui's global share context, which Qt WebEngine reads; Qt declares its setter only in a private header.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace vesk::LockedWebView {

namespace {

class SchemeInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!allowsScheme(info.requestUrl().scheme()))
            info.block(true);
    }
};

} // namespace

void registerScheme()
{
    QWebEngineUrlScheme scheme(VaultPageAddress::scheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray chromiumFlags()
{
    QByteArray flags = "--proxy-server=127.0.0.1:1 --proxy-bypass-list=<-loopback>";
    if (::geteuid() == 0)
        flags += " --no-sandbox";
    return flags;
}

void applyChromiumFlags()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + chromiumFlags());
}

void prepareApplication()
{
    registerScheme();
    applyChromiumFlags();
    QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The application object makes a shared context only when none is set, and the web engine checks at the
    // same time that one is; this one is made when the first web view or page needs it.
    if (!QOpenGLContext::globalShareContext())
        qt_gl_set_global_share_context(new QOpenGLContext); // lives for the process, as Qt's own would
}

void prepareGraphics()
{
    static bool tried = false;
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (tried || !shared || shared->isValid())
        return;
    tried = true;
    // Made before the application object, the context has no screen yet.
    shared->setScreen(QGuiApplication::primaryScreen());
    shared->setFormat(QSurfaceFormat::defaultFormat());
    // Without OpenGL (a platform that has none) the web engine draws in software, as it would have with a
    // context Qt failed to make at start.
    shared->create();
}

bool allowsScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == VaultPageAddress::scheme || lower == u"data" || lower == u"blob" || lower == u"about";
}

QWebEngineUrlRequestInterceptor* ruleList()
{
    static SchemeInterceptor* interceptor = new SchemeInterceptor; // lives for the process, shared by profiles
    return interceptor;
}

QWebEngineProfile* makeProfile(QWebEngineUrlSchemeHandler* handler, QObject* parent)
{
    prepareGraphics();
    auto* profile = new QWebEngineProfile(parent); // no storage name: off the record
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setUrlRequestInterceptor(ruleList());
    if (handler)
        profile->installUrlSchemeHandler(VaultPageAddress::scheme.toLatin1(), handler);
    return profile;
}

void lock(QWebEnginePage* page)
{
    QWebEngineSettings* settings = page->settings();
    using S = QWebEngineSettings;
    for (const auto attribute : {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
                                 S::JavascriptCanPaste, S::PluginsEnabled, S::PdfViewerEnabled, S::AutoLoadIconsForPage,
                                 S::LocalContentCanAccessRemoteUrls,
                                 S::LocalStorageEnabled, S::XSSAuditingEnabled, S::HyperlinkAuditingEnabled,
                                 S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
                                 S::WebRTCPublicInterfacesOnly, S::DnsPrefetchEnabled, S::NavigateOnDropEnabled,
                                 S::ScreenCaptureEnabled, S::WebGLEnabled, S::Accelerated2dCanvasEnabled,
                                 S::AllowWindowActivationFromJavaScript, S::FullScreenSupportEnabled})
        settings->setAttribute(attribute, false);
    // "vesk-vault" is a local scheme: a vault page reaches its own images, styles and frames only while local
    // content may load other local addresses. file: addresses stay out through the request interceptor.
    settings->setAttribute(S::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(S::AutoLoadImages, true);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

void harden(QWidget* view)
{
    view->setAcceptDrops(false);
    view->setContextMenuPolicy(Qt::NoContextMenu);
}

VaultPageNavigation::Kind kind(QWebEnginePage::NavigationType type)
{
    using K = VaultPageNavigation::Kind;
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return K::linkActivated;
    case QWebEnginePage::NavigationTypeFormSubmitted: return K::formSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return K::backForward;
    case QWebEnginePage::NavigationTypeReload: return K::reload;
    default: return K::other; // typed, redirect, other
    }
}

} // namespace vesk::LockedWebView
