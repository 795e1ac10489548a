#pragma once

// The vault step of the first-run flow: where the notes should live. Two location cards (a synced folder,
// marked as recommended, and this computer only) and, with no vault open, a "Choose Folder…" button; with a
// vault open, a status row with its path and either the summary of what was found there or the folder's
// problem; below, the vault's warnings while there are any. Choosing goes through
// Workspace::chooseVault, which opens the chosen folder at once. Main thread only.

#include "Model/Onboarding/FolderCheck.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vesk {

class Workspace;

class VaultStep final : public QWidget {
    Q_OBJECT
public:
    explicit VaultStep(Workspace* workspace, QWidget* parent = nullptr);

    // The flow's current check result; set on every change.
    void setProblem(const std::optional<FolderProblem>& problem);

    // What the step shows, for tests and the end-to-end run.
    bool showsChooseButton() const;
    bool showsStatusRow() const;
    QString statusPath() const;
    QString statusLine() const;
    bool statusIsProblem() const { return m_problem.has_value(); }
    int warningRows() const;

private:
    void follow();

    QPointer<Workspace> m_workspace;
    std::optional<FolderProblem> m_problem;
    QPushButton* m_choose = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_path = nullptr;
    QLabel* m_line = nullptr;
    QWidget* m_warnings = nullptr;
    QVBoxLayout* m_warningRows = nullptr;
};

} // namespace vesk
