/*
 * Asks for a name in a small modal dialog and hands the outcome to two callbacks. Typing updates
 * the confirm button and then emits textEdited; accept and reject run the callbacks without
 * closing the dialog themselves, so closing is left to the code that uses it.
 */
#include "Views/Sheets/NameSheet.h"

#include "Markdown/UnicodeText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

NameSheet::NameSheet(const QString& title, const QString& prompt, const QString& text, const QString& confirm,
                     std::function<void()> action, std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), m_action(std::move(action)), m_cancelAction(std::move(cancel))
{
    setModal(true);
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    m_prompt = new QLabel(prompt, this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setForegroundRole(QPalette::PlaceholderText);
    // The prompt wraps but takes at most two lines of height; longer text is cut off.
    m_prompt->setMaximumHeight(m_prompt->fontMetrics().lineSpacing() * 2);
    column->addWidget(m_prompt);
    m_field = new QLineEdit(text, this);
    m_field->setPlaceholderText(tr("Name"));
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Without this, Cancel could become the default button when focused and take the Return key
    // from the confirm button.
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(confirm, this);
    m_confirm->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    const auto refresh = [this] { m_confirm->setEnabled(!isBlank(m_field->text())); };
    connect(m_field, &QLineEdit::textChanged, this, [this, refresh](const QString& typed) {
        // The button is refreshed before the signal goes out, so listeners find it matching the
        // new text.
        refresh();
        Q_EMIT textEdited(typed);
    });
    connect(m_cancel, &QPushButton::clicked, this, &NameSheet::reject);
    connect(m_confirm, &QPushButton::clicked, this, &NameSheet::accept);
    // The initial text was set before the connection existed, so the button's first state is
    // worked out here.
    refresh();
}

// A name made up solely of spaces or line breaks counts as blank.
bool NameSheet::isBlank(const QString& name) { return unicode::trimWhitespaceAndNewlines(name).isEmpty(); }

QString NameSheet::text() const { return m_field->text(); }

void NameSheet::accept()
{
    // Return in the field lands here too: a blank name is ignored and the sheet stays.
    if (isBlank(m_field->text()))
        return;
    if (m_action)
        m_action();
}

void NameSheet::reject()
{
    // Escape reaches this override through QDialog just as the Cancel button does, so both run the
    // same callback, if one was given.
    if (m_cancelAction)
        m_cancelAction();
}

} // namespace vesk
