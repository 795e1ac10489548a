/*
 * Shows the API key of one account as a row of widgets and lets the user save, change or remove
 * it. The buttons and the entry field only call into KeyFieldModel; its changed signal brings
 * control back to follow, which redraws the row from the model's state. Showing the row starts the
 * model's load. A new control therefore needs a connection into the model and its share of follow.
 */
#include "Settings/KeyField.h"

#include "Settings/SettingsLook.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

using SettingsLook::TextSize;

// Builds the stored-key header and the entry row together and leaves it to follow to hide what
// does not apply. The model is a child of this widget and is deleted with it.
KeyField::KeyField(const QString& account, const QString& label, const QString& hint,
                   const std::optional<QString>& prefix, std::shared_ptr<APIKeyAccess> keys, QWidget* parent)
    : QWidget(parent), m_model(new KeyFieldModel(account, std::move(keys), this)), m_hint(hint)
{
    setObjectName(QStringLiteral("keyField-") + account);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(SettingsLook::label(label, TextSize::callout, this, QFont::Medium));
    header->addStretch(1);
    m_masked = new QLabel(this);
    m_masked->setObjectName(QStringLiteral("maskedKey"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(SettingsLook::font(TextSize::caption).pointSizeF());
    m_masked->setFont(mono);
    SettingsLook::makeSecondary(m_masked);
    header->addWidget(m_masked);
    m_change = new QPushButton(QStringLiteral("Change"), this);
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    for (QPushButton* button : {m_change, m_remove}) {
        button->setFlat(true);
        button->setFont(SettingsLook::font(TextSize::caption));
        button->setCursor(Qt::PointingHandCursor);
        header->addWidget(button);
    }
    SettingsLook::setTextColor(m_remove, SettingsLook::dangerColor());
    column->addLayout(header);

    m_entryRow = new QWidget(this);
    auto* entryRow = new QHBoxLayout(m_entryRow);
    entryRow->setContentsMargins(0, 0, 0, 0);
    entryRow->setSpacing(8);
    m_entry = new QLineEdit(m_entryRow);
    m_entry->setEchoMode(QLineEdit::Password);
    // With the prefix "sk-" the empty field reads "sk-…"; without a prefix it asks for a paste.
    m_entry->setPlaceholderText(prefix ? *prefix + QChar(0x2026) : QStringLiteral("Paste your key"));
    m_entry->setAccessibleName(label + QStringLiteral(" API key"));
    m_save = new QPushButton(QStringLiteral("Save"), m_entryRow);
    entryRow->addWidget(m_entry, 1);
    entryRow->addWidget(m_save);
    column->addWidget(m_entryRow);

    m_note = SettingsLook::label(QString(), TextSize::smallCaption, this, QFont::Normal, false, true);
    column->addWidget(m_note);

    // textEdited reports the user's typing and pasting but not setText, so text that follow writes
    // into the field does not come back to the model as an edit.
    connect(m_entry, &QLineEdit::textEdited, m_model, &KeyFieldModel::setEntry);
    connect(m_entry, &QLineEdit::returnPressed, m_model, &KeyFieldModel::save);
    connect(m_save, &QPushButton::clicked, m_model, &KeyFieldModel::save);
    connect(m_change, &QPushButton::clicked, m_model, &KeyFieldModel::change);
    connect(m_remove, &QPushButton::clicked, m_model, &KeyFieldModel::remove);
    connect(m_model, &KeyFieldModel::changed, this, &KeyField::follow);
    // Sets the first look. It touches nearly all the widgets made above, so it has to come after
    // them.
    follow();
}

void KeyField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What the load finds reaches the widgets only when the model emits changed.
    m_model->load();
}

void KeyField::keyPressEvent(QKeyEvent* event)
{
    // Return in the entry field saves the key; it must not reach a window's default button as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QLineEdit emits returnPressed and then leaves the key event unaccepted, so it climbs
        // through the entry row to this widget; accepting it ends the climb.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KeyField::follow()
{
    const KeyFieldModel::Look look = m_model->look();
    const bool stored = look == KeyFieldModel::Look::keyStored;
    m_masked->setText(m_model->saved().value_or(QString()));
    for (QWidget* widget : {static_cast<QWidget*>(m_masked), static_cast<QWidget*>(m_change),
                            static_cast<QWidget*>(m_remove)})
        widget->setVisible(stored);
    m_change->setEnabled(!m_model->busy());
    m_remove->setEnabled(!m_model->busy());
    m_entryRow->setVisible(!stored);
    // setText moves the caret to the end, so it is skipped when the texts agree; otherwise a
    // change signal during typing in the middle of a key would throw the caret to the end.
    if (m_entry->text() != m_model->entry())
        m_entry->setText(m_model->entry());
    m_save->setEnabled(m_model->canSave());
    if (m_model->problem()) {
        m_note->setText(*m_model->problem());
        SettingsLook::setTextColor(m_note, SettingsLook::dangerColor());
        m_note->setVisible(true);
    } else {
        m_note->setText(m_hint);
        // Taken from this row's palette, because the note's own may still hold the red of an
        // earlier problem.
        QColor tertiary = palette().color(QPalette::WindowText);
        tertiary.setAlphaF(0.5);
        SettingsLook::setTextColor(m_note, tertiary);
        m_note->setVisible(!stored);
    }
}

} // namespace vesk
