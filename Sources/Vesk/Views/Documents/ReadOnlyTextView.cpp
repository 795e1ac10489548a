/*
 * Holds a read-only text view and the find bar that searches it. The view does no searching
 * itself: Ctrl+F or showFindBar() emits findRequested, which opens the bar. The bar then moves the
 * view's text cursor, so the selection is the state they share and decides where the next search
 * begins. The bar keeps a plain pointer to the view, which must stay alive for as long as the bar
 * is used.
 */
#include "Views/Documents/ReadOnlyTextView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

namespace vesk {

// ---- The text ----

ReadOnlyTextView::ReadOnlyTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("readOnlyText"));
    setReadOnly(true);
    // This has to follow setReadOnly(), which sets interaction flags of its own.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font that was really matched, which can differ from the one asked
    // for.
    if (!QFontInfo(font).fixedPitch()) {
        // Platforms without a fixed-pitch system font (the offscreen one) name the generic family instead.
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    setFont(font);
    // 24 points either side and 16 above and below: the document's margin, widened by the viewport's.
    document()->setDocumentMargin(16);
    setViewportMargins(8, 0, 8, 0);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void ReadOnlyTextView::setText(const QString& text)
{
    // Compared with what was set rather than with toPlainText(), which turns no-break spaces into spaces.
    if (text == m_text)
        return;
    // Stored before setPlainText() emits textChanged, so a slot that reads text() gets the new
    // value.
    m_text = text;
    setPlainText(text);
}

void ReadOnlyTextView::showFindBar() { Q_EMIT findRequested(); }

bool ReadOnlyTextView::event(QEvent* event)
{
    // Ctrl+F is the window's Find too: taken here, it opens this view's bar without an ambiguous shortcut.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Find)) {
        // Accepting the override makes Qt send the key on as an ordinary key press, which
        // keyPressEvent() turns into opening the bar, instead of triggering the window's shortcut.
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void ReadOnlyTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Find)) {
        showFindBar();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- The find bar ----

TextFindBar::TextFindBar(ReadOnlyTextView* text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    // Lets eventFilter() see the field's keys before the field does.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_status = new QLabel(this);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_status);
    auto* previous = new QToolButton(this);
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(tr("Previous (Shift+Return)"));
    row->addWidget(previous);
    auto* next = new QToolButton(this);
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(tr("Next (Return)"));
    row->addWidget(next);
    auto* done = new QPushButton(tr("Done"), this);
    row->addWidget(done);

    // Unlike textChanged, textEdited is emitted only for the user's edits, so setting the field
    // from code starts no search.
    connect(m_field, &QLineEdit::textEdited, this, &TextFindBar::searchFromSelectionStart);
    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(done, &QPushButton::clicked, this, &TextFindBar::close);
    connect(m_text, &ReadOnlyTextView::findRequested, this, &TextFindBar::open);
    connect(m_text, &QPlainTextEdit::textChanged, this, &TextFindBar::updateStatus);
    hide();
}

void TextFindBar::open()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    // Must come after show(), because updateStatus() just clears the label while the bar is not
    // visible.
    updateStatus();
}

void TextFindBar::close()
{
    hide();
    m_text->setFocus(Qt::OtherFocusReason);
}

bool TextFindBar::find(bool backward)
{
    const QString needle = m_field->text();
    if (needle.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The search starts past the selection in its direction and ignores letter case. In "abc abc"
    // with 0 to 3 selected, going forward finds 4 to 7; the next call finds nothing after 7, wraps
    // round and selects 0 to 3 again.
    QTextCursor found = m_text->document()->find(needle, m_text->textCursor(), flags);
    if (found.isNull()) {
        // Around the end (or the start) of the text.
        QTextCursor from(m_text->document());
        // A new cursor stands at position 0, which suits a forward search; a backward one has to
        // start from the end.
        if (backward)
            from.movePosition(QTextCursor::End);
        found = m_text->document()->find(needle, from, flags);
    }
    // Nothing was found even after wrapping, so the view's cursor is left where it was.
    if (found.isNull()) {
        updateStatus();
        return false;
    }
    m_text->setTextCursor(found);
    m_text->ensureCursorVisible();
    updateStatus();
    return true;
}

void TextFindBar::searchFromSelectionStart()
{
    // Typing refines the match in place: the search starts where the current match starts.
    QTextCursor cursor = m_text->textCursor();
    // Moving the cursor drops the selection. With "ca" matched at 4 to 6, typing "t" searches from
    // 4, so "cat" can match in the same place; from 6 it would be passed over. If the field is now
    // empty or nothing matches, the cursor stays there without a selection.
    cursor.setPosition(cursor.selectionStart());
    m_text->setTextCursor(cursor);
    find(false);
}

void TextFindBar::updateStatus()
{
    if (!isVisible() || m_field->text().isEmpty()) {
        m_status->clear();
        return;
    }
    // Searches from position 0 whatever the cursor, so the answer holds for the whole text and the
    // selection is not touched.
    const bool any = !m_text->document()->find(m_field->text(), 0).isNull();
    m_status->setText(any ? QString() : tr("Not found"));
}

bool TextFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift held down means a backward search. Returning true keeps the key from the field
            // itself.
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    if (watched == m_field && event->type() == QEvent::ShortcutOverride) {
        // Escape and Return belong to the field while it has the focus, whatever the window binds to them.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Once accepted, the key comes back as a KeyPress and is handled by the branch above.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vesk
