#pragma once

// The modal pieces of the sidebar: the name sheet (new folder, rename folder), the alert of a failed folder
// or trash operation, the empty-trash confirmation and the text of its title. GUI thread only.

#include "Vault/TrashedNote.h"
#include "Views/NameSheet.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vesk {

// A small sheet asking for a name: title, prompt, a field with the placeholder "Name", "Cancel" and the
// confirm button. The confirm button is the default button and is disabled while the text, trimmed of
// white space and line breaks, is empty, so Return confirms only a name that is not blank. The text is
// handed over as typed.
class SidebarNameSheet final : public QDialog {
    Q_OBJECT
public:
    SidebarNameSheet(const QString& title, const QString& prompt, const QString& text, const QString& confirm,
              QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString prompt() const;
    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void textEdited(const QString& text);
    // The confirm button (or Return with a name that is not blank).
    void confirmed();
    // "Cancel", Escape or closing the sheet.
    void cancelled();

private:
    QLabel* m_prompt;
    QLineEdit* m_field;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    bool m_done = false;
};

// "Delete 2 notes, 1 web page and 4 other items forever?"
QString emptyTrashPrompt(const std::vector<TrashedNote>& trashed, int otherItems);

// "0.1.0 (dev)": the application's version, else 0.1.0, and the build number, else dev.
QString buildStamp();

} // namespace vesk
