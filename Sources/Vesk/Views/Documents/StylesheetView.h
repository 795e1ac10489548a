#pragma once

// The document pane's view of a stylesheet: nothing while it checks the file, a progress view while the file
// downloads, then the text read-only and searchable with a one-line note above it when the text was cut or
// reformatted, or a notice with "Try Again" when the file is gone or unreadable. The loading, re-reading and
// following of the disk are StylesheetViewModel's; this widget draws its phase and tells it when it appears and
// disappears. Main thread only.

#include "Model/Documents/StylesheetViewModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vesk {

class ReadOnlyTextView;
class TaskClock;
class TextFindBar;
class VaultSession;

class StylesheetView final : public QWidget {
    Q_OBJECT
public:
    // Follows the session's document announcements and asks it to index the document again after a download.
    StylesheetView(const VaultDocument& document, VaultSession& session, QWidget* parent = nullptr);
    // With the model's seams and clock given (tests).
    StylesheetView(const VaultDocument& document, StylesheetViewModel::Seams seams, TaskClock& clock,
                   QWidget* parent = nullptr);
    ~StylesheetView() override;

    StylesheetViewModel* model() const { return m_model.get(); }
    // The page of the current phase.
    QWidget* current() const;
    QWidget* checkingPage() const { return m_checking; }
    QWidget* downloadingPage() const { return m_downloading; }
    QWidget* shownPage() const { return m_shown; }
    QWidget* failedPage() const { return m_failed; }
    ReadOnlyTextView* textView() const { return m_text; }
    TextFindBar* findBar() const { return m_findBar; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* failedMessage() const { return m_failedMessage; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();

    std::unique_ptr<StylesheetViewModel> m_model;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_checking = nullptr;
    QWidget* m_downloading = nullptr;
    QWidget* m_shown = nullptr;
    QWidget* m_failed = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_noteDivider = nullptr;
    ReadOnlyTextView* m_text = nullptr;
    TextFindBar* m_findBar = nullptr;
    QLabel* m_failedMessage = nullptr;
    QPushButton* m_tryAgain = nullptr;
};

} // namespace vesk
