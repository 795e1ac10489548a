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

} // namespace vesk::testsupport
