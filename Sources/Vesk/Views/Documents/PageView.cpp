#include "Views/Documents/PageView.h"

#include "Model/Documents/ShownPage.h"
#include "Model/Session/VaultSession.h"
#include "Support/Error.h"
#include "Views/SymbolIcon.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

PageView::ViewerFactory& installedFactory()
{
    static PageView::ViewerFactory factory;
    return factory;
}

QLabel* pageLabel(const QString& text, QWidget* parent, bool caption = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (caption) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

QWidget* pageFill(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    return page;
}

// A content-unavailable notice: the symbol, a title, the description as written (never translated) and a
// "Try Again" button.
QWidget* pageNotice(QWidget* parent, const QString& title, QLabel** description, QPushButton** tryAgain)
{
    QWidget* page = pageFill(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* symbol = new QLabel(page);
    const QIcon icon = SymbolIcon::icon(QStringLiteral("exclamationmark.triangle"));
    if (!icon.isNull())
        symbol->setPixmap(icon.pixmap(32, 32));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, page);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    *description = pageLabel(QString(), page);
    (*description)->setWordWrap(true);
    (*description)->setAlignment(Qt::AlignHCenter);
    (*description)->setMaximumWidth(420);
    layout->addWidget(*description, 0, Qt::AlignHCenter);
    *tryAgain = new QPushButton(PageView::tr("Try Again"), page);
    layout->addWidget(*tryAgain, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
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

    m_checking = pageFill(m_stack);
    m_stack->addWidget(m_checking);

    m_downloading = pageFill(m_stack);
    {
        auto* layout = new QVBoxLayout(m_downloading);
        layout->setSpacing(12);
        layout->addStretch(1);
        auto* progress = new QProgressBar(m_downloading);
        progress->setRange(0, 0);
        progress->setMaximumWidth(160);
        layout->addWidget(progress, 0, Qt::AlignHCenter);
        layout->addWidget(pageLabel(tr("Downloading from the sync service…"), m_downloading), 0, Qt::AlignHCenter);
        m_downloadingName = pageLabel(m_model->document().fileName(), m_downloading, true);
        layout->addWidget(m_downloadingName, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_stack->addWidget(m_downloading);

    m_failed = pageNotice(m_stack, tr("Can't show this page"), &m_failedMessage, &m_failedTryAgain);
    m_stack->addWidget(m_failed);

    QLabel* stoppedText = nullptr;
    m_stopped = pageNotice(m_stack, tr("This page stopped"), &stoppedText, &m_stoppedTryAgain);
    stoppedText->setText(tr("The page used more than Vesk's viewer could give it, or hit a problem showing it."));
    m_stack->addWidget(m_stopped);

    QLabel* notFoundText = nullptr;
    m_notFound = pageNotice(m_stack, tr("Can't show this page"), &notFoundText, &m_notFoundTryAgain);
    notFoundText->setText(tr("Vesk's page viewer couldn't find this page. It may have been moved, replaced by a link, "
                             "or grown too large to show."));
    m_stack->addWidget(m_notFound);

    for (QPushButton* button : {m_failedTryAgain, m_stoppedTryAgain, m_notFoundTryAgain})
        connect(button, &QPushButton::clicked, m_model.get(), &PageViewModel::tryAgain);
    connect(m_model.get(), &PageViewModel::phaseChanged, this, &PageView::refresh);
    refresh();
}

QWidget* PageView::current() const { return m_stack->currentWidget(); }

void PageView::refresh()
{
    ShownPage* viewer = m_model->viewer();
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
        if (!viewer || !m_hostedView)
            break;
        if (viewer->contentStopped())
            m_stack->setCurrentWidget(m_stopped);
        else if (viewer->loadFailed())
            m_stack->setCurrentWidget(m_notFound);
        else
            m_stack->setCurrentWidget(m_hostedView);
        break;
    }
}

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
