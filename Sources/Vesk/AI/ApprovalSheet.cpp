/*
 * Turns an approval request into a dialog by way of a factory that other code can replace. The
 * built-in factory stacks the subject, the old text, the new text and any reason above two
 * buttons. The texts and callbacks it needs later are copied into the connections, so the request
 * itself need not outlive the call that builds the dialog.
 */
#include "AI/ApprovalSheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

QDialog* makePlainApprovalSheet(const ApprovalSheetRequest& request, QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(request.edit.action.isEmpty() ? QStringLiteral("Proposed edit") : request.edit.action);
    auto* column = new QVBoxLayout(dialog);
    auto* subject = new QLabel(request.edit.subjectDescription.value_or(request.edit.noteTitle), dialog);
    subject->setTextFormat(Qt::PlainText);
    column->addWidget(subject);
    const auto addText = [&](const QString& text) {
        auto* view = new QPlainTextEdit(text, dialog);
        view->setReadOnly(true);
        column->addWidget(view);
    };
    addText(request.edit.original);
    addText(request.edit.replacement);
    if (request.unavailableReason) {
        auto* reason = new QLabel(*request.unavailableReason, dialog);
        reason->setTextFormat(Qt::PlainText);
        reason->setWordWrap(true);
        column->addWidget(reason);
    }
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* approve = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Discard"), QDialogButtonBox::RejectRole);
    approve->setEnabled(true);
    column->addWidget(buttons);
    const QString replacement = request.edit.replacement;
    const auto onApprove = request.onApprove;
    const auto onReject = request.onReject;
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, onApprove, replacement] {
        dialog->accept();
        if (onApprove)
            onApprove(replacement);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->reject(); });
    // Listens to the dialog rather than to the button box, so Escape and closing the window run
    // onReject just as Discard does.
    QObject::connect(dialog, &QDialog::rejected, dialog, [onReject] {
        if (onReject)
            onReject();
    });
    return dialog;
}

} // namespace

ApprovalSheetFactory& approvalSheetFactory()
{
    // Made on the first call and handed out by reference, so assigning to the result changes the
    // sheet for later callers.
    static ApprovalSheetFactory factory = makePlainApprovalSheet;
    return factory;
}

} // namespace vesk
