/*
 * Adapts a QTextEdit to short plain-text entry and reports to its owner through callbacks and one
 * signal. Typed changes go out as textEdited, while text set through setText() is kept silent by
 * m_settingText, so the owner can write into the field without hearing its own change back. Key
 * presses and pastes are intercepted first and passed to QTextEdit, or inserted as plain text,
 * when no callback takes them.
 */
#include "Capture/CaptureTextField.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

namespace vesk {

CaptureTextField::CaptureTextField(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(4);
    setAccessibleName(QStringLiteral("Capture"));
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            Q_EMIT textEdited(text());
    });
}

QString CaptureTextField::text() const
{
    // The raw text keeps characters such as non-breaking spaces, which toPlainText() would turn
    // into ordinary ones. It marks line ends with Unicode separators, which are replaced here.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    raw.replace(QChar::LineSeparator, u'\n');
    return raw;
}

void CaptureTextField::setText(const QString& text)
{
    // Equal text returns early because setPlainText() would reset the caret and the undo history,
    // even when an edit is merely echoed back.
    if (text == this->text())
        return;
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void CaptureTextField::focusAtEnd()
{
    window()->activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void CaptureTextField::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is dropped so that Ctrl+1 on the keypad passes the exact comparison with
    // ControlModifier below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers & Qt::ShiftModifier) {
            // A line feed, never the line separator QTextEdit would insert.
            textCursor().insertText(QStringLiteral("\n"));
        } else if (onSubmit) {
            // Return is consumed even without a callback, so a plain Return does not add a line.
            onSubmit();
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        event->accept();
        return;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
        // Subtracting Key_0 turns the key into its number, Key_2 into 2. When the callback is
        // absent or returns false, the key goes on to QTextEdit.
        if (modifiers == Qt::ControlModifier && onCommandDigit && onCommandDigit(event->key() - Qt::Key_0)) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTextEdit::keyPressEvent(event);
}

bool CaptureTextField::canInsertFromMimeData(const QMimeData* source) const
{
    // QTextEdit in plain-text mode accepts only text, so images and URLs must be allowed here to
    // reach insertFromMimeData().
    return source->hasImage() || source->hasUrls() || QTextEdit::canInsertFromMimeData(source);
}

void CaptureTextField::insertFromMimeData(const QMimeData* source)
{
    const ImagePasteboard::Result found = ImagePasteboard::images(*source);
    QStringList inserted;
    if (onAttachImage) {
        for (const PastedImage& image : found.images) {
            if (std::optional<QString> text = onAttachImage(image))
                inserted << *text;
        }
    }
    // The clipboard's text is used only if no image was stored. Of three images with the second
    // refused, two embeds go in on separate lines and the text is ignored.
    if (inserted.isEmpty()) {
        // Plain text only: a paste never brings formatting into the capture.
        if (source->hasText())
            textCursor().insertText(source->text());
        return;
    }
    textCursor().insertText(inserted.join(u'\n'));
}

} // namespace vesk
