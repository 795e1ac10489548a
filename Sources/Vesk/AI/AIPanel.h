#pragma once

#include "Brain/NoteEdit.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QFontMetrics;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;

namespace vesk {

class AIComposer;
class BrainSession;
class EditorStateSampler;
class PanelCard;
class TranscriptView;
class Workspace;

// The assistant's panel in the inspector: a header (title, actions menu, new conversation, provider and model
// menu, one inline note), the transcript and the composer. It follows the session's signals and the
// workspace's selection; every decision is in the widget-free models (PanelModel, ComposerModel, TurnModel,
// ScrollPacer). It presents the approval sheet while an edit is pending; the sheet hands an approved edit,
// with a fresh id, to `applyEdit` on a later turn of the event loop. GUI thread; `brain` and `workspace` must
// outlive it.
class AIPanel : public QWidget {
    Q_OBJECT
public:
    using ApplyEdit = std::function<void(const NoteEdit&)>;
    AIPanel(BrainSession& brain, Workspace& workspace, ApplyEdit applyEdit, QWidget* parent = nullptr);
    ~AIPanel() override;

    // The panel's send road: the composer's submit and the empty state's sample questions.
    void send(const QString& text);
    // Opens a cited note (vault-relative path), or says why not.
    void open(const QString& path);

    // For tests.
    QToolButton* providerButton() const { return m_providerButton; }
    QToolButton* actionsButton() const { return m_actionsButton; }
    QToolButton* newConversationButton() const { return m_newConversation; }
    QLabel* inlineNoteLabel() const { return m_inlineNote; }
    AIComposer* composer() const { return m_composer; }
    TranscriptView* transcript() const { return m_transcript; }
    QDialog* approvalSheet() const { return m_sheet; }
    const std::optional<QString>& openProblem() const { return m_openProblem; }
    PanelCard* reviewCard() const { return m_reviewCard; }
    const QList<PanelCard*>& sampleCards() const { return m_samples; }
    QWidget* setupHint() const { return m_setupHint; }
    QLabel* setupText() const { return m_setupText; }
    QMenu* providerMenu() const { return m_providerMenu; }
    // The widest a provider row's text is drawn; a longer one is cut, its whole text the row's tooltip.
    static int providerMenuTextWidth(const QFontMetrics& metrics);
    // How the "Can't open that note" alert is shown (tests record it).
    std::function<void(const QString& title, const QString& message)> alert;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeEmptyState();
    void refresh();
    void rebuildProviderMenu();
    void rebuildActionsMenu();
    void pendingEditChanged();

    BrainSession& m_brain;
    Workspace& m_workspace;
    ApplyEdit m_applyEdit;
    EditorStateSampler* m_sampler = nullptr;
    QToolButton* m_actionsButton = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QToolButton* m_newConversation = nullptr;
    QToolButton* m_providerButton = nullptr;
    QMenu* m_providerMenu = nullptr;
    QLabel* m_price = nullptr;
    QProgressBar* m_discovering = nullptr;
    QLabel* m_inlineNote = nullptr;
    TranscriptView* m_transcript = nullptr;
    AIComposer* m_composer = nullptr;
    PanelCard* m_reviewCard = nullptr;
    QList<PanelCard*> m_samples;
    QWidget* m_setupHint = nullptr;
    QLabel* m_setupText = nullptr;
    QPointer<QDialog> m_sheet;
    std::optional<QString> m_openProblem;
    QList<QAction*> m_shortcutActions;
};

} // namespace vesk
