/*
 * Picks the widget for a vault document by its kind and lays it out edge to edge: a stylesheet
 * gets the stylesheet view if its header is found at compile time, otherwise a centred label with
 * the file name, and any other document gets the page view.
 */
#include "Views/DocumentPane.h"

#include "Model/Workspace/Workspace.h"
#include "Views/DocumentLinkOpening.h"
#include "Views/PageView.h"

#if __has_include("Views/StylesheetView.h")
#include "Views/StylesheetView.h"
#define VESK_HAS_STYLESHEET_VIEW 1
#endif

#include <QLabel>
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
#ifdef VESK_HAS_STYLESHEET_VIEW
        m_content = new StylesheetView(document, session, this);
#else
        auto* placeholder = new QLabel(document.fileName(), this);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setForegroundRole(QPalette::PlaceholderText);
        m_content = placeholder;
#endif
    } else {
        // The page view holds on to this callback and the workspace may be destroyed first. The
        // QPointer then reads as null, and following a link does nothing.
        QPointer<Workspace> guarded(&workspace);
        m_content = new PageView(document, session, [guarded](const QString& target) {
            if (guarded)
                DocumentLinkOpening::open(target, *guarded);
        }, this);
    }
    layout->addWidget(m_content);
}

} // namespace vesk
