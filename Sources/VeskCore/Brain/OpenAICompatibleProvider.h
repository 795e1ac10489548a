#pragma once

// One provider for every server that speaks the OpenAI chat-completions protocol: OpenAI itself, a local
// Ollama or LM Studio server, and a custom endpoint. Requests stream "chat/completions"; the local
// servers' model lists come from probes of their listings, kept for 30 seconds in a process-wide cache.
// Objects are shared (std::shared_ptr): a keyless provider refreshes its models in the background once
// it is made, and that refresh holds it until it ends.

#include "Brain/BrainProvider.h"
#include "Brain/ProviderTransport.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vesk {

class OpenAICompatibleProvider : public BrainProvider,
                                 public std::enable_shared_from_this<OpenAICompatibleProvider> {
public:
    struct ProbeResult {
        bool reachable = false;
        std::vector<BrainModel> models;
        friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
    };
    struct LoadedModelInfo {
        std::optional<int> maxContext;
        std::optional<int> loadedContext;
    };

    // ---- Factories ----
    // OpenAI; a transport replaces the API root (its `root` is the base URL, ending in "/v1").
    static std::shared_ptr<OpenAICompatibleProvider> openAI(const QString& defaultModel,
                                                            std::optional<ProviderTransport> transport = std::nullopt);
    static std::shared_ptr<OpenAICompatibleProvider> ollama(const QUrl& baseURL);
    static std::shared_ptr<OpenAICompatibleProvider> lmStudio(const QUrl& baseURL);
    static std::shared_ptr<OpenAICompatibleProvider> custom(const QUrl& baseURL, const QString& model);

    static const std::vector<BrainModel>& openAIModels();
    static double unknownPrice();
    static QString unknownPricingNote();

    // ---- BrainProvider ----
    BrainProviderID id() const override { return m_id; }
    QString displayName() const override { return m_displayName; }
    bool isConfigured() const override;
    std::vector<BrainModel> models() const override;
    BrainEventStream stream(const BrainRequest& request, const QString& model) const override;
    int preferredChoiceBatchSize() const override { return m_id == BrainProviderID::openai ? 20 : 5; }

    const QUrl& baseURL() const { return m_baseURL; }
    const std::optional<QString>& keychainAccount() const { return m_keychainAccount; }
    const QString& unreachableAdvice() const { return m_unreachableAdvice; }

    // ---- Model listing ----
    // Probes the server unless a fresh cached answer says it is reachable; never empties a known list.
    // Blocks; providers with a key return at once.
    void refresh(bool force);
    // Returns once every start-up refresh begun so far (the one each keyless provider starts on a thread of
    // its own) has ended and its thread is gone. Test programs call it before they exit, so that no listing
    // still runs while the process tears its libraries down.
    static void awaitStartupRefreshes();
    static bool isReachable(const QUrl& baseURL);
    static std::vector<BrainModel> discoverLocalModels(const QUrl& baseURL);
    static ProbeResult probe(const QUrl& baseURL);
    static QMap<QString, LoadedModelInfo> loadedModelInfo(const QUrl& baseURL);
    static std::optional<BrainModel> chatModel(const QString& listedID, const std::optional<LoadedModelInfo>& loaded);
    static bool isEmbeddingModel(const QString& id);
    static BrainModel typedModel(const QString& id);
    static std::optional<QString> datedSnapshotBase(const QString& id);

    // ---- Wire format (public for tests) ----
    struct WireMessage {
        QString role;
        QString content;
        friend bool operator==(const WireMessage&, const WireMessage&) = default;
    };
    static std::vector<WireMessage> wireMessages(const BrainRequest& request);
    // The body for this request and (already chosen) model.
    QByteArray body(const BrainRequest& request, const QString& model) const;
    // Reads the reply's lines into the sink.
    static void readEvents(const std::function<std::optional<QByteArray>()>& nextLine, BrainEventSink& sink);
    // An error body read line by line, stopping after the line that passes 4,000 characters.
    static QString drain(const std::function<std::optional<QByteArray>()>& nextLine);
    // The error envelope's message, or the text unchanged.
    static QString explain(const QString& text);

    struct Fields {
        BrainProviderID id;
        QString displayName;
        QUrl baseURL;
        std::optional<QString> keychainAccount;
        QString defaultModel;
        bool usesOpenAIParameterRules = false;
        bool requestsUsage = false;
        QString unreachableAdvice;
        std::vector<BrainModel> knownModels;
        ProviderTransport transport;
    };
    explicit OpenAICompatibleProvider(Fields fields);

private:
    static std::shared_ptr<OpenAICompatibleProvider> keyless(Fields fields);
    void send(const BrainRequest& request, const QString& model, BrainEventSink& sink) const;
    std::exception_ptr readable(std::exception_ptr error) const;

    BrainProviderID m_id;
    QString m_displayName;
    QUrl m_baseURL;
    std::optional<QString> m_keychainAccount;
    QString m_defaultModel;
    bool m_usesOpenAIParameterRules;
    bool m_requestsUsage;
    QString m_unreachableAdvice;
    mutable std::mutex m_lock; // guards m_knownModels only, never held across a wait
    std::vector<BrainModel> m_knownModels;
    ProviderTransport m_transport;
};

// The last probe of each server, by its base URL's text; an entry counts for 30 seconds.
class ProbeCache {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        OpenAICompatibleProvider::ProbeResult result;
        Clock::time_point at;
        Clock::time_point startedAt;
    };

    static ProbeCache& shared();

    // The fresh result for a base URL, or absent. Takes the cache's lock itself.
    std::optional<OpenAICompatibleProvider::ProbeResult> value(const QUrl& baseURL);
    // Adds the URL to the servers being probed; false when it was there already.
    bool beginProbe(const QString& key);
    void endProbe(const QString& key);
    // Returns once no probe of the key is in flight.
    void awaitProbe(const QString& key);
    // How many callers are in awaitProbe for the key right now (tests hold a probe until its waiters are in).
    int waitingFor(const QString& key) const;
    // Stores a result unless a probe that started later stored one first.
    void store(const QString& key, OpenAICompatibleProvider::ProbeResult result, Clock::time_point startedAt);

    Clock::time_point now() const;
    // Tests move time on by replacing the clock.
    void setClock(std::function<Clock::time_point()> clock);

private:
    mutable std::mutex m_lock;
    QMap<QString, Entry> m_entries;
    QSet<QString> m_inFlight;
    QHash<QString, int> m_waiting;
    std::condition_variable m_probeEnded;
    std::function<Clock::time_point()> m_clock;
};

} // namespace vesk
