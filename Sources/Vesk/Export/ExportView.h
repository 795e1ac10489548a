#pragma once

// The export window: a window-modal sheet over the main window through which the user writes one note, or
// the whole vault, out in one of the exporter's formats into a folder chosen in a folder panel. It owns one
// ExportController, made with the sheet (each presentation starts from the controller's defaults), and shows
// one step at a time by the controller's phase: configure, running, finished, failed. Everything it shows is
// computed by ExportSheetTexts from the controller and the workspace, and redrawn whenever either publishes.
//
// Keys: Escape presses the step's cancel-action button (Cancel while configuring, the stop while running,
// Start Over after a failure; nothing after a finished export); Return the default one. Closing the sheet in
// any way (a button, the window's close button, the main window going) cancels a running export.
// Main thread only.

#include "Model/Export/ExportSheetTexts.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vesk {

class ExportController;
class ExportNoticeBox;
class Workspace;

class ExportView final : public QDialog {
    Q_OBJECT
public:
    // What the destination folder panel is asked to show.
    struct FolderPanel {
        QString startFolder; // empty: where the panel opens by itself
        QString prompt;      // the accept button
        QString message;
    };
    struct Seams {
        // Asks for a folder; absent when the user dismissed the panel. Default: a folder dialog.
        std::function<std::optional<QString>(QWidget* parent, const FolderPanel& panel)> chooseFolder;
        // Shows the written file or folder selected in the file manager. Default: OpenSafely's reveal.
        std::function<void(const QString& path)> showInFileManager;
    };

    explicit ExportView(Workspace* workspace, QWidget* parent = nullptr, Seams seams = {});
    ~ExportView() override;

    ExportController* controller() const { return m_controller; }
    ExportSheetState state() const;

    // The action of "Choose Destination…": asks for a folder and starts the export into it.
    void chooseDestinationAndStart();
    // The user's Downloads folder when it exists, else empty.
    static QString downloadsFolder();

    // Escape: the cancel-action button of the step, when it has an enabled one.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildConfigureStep();
    QWidget* buildRunningStep();
    QWidget* buildFinishedStep();
    QWidget* buildFailedStep();
    QWidget* buildFooter();
    void refresh();
    void trigger(ExportSheetTexts::FooterAction action);
    void dismiss();
    QPushButton* footerButton(ExportSheetTexts::FooterAction action) const;

    QPointer<Workspace> m_workspace;
    ExportController* m_controller = nullptr;
    Seams m_seams;
    bool m_dismissed = false;
    std::optional<ExportController::Phase> m_shownPhase;

    QLabel* m_headerTitle = nullptr;
    QLabel* m_headerSubtitle = nullptr;
    QWidget* m_configureStep = nullptr;
    QWidget* m_runningStep = nullptr;
    QWidget* m_finishedStep = nullptr;
    QWidget* m_failedStep = nullptr;

    // Configure
    ExportNoticeBox* m_noVault = nullptr;
    QWidget* m_vaultGroups = nullptr;
    QButtonGroup* m_scopeGroup = nullptr;
    QAbstractButton* m_noteSegment = nullptr;
    QAbstractButton* m_vaultSegment = nullptr;
    QLabel* m_scopeDetail = nullptr;
    QListWidget* m_formats = nullptr;
    QWidget* m_switchRows[3] = {};
    QCheckBox* m_switches[3] = {};
    QLabel* m_switchHelp[3] = {};

    // Running
    QWidget* m_determinate = nullptr;
    QLabel* m_progressTitle = nullptr;
    QLabel* m_progressValue = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_currentPath = nullptr;
    QLabel* m_building = nullptr;
    ExportNoticeBox* m_runningNotice = nullptr;

    // Finished
    QWidget* m_finishedHeadline = nullptr;
    QLabel* m_finishedHeadlineIcon = nullptr;
    QLabel* m_finishedHeadlineText = nullptr;
    QLabel* m_finishedHeadlineDetail = nullptr;
    QWidget* m_written = nullptr;
    QLabel* m_resultName = nullptr;
    QLabel* m_resultFolder = nullptr;
    ExportNoticeBox* m_finishedNotice = nullptr;

    // Failed
    QLabel* m_failure = nullptr;

    // Footer
    QLabel* m_summary = nullptr;
    QList<QPushButton*> m_buttons; // by FooterAction
};

} // namespace vesk
