#pragma once

// The first-run flow, shown by the main window in place of its content while the workspace needs
// onboarding: welcome, where the notes live, the AI setup and a summary, with a footer that moves between
// them. The state lives in OnboardingFlow; this view shows it. Return presses the primary button while it is
// enabled. Main thread only.

#include "Model/Onboarding/OnboardingFlow.h"
#include "Settings/AIStep.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vesk {

class VaultStep;
class Workspace;

class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        FolderFileTests folderTests = FolderFileTests::system();
        AIStep::Services ai;
    };

    OnboardingView(Workspace* workspace, Options options, QWidget* parent = nullptr);
    explicit OnboardingView(Workspace* workspace, QWidget* parent = nullptr) : OnboardingView(workspace, Options{}, parent) {}

    OnboardingFlow& flow() { return *m_flow; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* skipButton() const { return m_skip; }
    VaultStep* vaultStep() const { return m_vaultStep; }
    AIStep* aiStep() const { return m_aiStep; }
    QString readyText() const;
    // How many footer dots are drawn in the accent colour.
    int litDots() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* scrollable(QWidget* step);
    QWidget* buildWelcome();
    QWidget* buildReady();
    QWidget* buildFooter();
    void follow();

    QPointer<Workspace> m_workspace;
    OnboardingFlow* m_flow = nullptr;
    QStackedWidget* m_steps = nullptr;
    QWidget* m_welcome = nullptr;
    QWidget* m_vault = nullptr;
    VaultStep* m_vaultStep = nullptr;
    AIStep* m_aiStep = nullptr;
    QWidget* m_ready = nullptr;
    QLabel* m_readyLine = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_primary = nullptr;
    QList<QLabel*> m_dots;
};

} // namespace vesk
