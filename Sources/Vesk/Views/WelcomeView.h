#pragma once

// What the main window shows when no vault is open: a greeting with the button that chooses a vault folder,
// or, when the last vault could not be reopened at launch, why no vault is open and what to do: choose
// another folder, try the same one again, or open one of the older vaults that still exist. It follows
// Workspace::launchProblem and keeps no state of its own. Main thread only.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace vesk {

class Workspace;

class WelcomeView final : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(Workspace* workspace, QWidget* parent = nullptr);

    // The emblem at the top.
    inline static const QString emblem = QStringLiteral("\u270D");

private:
    void rebuild();
    QWidget* welcomeBlock();
    QWidget* missingVault();

    QPointer<Workspace> m_workspace;
    QVBoxLayout* m_stack = nullptr;
    QWidget* m_block = nullptr;
};

} // namespace vesk
