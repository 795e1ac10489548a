// Keys and the input method: the caret blink and the input method asked with estimated places, the
// palette and shortcut events, the claimed shortcuts, and the list- and trigger-aware keys.

#include "Editor/MarkdownTextView.h"

#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/TableGridRenderer.h"

#include <QKeyEvent>

namespace vesk {

// A caret on a line not laid out yet lies below everything drawn (what is drawn is laid out first), so the
// blink that repaints it and the input method asking where it is need no exact place: an estimate spares
// laying out every line above it (all of a long note, when a text put in leaves the caret at its end).
// Scrolling to the caret, when typing or moving it, still lays out what it must.
bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control && event->type() == QEvent::Timer) {
        m_layout->setEstimating(true);
        const bool handled = m_control->event(event);
        m_layout->setEstimating(false);
        return handled;
    }
    return QTextEdit::eventFilter(watched, event);
}

QVariant MarkdownTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query != Qt::ImCursorRectangle && query != Qt::ImAnchorRectangle && query != Qt::ImQueryAll
        && query != Qt::ImQueryInput)
        return QTextEdit::inputMethodQuery(query);
    m_layout->setEstimating(true);
    const QVariant answer = QTextEdit::inputMethodQuery(query);
    m_layout->setEstimating(false);
    return answer;
}

bool MarkdownTextView::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // A switch between light and dark: styled text and grid cells take the new colours.
        const bool result = QTextEdit::event(event);
        if (m_highlighter)
            m_highlighter->updateColours();
        m_tableGrid->updateColours();
        viewport()->update();
        return result;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ours = (mods == Qt::ControlModifier
                           && (key->key() == Qt::Key_B || key->key() == Qt::Key_I || key->key() == Qt::Key_K
                               || key->key() == Qt::Key_D || key->key() == Qt::Key_Slash))
                          || (mods == (Qt::ControlModifier | Qt::ShiftModifier)
                              && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down));
        if (ours) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

bool MarkdownTextView::handleShortcut(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_D:
            duplicateCurrentBlock();
            return true;
        case Qt::Key_Slash:
            showTurnIntoMenu();
            return true;
        case Qt::Key_B:
            toggleInlineMarker(QStringLiteral("**"));
            return true;
        case Qt::Key_I:
            toggleInlineMarker(QStringLiteral("*"));
            return true;
        case Qt::Key_K:
            insertMarkdownLink();
            return true;
        default:
            return false;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_Up) {
            moveCurrentBlock(true);
            return true;
        }
        if (event->key() == Qt::Key_Down) {
            moveCurrentBlock(false);
            return true;
        }
    }
    return false;
}

void MarkdownTextView::keyPressEvent(QKeyEvent* event)
{
    if (handleShortcut(event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!isReadOnly()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (mods == Qt::NoModifier) {
                insertNewline();
                event->accept();
                return;
            }
            if (mods == Qt::ShiftModifier) {
                // Never the base class's U+2028: a Markdown hard break.
                insertLineBreak();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Tab:
            if (mods == Qt::NoModifier) {
                insertTab();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Backtab:
            insertBacktab();
            event->accept();
            return;
        case Qt::Key_Backspace:
            if (mods == Qt::NoModifier) {
                deleteBackward();
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && (inserterTriggerLocation || linkTriggerLocation)) {
        dismissPopovers();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down && mods == Qt::NoModifier) {
        movingDownByKey = true;
        const TextRange before = selectedRange();
        QTextEdit::keyPressEvent(event);
        movingDownByKey = false;
        if (auto target = m_tableGrid->arrowDownTarget(before, selectedRange()))
            setSelectedRange(*target);
        return;
    }
    const QString typed = event->text();
    QTextEdit::keyPressEvent(event);
    if (!isReadOnly() && (typed == u"/" || typed == u"["))
        handleTypedText(typed);
}

} // namespace vesk
