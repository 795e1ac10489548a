#pragma once

#include "Model/Assistant/BrainSessionTypes.h"

#include <QUuid>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace vesk {

class AnswerView;
class FlowRow;

// One turn of the assistant's transcript: a question as a bubble on the right with its scope, or an answer
// with its progress, failure, notes drawn on (as chips, folded at first), the offer to answer without notes
// and the usage line. All texts are plain text; finished answers are rendered once through MarkdownCache.
// Every string and choice comes from turnview (TurnModel.h). GUI thread.
class TurnView : public QWidget {
    Q_OBJECT
public:
    explicit TurnView(QWidget* parent = nullptr);

    // Draws `turn`; `offersAskAnyway` is true only for the last turn of the transcript.
    void setTurn(const ChatTurn& turn, bool offersAskAnyway);
    const QUuid& turnID() const { return m_id; }

    // For tests.
    AnswerView* textView() const { return m_text; }
    QToolButton* expandButton() const { return m_expand; }
    QToolButton* citationsButton() const { return m_citationsToggle; }
    QWidget* chipsArea() const { return m_chips; }
    QLabel* usageLabel() const { return m_usage; }
    QLabel* proposalLabel() const { return m_proposal; }
    QWidget* failureBox() const { return m_failureBox; }
    QLabel* failureText() const { return m_failureText; }
    // The box of a failure that came after some text, and the applied plan's report lines.
    QWidget* laterFailureBox() const { return m_laterFailureBox; }
    QLabel* laterFailureText() const { return m_laterFailureText; }
    QLabel* stoppedNote() const { return m_stoppedNote; }
    QLabel* reportLines() const { return m_reportLines; }
    QToolButton* askAnywayButton() const { return m_askAnyway; }

Q_SIGNALS:
    void openRequested(const QString& notePath);
    void askAnywayRequested();

private:
    void build(bool user);
    void drawUser(const ChatTurn& turn);
    void drawAssistant(const ChatTurn& turn, bool offersAskAnyway);
    void rebuildChips(const std::vector<RetrievedChunk>& unique);

    QUuid m_id;
    bool m_built = false;
    bool m_user = false;
    bool m_expanded = false;
    bool m_citationsExpanded = false;
    QString m_question;
    QStringList m_chipPaths;

    AnswerView* m_text = nullptr;
    QToolButton* m_expand = nullptr;
    QLabel* m_scope = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_stoppedNote = nullptr;
    QWidget* m_failureBox = nullptr;
    QLabel* m_failureIcon = nullptr;
    QLabel* m_failureText = nullptr;
    QWidget* m_laterFailureBox = nullptr;
    QLabel* m_laterFailureText = nullptr;
    QLabel* m_proposal = nullptr;
    QLabel* m_reportLines = nullptr;
    QLabel* m_withoutNotes = nullptr;
    QToolButton* m_citationsToggle = nullptr;
    QWidget* m_chips = nullptr;
    FlowRow* m_chipRow = nullptr;
    QToolButton* m_askAnyway = nullptr;
    QLabel* m_usage = nullptr;
};

} // namespace vesk
