#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace vesk {

KeyboardReturn::KeyboardReturn(QWidget* opener)
    : m_window(opener ? opener->window() : QApplication::activeWindow())
{
    if (!m_window)
        return;
    QWidget* focus = QApplication::focusWidget();
    m_focus = focus && focus->window() == m_window ? focus : m_window->focusWidget();
}

namespace {

bool canTakeFocus(const QWidget* widget) { return widget && widget->isVisible() && widget->isEnabled(); }

} // namespace

void KeyboardReturn::restore() const
{
    if (!m_window || !m_window->isVisible())
        return;
    // Another window the user went to meanwhile keeps the keyboard.
    if (QWidget* active = QApplication::activeWindow(); active && active != m_window && active->isVisible())
        return;
    // A widget the window's own handlers gave the focus to keeps it; one that has gone hands it back.
    if (!canTakeFocus(m_window->focusWidget()) && canTakeFocus(m_focus) && m_focus->window() == m_window)
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
    m_window->raise();
    m_window->activateWindow();
}

int KeyboardReturn::exec(QDialog& dialog)
{
    const KeyboardReturn back(dialog.parentWidget());
    const int result = dialog.exec();
    back.restore();
    return result;
}

void KeyboardReturn::onFinished(QDialog* dialog)
{
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [back = KeyboardReturn(dialog->parentWidget())] { back.restore(); });
}

} // namespace vesk
