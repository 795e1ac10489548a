#pragma once

// The sheet that shows the one-line change of a proposed link before it is written: the line now and after,
// and whether Ctrl+Z will put it back. "Insert Link" is the default button (Return) and is disabled when there
// is nothing safe to write; "Cancel" (Escape) closes it. Main thread only.

#include "Model/Links/PendingLink.h"

#include <QDialog>

class QPushButton;

namespace vesk {

class LinkConfirmSheet final : public QDialog {
    Q_OBJECT
public:
    LinkConfirmSheet(const PendingLink& edit, bool undoAvailable, QWidget* parent = nullptr);

    QPushButton* insertButton() const { return m_insert; }
    // The sentence under the change box.
    static QString noteText(const PendingLink& edit, bool undoAvailable);
    static QString description(const PendingLink& edit);

private:
    QPushButton* m_insert = nullptr;
};

} // namespace vesk
