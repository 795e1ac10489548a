#pragma once

// The small modal sheet that asks for one name: a title, a prompt of at most two lines, a "Name" field, and
// Cancel and confirm buttons. It checks only that the name is not blank (empty once white space and line
// breaks are trimmed); the presenter reads the typed text, as typed, and dismisses the sheet itself.
// Main thread only.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vesk {

class NameSheet final : public QDialog {
    Q_OBJECT
public:
    NameSheet(const QString& title, const QString& prompt, const QString& text, const QString& confirm,
              std::function<void()> action, std::function<void()> cancel, QWidget* parent = nullptr);

    static bool isBlank(const QString& name);
    QString text() const;
    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* promptLabel() const { return m_prompt; }

Q_SIGNALS:
    // Every edit of the field, for the presenter's own copy.
    void textEdited(const QString& text);

protected:
    void reject() override;

private:
    void accept() override;

    QLabel* m_prompt;
    QLineEdit* m_field;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
    std::function<void()> m_action;
    std::function<void()> m_cancelAction;
};

} // namespace vesk
