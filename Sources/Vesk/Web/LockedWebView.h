#pragma once

// The locks of every web view that shows HTML from the vault (saved pages, and the page the PDF export lays
// out): no script, nothing remembered beyond the view (an off-the-record profile per view), no plug-ins, no PDF
// viewer, no icons, no navigation by dropping files, media only after a gesture, local content reaches neither
// remote nor file addresses, and no request leaves for any scheme but "vesk-vault", "data", "blob" and "about"
// (one shared request interceptor). Chromium itself gets a dead proxy with loopback included, so a request that
// slipped through every lock would still fail on the machine.

#include "Viewer/VaultPageNavigation.h"

#include <QByteArray>
#include <QStringList>
#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;
class QWebEngineUrlSchemeHandler;
class QWidget;

namespace vesk::LockedWebView {

// Registers "vesk-vault" (host syntax, secure, local). Must run before the application object exists.
void registerScheme();
// The Chromium switches: the dead proxy "127.0.0.1:1" with "<-loopback>" (else loopback bypasses any proxy),
// and --no-sandbox when running as root. Appended to QTWEBENGINE_CHROMIUM_FLAGS before the application exists.
QByteArray chromiumFlags();
void applyChromiumFlags();

// What the web engine needs before the application object exists: the scheme, Chromium's switches, and
// Qt::AA_ShareOpenGLContexts with the OpenGL context all web views share left unmade until prepareGraphics().
// With the attribute alone Qt would make that context with the application object, which loads the system's
// OpenGL driver (tens of megabytes resident; on a machine without one, a software rasteriser and its compiler)
// into every window, though most never show a web page.
void prepareApplication();
// Makes the shared OpenGL context, once; every locked profile and view calls it before it is made.
void prepareGraphics();

// The one interceptor shared by every locked profile.
QWebEngineUrlRequestInterceptor* ruleList();
// Whether the interceptor lets a request of this scheme through.
bool allowsScheme(const QString& scheme);

// A new off-the-record profile with the locks; with a handler, "vesk-vault" addresses are served by it.
QWebEngineProfile* makeProfile(QWebEngineUrlSchemeHandler* handler, QObject* parent);
// The page settings of the locks (script, plug-ins, PDF viewer, icons, remote and file access, autoplay).
void lock(QWebEnginePage* page);
// The view's own locks: no navigation by dropping, no context menu.
void harden(QWidget* view);

VaultPageNavigation::Kind kind(QWebEnginePage::NavigationType type);

} // namespace vesk::LockedWebView
