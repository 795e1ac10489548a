#include "Views/Documents/StylesheetView.h"

#include "Model/Documents/TaskClock.h"
#include "Model/Session/VaultSession.h"
#include "Views/Documents/ReadOnlyTextView.h"
#include "Views/SymbolIcon.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent, bool caption = false)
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

QWidget* filled(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    return page;
}

} // namespace

StylesheetView::StylesheetView(const VaultDocument& document, VaultSession& session, QWidget* parent)
    : QWidget(parent)
{
    QPointer<VaultSession> guarded(&session);
    StylesheetViewModel::Seams seams;
    seams.indexDocuments = [guarded](const QSet<QString>& paths) {
        if (guarded)
            guarded->indexDocuments(paths);
    };
    m_model = std::make_unique<StylesheetViewModel>(document, std::move(seams), TaskClock::system());
    connect(&session, &VaultSession::documentChanges, m_model.get(), &StylesheetViewModel::documentsChanged);
    build();
}

StylesheetView::StylesheetView(const VaultDocument& document, StylesheetViewModel::Seams seams, TaskClock& clock,
                               QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<StylesheetViewModel>(document, std::move(seams), clock))
{
    build();
}

StylesheetView::~StylesheetView() = default;

void StylesheetView::build()
{
    setObjectName(QStringLiteral("stylesheetView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_checking = filled(m_stack);
    m_stack->addWidget(m_checking);

    m_downloading = filled(m_stack);
    {
        auto* layout = new QVBoxLayout(m_downloading);
        layout->setSpacing(12);
        layout->addStretch(1);
        auto* progress = new QProgressBar(m_downloading);
        progress->setRange(0, 0);
        progress->setMaximumWidth(160);
        layout->addWidget(progress, 0, Qt::AlignHCenter);
        layout->addWidget(secondaryLabel(tr("Downloading from the sync service…"), m_downloading), 0, Qt::AlignHCenter);
        layout->addWidget(secondaryLabel(m_model->document().fileName(), m_downloading, true), 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_stack->addWidget(m_downloading);

    m_shown = filled(m_stack);
    {
        auto* layout = new QVBoxLayout(m_shown);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_note = secondaryLabel(QString(), m_shown, true);
        m_note->setObjectName(QStringLiteral("stylesheetNote"));
        m_note->setContentsMargins(28, 6, 28, 6);
        m_note->setWordWrap(true);
        layout->addWidget(m_note);
        auto* divider = new QFrame(m_shown);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        m_noteDivider = divider;
        layout->addWidget(divider);
        m_text = new ReadOnlyTextView(m_shown);
        m_findBar = new TextFindBar(m_text, m_shown);
        layout->addWidget(m_findBar);
        layout->addWidget(m_text, 1);
    }
    m_stack->addWidget(m_shown);

    m_failed = filled(m_stack);
    {
        auto* layout = new QVBoxLayout(m_failed);
        layout->addStretch(1);
        auto* symbol = new QLabel(m_failed);
        const QIcon icon = SymbolIcon::icon(QStringLiteral("exclamationmark.triangle"));
        if (!icon.isNull())
            symbol->setPixmap(icon.pixmap(32, 32));
        layout->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* heading = new QLabel(tr("Can't show this stylesheet"), m_failed);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        layout->addWidget(heading, 0, Qt::AlignHCenter);
        m_failedMessage = secondaryLabel(QString(), m_failed);
        m_failedMessage->setWordWrap(true);
        m_failedMessage->setAlignment(Qt::AlignHCenter);
        m_failedMessage->setMaximumWidth(420);
        layout->addWidget(m_failedMessage, 0, Qt::AlignHCenter);
        m_tryAgain = new QPushButton(tr("Try Again"), m_failed);
        layout->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_stack->addWidget(m_failed);

    connect(m_tryAgain, &QPushButton::clicked, m_model.get(), &StylesheetViewModel::tryAgain);
    connect(m_model.get(), &StylesheetViewModel::phaseChanged, this, &StylesheetView::refresh);
    refresh();
}

QWidget* StylesheetView::current() const { return m_stack->currentWidget(); }

void StylesheetView::refresh()
{
    const StylesheetViewModel::Phase& phase = m_model->phase();
    switch (phase.kind) {
    case StylesheetViewModel::Phase::Kind::checking:
        m_stack->setCurrentWidget(m_checking);
        break;
    case StylesheetViewModel::Phase::Kind::downloading:
        m_stack->setCurrentWidget(m_downloading);
        break;
    case StylesheetViewModel::Phase::Kind::shown:
        m_note->setText(phase.note.value_or(QString()));
        m_note->setVisible(phase.note.has_value());
        m_noteDivider->setVisible(phase.note.has_value());
        // The page takes its place and its size before the text goes in: a text view lays out only what it shows,
        // but a change of width afterwards lays every line of a long text out again.
        m_stack->setCurrentWidget(m_shown);
        for (QLayout* layout : {m_stack->layout(), m_shown->layout()}) {
            layout->invalidate();
            layout->activate();
        }
        m_text->setText(phase.text);
        break;
    case StylesheetViewModel::Phase::Kind::failed:
        m_failedMessage->setText(phase.text);
        m_stack->setCurrentWidget(m_failed);
        break;
    }
}

void StylesheetView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->appear();
}

void StylesheetView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->disappear();
}

} // namespace vesk
