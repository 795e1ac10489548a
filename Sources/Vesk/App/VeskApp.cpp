#include "App/VeskApp.h"

#include "App/EditorGuard.h"
#include "App/LaunchRequest.h"
#include "App/MainWindow.h"
#include "App/StandardCommands.h"
#include "App/VeskCommands.h"
#include "Capture/CaptureCommands.h"
#include "Capture/CapturePanel.h"
#include "Capture/CaptureUI.h"
#include "Capture/GlobalHotKey.h"
#include "Editor/EditorBridge.h"
#include "Editor/MarkdownTextView.h"
#include "Model/Capture/CaptureController.h"
#include "Model/Capture/WorkspaceCapture.h"
#include "Model/Session/VaultSession.h"
#include "Settings/CaptureSettingsView.h"
#include "Editor/AssistantEditorBridge.h"
#include "Model/Assistant/BrainSession.h"
#include "Dictation/DictationLauncher.h"
#include "Settings/SettingsWindow.h"
#include "Support/KeyboardReturn.h"
#include "Views/Import/ImportView.h"
#include "Views/Links/LinksPane.h"
#include "Views/PaneFactory.h"
#include "Views/RootView.h"
#include "Views/Sidebar/SidebarView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTreeView>
#include <QWindow>

#include <algorithm>

// The application's resources live in the static library: their registration must be pulled in by name.
static void initialiseResources() { Q_INIT_RESOURCE(Vesk); }

namespace vesk {

namespace {

std::optional<QString> askForFolder(QWidget* parent, Workspace::VaultLocationPreference preference)
{
    // The location cards (a synced folder, this computer only) both start in Documents: a synced folder has
    // no one place on Linux. Other buttons start in the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const bool fromCard = preference != Workspace::VaultLocationPreference::noPreference;
    const QString start = fromCard && QFileInfo(documents).isDir() ? documents : QDir::homePath();
    QFileDialog dialog(parent, QStringLiteral("Open Vault"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open Vault"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(QStringLiteral("Choose a folder for your notes. Put it in a synced folder to sync "
                                                  "across devices, or anywhere else to keep it on this computer."),
                                   &dialog);
        message->setWordWrap(true);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (KeyboardReturn::exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace

VeskApp::VeskApp(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    initialiseResources();
    if (!m_options.workspace.editors) {
        m_editors = std::make_unique<EditorGuard>();
        m_options.workspace.editors = m_editors.get();
    }
    if (!m_options.workspace.reminders)
        m_options.workspace.reminders = m_options.reminders;
    if (!m_options.delegate.editors)
        m_options.delegate.editors = m_options.workspace.editors;
    if (!m_options.showSettings)
        m_options.showSettings = [this] { showSettingsWindow(); };
    SettingsOpener::setOpener(m_options.showSettings);
    m_delegate = std::make_unique<AppDelegate>(m_options.delegate);
    m_delegate->findMainWindow = [this]() -> QWidget* { return mainWindow(); };
    m_delegate->makeMainWindow = [this]() -> QWidget* { return newWindow(); };
    connect(m_delegate.get(), &AppDelegate::quitRequested, this, [this] { quit(); });
    // The tray's "New Note" and "Dictate a Note" (and the File menu's "Dictate a Note"): front the main window,
    // then a new note in it, dictated into for the second.
    DictationLauncher::Seams launcherSeams;
    launcherSeams.bringWindowForward = [this] { m_delegate->bringWindowForward(); };
    m_launcher = std::make_unique<DictationLauncher>(launcherSeams);
    connect(m_delegate.get(), &AppDelegate::newNoteRequested, this, [this] { m_launcher->newNote(); });
    connect(m_delegate.get(), &AppDelegate::dictateNoteRequested, this, [this] { m_launcher->dictateNewNote(); });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) { m_delegate->commitData(manager); });
    }

    // Creating the workspace reopens the most recent vault.
    m_workspace = std::make_unique<Workspace>(m_options.workspace);
    m_launcher->setWorkspace(m_workspace.get());
    connect(m_workspace.get(), &Workspace::vaultChoiceRequested, this, &VeskApp::chooseVault);
    connect(m_workspace.get(), &Workspace::showImportChanged, this, &VeskApp::followShowImport);

    if (m_options.assistant) {
        m_assistant = m_options.assistant;
    } else if (m_options.assistantSession) {
        m_assistantEditor = std::make_unique<AssistantEditorBridge>(m_workspace.get());
        BrainSession::Options brain;
        brain.editor = m_assistantEditor.get();
        auto session = std::make_shared<BrainSession>(brain);
        BrainSession::installShared(session.get());
        m_assistant = session;
    } else {
        m_assistant = std::make_shared<AssistantCommands>();
    }
    if (auto* brain = qobject_cast<BrainSession*>(m_assistant.get())) {
        m_workspace->setTitleSuggester(brain->titleSuggester());
        Workspace* workspace = m_workspace.get();
        brain->onNotesMoved = [workspace](const QHash<QString, QString>& renamed, const QSet<QString>& removed) {
            workspace->followStructureChange(renamed, removed);
        };
        // The keyring is read on a worker; when it does not answer, the window says so and nothing waits.
        connect(brain, &BrainSession::keyringChanged, workspace,
                [brain, workspace] { workspace->showKeyringWarning(brain->keyringUnanswered()); });
    }
    wireCapture();
}

void VeskApp::wireCapture()
{
    m_captureWorkspace = std::make_unique<WorkspaceCapture>(m_workspace.get());
    // The application's settings, or the settings file the workspace was given (tests).
    if (!m_options.workspace.settingsFile.isEmpty())
        m_captureSettings = std::make_unique<CaptureSettings>(m_options.workspace.settingsFile);
    m_capture = std::make_unique<CaptureController>(m_captureSettings.get());
    CaptureController* capture = m_capture.get();
    capture->setWorkspace(m_captureWorkspace.get());
    capture->onFlushPendingSaves = [] { EditorBridge::flushAllPendingSaves(); };
    // The session's write has re-indexed the note and moved its disk revision on, which the editor showing
    // it follows; nothing more is owed.
    capture->onDidWriteNote = [](const QString&) {};
    capture->onInsertIntoEditor = [](const QString& text, std::optional<qsizetype> caret) {
        if (MarkdownTextView* view = EditorBridge::textView())
            CaptureUI::insertIntoEditor(view, text, caret);
    };
    capture->setPanel(std::make_unique<CapturePanel>(capture));
    if (m_options.globalHotKey) {
        capture->setHotKeyRegistrar(std::make_unique<DesktopHotKeys>());
        capture->registerHotKey();
    }
    // The vault session keeps the daily and template folders out of automatic filing.
    connect(&capture->settings(), &CaptureSettings::changed, this, [this] {
        if (VaultSession* session = m_workspace->session())
            session->captureSettingsChanged();
    });
    m_captureUI = std::make_unique<CaptureUI>(capture, [this] { return presentingWindow(); });
}

QWidget* VeskApp::presentingWindow() const
{
    QWidget* active = QApplication::activeWindow();
    for (const QPointer<MainWindow>& window : m_windows) {
        if (window && window == active)
            return window;
    }
    return mainWindow();
}

void VeskApp::followShowImport()
{
    const bool shown = m_workspace->property("showImport").toBool();
    if (!shown || m_importSheet)
        return;
    QWidget* window = presentingWindow();
    if (!window) {
        m_workspace->setProperty("showImport", false);
        return;
    }
    auto* sheet = new ImportView(m_workspace.get(), {}, {}, window);
    m_importSheet = sheet;
    KeyboardReturn::onFinished(sheet);
    // Closing the sheet clears the flag; a later import starts from a new sheet and a new controller.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheet->deleteLater();
        m_workspace->setProperty("showImport", false);
    });
    sheet->open();
}

VeskApp::~VeskApp()
{
    SettingsOpener::setOpener({});
    delete m_settings.data();
    m_captureUI.reset();
    for (const QPointer<MainWindow>& window : std::as_const(m_windows)) {
        if (window) {
            window->mayClose = nullptr;
            delete window.data();
        }
    }
}

MainWindow* VeskApp::start()
{
    const auto quitWithLastWindow = [this] {
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            app->setQuitOnLastWindowClosed(!m_delegate->keepsRunningWithoutWindow());
    };
    connect(m_delegate.get(), &AppDelegate::trayChanged, this, quitWithLastWindow);
    m_delegate->finishLaunching(m_options.reminders);
    quitWithLastWindow();
    MainWindow* window = newWindow();
    window->show();
    return window;
}

MainWindow* VeskApp::newWindow()
{
    auto* window = new MainWindow;
    auto* root = new RootView(m_workspace.get(), m_delegate->answers(), window);
    window->setRoot(root);
    VeskCommands::Application application;
    application.newWindow = [this] { newWindow()->show(); };
    application.restoreLayout = [this](bool notes, bool panel) { restoreLayout(notes, panel); };
    application.dictateNewNote = [this] { m_launcher->dictateNewNote(); };
    application.showSettings = m_options.showSettings;
    application.quit = [this] { quit(); };
    application.showsOnboarding = [root] { return root->face() == RootView::Face::onboarding; };
    auto* commands = new VeskCommands(window, m_workspace.get(), m_assistant.get(), application);
    window->setCommands(commands);
    // Edit between File and View, Help last; Find is the sidebar's search (or a text view's find bar).
    auto* standard = new StandardCommands(window, commands->viewMenu()->menuAction(), [root] {
        if (auto* sidebar = qobject_cast<SidebarView*>(root->sidebarColumn()))
            sidebar->focusSearch();
    });
    window->setStandardCommands(standard);
    new CaptureCommands(window, m_capture.get(), [this] { m_captureUI->showTemplatePicker(); });
    // The links pane comes with the window's working face, which is built when a vault first shows.
    const auto linkHistory = [window, standard] {
        if (auto* links = window->findChild<LinksPane*>())
            standard->setLinkHistory(&links->undoStack());
    };
    connect(root, &RootView::faceChanged, standard, linkHistory);
    linkHistory();
    // The sidebar's assistant actions ("Organise My Notes…") follow the one assistant, on whichever path the
    // working face is built: at once, or after the onboarding or the welcome view.
    const auto attachBrain = [this, root] {
        if (auto* sidebar = qobject_cast<SidebarView*>(root->sidebarColumn())) {
            sidebar->setBrain(m_assistant.get());
            // "New Note from Template…" opens the picker to make a note (connected once per sidebar).
            if (!sidebar->property("vesk.templatePicker").toBool()) {
                sidebar->setProperty("vesk.templatePicker", true);
                connect(sidebar, &SidebarView::templatePickerRequested, this,
                        [this] { m_captureUI->showTemplatePicker(TemplatePicker::Mode::create); });
            }
        }
    };
    connect(window, &MainWindow::workingFaceReady, this, attachBrain);
    attachBrain();
    window->mayClose = [this](MainWindow* closing) { return mayClose(closing); };
    // The title names what the note pane shows (a note, a saved page or a stylesheet), as document windows on
    // Linux desktops do. It follows the pane's own title, not the selection, so that the title and the pane
    // never name different things.
    const auto title = [window] {
        QWidget* pane = window->root() ? window->root()->detailColumn() : nullptr;
        const QString shown = pane ? pane->windowTitle() : QString();
        window->setWindowTitle(shown.isEmpty() ? QStringLiteral("Vesk") : shown + QStringLiteral(" \u2014 Vesk"));
    };
    // The pane comes with the working face: at once when a vault is open, else when that face is first built.
    const auto followPane = [window, title] {
        if (QWidget* pane = window->root() ? window->root()->detailColumn() : nullptr)
            connect(pane, &QWidget::windowTitleChanged, window, title);
        title();
    };
    connect(window, &MainWindow::workingFaceReady, window, followPane);
    followPane();
    // The note window made or activated last is the main window through which dictation, quick capture and
    // the assistant find the editor when the active window (settings, the capture panel) holds none.
    EditorBridge::setMainWindow(window);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::focusWindowChanged, window, [window] {
            if (window->isActiveWindow())
                EditorBridge::setMainWindow(window);
        });
    }
    m_windows << window;
    connect(window, &QObject::destroyed, this, [this] {
        m_windows.removeIf([](const QPointer<MainWindow>& w) { return w.isNull(); });
        // The closed window may have been the main one: once it is gone, the active note window, else the first
        // open one, takes over, never a window of another kind.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* active = QApplication::activeWindow();
                const bool ours = std::any_of(m_windows.begin(), m_windows.end(),
                                              [active](const QPointer<MainWindow>& w) { return active && w == active; });
                EditorBridge::setMainWindow(ours ? active : mainWindow());
            },
            Qt::QueuedConnection);
    });
    return window;
}

QList<MainWindow*> VeskApp::mainWindows() const
{
    QList<MainWindow*> open;
    for (const QPointer<MainWindow>& window : m_windows) {
        if (window && (window->isVisible() || window->isMinimized()))
            open << window;
    }
    return open;
}

MainWindow* VeskApp::mainWindow() const
{
    for (const QPointer<MainWindow>& window : m_windows) {
        if (window && (window->isVisible() || window->isMinimized()))
            return window;
    }
    return nullptr;
}

void VeskApp::restoreLayout(bool notes, bool panel)
{
    if (!mainWindow())
        newWindow()->show();
    if (notes)
        m_workspace->setProperty("sidebarVisibility", QVariant::fromValue(Workspace::SidebarVisibility::all));
    if (panel)
        m_workspace->setProperty("showInspector", true);
}

bool VeskApp::quit()
{
    if (m_quitting)
        return true;
    if (!m_delegate->shouldTerminate())
        return false;
    m_quitting = true;
    saveScreenshot();
    if (m_settings)
        m_settings->close();
    for (const QPointer<MainWindow>& window : std::as_const(m_windows)) {
        if (window)
            window->close();
    }
    QCoreApplication::quit();
    return true;
}

bool VeskApp::mayClose(MainWindow* window)
{
    if (m_quitting)
        return true;
    for (const QPointer<MainWindow>& other : std::as_const(m_windows)) {
        if (other && other != window && other->isVisible())
            return true;
    }
    if (m_delegate->keepsRunningWithoutWindow())
        return true;
    // The last window of an application that nothing else keeps reachable: closing it quits.
    if (!m_delegate->shouldTerminate())
        return false;
    m_quitting = true;
    saveScreenshot();
    if (m_settings)
        m_settings->close();
    return true;
}

void VeskApp::follow(const LaunchRequest& request)
{
    // The request was checked as it was read; a folder that has gone since is still never created.
    const bool folderThere = request.folder && request.folder->startsWith(u'/') && QFileInfo(*request.folder).isDir();
    bool opened = true;
    if (folderThere && (!m_workspace->vault() || m_workspace->vault()->root() != *request.folder))
        opened = m_workspace->openChosen(*request.folder);
    if (request.notePath && m_workspace->vault() && opened) {
        if (!m_workspace->openDocument(*request.notePath))
            m_workspace->setSelection(*request.notePath);
    }
    if (request.problem)
        m_workspace->showLaunchWarning(request.problem->title, request.problem->detail);
    else if (request.folder && !folderThere)
        m_workspace->showLaunchWarning(QStringLiteral("Vesk couldn't open \u201C") + *request.folder
                                           + QStringLiteral("\u201D"),
                                       QStringLiteral("The folder isn't there any more."));
    m_delegate->reopen();
}

void VeskApp::chooseVault(Workspace::VaultLocationPreference preference)
{
    const std::optional<QString> folder = m_options.chooseFolder ? m_options.chooseFolder(preference)
                                                                 : askForFolder(mainWindow(), preference);
    if (folder && !folder->isEmpty())
        m_workspace->openChosen(*folder);
}

SettingsWindow* VeskApp::settingsWindow() const { return m_settings.data(); }

void VeskApp::showSettingsWindow()
{
    if (!m_settings) {
        m_settings = new SettingsWindow(m_workspace.get());
        m_settings->setAttribute(Qt::WA_QuitOnClose, false);
        m_settings->setCapturePage(new CaptureSettingsView(m_capture.get()));
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void VeskApp::saveScreenshot()
{
    if (m_options.screenshotPath.isEmpty())
        return;
    MainWindow* window = mainWindow();
    if (!window)
        return;
    window->grab().save(m_options.screenshotPath, "PNG");
    // Beside the picture, the texts it shows, one a line, for checks that cannot read pixels.
    QString texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        if (!text.isEmpty())
            texts += text.replace(u'\n', u' ') + u'\n';
    }
    // The links pane draws its rows from an item model: its rows' texts, as the list shows them.
    if (auto* links = window->findChild<QAbstractItemView*>(QStringLiteral("linksList")); links && links->isVisible()) {
        const std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
            QAbstractItemModel* model = links->model();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                QStringList parts{index.data().toString()};
                for (const int role : {LinksPane::detailRole, LinksPane::trailingRole})
                    if (const QString part = index.data(role).toString(); !part.isEmpty())
                        parts << part;
                texts += parts.join(QStringLiteral(" \u00B7 ")).replace(u'\n', u' ') + u'\n';
                if (!parent.isValid() && qobject_cast<QTreeView*>(links) && static_cast<QTreeView*>(links)->isExpanded(index))
                    rows(index);
            }
        };
        rows(QModelIndex());
    }
    QString textPath = m_options.screenshotPath;
    if (textPath.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        textPath.chop(4);
    QFile file(textPath + QStringLiteral(".txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(texts.toUtf8());
}

} // namespace vesk
