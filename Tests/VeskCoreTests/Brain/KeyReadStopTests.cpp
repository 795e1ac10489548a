// A key read that waits on a keyring that never answers (a locked keyring whose unlock prompt nobody
// answers) ends when its request is stopped or the application quits: no request, organise pass or exit
// waits on the keyring.

#include "Brain/AnthropicProvider.h"
#include "Brain/GeminiEmbeddingProvider.h"
#include "Brain/GeminiProvider.h"
#include "Brain/OpenAICompatibleProvider.h"
#include "Brain/ProviderTestSupport.h"

#include <functional>
#include <future>

namespace vesk {
namespace {

using testsupport::HungKeyring;

// What a call that read a key and was then stopped ended with.
struct KeyReadEnding {
    std::optional<QString> key;                 // for a plain key read
    std::optional<BrainError::Kind> brainError; // for a provider call
    QString other;                              // any other end, described
};

// Runs `call` on a thread of its own, waits until its key read waits in the keyring, fires `stop` and
// waits for the call to end.
KeyReadEnding stopWhileReading(HungKeyring& keyring, const std::function<KeyReadEnding(std::stop_token)>& call,
                        const std::function<void(std::stop_source&)>& stop)
{
    std::stop_source source;
    std::future<KeyReadEnding> ending = std::async(std::launch::async, [&call, token = source.get_token()] {
        try {
            return call(token);
        } catch (const BrainError& error) {
            return KeyReadEnding{std::nullopt, error.kind(), {}};
        } catch (const Error& error) {
            return KeyReadEnding{std::nullopt, std::nullopt, error.description()};
        }
    });
    EXPECT_TRUE(keyring.waitForReads()) << "the call never read its key";
    stop(source);
    return ending.get();
}

const std::function<void(std::stop_source&)> stopTheRequest = [](std::stop_source& source) { source.request_stop(); };
const std::function<void(std::stop_source&)> quitTheApplication = [](std::stop_source&) { Keychain::cancelReads(); };

TEST(KeyReadStop, AKeyReadEndsWithoutAKeyWhenItsRequestStopsOrTheApplicationQuits)
{
    const struct {
        const char* what;
        std::function<KeyReadEnding(std::stop_token)> call;
        std::function<void(std::stop_source&)> stop;
    } rows[] = {
        {"a read whose request stops",
         [](std::stop_token token) { return KeyReadEnding{Keychain::get(QStringLiteral("anthropic"), token), {}, {}}; },
         stopTheRequest},
        {"a read without a stop, as the application quits",
         [](std::stop_token) { return KeyReadEnding{Keychain::get(QStringLiteral("anthropic")), {}, {}}; }, quitTheApplication},
        {"a provider's check for its key, as the application quits",
         [](std::stop_token) {
             const bool configured = AnthropicProvider().isConfigured();
             return KeyReadEnding{configured ? std::optional<QString>(QStringLiteral("configured")) : std::nullopt, {}, {}};
         },
         quitTheApplication},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HungKeyring keyring;
        const KeyReadEnding ending = stopWhileReading(keyring, row.call, row.stop);
        EXPECT_FALSE(keyring.releasedBySafety()) << "the read waited for the keyring's answer";
        EXPECT_EQ(ending.key, std::nullopt);
    }
}

TEST(KeyReadStop, OnceTheApplicationQuitsNoReadAsksTheKeyringUntilReadsResume)
{
    HungKeyring keyring;
    Keychain::cancelReads();
    EXPECT_EQ(Keychain::get(QStringLiteral("anthropic")), std::nullopt);
    EXPECT_EQ(keyring.keys->waitingReads(), 0);
    EXPECT_FALSE(keyring.releasedBySafety());
    keyring.keys->hang(false);
    EXPECT_EQ(Keychain::get(QStringLiteral("anthropic")), std::nullopt);
    Keychain::resumeReads();
    EXPECT_EQ(Keychain::get(QStringLiteral("anthropic")), QStringLiteral("sk-ant-stored"));
}

// Every provider that reads a key, stopped while the read waits: it ends as cancelled, and nothing reaches
// the server (a read that waited for the safety release would send the key it finally got).
TEST(KeyReadStop, EveryProviderThatReadsAKeyStopsWaitingWhenItsRequestStops)
{
    testsupport::LoopbackServer server([](const testsupport::RecordedRequest&) {
        return testsupport::ScriptedReply::plain(500, "{}");
    });
    ChoiceQuestion question;
    question.prompt = QStringLiteral("Where does this note go?");
    question.slots = {ChoiceSlot{QStringLiteral("folder"), QStringLiteral("the folder"), {QStringLiteral("Work")}}};
    const auto choosing = [question](std::shared_ptr<BrainProvider> provider, QString model) {
        return [question, provider, model](std::stop_token token) {
            provider->choose(question, model, token);
            return KeyReadEnding{std::nullopt, std::nullopt, QStringLiteral("answered")};
        };
    };
    const struct {
        const char* what;
        std::function<KeyReadEnding(std::stop_token)> call;
    } rows[] = {
        {"Anthropic",
         choosing(std::make_shared<AnthropicProvider>(std::nullopt, testsupport::loopbackTransport(server)),
                  QStringLiteral("claude-sonnet-4-5"))},
        {"Gemini", choosing(std::make_shared<GeminiProvider>(testsupport::loopbackTransport(server)),
                            QStringLiteral("gemini-2.5-flash"))},
        {"OpenAI", choosing(OpenAICompatibleProvider::openAI(QStringLiteral("gpt-5-mini"),
                                                             testsupport::loopbackTransport(server, "/v1")),
                            QStringLiteral("gpt-5-mini"))},
        {"Gemini embeddings",
         [&server](std::stop_token token) {
             GeminiEmbeddingProvider(testsupport::loopbackTransport(server)).embed({QStringLiteral("a note")}, token);
             return KeyReadEnding{std::nullopt, std::nullopt, QStringLiteral("embedded")};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HungKeyring keyring;
        const KeyReadEnding ending = stopWhileReading(keyring, row.call, stopTheRequest);
        EXPECT_FALSE(keyring.releasedBySafety()) << "the request waited for the keyring's answer";
        EXPECT_EQ(ending.brainError, BrainError::Kind::cancelled) << ending.other.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
} // namespace vesk
