#pragma once

// The chat types the assistant's session and its views share: a turn of the transcript, a provider as the
// session offers it, the record of what a question or a quick action was about, and the quick actions'
// labels and instructions.

#include "Model/Assistant/AssistantCommands.h"

#include "Brain/BrainProvider.h"
#include "Brain/ChatPrompts.h"
#include "Vault/Note.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

// The outcome of an applied plan as the transcript shows it: the summary line ("20 applied · 2 skipped") and
// one line per step, refused and failed steps first, each with its reason.
struct PlanReportText {
    QString summary;
    QStringList lines;
    friend bool operator==(const PlanReportText&, const PlanReportText&) = default;
};

// One turn of the transcript. Two turns are equal when their ids are.
struct ChatTurn {
    enum class Role { user, assistant };

    QUuid id = QUuid::createUuid();
    Role role = Role::user;
    QString text;                          // the question, or the answer as far as it has arrived
    std::vector<RetrievedChunk> citations; // the passages sent with the request, in order (answers)
    AIScope scope = AIScope::vault;
    std::optional<QString> failure;        // a finished sentence: a failure or a notice
    bool streaming = false;
    bool answeredWithoutContext = false;
    bool offersUnsourcedAnswer = false;
    std::optional<int> inputTokens;
    std::optional<int> outputTokens;
    std::optional<QString> providerLabel;
    std::optional<int> planOperations;
    // While the plan this turn proposed is being applied: how many of its steps are handled, of how many.
    std::optional<std::pair<int, int>> planApplying;
    // Once it was applied: what was done, what was refused or failed and why.
    std::optional<PlanReportText> planReport;
    bool proposedRewrite = false;
    bool isOrganiserReport = false;

    friend bool operator==(const ChatTurn& a, const ChatTurn& b) { return a.id == b.id; }
};

// One provider as the assistant offers it.
struct ProviderOption {
    BrainProviderID providerID = BrainProviderID::ollama;
    std::shared_ptr<BrainProvider> provider;
    bool isReady = false;
    std::optional<QString> blockedReason; // why it cannot answer now, as a finished sentence
    std::vector<BrainModel> models;
};

// The focused editor's selection: its text, the UTF-16 offset where it starts, the editor's whole text.
struct AssistantSelection {
    QString text;
    qsizetype utf16Location = 0;
    QString fullText;
    friend bool operator==(const AssistantSelection&, const AssistantSelection&) = default;
};

// What a note or selection question was about, so that a replacement in its answer can become an edit.
struct AskContext {
    Note note;
    QString original;
    bool isSelection = false;
    std::optional<QString> noteTextAtAsk;
    std::optional<qsizetype> selectionLocation;
    // The passages quoted less than `original`: an edit made from the answer would replace text the model
    // never saw.
    bool cut = false;
};

// What a quick action's answer will replace.
struct Rewrite {
    QuickAction action = QuickAction::tighten;
    Note note;
    QString original;
    bool isSelectionOnly = false;
    std::optional<QString> noteTextAtAsk;
    std::optional<qsizetype> selectionLocation;
    std::optional<QString> subjectDescription;
};

// Restricts the plan the next answer may propose: one note's filing, or filing in general.
struct PlanFilter {
    enum class Kind { fileNote, filing };
    Kind kind = Kind::filing;
    QString path; // fileNote only
    friend bool operator==(const PlanFilter& a, const PlanFilter& b)
    {
        return a.kind == b.kind && (a.kind == Kind::filing || a.path == b.path);
    }
};

namespace quickaction {
const std::vector<QuickAction>& allCases();
QString rawValue(QuickAction action);
QString title(QuickAction action);
QString instruction(QuickAction action);
// Tighten, clarify and deepen rewrite the text; the others answer in the transcript.
bool rewrites(QuickAction action);
} // namespace quickaction

namespace brainsession {
// The sentence of a request made while no provider can answer.
QString noProviderMessage();
// The same, for the options on offer now: when a provider whose key is stored is ready but not chosen (the
// automatic choice takes only local models), the sentence names it as ready to choose instead of asking for
// a key.
QString noProviderMessage(const std::vector<ProviderOption>& options);
// "No vault is open."
QString noVaultMessage();
// The finished sentence of any error.
QString errorSentence(const std::exception_ptr& error);
// The sentence when a note or selection answer's replacement would cover more than the model was sent.
QString cutRewriteMessage();
} // namespace brainsession

} // namespace vesk
