#pragma once

// Shared by the provider tests: a key store in memory for the test's duration, a transport aimed at a
// loopback server, and the outcome of a whole stream.

#include "Brain/BrainProvider.h"
#include "Brain/Keychain.h"
#include "Brain/LoopbackServer.h"
#include "Brain/ProviderTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vesk {
inline void PrintTo(const BrainEvent& event, std::ostream* os)
{
    static const char* kinds[] = {"text", "thinking", "usage", "done"};
    *os << kinds[int(event.kind)] << '(' << event.text.toStdString() << ' ' << event.inputTokens << ' '
        << event.outputTokens << ' ' << event.stopReason.value_or(QStringLiteral("-")).toStdString() << ')';
}
} // namespace vesk

namespace vesk::testsupport {

struct StreamOutcome {
    std::vector<BrainEvent> events;
    std::optional<QString> error;          // description of the error that ended the stream
    std::optional<BrainError::Kind> kind; // when that error is a BrainError
    std::optional<HttpError::Code> transport; // when it is a transport error passed through

    QString text() const
    {
        QString all;
        for (const BrainEvent& event : events) {
            if (event.kind == BrainEvent::Kind::text)
                all += event.text;
        }
        return all;
    }
};

inline StreamOutcome collect(BrainEventStream stream)
{
    StreamOutcome outcome;
    if (std::exception_ptr error = stream.collect(outcome.events)) {
        try {
            std::rethrow_exception(error);
        } catch (const BrainError& brain) {
            outcome.error = brain.description();
            outcome.kind = brain.kind();
        } catch (const HttpError& http) {
            outcome.error = http.description();
            outcome.transport = http.code();
        } catch (const Error& other) {
            outcome.error = other.description();
        }
    }
    return outcome;
}

inline ProviderTransport loopbackTransport(const LoopbackServer& server, const QString& path = {})
{
    ProviderTransport transport;
    transport.root = QUrl(server.url(path));
    transport.connectTimeout = std::chrono::seconds(2);
    transport.idleTimeout = std::chrono::seconds(30);
    return transport;
}

inline QJsonObject jsonObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

inline BrainRequest ask(const QString& question, int maxTokens = 1000)
{
    BrainRequest request;
    request.messages = {BrainMessage{BrainMessage::Role::user, question}};
    request.maxTokens = maxTokens;
    return request;
}

// Installs a key store in memory for the life of a test.
class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setStore(keys); }
    void TearDown() override { Keychain::setStore(nullptr); }
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
};

// A keyring that never answers, installed for the life of a test: every read of it waits until its stop.
// `waitForRead` returns once a read is waiting in it, so a test stops that read while it really waits, with no
// sleep. A safety release answers the reads after `limit`, so that code which ignores its stop ends the test
// in a failure (`releasedBySafety`) rather than in a test that never ends.
class HungKeyring {
public:
    explicit HungKeyring(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        keys->add(QString::fromUtf8(Keychain::service), QStringLiteral("anthropic"), "sk-ant-stored");
        keys->add(QString::fromUtf8(Keychain::service), QStringLiteral("gemini"), "gemini-stored");
        keys->add(QString::fromUtf8(Keychain::service), QStringLiteral("openai"), "sk-openai-stored");
        Keychain::setStore(keys);
        keys->hang(true);
        m_safety = std::thread([this, limit] {
            std::unique_lock lock(m_lock);
            if (!m_ended.wait_for(lock, limit, [this] { return m_ending; })) {
                m_released = true;
                keys->hang(false);
            }
        });
    }
    ~HungKeyring()
    {
        {
            const std::lock_guard lock(m_lock);
            m_ending = true;
        }
        m_ended.notify_all();
        m_safety.join();
        keys->hang(false);
        Keychain::resumeReads();
        Keychain::setStore(nullptr);
    }
    HungKeyring(const HungKeyring&) = delete;
    HungKeyring& operator=(const HungKeyring&) = delete;

    // Whether `count` reads wait in the keyring; false once the safety release answered them.
    bool waitForReads(int count = 1) const
    {
        while (!m_released) {
            if (keys->waitingReads() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool releasedBySafety() const { return m_released; }

    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_ending = false; // under m_lock
    std::atomic<bool> m_released{false};
    std::thread m_safety;
};

} // namespace vesk::testsupport
