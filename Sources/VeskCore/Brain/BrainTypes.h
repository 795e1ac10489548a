#pragma once

// The provider-neutral vocabulary of the language-model backends: who a provider is, which models it
// offers, what is asked (messages and quoted passages) and what comes back while the answer is produced.
// Plain values, safe to copy between threads.

#include "Index/RetrievedChunk.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace vesk {

enum class BrainProviderID { anthropic, gemini, openai, ollama, lmstudio, apple, custom };

namespace brainprovider {
// Every case in declaration order.
const std::vector<BrainProviderID>& allCases();
// The raw value: the case name ("anthropic", "lmstudio", ...).
QString rawValue(BrainProviderID id);
// Exactly one of the seven raw values (case-sensitive); absent for anything else.
std::optional<BrainProviderID> fromRawValue(QStringView raw);
QString displayName(BrainProviderID id);
// `shortName(displayName(id))`.
QString shortDisplayName(BrainProviderID id);
bool needsAPIKey(BrainProviderID id);
// True when the request text is sent off the machine.
bool leavesDevice(BrainProviderID id);
// Everything before the first " (", or the name unchanged.
QString shortName(QStringView name);
} // namespace brainprovider

// One model a provider offers. Prices are US dollars per million tokens; a model without prices runs
// locally for free, an infinite price means the pricing is unknown.
struct BrainModel {
    QString id;
    QString displayName;
    int contextWindow = 0; // tokens
    int maxOutput = 0;     // tokens
    std::optional<double> inputPricePerMTok;
    std::optional<double> outputPricePerMTok;
    std::optional<QString> note;

    // The one-line price text of the model menu.
    QString priceLabel() const;

    friend bool operator==(const BrainModel&, const BrainModel&) = default;
};

struct BrainMessage {
    enum class Role { user, assistant, system };
    Role role = Role::user;
    QString text;

    static QString rawValue(Role role);
    static std::optional<Role> roleFromRawValue(QStringView raw);
    // {"role": raw value, "text": text}.
    QByteArray toJson() const;
    // Absent when the object lacks either key or the role is unknown.
    static std::optional<BrainMessage> fromJson(const QByteArray& json);

    friend bool operator==(const BrainMessage&, const BrainMessage&) = default;
};

struct BrainRequest {
    std::optional<QString> system;
    std::vector<BrainMessage> messages; // newest last; system-role messages are extra instructions
    int maxTokens = 0;
    std::optional<double> temperature;
    std::vector<RetrievedChunk> context; // most relevant first
    std::optional<QString> focus;        // sent only by the on-device provider

    friend bool operator==(const BrainRequest&, const BrainRequest&) = default;
};

// What a provider's stream delivers. Only the fields of the event's kind are meaningful.
struct BrainEvent {
    enum class Kind { text, thinking, usage, done };
    Kind kind = Kind::text;
    QString text;                       // text, thinking
    int inputTokens = 0;                // usage
    int outputTokens = 0;               // usage
    std::optional<QString> stopReason;  // done

    static BrainEvent makeText(QString text) { return {Kind::text, std::move(text), 0, 0, std::nullopt}; }
    static BrainEvent makeThinking(QString text) { return {Kind::thinking, std::move(text), 0, 0, std::nullopt}; }
    static BrainEvent makeUsage(int input, int output) { return {Kind::usage, {}, input, output, std::nullopt}; }
    static BrainEvent makeDone(std::optional<QString> reason) { return {Kind::done, {}, 0, 0, std::move(reason)}; }

    friend bool operator==(const BrainEvent&, const BrainEvent&) = default;
};

namespace VectorMath {
// Cosine similarity summed in double precision; 0 for empty or unequal lengths or a zero vector.
double cosine(const std::vector<float>& a, const std::vector<float>& b);
} // namespace VectorMath

} // namespace vesk
