#pragma once

// What the main window shows where there is nothing yet: the note pane with no note selected, and the
// sidebar of a vault without notes. Each says so in one sentence and offers a "New Note" button, whose
// press is the caller's to carry out. Main thread only.

#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk {

class EmptyStateView final : public QWidget {
    Q_OBJECT
public:
    // The note pane with nothing selected.
    static EmptyStateView* noNoteSelected(QWidget* parent = nullptr);
    // The sidebar of a vault that has no notes, folders or trash.
    static EmptyStateView* emptyVault(QWidget* parent = nullptr);

    QLabel* sentence() const { return m_sentence; }
    QPushButton* newNoteButton() const { return m_newNote; }

Q_SIGNALS:
    void newNoteRequested();

private:
    EmptyStateView(const QString& name, const QString& heading, const QString& sentence, QWidget* parent);

    QLabel* m_heading = nullptr;
    QLabel* m_sentence = nullptr;
    QPushButton* m_newNote = nullptr;
};

} // namespace vesk
