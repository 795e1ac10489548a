#include "Model/Settings/SettingsWriter.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QThreadPool>
#include <QWaitCondition>

namespace vesk::settingswriter {

namespace {

// A pool of one thread runs its tasks one after another in the order they were started. Its destructor, at
// the process's end, waits for the tasks still queued: a folder opened just before quitting stays remembered.
QThreadPool& writer()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("Vesk settings writer"));
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

// The gate `pause` closes before the writes posted after it.
struct Gate {
    QMutex mutex;
    QWaitCondition opened;
    bool closed = false;
};

Gate& gate()
{
    static Gate state;
    return state;
}

// What `readAhead` read.
struct ReadAhead {
    QMutex mutex;
    QWaitCondition done;
    bool asked = false;
    bool read = false;
    QHash<QString, QVariant> values;
};

ReadAhead& readAheadState()
{
    static ReadAhead state;
    return state;
}

} // namespace

void post(std::function<void()> write) { writer().start(std::move(write)); }

void waitForWrites()
{
    resume();
    writer().waitForDone();
}

void pause()
{
    Gate& held = gate();
    {
        const QMutexLocker lock(&held.mutex);
        if (held.closed)
            return;
        held.closed = true;
    }
    post([&held] {
        QMutexLocker lock(&held.mutex);
        while (held.closed)
            held.opened.wait(&held.mutex);
    });
}

void resume()
{
    Gate& held = gate();
    const QMutexLocker lock(&held.mutex);
    held.closed = false;
    held.opened.wakeAll();
}

void readAhead()
{
    ReadAhead& state = readAheadState();
    {
        const QMutexLocker lock(&state.mutex);
        if (state.asked)
            return;
        state.asked = true;
    }
    post([&state, organization = QCoreApplication::organizationName(),
          application = QCoreApplication::applicationName()] {
        // Making the object reads every file it draws on (the user's and the system's); Qt keeps their
        // contents for the next QSettings of the same names.
        const QSettings settings(QSettings::UserScope, organization, application);
        QHash<QString, QVariant> values;
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key));
        const QMutexLocker lock(&state.mutex);
        state.values = std::move(values);
        state.read = true;
        state.done.wakeAll();
    });
}

std::optional<QVariant> readAheadValue(const QString& key)
{
    ReadAhead& state = readAheadState();
    QMutexLocker lock(&state.mutex);
    if (!state.asked)
        return std::nullopt;
    while (!state.read)
        state.done.wait(&state.mutex);
    return state.values.value(key);
}

} // namespace vesk::settingswriter
