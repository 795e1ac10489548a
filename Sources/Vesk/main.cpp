// Entry of the `vesk` program.
//
//   vesk [FOLDER | vesk-vault://vault/PATH] [--no-desktop-services]
//
// FOLDER opens that folder as the vault (and remembers it); without one the most recently used vault is
// reopened, or the welcome view shows. A "vesk-vault:" address (handed over by the desktop through the
// launcher's x-scheme-handler) selects that note of the open vault. When Vesk already runs for this user, the
// arguments go to the running one, which shows its window, and this process ends.
//
// --no-desktop-services leaves the session bus alone: no reminder notifications and no tray icon (asking
// whether a tray exists goes over the bus, and connecting to a bus that is not there can hang the start).
//
// VESK_SCREENSHOT_PATH, when set, names a PNG file where the main window's picture is saved on quitting.

#include "App/LaunchRequest.h"
#include "App/MainWindow.h"
#include "App/SingleInstance.h"
#include "App/VeskApp.h"
#include "Model/Notifications/SharedReminderCenter.h"
#include "Model/Workspace/VaultBookmarks.h"

#include <QApplication>
#include <QIcon>
#include <QDir>
#include <QFileInfo>
#include <QWebEngineUrlScheme>

#include <cstdio>

namespace {

// Web views show saved pages through the private "vesk-vault" scheme; Qt WebEngine requires the scheme to be
// known before the application object exists. Pages of the scheme are secure and local: remote pages may not
// load them.
void registerVaultScheme()
{
    QWebEngineUrlScheme scheme(vesk::vaultUrlScheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void say(const QString& sentence) { std::fprintf(stderr, "vesk: %s\n", qPrintable(sentence)); }

} // namespace

int main(int argc, char** argv)
{
    registerVaultScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication::setOrganizationName(QStringLiteral("Vesk"));
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setDesktopFileName(QStringLiteral("vesk"));
    QApplication app(argc, argv);
    // Outside a desktop session (or on one whose theme lacks an icon) the symbols come from Adwaita, which
    // every freedesktop icon theme may fall back to.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QStringLiteral("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    const QStringList arguments = app.arguments().mid(1);
    const vesk::LaunchRequest request = vesk::parseLaunchArguments(arguments, QDir::currentPath());
    if (!request.problem.isEmpty()) {
        say(request.problem);
        return 2;
    }
    if (request.folder && !QFileInfo(*request.folder).isDir()) {
        say(QStringLiteral("There is no folder \u201C") + *request.folder + QStringLiteral("\u201D to open."));
        return 2;
    }

    vesk::SingleInstance instance;
    QStringList handedOver;
    if (request.folder)
        handedOver << *request.folder;
    if (request.notePath)
        handedOver << vesk::vaultUrlScheme + QStringLiteral("://vault/")
                + QString::fromLatin1(QUrl::toPercentEncoding(*request.notePath, "/"));
    if (instance.forwardToRunning(handedOver))
        return 0;
    instance.listen();

    // A folder named on the command line becomes the most recent vault, so the workspace opens it as it
    // starts (and remembers it for the next start).
    if (request.folder)
        vesk::VaultBookmarks().store(*request.folder);

    vesk::setReminderDesktopServicesEnabled(request.desktopServices);
    vesk::VeskApp::Options options;
    if (request.desktopServices)
        options.reminders = &vesk::sharedReminderCenter();
    else
        options.delegate.trayAvailable = false;
    options.screenshotPath = qEnvironmentVariable("VESK_SCREENSHOT_PATH");
    vesk::VeskApp vesk(options);
    QObject::connect(&instance, &vesk::SingleInstance::activationRequested, &vesk, [&vesk](const QStringList& given) {
        vesk.follow(vesk::parseLaunchArguments(given, QDir::rootPath()));
    });
    vesk.start();
    if (request.notePath) {
        vesk::LaunchRequest note;
        note.notePath = request.notePath;
        vesk.follow(note);
    }
    return app.exec();
}
