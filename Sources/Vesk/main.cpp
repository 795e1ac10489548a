// Entry of the `vesk` program.
//
//   vesk [FOLDER | vesk-vault://vault/PATH] [--no-desktop-services]
//
//   vesk NOTE.md
//
// FOLDER opens that folder as the vault (and remembers it); without one the most recently used vault is
// reopened, or the welcome view shows. NOTE.md, a Markdown file inside a vault opened before, opens that
// vault at the note. A "vesk-vault:" address (handed over by the desktop through the launcher's
// x-scheme-handler) selects that note of the open vault. What cannot be followed (a folder that is not
// there, a file outside every remembered vault, an unknown option) is said in the window, which opens as it
// would without the argument. When Vesk already runs for this user, the arguments and the working folder go
// to the running one, which reads them the same way and shows its window, and this process ends. A running
// Vesk that does not answer (busy, or stopped) is waited for, with a sentence on the terminal; when it still
// does not answer, this process ends with a sentence and status 1. It never opens a second window: two
// processes writing one vault and one index would undo each other's work.
//
// --no-desktop-services leaves the session bus alone: no reminder notifications and no tray icon (asking
// whether a tray exists goes over the bus, and connecting to a bus that is not there can hang the start).
// Dictation then does not start its recogniser either; it says so when asked.
//
// VESK_SCREENSHOT_PATH, when set, names a PNG file where the main window's picture is saved on quitting; the
// texts the window shows are saved beside it, one a line, under the same name ending in ".txt".
//
// VESK_STALL_WATCHDOG, when set to a number of milliseconds, reports on the terminal every stall of the GUI
// thread longer than that, with the GUI thread's stack.

#include "App/DisplayLoss.h"
#include "App/LaunchRequest.h"
#include "App/MainWindow.h"
#include "App/SingleInstance.h"
#include "App/StallWatchdog.h"
#include "App/VeskApp.h"
#include "Brain/Filing/FilingRunner.h"
#include "Brain/Keychain.h"
#include "Dictation/DictationController.h"
#include "Editor/ImageThumbnails.h"
#include "Markdown/CountText.h"
#include "Model/Documents/TaskClock.h"
#include "Model/Export/ExportController.h"
#include "Model/Notifications/SharedReminderCenter.h"
#include "Model/Session/IndexPreopen.h"
#include "Model/Settings/SettingsWriter.h"
#include "Model/Workspace/VaultBookmarks.h"
#include "Platform/ProcessMemory.h"
#include "Reminders/ReminderDescriptions.h"
#include "Vault/AtomicWrite.h"
#include "Views/Documents/PageView.h"
#include "Web/LockedWebView.h"
#include "Web/PDFPageRenderer.h"
#include "Web/PageViewer.h"

#include <QApplication>
#include <QIcon>
#include <QDir>
#include <QThreadPool>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <memory>

// Qt WebEngine's own Chromium frees some objects through a base type of another size (when a page closes):
// not Vesk's to mend, so a build under AddressSanitizer is told to pass over exactly that.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace {

void say(const QString& sentence) { std::fprintf(stderr, "vesk: %s\n", qPrintable(sentence)); }

} // namespace

int main(int argc, char** argv)
{
    vesk::processmemory::limitArenas();
    vesk::processmemory::stopSQLiteMemoryStatistics();
    // Web views show saved pages through the private "vesk-vault" scheme, which Qt WebEngine must know before the
    // application object exists; Chromium reads its switches (the dead proxy) at the same time. The OpenGL
    // context web views share is made with the first of them, not with the application.
    vesk::LockedWebView::prepareApplication();
    QApplication::setOrganizationName(QStringLiteral("Vesk"));
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setDesktopFileName(QStringLiteral("vesk"));
    // Qt's accessibility bridge connects to the session bus as the application starts, before the options
    // are read: with --no-desktop-services no bus may be launched for it.
    vesk::keepOffAutolaunchedSessionBus(argc, argv);
    // A display server that dies ends Vesk at once, not through a teardown racing the pool's threads.
    vesk::endAtOnceWhenTheDisplayIsLost();
    QApplication app(argc, argv);
    // A save from the window waits for its file to be on disk, not for the folder's sync after the rename:
    // while other programs keep the disk busy each would be another wait of the GUI thread.
    const vesk::AtomicWrite::FolderSyncsInBackground folderSyncs;
    // VESK_STALL_WATCHDOG=50 reports every stall of the GUI thread over 50 ms with its stack.
    const std::unique_ptr<vesk::StallWatchdog> watchdog = vesk::StallWatchdog::fromEnvironment();
    // The first window reads the settings (which vault, whether to show the onboarding): their files are read
    // off this thread meanwhile. The first note with an image would load the image plugins on this thread.
    vesk::settingswriter::readAhead();
    vesk::ImageThumbnails::loadFormatPlugins(*QThreadPool::globalInstance());
    // The first reminder caption and the assistant's session read the time zone data (ICU's and Qt's) and the
    // locale's date patterns from disk, and the first count in a sentence ICU's plural rules: read them into the
    // process-wide caches meanwhile, the plural rules first (the sidebar's first counts come soonest).
    QThreadPool::globalInstance()->start([] {
        vesk::counttext::isSingular(1);
        const QDateTime now = QDateTime::currentDateTime();
        vesk::NoteReminder::describe(now.addDays(3), now, vesk::ReminderCalendar::current(), QLocale());
        QTimeZone::systemTimeZone();
    });
    // Outside a desktop session (or on one whose theme lacks an icon) the symbols come from Adwaita, which
    // every freedesktop icon theme may fall back to.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QStringLiteral("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Saved pages are shown by the web engine's viewer, which only this program links.
    vesk::PageView::setViewerFactory([](const vesk::Vault& vault, const QString& pagePath, vesk::VaultSession* session,
                                        std::function<void(const QString&)> open) {
        return std::make_shared<vesk::PageViewer>(vesk::VaultPageAddress(vault), pagePath, std::move(open), session,
                                                  vesk::TaskClock::system());
    });

    // The same reading serves this launch and a hand-over to a running Vesk. What cannot be followed is said
    // here for whoever started Vesk from a terminal, and in the window for everyone else.
    const QStringList arguments = app.arguments().mid(1);
    const QString workingFolder = QDir::currentPath();
    const vesk::LaunchRequest request = vesk::readLaunchArguments(arguments, workingFolder, vesk::VaultBookmarks());
    if (request.problem)
        say(request.problem->detail);

    vesk::SingleInstance instance;
    const auto handover = instance.handOver(arguments, workingFolder, {}, [] {
        say(QStringLiteral("Vesk is already running but isn\u2019t answering yet. Waiting for it\u2026"));
    });
    if (handover == vesk::SingleInstance::Handover::forwarded)
        return 0;
    if (handover == vesk::SingleInstance::Handover::notAnswering || !instance.listen()) {
        say(QStringLiteral("Vesk is already running but didn\u2019t answer, so this launch has ended. Wait until it "
                           "responds, or quit it, then try again."));
        return 1;
    }

    // Settings written while the first window is made wait until it is up (see settingswriter::pause).
    vesk::settingswriter::pause();
    // A folder named on the command line (or the remembered vault holding a note given by its file) becomes
    // the most recent vault, so the workspace opens it as it starts.
    if (request.folder)
        vesk::VaultBookmarks().store(*request.folder);
    // The index of that vault is opened on the pool while the application is made; the vault's session takes
    // it instead of opening the file on this thread (a busy disk made that take hundreds of milliseconds).
    // Only now, with no other Vesk running, may the file be opened: the opening may discard it.
    vesk::indexpreopen::start([bookmarks = vesk::VaultBookmarks()] { return bookmarks.mostRecentVault(); });

    // PDF pages are laid out by the web engine, which only the program links.
    vesk::ExportController::setPDFRenderer(vesk::PDFPageRenderer::renderer());
    vesk::setReminderDesktopServicesEnabled(request.desktopServices);
    vesk::DictationController::setDesktopServices(request.desktopServices);
    vesk::VeskApp::Options options;
    options.assistantSession = true;
    if (request.desktopServices)
        options.reminders = &vesk::sharedReminderCenter();
    else
        options.delegate.trayAvailable = false;
    options.screenshotPath = qEnvironmentVariable("VESK_SCREENSHOT_PATH");
    options.globalHotKey = true;
    vesk::VeskApp vesk(options);
    // Making the application opened the vault, whose session took the index; with the welcome view instead,
    // the index opened for nothing is closed.
    vesk::indexpreopen::release();
    QObject::connect(&instance, &vesk::SingleInstance::activationRequested, &vesk,
                     [&vesk](const QStringList& given, const QString& folder) {
                         vesk.follow(vesk::readLaunchArguments(given, folder, vesk.workspace().bookmarks()));
                     });
    vesk.start();
    QTimer::singleShot(0, &app, [] { vesk::settingswriter::resume(); });
    if (request.folder || request.notePath || request.problem)
        vesk.follow(request);
    const int status = app.exec();
    // A key read still waiting on the keyring (an unlock prompt nobody answers) gives up now, so neither the
    // organise worker waited for below nor a pool thread waited for as the application goes holds the exit.
    vesk::Keychain::cancelReads();
    // An organise pass still running, or cancelled and not yet ended, uses the thread pool and the index:
    // it is cancelled and waited for while they are still there.
    vesk::FilingRun::endAll();
    vesk::AtomicWrite::awaitFolderSyncs();
    return status;
}
