#pragma once

// The import sheet: a window-modal dialog over the main window in which the user picks a source (Obsidian,
// Notion, Apple Notes, OneNote), reviews the importer's plan of everything it would write, and only then
// starts the import, watches its progress and reads its report, or the reason it did not run.
//
// The sheet owns one ImportController, made with the sheet, and shows the controller's phase: a header
// (symbol, title, subtitle), the step of the phase in a scrolling area, and a footer with the phase's
// buttons. Everything it shows is read from the controller and from the workspace's open vault; it keeps no
// state of its own beyond what is on screen.
//
// Escape presses the phase's cancel button: Cancel in choose (closes), in scanning (back to choose, the sheet
// stays) and in review (discards the plan and closes); Stop while running; Start Over after a failure.
// While scanning or running the sheet cannot be closed from the window's frame; only its buttons act.
// GUI thread only.

#include "Model/Import/ImportController.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vesk {

class ImportElidedLabel;
class Workspace;
class WorkspaceImport;

class ImportView final : public QDialog {
    Q_OBJECT
public:
    struct Seams {
        // Shows a folder in the desktop's file manager; default: OpenSafely::revealInFileManager.
        std::function<void(const QString& path)> reveal;
    };

    // `options.pickSource` empty: the sheet's own file dialogs.
    ImportView(Workspace* workspace, ImportController::Options options = {}, Seams seams = {},
               QWidget* parent = nullptr);
    ~ImportView() override;

    ImportController* controller() const { return m_controller; }
    // The footer button with this title, or null (for tests).
    QPushButton* footerButton(const QString& title) const;

    void reject() override;

    static constexpr int minimumWidth = 640, idealWidth = 700, maximumWidth = 900;
    static constexpr int minimumHeight = 520, idealHeight = 640, maximumHeight = 900;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void rebuildHeader();
    void rebuildContent();
    void rebuildFooter();
    void refreshChooseNotices();
    void refreshProgress();
    void askCleanup();
    std::optional<QString> vaultRoot() const;
    std::optional<QString> pickSource(ImportSourceKind kind, const importsource::SourceChoice& choice);
    QPushButton* addFooterButton(const QString& title, const QString& name);
    QWidget* moveOffer();

    QWidget* chooseStep();
    QWidget* scanningStep();
    QWidget* planStep(const std::shared_ptr<const ImportPlan>& plan);
    QWidget* obsidianModeChoice();
    QWidget* runningStep();
    QWidget* reportStep(const std::shared_ptr<const ImportReport>& report);
    QWidget* failureStep(const ImportFailureState& failure);

    QPointer<Workspace> m_workspace;
    std::shared_ptr<WorkspaceImport> m_importWorkspace;
    Seams m_seams;
    ImportController* m_controller = nullptr;
    QLabel* m_headerTitle = nullptr;
    QLabel* m_headerSubtitle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QHBoxLayout* m_footer = nullptr;
    QWidget* m_footerBar = nullptr;
    QString m_contentKey;
    // Parts of the current step that change without the step being built again.
    QPointer<QListWidget> m_sourceList;
    QPointer<QWidget> m_chooseNotices;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QLabel> m_progressTitle;
    QPointer<QLabel> m_progressValue;
    QPointer<ImportElidedLabel> m_progressItem;
    QPointer<QWidget> m_progressLabels;
    bool m_askingCleanup = false;
};

} // namespace vesk
