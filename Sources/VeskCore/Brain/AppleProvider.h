#pragma once

// The operating system's own language model ("apple"): nothing leaves the machine. Its window is small, so
// the provider estimates sizes itself, quotes less of the vault, retries with less context when the model
// overflows, and answers structured choices by guided generation.

#include "Brain/BrainProvider.h"
#include "Brain/OnDeviceModel.h"

namespace vesk {

class AppleProvider : public BrainProvider {
public:
    // Without a model, the platform's own (on Linux: unavailable).
    explicit AppleProvider(std::shared_ptr<const OnDeviceModel> model = nullptr);

    static constexpr const char* modelID = "apple-on-device";
    static constexpr int contextWindowFloor = 4096;

    BrainProviderID id() const override { return BrainProviderID::apple; }
    QString displayName() const override { return QStringLiteral("Apple Intelligence (on-device)"); }
    bool isConfigured() const override;
    std::vector<BrainModel> models() const override;
    BrainEventStream stream(const BrainRequest& request, const QString& model) const override;
    ChoiceAnswer choose(const ChoiceQuestion& question, const QString& model, std::stop_token stop = {}) const override;
    int preferredChoiceBatchSize() const override { return 1; }

    // ---- Budgets (tokens) ----
    std::optional<QString> unavailableReason() const;
    int window() const;
    int maxOutputTokens() const;
    int contextTokenBudget() const;
    int contextCharacterBudget() const { return contextTokenBudget() * 4; }
    int choiceBudgetTokens() const;

    // ---- Text ----
    static int estimatedTokens(QStringView text);
    static std::vector<BrainMessage> withoutHistory(const std::vector<BrainMessage>& messages);
    static QString prompt(const BrainRequest& request);
    std::optional<QString> instructions(const BrainRequest& request, std::optional<int> budgetTokens) const;
    static std::optional<QString> contextBlock(const std::vector<RetrievedChunk>& chunks, int budgetTokens);

    // ---- Guided choice ----
    static int choiceCost(const ChoiceQuestion& question);
    static ChoiceSchema choiceSchema(const ChoiceQuestion& question);
    ChoiceAnswer guidedChoice(const ChoiceQuestion& question, std::stop_token stop = {}) const;
    struct TokenBreakdown {
        int instructions = 0;
        int prompt = 0;
        int schema = 0;
    };
    std::optional<TokenBreakdown> measuredChoiceTokenBreakdown(const ChoiceQuestion& question) const;
    std::optional<int> measuredChoiceTokens(const ChoiceQuestion& question) const;

    // ---- Errors ----
    static QString message(OnDeviceModel::Availability availability);
    static QString message(OnDeviceGenerationError::Kind kind);
    // The error a guided choice reports (a ChoiceError or a BrainError), for a generation error or any other.
    static std::exception_ptr classify(OnDeviceGenerationError::Kind kind);
    static std::exception_ptr classify(std::exception_ptr foreign);

private:
    void run(const BrainRequest& request, BrainEventSink& sink) const;
    std::shared_ptr<const OnDeviceModel> m_model;
};

} // namespace vesk
