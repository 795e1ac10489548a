#pragma once

// What quick capture presents on a main window (never on the settings window or the panel): the question
// before a daily note is created, the capture alert, and the template picker. One per application; each
// presentation goes to the main window the application names at that moment.

#include "Capture/TemplatePicker.h"
#include "Model/Capture/CaptureController.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QDialog;
class QMessageBox;
class QTextEdit;

namespace vesk {

class CaptureController;

class CaptureUI final : public QObject {
    Q_OBJECT

public:
    CaptureUI(CaptureController* controller, std::function<QWidget*()> mainWindow, QObject* parent = nullptr);

    // Opens the template picker in this mode; closing it in any way makes insert the mode again.
    void showTemplatePicker(TemplatePicker::Mode mode = TemplatePicker::Mode::insert);
    ~CaptureUI() override;

    TemplatePicker* picker() const;
    QMessageBox* dailyQuestion() const;
    QMessageBox* alertBox() const;

    // Replaces the editor's selection with the text as one undoable edit; the caret goes that many UTF-16
    // units after the start of the insertion when an offset is given, else to its end.
    static void insertIntoEditor(QTextEdit* editor, const QString& text, std::optional<qsizetype> caret);
    // "Vesk will create <path>." or "... from the template <name>".
    static QString dailyMessage(const PendingDailyCreation& pending);

private:
    void follow();
    // When the dialog closes, its window becomes the active one again (if no other window is).
    void returnActivation(QDialog* dialog);

    CaptureController* m_controller;
    std::function<QWidget*()> m_mainWindow;
    QPointer<QMessageBox> m_daily;
    QPointer<QMessageBox> m_alert;
    QPointer<TemplatePicker> m_picker;
    std::optional<PendingDailyCreation> m_shownDaily;
    quint64 m_shownAlert = 0;
};

} // namespace vesk
