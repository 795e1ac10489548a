#pragma once

// The operating system's own language model, as the on-device provider needs it: availability, context
// size, sessions that stream snapshots of an answer or give a guided answer under a schema, token counts,
// and the errors generation can end with. Linux has no such model: `UnavailableOnDeviceModel` reports
// that, and tests drive the provider with a scripted model.

#include "Support/Error.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesk {

// A failure of generation, by kind.
class OnDeviceGenerationError : public Error {
public:
    enum class Kind {
        exceededContextWindowSize,
        guardrailViolation,
        unsupportedLanguageOrLocale,
        rateLimited,
        concurrentRequests,
        refusal,
        other,
    };
    explicit OnDeviceGenerationError(Kind kind) : Error(QStringLiteral("On-device generation failed.")), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// Any other error of the platform, identified by its domain and numeric code.
class OnDevicePlatformError : public Error {
public:
    OnDevicePlatformError(QString domain, int code, QString description)
        : Error(std::move(description)), m_domain(std::move(domain)), m_code(code)
    {
    }
    const QString& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }

private:
    QString m_domain;
    int m_code;
};

struct OnDeviceOptions {
    double temperature = 0;
    int maximumResponseTokens = 1;
    friend bool operator==(const OnDeviceOptions&, const OnDeviceOptions&) = default;
};

// A schema built at run time: a root object with named properties, each an enumeration of strings.
struct ChoiceSchema {
    struct Property {
        QString name;
        QString description;
        QString enumerationName;
        QStringList values;
        friend bool operator==(const Property&, const Property&) = default;
    };
    QString name;
    std::vector<Property> properties;
    friend bool operator==(const ChoiceSchema&, const ChoiceSchema&) = default;
};

// What a guided answer generated: properties read as strings, and the whole as JSON text.
struct GeneratedContent {
    QJsonObject object;

    std::optional<QString> string(const QString& property) const
    {
        const QJsonValue value = object.value(property);
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    }
    QString jsonString() const;
};

class OnDeviceSession {
public:
    virtual ~OnDeviceSession() = default;
    // Streams the answer as snapshots, each the whole answer so far. Throws OnDeviceGenerationError,
    // OnDevicePlatformError or another error; returns early once `stop` fires.
    virtual void streamResponse(const QString& prompt, const OnDeviceOptions& options,
                                const std::function<void(const QString& snapshot)>& onSnapshot, std::stop_token stop) = 0;
    // A guided answer under the schema (included in the prompt). Throws like `streamResponse`; a schema the
    // platform refuses is an error too.
    virtual GeneratedContent respond(const QString& prompt, const ChoiceSchema& schema, const OnDeviceOptions& options,
                                     std::stop_token stop) = 0;
};

class OnDeviceModel {
public:
    enum class Availability { available, systemTooOld, deviceNotEligible, notEnabled, modelNotReady, other };

    virtual ~OnDeviceModel() = default;
    virtual Availability availability() const = 0;
    // The model's context size in tokens, where the platform reports one.
    virtual std::optional<int> contextSize() const = 0;
    // A session with no tools and these instructions.
    virtual std::unique_ptr<OnDeviceSession> makeSession(const std::optional<QString>& instructions) const = 0;
    // The platform's token counts; absent where it cannot count.
    virtual std::optional<int> instructionsTokenCount(const QString&) const { return std::nullopt; }
    virtual std::optional<int> promptTokenCount(const QString&) const { return std::nullopt; }
    virtual std::optional<int> schemaTokenCount(const ChoiceSchema&) const { return std::nullopt; }
};

// The model on Linux: there is none on this system.
class UnavailableOnDeviceModel : public OnDeviceModel {
public:
    Availability availability() const override { return Availability::deviceNotEligible; }
    std::optional<int> contextSize() const override { return std::nullopt; }
    std::unique_ptr<OnDeviceSession> makeSession(const std::optional<QString>&) const override { return nullptr; }
};

} // namespace vesk
