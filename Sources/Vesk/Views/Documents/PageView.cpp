/*
 * Shows a saved page by keeping a stack of widgets in step with a PageViewModel. Both constructors
 * make the model and then call build(), which creates the fixed pages, connects the buttons and
 * draws the first phase. Afterwards a phase change in the model or a state change in the viewer
 * leads back to refresh(), which reads both and picks the current widget. The viewer factory is
 * one static value shared by all page views.
 */
#include "Views/Documents/PageView.h"

#include "Model/Documents/ShownPage.h"
#include "Model/Session/VaultSession.h"
#include "Support/Error.h"
#include "Views/PhasePages.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The static is made on the first call, so a factory can be installed without depending on the
// order in which static objects are initialised.
PageView::ViewerFactory& installedFactory()
{
    static PageView::ViewerFactory factory;
    return factory;
}

} // namespace

void PageView::setViewerFactory(ViewerFactory factory) { installedFactory() = std::move(factory); }

PageView::PageView(const VaultDocument& document, VaultSession& session, std::function<void(const QString&)> open,
                   QWidget* parent)
    : QWidget(parent)
{
    PageViewModel::Seams seams;
    QPointer<VaultSession> guarded(&session);
    seams.indexDocuments = [guarded](const QSet<QString>& paths) {
        if (guarded)
            guarded->indexDocuments(paths);
    };
    // The factory is looked up when a viewer is made, not when the page view is, so one installed
    // in between still counts. A missing factory and a destroyed session raise the same error.
    seams.makeViewer = [guarded, path = document.relativePath, open = std::move(open)]() -> std::shared_ptr<ShownPage> {
        const ViewerFactory& factory = installedFactory();
        if (!factory || !guarded)
            throw Error(PageView::tr("This copy of Vesk was built without its page viewer."));
        return factory(guarded->vault(), path, guarded.data(), open);
    };
    m_model = std::make_unique<PageViewModel>(document, VaultPageAddress(session.vault()), std::move(seams));
    build();
}

PageView::PageView(const VaultDocument& document, const VaultPageAddress& address, PageViewModel::Seams seams,
                   QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<PageViewModel>(document, address, std::move(seams)))
{
    build();
}

void PageView::build()
{
    setObjectName(QStringLiteral("pageView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_checking = phasepages::filledPage(m_stack);
    m_stack->addWidget(m_checking);

    m_downloading = phasepages::downloadingPage(m_stack, m_model->document().fileName(), true, &m_downloadingName);
    m_stack->addWidget(m_downloading);

    m_failed = phasepages::unavailablePage(m_stack, tr("Can't show this page"), &m_failedMessage, &m_failedTryAgain);
    m_stack->addWidget(m_failed);

    QLabel* stoppedText = nullptr;
    m_stopped = phasepages::unavailablePage(m_stack, tr("This page stopped"), &stoppedText, &m_stoppedTryAgain);
    stoppedText->setText(tr("The page used more than Vesk's viewer could give it, or hit a problem showing it."));
    m_stack->addWidget(m_stopped);

    QLabel* notFoundText = nullptr;
    m_notFound = phasepages::unavailablePage(m_stack, tr("Can't show this page"), &notFoundText, &m_notFoundTryAgain);
    notFoundText->setText(tr("Vesk's page viewer couldn't find this page. It may have been moved, replaced by a link, "
                             "or grown too large to show."));
    m_stack->addWidget(m_notFound);

    for (QPushButton* button : {m_failedTryAgain, m_stoppedTryAgain, m_notFoundTryAgain})
        connect(button, &QPushButton::clicked, m_model.get(), &PageViewModel::tryAgain);
    connect(m_model.get(), &PageViewModel::phaseChanged, this, &PageView::refresh);
    // The model was made before phaseChanged was connected, so its starting phase has to be drawn
    // by hand.
    refresh();
}

QWidget* PageView::current() const { return m_stack->currentWidget(); }

void PageView::refresh()
{
    ShownPage* viewer = m_model->viewer();
    // Only a different viewer is hosted anew, so repeated calls neither add the same view again
    // nor connect stateChanged twice. Taking the old view out of the stack does not delete it.
    if (viewer != m_hosted) {
        // A new viewer replaces the old one, whose view goes with it.
        if (m_hostedView && m_hostedView->parent() == m_stack)
            m_stack->removeWidget(m_hostedView);
        m_hosted = viewer;
        m_hostedView = viewer ? viewer->view() : nullptr;
        if (viewer) {
            m_stack->addWidget(m_hostedView);
            connect(viewer, &ShownPage::stateChanged, this, &PageView::refresh);
        }
    }
    const PageViewModel::Phase& phase = m_model->phase();
    switch (phase.kind) {
    case PageViewModel::Phase::Kind::checking:
        m_stack->setCurrentWidget(m_checking);
        break;
    case PageViewModel::Phase::Kind::downloading:
        m_stack->setCurrentWidget(m_downloading);
        break;
    case PageViewModel::Phase::Kind::failed:
        m_failedMessage->setText(phase.message);
        m_stack->setCurrentWidget(m_failed);
        break;
    case PageViewModel::Phase::Kind::shown:
        // Without a viewer or its view the stack stays on the page it already shows.
        if (!viewer || !m_hostedView)
            break;
        // A stop is tested before a failed load, so when both hold, the stopped page wins. Either
        // notice replaces the viewer's view in the stack, but the view stays hosted and returns
        // once both states are clear.
        if (viewer->contentStopped())
            m_stack->setCurrentWidget(m_stopped);
        else if (viewer->loadFailed())
            m_stack->setCurrentWidget(m_notFound);
        else
            m_stack->setCurrentWidget(m_hostedView);
        break;
    }
}

// Spontaneous events come from the window system, as when a minimised window is restored. This and
// hideEvent() both skip them, so appear() and disappear() follow only showing and hiding done by
// the application.
void PageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->appear();
}

void PageView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->disappear();
}

} // namespace vesk
