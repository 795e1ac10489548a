#pragma once

#include "Brain/NoteEdit.h"

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace vesk {

// What the assistant panel hands the approval sheet of a proposed rewrite.
struct ApprovalSheetRequest {
    NoteEdit edit;
    std::optional<QString> unavailableReason;           // set: the text cannot be written from here
    std::function<void(const QString& replacement)> onApprove;
    std::function<void()> onReject;
};

// Makes the sheet (a dialog the panel opens window-modal and closes when the edit is no longer pending). The
// approval sheet's own widget plugs itself in here; until then a plain dialog shows the old and the new text.
using ApprovalSheetFactory = std::function<QDialog*(const ApprovalSheetRequest& request, QWidget* parent)>;
ApprovalSheetFactory& approvalSheetFactory();

} // namespace vesk
