// The providers the assistant offers, which of them can answer now, and the active provider and model.

#include "Model/Assistant/BrainSession.h"

#include "Model/Assistant/BrainSessionJobs.h"

#include "Brain/AnthropicProvider.h"
#include "Brain/AppleProvider.h"
#include "Brain/GeminiProvider.h"
#include "Brain/Keychain.h"
#include "Brain/OpenAICompatibleProvider.h"

#include <QSettings>

#include <future>
#include <thread>
#include <utility>

namespace vesk {

namespace {

// Builds the list of providers the assistant can offer, decides which are ready, and keeps the
// active provider and model in step with it. refreshProviders probes the two local servers on a
// worker while readKeys looks up stored API keys on another; both post their findings to the GUI
// thread, where m_options is changed. Each change ends in resolveActiveProvider, which prefers the
// user's stored choice and otherwise falls back to a ready provider from the automatic order. The
// counter m_probeGeneration makes the newest probe win.
QString providerLocalBlockedReason(BrainProviderID id, std::optional<bool> reachable)
{
    const QString name = brainprovider::displayName(id);
    if (!reachable)
        return QStringLiteral("Looking for %1\u2026").arg(name);
    if (!*reachable) {
        return id == BrainProviderID::lmstudio
                   ? QStringLiteral("LM Studio's local server isn't answering. Open LM Studio \u2192 Developer \u2192 "
                                    "Start Server.")
                   : QStringLiteral("Ollama isn't answering. Start it with `ollama serve` in a terminal.");
    }
    // Reached only when the server answered. As rebuildOptions asks for a reason only when the
    // option is not ready, its model list must be empty here.
    return QStringLiteral("%1 is running but has no model loaded. Load one and try again.").arg(name);
}

// Local providers first, in the order the assistant falls back to them. A provider that sends notes off the
// computer is never picked by itself: only the user's stored choice makes one active.
const std::vector<BrainProviderID>& providerAutomaticOrder()
{
    static const std::vector<BrainProviderID> order{BrainProviderID::ollama, BrainProviderID::lmstudio,
                                                    BrainProviderID::apple};
    return order;
}

} // namespace

std::shared_ptr<BrainProvider> BrainSession::makeProvider(BrainProviderID id) const
{
    // A factory given in the options goes first, and a null from it means that the built-in
    // provider is used. The result can still be null, as for `custom`, so callers test it.
    if (m_options0.makeProvider) {
        if (std::shared_ptr<BrainProvider> made = m_options0.makeProvider(id))
            return made;
    }
    switch (id) {
    case BrainProviderID::anthropic: return std::make_shared<AnthropicProvider>();
    case BrainProviderID::gemini: return std::make_shared<GeminiProvider>();
    case BrainProviderID::openai: return OpenAICompatibleProvider::openAI(QStringLiteral("gpt-5-mini"));
    case BrainProviderID::apple: return std::make_shared<AppleProvider>();
    case BrainProviderID::lmstudio: return OpenAICompatibleProvider::lmStudio(m_options0.lmStudioURL);
    case BrainProviderID::ollama: return OpenAICompatibleProvider::ollama(m_options0.ollamaURL);
    case BrainProviderID::custom: break;
    }
    return nullptr;
}

// Replaces the whole list. The probe passes in the local providers whose models it has just read;
// a null one is replaced by a new provider for the configured address.
void BrainSession::rebuildOptions(const QHash<BrainProviderID, bool>& reachability,
                                  std::shared_ptr<OpenAICompatibleProvider> lmStudio,
                                  std::shared_ptr<OpenAICompatibleProvider> ollama)
{
    if (!lmStudio)
        lmStudio = OpenAICompatibleProvider::lmStudio(m_options0.lmStudioURL);
    if (!ollama)
        ollama = OpenAICompatibleProvider::ollama(m_options0.ollamaURL);

    std::vector<ProviderOption> options;
    for (const auto& [id, provider] : {std::pair{BrainProviderID::lmstudio, lmStudio},
                                       std::pair{BrainProviderID::ollama, ollama}}) {
        ProviderOption option;
        option.providerID = id;
        option.provider = provider;
        option.models = provider->models();
        // A provider missing from the table has not been probed yet, which is different from one
        // that did not answer. QHash::value alone would give false for both and show "isn't
        // answering" instead of "Looking for".
        const std::optional<bool> reachable =
            reachability.contains(id) ? std::optional<bool>(reachability.value(id)) : std::nullopt;
        // Both parts are needed: a server that answers with an empty model list is not ready and
        // gets the "no model loaded" reason.
        option.isReady = reachable.value_or(false) && !option.models.empty();
        if (!option.isReady)
            option.blockedReason = providerLocalBlockedReason(id, reachable);
        options.push_back(std::move(option));
    }
    for (BrainProviderID id : {BrainProviderID::apple, BrainProviderID::anthropic, BrainProviderID::gemini,
                               BrainProviderID::openai}) {
        ProviderOption option;
        option.providerID = id;
        option.provider = makeProvider(id);
        option.models = option.provider ? option.provider->models() : std::vector<BrainModel>{};
        // The cast gives null when the factory supplied some other class for this provider or when
        // there is none. Then isConfigured decides, with a general sentence as the reason.
        if (id == BrainProviderID::apple) {
            const auto* apple = dynamic_cast<const AppleProvider*>(option.provider.get());
            const std::optional<QString> reason =
                apple ? apple->unavailableReason()
                      : (option.provider && option.provider->isConfigured()
                             ? std::nullopt
                             : std::optional<QString>(QStringLiteral("The on-device model isn't available on this "
                                                                     "computer.")));
            option.isReady = !reason;
            option.blockedReason = reason;
        } else {
            settleKeyOption(option);
        }
        options.push_back(std::move(option));
    }
    // Pointers from activeOption point into the old list and are invalid from here on, so the
    // active provider is worked out again at once.
    m_options = std::move(options);
    resolveActiveProvider();
}

// A key provider is ready when its key is stored. The keyring is a desktop service that may be slow or hang,
// so the application reads it on a worker (readKeys) and this uses what the worker last found.
void BrainSession::settleKeyOption(ProviderOption& option) const
{
    bool keyed = false;
    // Without the worker the provider is asked directly. With it, only a keyring that has answered
    // counts, and a provider missing from m_keyed is taken as having no key.
    if (!m_options0.readKeysOffThread)
        keyed = option.provider && option.provider->isConfigured();
    else if (m_keyring == KeyringState::answered)
        keyed = option.provider && m_keyed.value(option.providerID);
    option.isReady = keyed;
    // Cleared first because readKeys settles the same option again and again, and a ready option
    // must not keep an old reason.
    option.blockedReason.reset();
    if (keyed)
        return;
    const QString name = brainprovider::displayName(option.providerID);
    if (m_options0.readKeysOffThread && m_keyring == KeyringState::unanswered)
        option.blockedReason = Keychain::unansweredSentence();
    else if (m_options0.readKeysOffThread && m_keyring == KeyringState::reading)
        option.blockedReason = QStringLiteral("Looking for the API key of %1\u2026").arg(name);
    else
        option.blockedReason = QStringLiteral("No API key for %1. Add one in Settings \u2192 AI.").arg(name);
}

bool BrainSession::isKeyProvider(BrainProviderID id)
{
    return id == BrainProviderID::anthropic || id == BrainProviderID::gemini || id == BrainProviderID::openai;
}

// Reads whether each key provider has its key, on a worker: first one read with a short limit, so that a keyring
// that accepts the connection and never answers is told apart at once, then each provider's own check. Reads
// asked for while one runs coalesce into one more after it.
void BrainSession::readKeys()
{
    if (!m_options0.readKeysOffThread)
        return;
    // However many calls arrive during a read, they leave one flag: three calls lead to one
    // further read, started when the current result is delivered. That read picks up a key stored
    // after the current one had passed it.
    if (m_readingKeys) {
        m_readKeysAgain = true;
        return;
    }
    m_readingKeys = true;
    std::vector<std::pair<BrainProviderID, std::shared_ptr<BrainProvider>>> providers;
    // The worker gets its own shared pointers, so it never touches m_options, and the providers
    // live on if the list is rebuilt meanwhile.
    for (const ProviderOption& option : m_options)
        if (isKeyProvider(option.providerID))
            providers.emplace_back(option.providerID, option.provider);
    std::thread([box = m_postBox, providers = std::move(providers), limit = m_options0.keyringLimit] {
        const bool answered = Keychain::answers(limit);
        QHash<BrainProviderID, bool> keyed;
        // With no answer the table stays empty and the providers are not asked, since each check
        // could hang on the same keyring.
        if (answered)
            for (const auto& [id, provider] : providers)
                keyed.insert(id, provider && provider->isConfigured());
        box->postAlways([answered, keyed](BrainSession& session) {
            // Must be cleared before the repeat at the end, or that readKeys call would only set
            // m_readKeysAgain once more and return.
            session.m_readingKeys = false;
            const KeyringState state = answered ? KeyringState::answered : KeyringState::unanswered;
            // Compared before m_keyring is overwritten, so that keyringChanged goes out only for a
            // real change. The options are then settled before the active provider is resolved,
            // because the choice depends on their isReady.
            const bool stateChanged = state != session.m_keyring;
            session.m_keyring = state;
            session.m_keyed = keyed;
            for (ProviderOption& option : session.m_options)
                if (isKeyProvider(option.providerID))
                    session.settleKeyOption(option);
            session.resolveActiveProvider();
            if (stateChanged)
                Q_EMIT session.keyringChanged();
            // Takes the request and clears it in one step; left set, it would start a new read
            // after each one.
            if (std::exchange(session.m_readKeysAgain, false))
                session.readKeys();
        });
    }).detach();
}

void BrainSession::resolveActiveProvider()
{
    const std::optional<BrainProviderID> stored =
        brainprovider::fromRawValue(settings().value(providerSettingsKey()).toString());
    auto optionFor = [this](BrainProviderID id) -> const ProviderOption* {
        for (const ProviderOption& option : m_options) {
            if (option.providerID == id)
                return &option;
        }
        return nullptr;
    };
    const ProviderOption* chosen = nullptr;
    std::optional<QString> preferred;
    // A stored choice that is not ready is passed over but not erased. If the stored provider is
    // gemini and its key has not been read yet, a ready ollama becomes active for now, and gemini
    // takes over when the key is found. The stored model is read only here because it belongs to
    // the stored provider.
    if (stored) {
        if (const ProviderOption* option = optionFor(*stored); option && option->isReady) {
            chosen = option;
            const QString model = settings().value(modelSettingsKey()).toString();
            if (!model.isEmpty())
                preferred = model;
        }
    }
    if (!chosen) {
        for (BrainProviderID id : providerAutomaticOrder()) {
            if (const ProviderOption* option = optionFor(id); option && option->isReady) {
                chosen = option;
                break;
            }
        }
    }
    if (chosen) {
        m_activeProviderID = chosen->providerID;
        adoptModel(*chosen, preferred);
    } else {
        m_activeProviderID.reset();
        m_activeModelID.clear();
    }
    Q_EMIT optionsChanged();
    Q_EMIT changed();
}

// Takes the preferred model if the option offers it, else keeps the current one if offered, else
// the first. With models a and b, b active and c preferred, b stays. An option without models
// leaves the ID empty, which canAsk refuses.
void BrainSession::adoptModel(const ProviderOption& option, const std::optional<QString>& preferring)
{
    auto offers = [&](const QString& id) {
        return std::any_of(option.models.begin(), option.models.end(),
                           [&](const BrainModel& model) { return model.id == id; });
    };
    if (preferring && offers(*preferring))
        m_activeModelID = *preferring;
    else if (!offers(m_activeModelID))
        m_activeModelID = option.models.empty() ? QString() : option.models.front().id;
}

// Makes the provider active even if it is not ready, and stores it so that resolveActiveProvider
// can return to it later. Until the next resolve nothing falls back to another provider.
void BrainSession::choose(BrainProviderID provider, const std::optional<QString>& model)
{
    m_activeProviderID = provider;
    settings().setValue(providerSettingsKey(), brainprovider::rawValue(provider));
    const ProviderOption* option = activeOption();
    if (option) {
        const bool offered = model && std::any_of(option->models.begin(), option->models.end(),
                                                  [&](const BrainModel& candidate) { return candidate.id == *model; });
        // A model that was not named or is not offered gives way to the first in the list. The ID
        // stored below is the one really in use, not the one asked for.
        m_activeModelID = offered ? *model : (option->models.empty() ? QString() : option->models.front().id);
        settings().setValue(modelSettingsKey(), m_activeModelID);
    }
    settings().sync();
    Q_EMIT optionsChanged();
    Q_EMIT changed();
}

// The pointer leads into m_options and holds only until rebuildOptions replaces that list, so look
// it up again instead of keeping it.
const ProviderOption* BrainSession::activeOption() const
{
    if (!m_activeProviderID)
        return nullptr;
    for (const ProviderOption& option : m_options) {
        if (option.providerID == *m_activeProviderID)
            return &option;
    }
    return nullptr;
}

std::optional<BrainModel> BrainSession::activeModel() const
{
    const ProviderOption* option = activeOption();
    if (!option)
        return std::nullopt;
    for (const BrainModel& model : option->models) {
        if (model.id == m_activeModelID)
            return model;
    }
    return std::nullopt;
}

QString BrainSession::activeSummary() const
{
    const ProviderOption* option = activeOption();
    if (!option)
        return QStringLiteral("No model");
    // activeModel finds nothing when the active ID is not in the option's list; the provider's
    // name is shown then.
    if (const std::optional<BrainModel> model = activeModel())
        return model->displayName;
    return brainprovider::displayName(option->providerID);
}

bool BrainSession::canAsk() const
{
    const ProviderOption* option = activeOption();
    // Readiness is tested separately because `choose` can leave a provider active that is not
    // ready.
    return option && option->isReady && !m_activeModelID.isEmpty();
}

void BrainSession::refreshProviders(bool force)
{
    const QDateTime now = m_options0.clock();
    // Unforced calls within 15 seconds of the last probe are skipped: 14999 ms returns, 15000 ms
    // probes. A negative difference means that the clock was set back, and it probes too, since
    // waiting for the old time could take very long.
    if (!force && m_lastProbe) {
        const qint64 since = m_lastProbe->msecsTo(now);
        if (since >= 0 && since < 15000)
            return;
    }
    m_lastProbe = now;
    readKeys();
    // A stop source cannot be reset once a stop is requested, so the new probe needs a new one.
    // The earlier worker keeps its own token and sees the stop.
    m_probeStop.request_stop();
    m_probeStop = std::stop_source();
    const quint64 generation = ++m_probeGeneration;
    // Emitted only when discovery begins. A probe that replaces a running one keeps the flag up,
    // and the newest probe's result clears it.
    if (!m_discovering) {
        m_discovering = true;
        Q_EMIT discoveringChanged();
    }
    const std::stop_token token = m_probeStop.get_token();
    // The worker fills new provider objects instead of those in m_options, which the GUI thread
    // may be reading meanwhile.
    std::thread([box = m_postBox, token, generation, lmURL = m_options0.lmStudioURL, ollamaURL = m_options0.ollamaURL] {
        auto lmStudio = OpenAICompatibleProvider::lmStudio(lmURL);
        auto ollama = OpenAICompatibleProvider::ollama(ollamaURL);
        // One server is asked on a second thread while this one asks the other, so the wait is the
        // longer of the two and not their sum: 2 and 3 seconds take about 3. Model lists are then
        // read only from servers that answered.
        auto lmAnswer = std::async(std::launch::async, [lmURL] { return OpenAICompatibleProvider::isReachable(lmURL); });
        const bool ollamaAnswered = OpenAICompatibleProvider::isReachable(ollamaURL);
        const bool lmAnswered = lmAnswer.get();
        if (lmAnswered)
            lmStudio->refresh(true);
        if (ollamaAnswered)
            ollama->refresh(true);
        if (token.stop_requested())
            return;
        box->postAlways([generation, lmStudio, ollama, lmAnswered, ollamaAnswered](BrainSession& session) {
            // The stop test on the worker can pass just before a newer probe starts. This second
            // test on the GUI thread drops such a late result before it can replace newer options.
            if (session.m_probeGeneration != generation)
                return;
            QHash<BrainProviderID, bool> reachability;
            reachability.insert(BrainProviderID::lmstudio, lmAnswered);
            reachability.insert(BrainProviderID::ollama, ollamaAnswered);
            session.rebuildOptions(reachability, lmStudio, ollama);
            session.m_discovering = false;
            Q_EMIT session.discoveringChanged();
        });
    }).detach();
}

} // namespace vesk
