#include "AI/TranscriptView.h"

#include "AI/TurnView.h"
// BrainSession.h needs the whole VaultSession for its inline accessor.
#include "Model/Assistant/BrainSession.h"
#include "Model/Session/VaultSession.h"

#include <QElapsedTimer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vesk {

namespace {

std::function<qint64()> transcriptMonotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

TranscriptView::TranscriptView(
    BrainSession& brain, QWidget* emptyState, std::function<qint64()> clockMs, QWidget* parent)
    : QScrollArea(parent)
    , m_brain(brain)
    , m_pacer(clockMs ? std::move(clockMs) : transcriptMonotonicClock())
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(this);
    m_list = new QVBoxLayout(m_content);
    m_list->setContentsMargins(12, 12, 12, 12);
    m_list->setSpacing(14);
    m_empty = emptyState;
    m_empty->setParent(m_content);
    m_list->addWidget(m_empty);
    m_list->addStretch(1);
    // The turns wrap to the width on offer and never scroll sideways: a wide item (a long word, a chip) must
    // not widen the whole list and shift every turn to the left.
    m_list->setSizeConstraint(QLayout::SetNoConstraint);
    m_content->setMinimumWidth(0);
    setWidget(m_content);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0)
            horizontalScrollBar()->setValue(0);
    });

    m_animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_animation->setDuration(ScrollPacer::AnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);

    connect(&m_brain, &BrainSession::turnsChanged, this, &TranscriptView::sync);
    connect(&m_brain, &BrainSession::streamingChanged, this, &TranscriptView::streamingChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == 0 && int(m_views.size()) < m_turnCount)
            buildOlder(Batch);
    });
    sync();
}

TranscriptView::~TranscriptView() = default;

TurnView* TranscriptView::viewOf(const QUuid& turn) const
{
    for (TurnView* view : m_views) {
        if (view->turnID() == turn)
            return view;
    }
    return nullptr;
}

TurnView* TranscriptView::makeView(int index)
{
    auto* view = new TurnView(m_content);
    connect(view, &TurnView::openRequested, this, &TranscriptView::openRequested);
    connect(view, &TurnView::askAnywayRequested, this, [this] { m_brain.askWithoutContext(); });
    const auto& turns = m_brain.turns();
    view->setTurn(turns[size_t(index)], index + 1 == int(turns.size()));
    return view;
}

void TranscriptView::buildOlder(int count)
{
    const int built = int(m_views.size());
    const int first = std::max(0, m_turnCount - built - count);
    const int before = verticalScrollBar()->maximum();
    for (int index = m_turnCount - built - 1; index >= first; --index) {
        TurnView* view = makeView(index);
        m_list->insertWidget(1, view); // after the empty state, before the older-most built view
        m_views.prepend(view);
    }
    // Keep what was on screen where it was: the new views push it down by their height.
    QTimer::singleShot(
        0, this, [this, before] { verticalScrollBar()->setValue(verticalScrollBar()->maximum() - before); });
}

void TranscriptView::sync()
{
    const auto& turns = m_brain.turns();
    const int count = int(turns.size());
    // Where the built views no longer stand for the newest turns (a new conversation, a replaced turn), start
    // over.
    bool aligned = int(m_views.size()) <= count;
    for (int i = 0; aligned && i < m_views.size(); ++i) {
        const int index = m_turnCount - int(m_views.size()) + i;
        aligned = index < count && turns[size_t(index)].id == m_views[i]->turnID();
    }
    if (!aligned) {
        for (TurnView* view : m_views)
            view->deleteLater();
        m_views.clear();
        m_turnCount = 0;
    }
    const bool countChanged = count != m_turnCount;
    // Every built view is redrawn: each compares before it lays out again, and the ask-anyway offer moves on.
    const int firstBuilt = m_turnCount - int(m_views.size());
    for (int i = 0; i < m_views.size(); ++i)
        m_views[i]->setTurn(turns[size_t(firstBuilt + i)], firstBuilt + i + 1 == count);
    if (m_views.isEmpty() && count > 0) {
        m_turnCount = count;
        buildOlder(Batch);
    } else {
        for (int index = m_turnCount; index < count; ++index) {
            TurnView* view = makeView(index);
            m_list->insertWidget(m_list->count() - 1, view);
            m_views.append(view);
        }
        m_turnCount = count;
    }
    m_empty->setVisible(count == 0);

    const QUuid lastID = count ? turns.back().id : QUuid();
    const QString lastText = count ? turns.back().text : QString();
    if (countChanged) {
        scroll(m_pacer.turnCountChanged());
    } else if (lastID == m_lastID && lastText != m_lastText) {
        scroll(m_pacer.textChanged());
    }
    m_lastID = lastID;
    m_lastText = lastText;
}

void TranscriptView::streamingChanged()
{
    scroll(m_pacer.streamingChanged(m_brain.isStreaming()));
}

void TranscriptView::scroll(ScrollPacer::Scroll how)
{
    if (how == ScrollPacer::Scroll::none)
        return;
    ++m_autoScrolls;
    m_lastAnimated = how == ScrollPacer::Scroll::animated;
    // The layout settles on the next turn of the event loop; the bottom is known only then.
    QTimer::singleShot(0, this, [this, animated = m_lastAnimated] {
        QScrollBar* bar = verticalScrollBar();
        m_animation->stop();
        if (animated) {
            m_animation->setStartValue(bar->value());
            m_animation->setEndValue(bar->maximum());
            m_animation->start();
        } else {
            bar->setValue(bar->maximum());
        }
    });
}

} // namespace vesk
