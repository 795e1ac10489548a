#pragma once

// The sheet on which the user approves or rejects a rewrite the assistant proposed for a note or a selection
// in it: what the rewrite replaces, a word-level comparison of the old and the new text with the counts of
// words added and removed, or the new text on its own; Approve, Reject and Copy. The sheet writes nothing:
// Approve hands the proposed text to `onApprove`, Reject, Close, Escape and any other dismissal call
// `onReject`. Given a reason why the edit cannot be applied from where it was opened, the sheet shows that
// reason and offers Copy and Close only.
//
// The comparison runs on a thread pool (never the GUI thread); its result is taken only while the sheet is
// open and still shows the edit it was started for, so a result that arrives after the sheet closed, or
// after the edit was replaced by one with another id, is dropped. The computation itself is not cancelled.
//
// GUI thread only. The dialog may be deleted while a comparison runs.

#include "Brain/NoteEdit.h"
#include "Diff/WordDiff.h"

#include <QColor>
#include <QDialog>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QStackedWidget;
class QTextEdit;
class QThreadPool;

namespace vesk {

// A button that puts a text on the clipboard and reads "Copied" for a while after. Another press while it
// reads "Copied" copies again but does not lengthen the while.
class CopyButton : public QPushButton {
    Q_OBJECT
public:
    // Runs `then` once after `delay` unless the button is gone by then. The default is a single-shot timer
    // bound to the button; tests pass a scheduler they fire by hand.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;

    explicit CopyButton(QString text, QWidget* parent = nullptr, Scheduler scheduler = {});

    static constexpr std::chrono::milliseconds copiedInterval{2000};

    bool copied() const { return m_copied; }
    const QString& textToCopy() const { return m_text; }
    void setTextToCopy(const QString& text);

private:
    void copy();

    QString m_text;
    Scheduler m_scheduler;
    bool m_copied = false;
};

// The comparison, and the pool it runs on; tests hold a comparison back to see the sheet before it ends.
struct DiffApprovalOptions {
    using Comparer = std::function<WordDiff::Result(const QString& oldText, const QString& newText)>;
    Comparer compare;                    // default: WordDiff::compare
    QThreadPool* pool = nullptr;         // default: the global pool; must outlive every comparison started
    CopyButton::Scheduler copyScheduler; // default: a single-shot timer
};

class DiffApprovalView : public QDialog {
    Q_OBJECT
public:
    using Comparer = DiffApprovalOptions::Comparer;
    using Options = DiffApprovalOptions;

    static constexpr int sheetWidth = 620;
    static constexpr int sheetHeight = 520;

    DiffApprovalView(NoteEdit edit, std::function<void(const QString& replacement)> onApprove,
                     std::function<void()> onReject, std::optional<QString> unavailableReason,
                     QWidget* parent = nullptr, Options options = {});
    ~DiffApprovalView() override;

    const NoteEdit& edit() const { return m_edit; }
    // Shows another edit. A new id starts a new comparison; the result of the old one is dropped.
    void setEdit(NoteEdit edit);

    // Absent until the comparison of the shown edit finished; never cleared while that edit is shown.
    const std::optional<WordDiff::Result>& comparison() const { return m_comparison; }
    bool showsNewText() const { return m_showRaw; }
    void setShowsNewText(bool raw);

    // Texts of the sheet's fixed wording.
    static QString title(const NoteEdit& edit);
    static QString subtitle(const NoteEdit& edit);

    // The colours of removed (struck through) and added (underlined) runs.
    static QColor removedColour();
    static QColor addedColour();

    void reject() override;
    void done(int result) override;

Q_SIGNALS:
    // The comparison of the shown edit was stored.
    void comparisonReady();

private:
    void buildLayout();
    void startComparison();
    void takeComparison(quint64 generation, WordDiff::Result result);
    void showEditTexts();
    void updateContent();
    void fillComparisonText();
    void approve();

    NoteEdit m_edit;
    std::function<void(const QString&)> m_onApprove;
    std::function<void()> m_onReject;
    std::optional<QString> m_unavailableReason;
    Options m_options;

    bool m_showRaw = false;
    std::optional<WordDiff::Result> m_comparison;
    // Counts comparisons started; a result is taken only when its number is the current one and the sheet
    // has not finished.
    quint64 m_generation = 0;
    bool m_finished = false;
    bool m_answered = false; // onApprove or onReject was called

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QButtonGroup* m_picker = nullptr;
    QLabel* m_comparing = nullptr;
    QLabel* m_added = nullptr;
    QLabel* m_removed = nullptr;
    QLabel* m_path = nullptr;
    QStackedWidget* m_content = nullptr;
    QTextEdit* m_rawText = nullptr;
    QWidget* m_progressPage = nullptr;
    QWidget* m_noChangePage = nullptr;
    QWidget* m_diffPage = nullptr;
    QWidget* m_coarseNote = nullptr;
    QTextEdit* m_diffText = nullptr;
    CopyButton* m_copy = nullptr;
    QPushButton* m_reject = nullptr;
    QPushButton* m_approve = nullptr;
};

// Opens the approval sheet window-modal over `parent` (deleted when closed) and returns it. `onApprove` gets
// the proposed text exactly as proposed; `onReject` is called for Reject, Close, Escape and any other
// dismissal. Give `unavailableReason` when the edit cannot be applied from where the sheet is opened.
DiffApprovalView* openApprovalSheet(QWidget* parent, const NoteEdit& edit,
                                    std::function<void(const QString& replacement)> onApprove,
                                    std::function<void()> onReject,
                                    std::optional<QString> unavailableReason = std::nullopt);

} // namespace vesk
