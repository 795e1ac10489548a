#pragma once

// The interface a model backend implements for chat and structured choices (text embedders implement
// `EmbeddingProvider`). Implementations may be called from any thread, and one object may serve several
// requests at once.

#include "Brain/BrainEventStream.h"
#include "Brain/BrainTypes.h"
#include "Brain/Choice.h"
#include "Index/BrainError.h"

#include <QStringList>
#include <stop_token>
#include <variant>
#include <vector>

namespace vesk {

class BrainProvider {
public:
    virtual ~BrainProvider() = default;

    virtual BrainProviderID id() const = 0;
    virtual QString displayName() const = 0;
    // The provider has what it needs to be asked (a stored key, an available model ...).
    virtual bool isConfigured() const = 0;
    // In the order the model menu shows them.
    virtual std::vector<BrainModel> models() const = 0;
    // Returns at once and never throws: every failure, also one found before anything is sent, ends the
    // returned stream with a BrainError. `model` is a BrainModel id of this provider.
    virtual BrainEventStream stream(const BrainRequest& request, const QString& model) const = 0;
    // One structured choice. Blocks the calling thread (never the GUI thread); throws ChoiceError, or the
    // error of the provider's stream. The default asks for a JSON reply over `stream`.
    virtual ChoiceAnswer choose(const ChoiceQuestion& question, const QString& model,
                                std::stop_token stop = {}) const;
    // How many slots a caller should put into one question.
    virtual int preferredChoiceBatchSize() const { return 20; }

    QString shortDisplayName() const { return brainprovider::shortName(displayName()); }

    // What `choose` throws for a provider error: busy for 429 and 5xx, tooLong for a 400 that speaks of
    // context, length or tokens; any other error unchanged.
    static std::variant<BrainError, ChoiceError> choiceError(const BrainError& error);
};

} // namespace vesk
