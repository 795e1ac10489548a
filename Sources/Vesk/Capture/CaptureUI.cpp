/*
 * Turns the controller's pending state into dialogs over the main window. Both controller signals
 * lead to follow(), which compares what the controller holds with what was last shown and closes
 * or opens boxes to match. The user's answer goes back to the controller, whose signals may call
 * follow() again, so what is shown is recorded before a box opens. The template picker is opened
 * on request instead, one at a time.
 */
#include "Capture/CaptureUI.h"

#include "Model/Capture/CaptureController.h"
#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

namespace vesk {

CaptureUI::CaptureUI(CaptureController* controller, std::function<QWidget*()> mainWindow, QObject* parent)
    : QObject(parent), m_controller(controller), m_mainWindow(std::move(mainWindow))
{
    connect(controller, &CaptureController::stateChanged, this, &CaptureUI::follow);
    connect(controller, &CaptureController::alertChanged, this, &CaptureUI::follow);
}

CaptureUI::~CaptureUI() = default;

TemplatePicker* CaptureUI::picker() const { return m_picker; }
QMessageBox* CaptureUI::dailyQuestion() const { return m_daily; }
QMessageBox* CaptureUI::alertBox() const { return m_alert; }

// The selection start is taken before the insertion, which replaces any selection. `caret` counts
// from the start of the inserted text: with the selection starting at 10 and a caret of 4, the
// cursor ends at 14. Without it the cursor stays after the inserted text.
void CaptureUI::insertIntoEditor(QTextEdit* editor, const QString& text, std::optional<qsizetype> caret)
{
    QTextCursor cursor = editor->textCursor();
    const int start = cursor.selectionStart();
    cursor.insertText(text);
    if (caret)
        cursor.setPosition(start + int(*caret));
    editor->setTextCursor(cursor);
    editor->setFocus();
}

void CaptureUI::returnActivation(QDialog* dialog)
{
    // A window manager activates the window again when a dialog on it closes; without one nothing does, and
    // the window's menu shortcuts (Ctrl+Shift+T again) stay dead while its fields still take typed keys.
    KeyboardReturn::onFinished(dialog);
}

QString CaptureUI::dailyMessage(const PendingDailyCreation& pending)
{
    if (pending.templateName)
        return QStringLiteral("Vesk will create ") + pending.relativePath + QStringLiteral(" from the template ")
            + *pending.templateName + u'.';
    return QStringLiteral("Vesk will create ") + pending.relativePath + u'.';
}

void CaptureUI::follow()
{
    // The daily-note question, while a creation waits.
    const std::optional<PendingDailyCreation>& pending = m_controller->pendingDailyCreation();
    // follow() runs on every controller signal, so an unchanged value must leave the open box
    // alone.
    if (pending != m_shownDaily) {
        if (m_daily) {
            // Disconnected before closing; otherwise the old box's finished signal would run the
            // handler below and could cancel the creation that replaced it.
            m_daily->disconnect(this);
            m_daily->close();
            m_daily->deleteLater();
        }
        // A copy is kept because `pending` refers to the controller's own value, which can change
        // while the box is open.
        m_shownDaily = pending;
        if (pending) {
            auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Create this daily note?"),
                QStringLiteral("Create this daily note?"), QMessageBox::NoButton, m_mainWindow ? m_mainWindow() : nullptr);
            box->setInformativeText(dailyMessage(*pending));
            box->setAttribute(Qt::WA_DeleteOnClose);
            QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            QPushButton* create = box->addButton(QStringLiteral("Create Note"), QMessageBox::AcceptRole);
            box->setDefaultButton(create);
            box->setEscapeButton(cancel);
            // The button's action first; the dismissal then finds nothing left to clear.
            connect(box, &QMessageBox::buttonClicked, this, [this, create](QAbstractButton* button) {
                if (button == create)
                    m_controller->confirmPendingDailyCreation();
                else
                    m_controller->cancelPendingDailyCreation();
            });
            // Covers a box that closes with no button clicked. The creation is cancelled only if
            // it is still the one shown.
            connect(box, &QDialog::finished, this, [this] {
                if (m_controller->pendingDailyCreation() == m_shownDaily)
                    m_controller->cancelPendingDailyCreation();
            });
            m_daily = box;
            returnActivation(box);
            // open() returns at once and blocks only the parent window, so the answer arrives
            // through the connections above.
            box->open();
        }
    }

    // The capture alert.
    const std::optional<CaptureAlert>& alert = m_controller->alert();
    // 0 stands for no alert. Comparing ids rather than texts means that two alerts with the same
    // wording, say ids 4 and 5, get a box each.
    const quint64 alertID = alert ? alert->id : 0;
    if (alertID != m_shownAlert) {
        if (m_alert) {
            // As with the daily question, the old box must not report its closing, which here
            // comes from the controller's change and not from the user.
            m_alert->disconnect(this);
            m_alert->close();
            m_alert->deleteLater();
        }
        m_shownAlert = alertID;
        if (alert) {
            auto* box = new QMessageBox(QMessageBox::Warning, alert->title, alert->title, QMessageBox::NoButton,
                m_mainWindow ? m_mainWindow() : nullptr);
            // Keeps a title that contains markup characters from being rendered as rich text.
            box->setTextFormat(Qt::PlainText);
            box->setInformativeText(alert->message);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setEscapeButton(box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole));
            // The id is captured by value, so closing the box for alert 4 does not dismiss alert 5
            // if the controller has already moved on.
            connect(box, &QDialog::finished, this, [this, alertID] {
                if (m_controller->alert() && m_controller->alert()->id == alertID)
                    m_controller->dismissAlert();
            });
            m_alert = box;
            returnActivation(box);
            box->open();
        }
    }
}

// A picker that is already open is brought to the front and keeps the mode it was opened with; the
// new `mode` is then ignored.
void CaptureUI::showTemplatePicker(TemplatePicker::Mode mode)
{
    if (m_picker) {
        m_picker->raise();
        m_picker->activateWindow();
        return;
    }
    // The main window is asked for at each opening, so the picker gets the one that is current
    // then, or no parent when no callback was given.
    auto* picker = new TemplatePicker(m_controller, mode, m_mainWindow ? m_mainWindow() : nullptr);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setWindowModality(Qt::WindowModal);
    m_picker = picker;
    // Hooked up before open(), so the handler is in place whenever the picker finishes.
    returnActivation(picker);
    picker->open();
}

} // namespace vesk
