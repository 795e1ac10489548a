/*
 * Provides a plain text input that sets its own height from the number of visual lines and turns
 * Return into a submit signal. Each text change recounts the lines and fixes the height, which the
 * size hint then reports to the layout.
 */
#include "AI/PromptField.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace vesk {

namespace {
constexpr int promptFieldMaxLines = 5;
}

PromptField::PromptField(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &PromptField::fitHeight);
    // Needed once by hand, as an empty new document sends no textChanged.
    fitHeight();
}

// With a line spacing of 16, a document margin of 4, a frame of 1 and no contents margins, three
// lines need 48 + 8 + 2 = 58 pixels.
int PromptField::heightForLines(int lines) const
{
    const int frame = 2 * frameWidth();
    const QMarginsF margins = document()->documentMargin() * QMarginsF(1, 1, 1, 1);
    return int(lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom()) + frame
        + contentsMargins().top() + contentsMargins().bottom();
}

void PromptField::fitHeight()
{
    // Visual lines, counting wrapped ones: each block's layout knows how many lines it took.
    int lines = 0;
    // A block not laid out yet reports no lines but still counts as one: blocks of 2, 1 and 0
    // lines add up to 4.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    setFixedHeight(heightForLines(std::clamp(lines, 1, promptFieldMaxLines)));
}

QSize PromptField::sizeHint() const
{
    return QSize(QPlainTextEdit::sizeHint().width(), height());
}

QSize PromptField::minimumSizeHint() const
{
    return QSize(60, heightForLines(1));
}

void PromptField::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn) {
        // Enter on the number pad carries the keypad modifier, which would otherwise defeat the
        // exact comparisons below.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ShiftModifier) {
            textCursor().insertText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        if (mods == Qt::NoModifier || mods == Qt::ControlModifier) {
            event->accept();
            Q_EMIT submitRequested();
            return;
        }
    }
    // Return with other modifiers, such as Alt, also ends up here.
    QPlainTextEdit::keyPressEvent(event);
}

bool PromptField::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void PromptField::insertFromMimeData(const QMimeData* source)
{
    // Only the plain text of a paste; line separators of other editors become line feeds.
    QString text = source->text();
    text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    textCursor().insertText(text);
}

} // namespace vesk
