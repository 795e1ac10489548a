/*
 * Chooses the pane's single content widget from the document's kind, the stylesheet view for a
 * stylesheet and the page view for everything else, and fills the pane with it.
 */
#include "Views/Documents/DocumentPane.h"

#include "Model/Workspace/Workspace.h"
#include "Views/Documents/DocumentLinkOpening.h"
#include "Views/Documents/PageView.h"
#include "Views/Documents/StylesheetView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vesk {

DocumentPane::DocumentPane(const VaultDocument& document, VaultSession& session, Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("documentPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (document.kind == VaultIndexedKind::stylesheet) {
        m_content = new StylesheetView(document, session, this);
    } else {
        // Guarded because the page view's callback can be called after the workspace is gone; the
        // link is then ignored.
        QPointer<Workspace> guarded(&workspace);
        m_content = new PageView(document, session, [guarded](const QString& target) {
            if (guarded)
                DocumentLinkOpening::open(target, *guarded);
        }, this);
    }
    layout->addWidget(m_content);
}

} // namespace vesk
