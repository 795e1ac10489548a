/*
 * Converts provider ids and chat messages to and from their text forms, and holds the small price
 * and vector calculations. Each spelling is written once, in a switch from value to text; the
 * reverse lookups try the candidates and compare against that switch, so both directions stay in
 * step. Message JSON builds on the role lookups, and a provider's short name is cut from its
 * display name.
 */
#include "Brain/BrainTypes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace vesk {

namespace brainprovider {

const std::vector<BrainProviderID>& allCases()
{
    // Built on the first call, which is thread-safe for a local static. A new provider has to be
    // added here as well, because `fromRawValue` finds only what this list holds.
    static const std::vector<BrainProviderID> cases{BrainProviderID::anthropic, BrainProviderID::gemini,
                                                    BrainProviderID::openai,    BrainProviderID::ollama,
                                                    BrainProviderID::lmstudio,  BrainProviderID::apple,
                                                    BrainProviderID::custom};
    return cases;
}

QString rawValue(BrainProviderID id)
{
    switch (id) {
    case BrainProviderID::anthropic: return QStringLiteral("anthropic");
    case BrainProviderID::gemini: return QStringLiteral("gemini");
    case BrainProviderID::openai: return QStringLiteral("openai");
    case BrainProviderID::ollama: return QStringLiteral("ollama");
    case BrainProviderID::lmstudio: return QStringLiteral("lmstudio");
    case BrainProviderID::apple: return QStringLiteral("apple");
    case BrainProviderID::custom: return QStringLiteral("custom");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new case is forgotten.
    return {};
}

std::optional<BrainProviderID> fromRawValue(QStringView raw)
{
    for (BrainProviderID id : allCases()) {
        if (raw == rawValue(id))
            return id;
    }
    return std::nullopt;
}

QString displayName(BrainProviderID id)
{
    switch (id) {
    case BrainProviderID::anthropic: return QStringLiteral("Claude (Anthropic)");
    case BrainProviderID::gemini: return QStringLiteral("Gemini (Google)");
    case BrainProviderID::openai: return QStringLiteral("OpenAI");
    case BrainProviderID::ollama: return QStringLiteral("Ollama (local)");
    case BrainProviderID::lmstudio: return QStringLiteral("LM Studio (local)");
    case BrainProviderID::apple: return QStringLiteral("Apple Intelligence (on-device)");
    case BrainProviderID::custom: return QStringLiteral("Custom endpoint");
    }
    return {};
}

QString shortDisplayName(BrainProviderID id)
{
    return shortName(displayName(id));
}

bool needsAPIKey(BrainProviderID id)
{
    return id == BrainProviderID::anthropic || id == BrainProviderID::gemini || id == BrainProviderID::openai;
}

bool leavesDevice(BrainProviderID id)
{
    // A custom endpoint counts as leaving the device even though `needsAPIKey` is false for it.
    return needsAPIKey(id) || id == BrainProviderID::custom;
}

QString shortName(QStringView name)
{
    // The blank belongs to the search text, so none is left at the end: "Ollama (local)" gives
    // "Ollama". "OpenAI" has no match and stays whole.
    const qsizetype at = name.indexOf(u" (");
    return (at < 0 ? name : name.left(at)).toString();
}

} // namespace brainprovider

QString BrainModel::priceLabel() const
{
    // One absent price is enough for the free label; past this test both can be dereferenced.
    if (!inputPricePerMTok || !outputPricePerMTok)
        return QStringLiteral("Free \u00B7 runs locally");
    // Both prices must be finite, otherwise the note is shown. Prices of 3 and 0.25 give "$3 in /
    // $0.25 out per M tokens".
    if (std::isfinite(*inputPricePerMTok) && std::isfinite(*outputPricePerMTok)) {
        // QString::number's 'g' with 6 digits is printf's %g without the user's locale.
        return QStringLiteral("$%1 in / $%2 out per M tokens")
            .arg(QString::number(*inputPricePerMTok, 'g', 6), QString::number(*outputPricePerMTok, 'g', 6));
    }
    return note.value_or(QStringLiteral("Pricing varies \u2014 check with the provider"));
}

QString BrainMessage::rawValue(Role role)
{
    switch (role) {
    case Role::user: return QStringLiteral("user");
    case Role::assistant: return QStringLiteral("assistant");
    case Role::system: return QStringLiteral("system");
    }
    return {};
}

std::optional<BrainMessage::Role> BrainMessage::roleFromRawValue(QStringView raw)
{
    for (Role role : {Role::user, Role::assistant, Role::system}) {
        if (raw == rawValue(role))
            return role;
    }
    return std::nullopt;
}

QByteArray BrainMessage::toJson() const
{
    QJsonObject object{{QStringLiteral("role"), rawValue(role)}, {QStringLiteral("text"), text}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<BrainMessage> BrainMessage::fromJson(const QByteArray& json)
{
    // Malformed input gives a null document, which is not an object, so the next test turns it
    // away together with arrays.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue role = object.value(QStringLiteral("role"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    // A missing key reads as an undefined value, which is no string either, so this covers absent
    // and wrongly typed keys alike.
    if (!role.isString() || !text.isString())
        return std::nullopt;
    const auto parsed = roleFromRawValue(role.toString());
    if (!parsed)
        return std::nullopt;
    return BrainMessage{*parsed, text.toString()};
}

double VectorMath::cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    // Equal lengths also keep `b[i]` in range below.
    if (a.empty() || a.size() != b.size())
        return 0;
    double dot = 0, squaresA = 0, squaresB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * double(b[i]);
        squaresA += double(a[i]) * double(a[i]);
        squaresB += double(b[i]) * double(b[i]);
    }
    // Keeps the division from meeting a zero length; a sum that is NaN fails the comparison too
    // and gives 0. For (3, 4) and (4, 3) the dot product is 24 and both sums are 25, so the result
    // is 24 / (5 * 5) = 0.96.
    if (squaresA > 0 && squaresB > 0)
        return dot / (std::sqrt(squaresA) * std::sqrt(squaresB));
    return 0;
}

} // namespace vesk
