#pragma once

// How the session's jobs reach it from their worker threads. Private to the session's sources.

#include "Model/Assistant/BrainSession.h"

#include "Brain/Filing/FilingRunner.h"
#include "Index/FilingLedger.h"
#include "Vault/Vault.h"

#include <QMetaObject>

#include <memory>
#include <mutex>
#include <thread>

namespace vesk {

// What one streamed request sends and how its answer is read; made by `ask` and the quick actions.
struct BrainSession::StreamSpec {
    std::shared_ptr<BrainProvider> provider;
    QString model;
    QString label;
    std::optional<QString> system;
    std::vector<BrainMessage> messages;
    std::vector<RetrievedChunk> chunks;
    AIScope scope = AIScope::vault;
    bool withoutContext = false;
    std::optional<Rewrite> rewriteOf;
};

// One running request or organise pass: its generation and the stop source its worker watches.
struct BrainSession::Job {
    quint64 generation = 0;
    std::stop_source stop;
};

// The running organise pass: its run, and what its events are read with.
struct BrainSession::OrganiseRun {
    std::unique_ptr<FilingRun> run;
    std::shared_ptr<FilingLedger> ledger;
    BrainProviderID providerID;
    Vault vault;
};

// The worker's way back to the session. The session closes it when it is destroyed; after that, posts go
// nowhere. A post made while the session lives is queued to the GUI thread, where Qt drops it if the session
// is destroyed before it is delivered.
class BrainSession::PostBox {
public:
    explicit PostBox(BrainSession* target) : m_target(target) {}

    void close()
    {
        const std::lock_guard guard(m_lock);
        m_target = nullptr;
    }

    // Runs `call` on the GUI thread while `generation` is still the session's.
    void post(quint64 generation, std::function<void(BrainSession&)> call)
    {
        const std::lock_guard guard(m_lock);
        if (!m_target)
            return;
        BrainSession* target = m_target;
        QMetaObject::invokeMethod(
            target,
            [target, generation, call = std::move(call)] {
                if (target->m_generation == generation)
                    call(*target);
            },
            Qt::QueuedConnection);
    }

    // As post, without the generation test (the probe keeps a generation of its own).
    void postAlways(std::function<void(BrainSession&)> call)
    {
        const std::lock_guard guard(m_lock);
        if (!m_target)
            return;
        BrainSession* target = m_target;
        QMetaObject::invokeMethod(target, [target, call = std::move(call)] { call(*target); }, Qt::QueuedConnection);
    }

private:
    std::mutex m_lock;
    BrainSession* m_target;
};

template <typename Result>
void BrainSession::offThread(std::function<Result(std::stop_token)> work, std::function<void(Result)> then)
{
    const quint64 generation = m_generation;
    const std::stop_token token = m_work ? m_work->stop.get_token() : std::stop_token{};
    std::thread([box = m_postBox, generation, token, work = std::move(work), then = std::move(then)]() mutable {
        if (token.stop_requested())
            return;
        Result result = work(token);
        if (token.stop_requested())
            return;
        box->post(generation, [result = std::move(result), then = std::move(then)](BrainSession&) mutable {
            then(std::move(result));
        });
    }).detach();
}

} // namespace vesk
