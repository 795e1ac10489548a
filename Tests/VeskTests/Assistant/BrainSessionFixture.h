#pragma once

// The assistant session's tests: a provider that answers from a script, and a fixture that makes sessions
// with their settings in the test's folder, no probe at start, local servers that refuse connections and an
// embedder that never embeds.

#include "WorkspaceFixture.h"

#include "Brain/LoopbackServer.h"
#include "Model/Assistant/BrainSession.h"
#include "Model/Session/VaultSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vesk::testsupport {

// A chat answer as Ollama's OpenAI-compatible endpoint streams it: the content cut into pieces of 7 characters,
// each one text event, then the stop and "[DONE]".
inline QByteArray ollamaStream(const QString& content)
{
    QByteArray body;
    for (qsizetype at = 0; at < content.size(); at += 7) {
        const QJsonObject delta{{QStringLiteral("content"), content.mid(at, 7)}};
        const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
        body += "data: " + QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact)
                + "\n\n";
    }
    body += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
    return body;
}

// A provider whose replies are scripted: each request takes the next reply (the last one repeats). A held
// reply yields its events, then waits until released or cancelled.
class ScriptedBrain final : public BrainProvider {
public:
    struct Reply {
        std::vector<BrainEvent> events;
        std::exception_ptr error; // thrown after the events
        bool hold = false;
    };

    ScriptedBrain(BrainProviderID id, bool configured, std::vector<BrainModel> models)
        : m_id(id), m_configured(configured), m_models(std::move(models))
    {
    }

    static std::vector<BrainModel> twoModels()
    {
        return {BrainModel{QStringLiteral("big-1"), QStringLiteral("Big One"), 200000, 8000, 1.0, 2.0, {}},
                BrainModel{QStringLiteral("small-2"), QStringLiteral("Small Two"), 4000, 1000, 1.0, 2.0, {}}};
    }

    static Reply text(const QStringList& pieces, std::optional<QString> stop = QStringLiteral("stop"))
    {
        Reply reply;
        for (const QString& piece : pieces)
            reply.events.push_back(BrainEvent::makeText(piece));
        reply.events.push_back(BrainEvent::makeDone(std::move(stop)));
        return reply;
    }

    BrainProviderID id() const override { return m_id; }
    QString displayName() const override { return brainprovider::displayName(m_id); }
    bool isConfigured() const override { return m_configured; }
    std::vector<BrainModel> models() const override { return m_models; }

    void script(Reply reply)
    {
        const std::lock_guard guard(m_lock);
        m_replies.push_back(std::move(reply));
    }
    void release()
    {
        {
            const std::lock_guard guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }
    std::vector<BrainRequest> requests() const
    {
        const std::lock_guard guard(m_lock);
        return m_requests;
    }

    BrainEventStream stream(const BrainRequest& request, const QString&) const override
    {
        Reply reply;
        {
            const std::lock_guard guard(m_lock);
            m_requests.push_back(request);
            if (!m_replies.empty()) {
                reply = m_replies.front();
                if (m_replies.size() > 1)
                    m_replies.pop_front();
            }
        }
        return BrainEventStream::start([this, reply](BrainEventSink& sink) {
            for (const BrainEvent& event : reply.events)
                sink.yield(event);
            if (reply.hold) {
                std::unique_lock lock(m_lock);
                while (!m_released && !sink.isCancelled())
                    m_changed.wait_for(lock, std::chrono::milliseconds(5));
                lock.unlock();
                sink.throwIfCancelled();
            }
            if (reply.error)
                std::rethrow_exception(reply.error);
        });
    }

private:
    BrainProviderID m_id;
    bool m_configured;
    std::vector<BrainModel> m_models;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable std::deque<Reply> m_replies;
    mutable std::vector<BrainRequest> m_requests;
    bool m_released = false;
};

class BrainSessionFixture : public WorkspaceFixture {
protected:
    using WorkspaceFixture::WorkspaceFixture;

    QString settingsPath() const { return path(QStringLiteral("assistant.ini")); }

    void store(const QString& provider, const std::optional<QString>& model = std::nullopt)
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(BrainSession::providerSettingsKey(), provider);
        if (model)
            settings.setValue(BrainSession::modelSettingsKey(), *model);
        settings.sync();
    }

    QUrl refusingURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(m_refusing.port())); }

    // Key providers: `remote` for its id, the others without a key.
    BrainSession::Options sessionOptions(std::shared_ptr<ScriptedBrain> remote)
    {
        BrainSession::Options options;
        options.settingsFile = settingsPath();
        options.probeAtStart = false;
        options.readKeysOffThread = false;
        options.lmStudioURL = refusingURL();
        options.ollamaURL = refusingURL();
        options.embedder = std::make_shared<NoEmbedder>();
        options.makeProvider = [remote](BrainProviderID id) -> std::shared_ptr<BrainProvider> {
            if (remote && id == remote->id())
                return remote;
            if (id == BrainProviderID::apple)
                return nullptr;
            return std::make_shared<ScriptedBrain>(id, false, ScriptedBrain::twoModels());
        };
        return options;
    }

    // A session whose stored choice is a ready Anthropic provider answering from the script.
    std::unique_ptr<BrainSession> readySession(std::shared_ptr<ScriptedBrain> brain)
    {
        store(QStringLiteral("anthropic"));
        auto session = std::make_unique<BrainSession>(sessionOptions(brain));
        EXPECT_TRUE(session->canAsk());
        return session;
    }

    std::unique_ptr<VaultSession> startedVault(const QString& root)
    {
        auto session = std::make_unique<VaultSession>(Vault(root), quickOptions().session);
        session->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !session->indexing(); }, 30000));
        return session;
    }

    static bool settled(BrainSession& session)
    {
        return QTest::qWaitFor([&] { return !session.isStreaming(); }, 30000);
    }

    RefusingPort m_refusing;
};

} // namespace vesk::testsupport
