#pragma once

// A row of thirteen small buttons shown with the editor. Each finds the focused editor through the editor
// bridge at click time, runs one formatting command on it and gives it the keyboard focus back. It holds no
// reference to any editor.

#include <QWidget>

namespace vesk {

class FormattingToolbar : public QWidget {
    Q_OBJECT

public:
    explicit FormattingToolbar(QWidget* parent = nullptr);
};

} // namespace vesk
