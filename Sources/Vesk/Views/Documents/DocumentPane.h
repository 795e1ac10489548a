#pragma once

// The detail column's view of a selected saved page or stylesheet: the page view for a page (whose links open
// through the application's safe rule), the stylesheet view for a stylesheet. One pane per document: the note
// pane makes a fresh one whenever the selected document's vault-relative path changes, so two documents shown
// one after the other never share state. Main thread only.

#include "Vault/VaultDocument.h"

#include <QWidget>

namespace vesk {

class VaultSession;
class Workspace;

class DocumentPane final : public QWidget {
    Q_OBJECT
public:
    DocumentPane(const VaultDocument& document, VaultSession& session, Workspace& workspace, QWidget* parent = nullptr);

    const VaultDocument& document() const { return m_document; }
    // The page view or the stylesheet view.
    QWidget* content() const { return m_content; }

private:
    const VaultDocument m_document;
    QWidget* m_content = nullptr;
};

} // namespace vesk
