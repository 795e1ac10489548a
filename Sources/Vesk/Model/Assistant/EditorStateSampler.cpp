/*
 * Polls the editor's state for every panel from one shared timer, which a count of living samplers
 * starts with the first and stops with the last.
 */
#include "Model/Assistant/EditorStateSampler.h"

#include <QCoreApplication>

namespace vesk {

namespace {
int editorSamplerListeners = 0;
}

QTimer& EditorStateSampler::sharedTick()
{
    static QTimer* tick = [] {
        // Owned by the application object, which must exist before the first call.
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(TickMilliseconds);
        timer->setTimerType(Qt::PreciseTimer);
        return timer;
    }();
    return *tick;
}

EditorStateSampler::EditorStateSampler(std::function<State()> probe, QObject* parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
    connect(&sharedTick(), &QTimer::timeout, this, &EditorStateSampler::sample);
    if (editorSamplerListeners++ == 0)
        sharedTick().start();
}

EditorStateSampler::~EditorStateSampler()
{
    if (--editorSamplerListeners == 0)
        sharedTick().stop();
}

void EditorStateSampler::sample()
{
    const State now = m_probe();
    if (now == m_state)
        return;
    // Stored before the signal, so a slot reading state() gets the new value.
    m_state = now;
    Q_EMIT changed();
}

} // namespace vesk
