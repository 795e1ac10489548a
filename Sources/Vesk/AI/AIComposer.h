#pragma once

#include "Model/Assistant/ComposerModel.h"
#include "Model/Session/VaultSession.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;
class QHBoxLayout;

namespace vesk {

class BrainSession;
class PromptField;

// The strip at the foot of the assistant panel: command chips while a scope command is being typed, the
// prompt field with its send or stop button, and the scope menu with the indexing hint. It follows the
// session's signals; every decision is ComposerModel's. A question leaves through sendRequested (trimmed
// text); the composer itself only changes the session's scope and stops what runs. GUI thread; `brain` must
// outlive it.
class AIComposer : public QWidget {
    Q_OBJECT
public:
    AIComposer(BrainSession& brain, VaultSession* vault, QWidget* parent = nullptr);
    ~AIComposer() override;

    PromptField* field() const { return m_field; }
    QToolButton* actionButton() const { return m_action; }
    QToolButton* scopeButton() const { return m_scope; }
    QWidget* chipRow() const { return m_chips; }
    QLabel* indexingHint() const { return m_hint; }
    void focusField();

Q_SIGNALS:
    void sendRequested(const QString& question);

private:
    void apply(const ComposerModel::Outcome& outcome);
    void textEdited();
    void submit();
    void refresh();
    void rebuildChips();
    void rebuildScopeMenu();

    BrainSession& m_brain;
    BrainSessionComposerBrain m_adapter;
    ComposerModel m_model;
    QPointer<VaultSession> m_vault;
    PromptField* m_field = nullptr;
    QToolButton* m_action = nullptr;
    QToolButton* m_scope = nullptr;
    QMenu* m_scopeMenu = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QLabel* m_hint = nullptr;
    QList<AIScope> m_shownChips;
    bool m_applying = false;
};

} // namespace vesk
