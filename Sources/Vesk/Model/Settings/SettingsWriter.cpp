#include "Model/Settings/SettingsWriter.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThreadPool>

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

} // namespace

void post(std::function<void()> write) { writer().start(std::move(write)); }

void waitForWrites() { writer().waitForDone(); }

void readAhead()
{
    post([organization = QCoreApplication::organizationName(), application = QCoreApplication::applicationName()] {
        // Making the object reads every file it draws on (the user's and the system's); Qt keeps their
        // contents for the next QSettings of the same names.
        const QSettings settings(QSettings::UserScope, organization, application);
        Q_UNUSED(settings.status());
    });
}

} // namespace vesk::settingswriter
