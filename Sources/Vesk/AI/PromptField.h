#pragma once

#include <QPlainTextEdit>

namespace vesk {

// The composer's text field: plain text only (a paste of rich text arrives as its text), growing from one to
// five lines before it scrolls. Return and Ctrl+Return ask for a submit; Shift+Return adds a line feed (a new
// line of the plain text, never the U+2028 line separator that QPlainTextEdit would insert).
class PromptField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PromptField(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    int heightForLines(int lines) const;
    void fitHeight();
};

} // namespace vesk
