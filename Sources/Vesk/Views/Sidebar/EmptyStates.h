#pragma once

// What the sidebar shows for a vault without notes: one sentence and a "New Note" button, whose press is the
// caller's to carry out. (The note pane's own empty state is EmptyNoteView.) Main thread only.

#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk {

class EmptyStateView final : public QWidget {
    Q_OBJECT
public:
    // The sidebar of a vault that has no notes, folders or trash.
    static EmptyStateView* emptyVault(QWidget* parent = nullptr);

    QLabel* sentence() const { return m_sentence; }
    QPushButton* newNoteButton() const { return m_newNote; }

Q_SIGNALS:
    void newNoteRequested();

private:
    EmptyStateView(const QString& name, const QString& sentence, QWidget* parent);

    QLabel* m_sentence = nullptr;
    QPushButton* m_newNote = nullptr;
};

} // namespace vesk
