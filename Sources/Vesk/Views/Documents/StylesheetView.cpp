/*
 * Shows a stylesheet as read-only text by following the phases of a StylesheetViewModel. Each
 * constructor makes the model and calls build(), which creates a stack page for each phase,
 * connects the signals and draws the first phase. Later phase changes lead back to refresh(),
 * which fills in the texts and switches pages. Showing and hiding by the application are passed to
 * the model as appear() and disappear().
 */
#include "Views/Documents/StylesheetView.h"

#include "Model/Documents/TaskClock.h"
#include "Model/Session/VaultSession.h"
#include "Views/Documents/ReadOnlyTextView.h"
#include "Views/PhasePages.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

StylesheetView::StylesheetView(const VaultDocument& document, VaultSession& session, QWidget* parent)
    : QWidget(parent)
{
    // The model keeps the function made from this, so it holds a guarded pointer: once the session
    // is destroyed, requests to index are dropped.
    QPointer<VaultSession> guarded(&session);
    StylesheetViewModel::Seams seams;
    seams.indexDocuments = [guarded](const QSet<QString>& paths) {
        if (guarded)
            guarded->indexDocuments(paths);
    };
    m_model = std::make_unique<StylesheetViewModel>(document, std::move(seams), TaskClock::system());
    // The session's changes go straight to the model, and Qt ends the connection when either of
    // the two is destroyed.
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

    m_checking = phasepages::filledPage(m_stack);
    m_stack->addWidget(m_checking);

    m_downloading = phasepages::downloadingPage(m_stack, m_model->document().fileName(), true);
    m_stack->addWidget(m_downloading);

    m_shown = phasepages::filledPage(m_stack);
    {
        auto* layout = new QVBoxLayout(m_shown);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_note = phasepages::secondaryLabel(QString(), m_shown, true);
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
        // The bar needs the text view in its constructor, so the text is created first even though
        // the bar is laid out above it.
        m_findBar = new TextFindBar(m_text, m_shown);
        layout->addWidget(m_findBar);
        // The stretch of 1 gives the spare height to the text, while the note, the divider and the
        // bar keep their own heights.
        layout->addWidget(m_text, 1);
    }
    m_stack->addWidget(m_shown);

    m_failed = phasepages::unavailablePage(m_stack, tr("Can't show this stylesheet"), &m_failedMessage, &m_tryAgain);
    m_stack->addWidget(m_failed);

    connect(m_tryAgain, &QPushButton::clicked, m_model.get(), &StylesheetViewModel::tryAgain);
    connect(m_model.get(), &StylesheetViewModel::phaseChanged, this, &StylesheetView::refresh);
    // Draws the phase the model is already in, since phaseChanged was connected only now.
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
        // Without a note the label and its divider are both hidden, so they take no room above the
        // text.
        m_note->setVisible(phase.note.has_value());
        m_noteDivider->setVisible(phase.note.has_value());
        // The page takes its place and its size before the text goes in: a text view lays out only what it shows,
        // but a change of width afterwards lays every line of a long text out again.
        m_stack->setCurrentWidget(m_shown);
        // The stack's layout runs first because it gives m_shown the size that the inner layout
        // then shares out. activate() does this at once instead of waiting for the event loop, so
        // the text view has its width before setText().
        for (QLayout* layout : {m_stack->layout(), m_shown->layout()}) {
            layout->invalidate();
            layout->activate();
        }
        m_text->setText(phase.text);
        break;
    case StylesheetViewModel::Phase::Kind::failed:
        // In this phase the text field carries the message for the reader, not the stylesheet.
        m_failedMessage->setText(phase.text);
        m_stack->setCurrentWidget(m_failed);
        break;
    }
}

void StylesheetView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Events from the window system, such as restoring a minimised window, are skipped here and in
    // hideEvent(), so minimising does not count as disappearing.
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
