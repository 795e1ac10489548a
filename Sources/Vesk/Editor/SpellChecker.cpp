#include "Editor/SpellChecker.h"

#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QPromise>
#include <hunspell/hunspell.h>

#include <mutex>
#include <thread>

namespace vesk {
namespace {

class HunspellChecker final : public SpellChecker {
public:
    explicit HunspellChecker(Hunhandle* handle) : m_handle(handle) {}
    ~HunspellChecker() override { Hunspell_destroy(m_handle); }
    HunspellChecker(const HunspellChecker&) = delete;
    HunspellChecker& operator=(const HunspellChecker&) = delete;

    bool isCorrect(QStringView word) override
    {
        // Typing re-checks the same words all the time; a small memo keeps that cheap. Bounded by clearing.
        const QString key = word.toString();
        if (auto it = m_memo.constFind(key); it != m_memo.constEnd())
            return it.value();
        if (m_memo.size() > 20000)
            m_memo.clear();
        const QByteArray utf8 = key.toUtf8();
        const bool ok = Hunspell_spell(m_handle, utf8.constData()) != 0;
        m_memo.insert(key, ok);
        return ok;
    }

private:
    Hunhandle* m_handle;
    QHash<QString, bool> m_memo;
};

} // namespace

std::unique_ptr<SpellChecker> makeHunspellChecker()
{
    for (const char* folder : {"/usr/share/hunspell/", "/usr/share/myspell/"}) {
        const QString aff = QString::fromLatin1(folder) + QStringLiteral("en_US.aff");
        const QString dic = QString::fromLatin1(folder) + QStringLiteral("en_US.dic");
        if (QFile::exists(aff) && QFile::exists(dic)) {
            Hunhandle* handle = Hunspell_create(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            if (handle)
                return std::make_unique<HunspellChecker>(handle);
        }
    }
    return nullptr;
}

// Shared with the loading thread, which may outlive the source.
struct SpellCheckerSource::State {
    Loader loader;
    std::mutex mutex;
    // Under `mutex`:
    bool started = false;
    bool loaded = false;                   // `checker` is set (the load thread sets both, then ends `done`)
    bool abandoned = false;                // the source is gone: its askers hear nothing more
    std::unique_ptr<SpellChecker> checker;
    QFuture<void> done;                    // finishes once `loaded` is true; its watchers answer the askers
};

SpellCheckerSource::SpellCheckerSource(Loader loader) : m_state(std::make_shared<State>())
{
    m_state->loader = std::move(loader);
}

SpellCheckerSource::~SpellCheckerSource()
{
    std::lock_guard guard(m_state->mutex);
    m_state->abandoned = true;
}

bool SpellCheckerSource::loadStarted() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->started;
}

bool SpellCheckerSource::loadFinished() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->loaded;
}

void SpellCheckerSource::request(QObject* context, std::function<void(SpellChecker*)> ready)
{
    QFuture<void> done;
    SpellChecker* checker = nullptr;
    bool loaded = false;
    {
        std::lock_guard guard(m_state->mutex);
        if (!m_state->started) {
            m_state->started = true;
            QPromise<void> promise;
            m_state->done = promise.future();
            promise.start();
            std::thread([state = m_state, promise = std::move(promise)]() mutable {
                std::unique_ptr<SpellChecker> made;
                try {
                    made = state->loader();
                } catch (...) {
                    made.reset();
                }
                {
                    std::lock_guard guard(state->mutex);
                    state->checker = std::move(made);
                    state->loaded = true;
                }
                promise.finish();
            }).detach();
        }
        done = m_state->done;
        loaded = m_state->loaded;
        checker = m_state->checker.get();
    }
    if (loaded) {
        ready(checker);
        return;
    }
    // The watcher belongs to the context: it goes with it, and its finished signal (delivered on the context's
    // thread, also when the load ended meanwhile) then never runs `ready`.
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, state = std::weak_ptr<State>(m_state), ready = std::move(ready)] {
                         watcher->deleteLater();
                         const std::shared_ptr<State> held = state.lock();
                         if (!held)
                             return;
                         SpellChecker* checker = nullptr;
                         {
                             std::lock_guard guard(held->mutex);
                             if (held->abandoned)
                                 return;
                             checker = held->checker.get();
                         }
                         ready(checker);
                     });
    watcher->setFuture(done);
}

SpellCheckerSource& sharedSpellCheckerSource()
{
    // Never destroyed: a load may still run while the process ends.
    static SpellCheckerSource* const source = new SpellCheckerSource(&makeHunspellChecker);
    return *source;
}

} // namespace vesk
