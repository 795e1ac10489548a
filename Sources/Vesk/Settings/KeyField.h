#pragma once

// The row in which the user pastes, replaces or removes the API key of one hosted provider. Three looks:
// no key (an entry field, "Save" and the hint), a key stored (the masked key with "Change" and "Remove") and
// replacing (the entry field again under the label). Each showing reads the stored key again, off the GUI
// thread. A failure to store or remove is said in red under the row. Main thread only.

#include "Model/Settings/KeyFieldModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vesk {

class KeyField final : public QWidget {
    Q_OBJECT
public:
    KeyField(const QString& account, const QString& label, const QString& hint, const std::optional<QString>& prefix,
             std::shared_ptr<APIKeyAccess> keys, QWidget* parent = nullptr);

    KeyFieldModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void follow();

    KeyFieldModel* m_model = nullptr;
    QString m_hint;
    QLabel* m_masked = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_remove = nullptr;
    QWidget* m_entryRow = nullptr;
    QLineEdit* m_entry = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace vesk
