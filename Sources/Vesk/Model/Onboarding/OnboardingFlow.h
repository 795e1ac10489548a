#pragma once

// The first-run flow's state: the step shown (welcome, vault, ai, ready), the open vault folder's problem
// and what the footer offers. Finishing records "vesk.onboarded" in the workspace's settings and clears
// Workspace::needsOnboarding, which hands the window back to its normal content. Nothing of the flow
// itself is kept: a new flow starts at the welcome step with no problem.
//
// The folder check runs when the flow is made and whenever the open vault's folder changes; its file tests
// run on the thread pool, and a result is kept only when the vault open when it arrives is still the folder
// that was tested. GUI thread only.

#include "Model/Onboarding/FolderCheck.h"

#include <QObject>
#include <QPointer>

namespace vesk {

class Workspace;

class OnboardingFlow final : public QObject {
    Q_OBJECT
public:
    enum class Step { welcome, vault, ai, ready };
    static constexpr int stepCount = 4;

    explicit OnboardingFlow(Workspace* workspace, FolderFileTests tests = FolderFileTests::system(),
                            QObject* parent = nullptr);

    Step step() const { return m_step; }
    const std::optional<FolderProblem>& folderProblem() const { return m_problem; }

    // The footer.
    bool showsBack() const { return m_step != Step::welcome; }
    bool showsSkip() const { return m_step == Step::ai; }
    // How many step dots are lit: the current step and those before it.
    int litDots() const { return int(m_step) + 1; }
    QString primaryLabel() const;
    // False exactly on the vault step with an open vault whose folder problem blocks.
    bool primaryEnabled() const;

    void back();
    void skip();
    // Moves on, asks for a folder (vault step, no vault open) or finishes (ready step). Does nothing while
    // disabled.
    void primary();

Q_SIGNALS:
    void changed();
    // The flow finished: "vesk.onboarded" is set and the workspace no longer needs onboarding.
    void finished();

private:
    void setStep(Step step);
    void followVault();
    void checkFolder();
    void finish();

    QPointer<Workspace> m_workspace;
    FolderFileTests m_tests;
    Step m_step = Step::welcome;
    std::optional<FolderProblem> m_problem;
    std::optional<QString> m_checkedRoot; // the folder the last started check is for; absent: no vault
    bool m_checkStarted = false;
};

} // namespace vesk
