#pragma once

// The assistant's one session: the chat transcript, the scope of the next question, the providers on offer
// with the active provider and model, and the proposals that wait for the user (a text change, a plan of
// file operations). Questions, quick actions, filing a note, organising the vault, the day's review and
// title requests become requests to the active provider; their answers become turns and proposals.
//
// Threading: a QObject of the GUI thread; every member is called there. Work that waits (a provider's
// stream, packing the vault's context, gathering the day, listing destinations, validating and applying a
// plan, probing the local servers) runs as a job on a worker thread. Each job carries the session's
// generation number at its start; the worker posts its results to the GUI thread, where a result of an
// older generation is dropped. cancel() bumps the generation and fires the job's stop token. A job whose
// session is gone ends silently: its posts go nowhere. An organise pass runs as a FilingRun, whose worker
// tells the session when events are queued; cancelling it returns at once and drops what it says later.

#include "Model/Assistant/AssistantCommands.h"
#include "Model/Assistant/BrainSessionTypes.h"
#include "Model/Assistant/PlanReviewSession.h"
#include "Model/Workspace/WorkspaceTitles.h"

#include "Brain/BrainProvider.h"
#include "Brain/ChatPrompts.h"
#include "Brain/Filing/FilingRunner.h"
#include "Brain/NoteEdit.h"
#include "Brain/Organise.h"
#include "Brain/VaultContext.h"
#include "Brain/VaultPlanExecutor.h"
#include "Index/EmbeddingProvider.h"
#include "Vault/Note.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QSettings;

namespace vesk {

class OpenAICompatibleProvider;
class VaultSession;
class Workspace;

// What the session needs of the editors. The widget layer implements it over the editor bridge; tests
// script it. GUI thread only.
class AssistantEditor {
public:
    virtual ~AssistantEditor() = default;
    // Every editor with typed text not yet saved saves it now, before returning.
    virtual void flushAllPendingSaves() = 0;
    // The whole text of the focused editor when it shows the note at this absolute path; absent otherwise.
    virtual std::optional<QString> focusedText(const QString& noteURL) = 0;
    // The focused editor's selection; absent without an editor or with an empty selection.
    virtual std::optional<AssistantSelection> selectionSnapshot() = 0;
};

class BrainSession final : public AssistantCommands, public PlanReviewSession {
    Q_OBJECT
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY streamingChanged)
    Q_PROPERTY(bool isOrganising READ isOrganising NOTIFY organisingChanged)
    Q_PROPERTY(bool organiseStopRequested READ organiseStopRequested NOTIFY organisingChanged)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY optionsChanged)
    Q_PROPERTY(QString activeModelID READ activeModelID NOTIFY optionsChanged)
    Q_PROPERTY(QString activeSummary READ activeSummary NOTIFY optionsChanged)
    Q_PROPERTY(QString pendingPlanSummary READ pendingPlanSummary NOTIFY pendingPlanChanged)

public:
    // The stored choice of provider and model (the application's settings unless a file is given).
    static QString providerSettingsKey() { return QStringLiteral("vesk.ai.provider"); }
    static QString modelSettingsKey() { return QStringLiteral("vesk.ai.model"); }

    struct Options {
        QString settingsFile; // empty: the application's settings
        // Wall-clock time, for the probe's 15-second throttle and the day of the review.
        std::function<QDateTime()> clock;
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        QUrl lmStudioURL = QUrl(QStringLiteral("http://127.0.0.1:1234/v1"));
        QUrl ollamaURL = QUrl(QStringLiteral("http://127.0.0.1:11434/v1"));
        // Makes the provider object of a key provider (anthropic, gemini, openai) and of the on-device
        // one (apple); default: the real providers.
        std::function<std::shared_ptr<BrainProvider>(BrainProviderID)> makeProvider;
        // The question embedder, separate from the vault session's; default: the on-device English one.
        std::shared_ptr<EmbeddingProvider> embedder;
        AssistantEditor* editor = nullptr;
        // Probe the local servers when the session is made (the application does; tests choose).
        bool probeAtStart = true;
        // Read the key providers' keys from the keyring on a worker thread, each time the providers are
        // looked for, so that a keyring that never answers holds nothing up (the application does). False
        // reads them on the calling thread whenever the options are rebuilt (tests with providers of their own).
        bool readKeysOffThread = true;
        // How long a keyring read may take before the keyring counts as not answering.
        std::chrono::milliseconds keyringLimit = std::chrono::seconds(3);
        // The pass an organise run performs on its worker, handing each event to `emit`; default: the filing
        // runner's whole pass.
        FilingRun::Pass runFiling;
    };

    explicit BrainSession(QObject* parent = nullptr);
    explicit BrainSession(Options options, QObject* parent = nullptr);
    ~BrainSession() override;

    // The application's session: the one installed by the application, none before (and in tests that
    // make their own).
    static BrainSession* shared();
    static void installShared(BrainSession* session);

    // ---- Published state ----
    const std::vector<ChatTurn>& turns() const { return m_turns; }
    bool isStreaming() const override { return m_isStreaming; }
    AIScope scope() const { return m_scope; }
    void setScope(AIScope scope);
    const std::vector<ProviderOption>& options() const { return m_options; }
    std::optional<BrainProviderID> activeProviderID() const { return m_activeProviderID; }
    const QString& activeModelID() const { return m_activeModelID; }
    const std::optional<QString>& lastCoverage() const { return m_lastCoverage; }
    const std::optional<VaultContext::Coverage>& lastCoverageKind() const { return m_lastCoverageKind; }
    const std::vector<VaultPlanExecutor::Preview>& pendingPlan() const override { return *m_pendingPlan; }
    const QString& pendingPlanSummary() const { return m_pendingPlanSummary; }
    const QStringList& pendingPlanCoverage() const { return m_pendingPlanCoverage; }
    const std::optional<QString>& lastPlanReport() const { return m_lastPlanReport; }
    bool isOrganising() const { return m_isOrganising; }
    bool organiseStopRequested() const { return m_organiseStopRequested; }
    const std::optional<NoteEdit>& pendingEdit() const { return m_pendingEdit; }
    void setPendingEdit(std::optional<NoteEdit> edit);
    bool discovering() const { return m_discovering; }
    const std::optional<OrganiseResult>& organiseResult() const override { return m_organiseResult; }
    // The root folder of the vault the session was last attached to.
    const std::optional<QString>& attachedRoot() const { return m_attachedRoot; }
    VaultSession* vaultSession() const;

    // Told which notes an applied plan moved (old path -> new path) and trashed.
    std::function<void(const QHash<QString, QString>& renamed, const QSet<QString>& removed)> onNotesMoved;

    // ---- The session ----
    void attach(VaultSession* session);
    void clear();
    void cancel();

    // ---- Providers and models ----
    void refreshProviders(bool force);
    void choose(BrainProviderID provider, const std::optional<QString>& model);
    const ProviderOption* activeOption() const;
    std::optional<BrainModel> activeModel() const;
    QString activeSummary() const;
    bool canAsk() const override;
    // Whether the keyring failed to answer the last read of the keys within its limit; the key providers
    // then wait with `Keychain::unansweredSentence()` as their reason, until a later look answers.
    bool keyringUnanswered() const { return m_keyring == KeyringState::unanswered; }

    // ---- Asking ----
    void ask(const QString& text, const std::optional<Note>& note, const std::optional<QString>& noteText,
             const std::optional<AssistantSelection>& selection, bool ignoringRetrieval);
    void askWithoutContext();

    // ---- Quick actions, filing, the day, titles ----
    void run(QuickAction action, const std::optional<Note>& note, const std::optional<QString>& noteText,
             const std::optional<AssistantSelection>& selection);
    void reviewDay(const std::optional<QString>& dailyNotePath);
    // Asks for a title; `answer` is called once on the GUI thread, never from inside this call.
    void suggestTitle(const QString& text, std::function<void(std::optional<QString>)> answer);
    // The title service the workspace plugs in; it follows this session's provider choice.
    std::shared_ptr<TitleSuggester> titleSuggester();

    // ---- Plans ----
    // Parses a plan out of an answer, cuts it down to filing moves while a plan filter is set, and validates
    // it off the GUI thread. The previews become the pending plan only if no newer work started and the
    // attached vault is still the one validated against. `done` hears how many previews there were, how
    // many steps the filter dropped and whether a plan could be read at all.
    using PlanOutcome = std::function<void(int previews, int dropped, bool parsed)>;
    void extractPlan(const QString& text, const std::optional<QString>& limitToNote, PlanOutcome done = {});
    // Applies to the vault attached now, with the organise result held now.
    void applyPendingPlan(const std::vector<VaultPlanExecutor::Preview>& previews,
                          const std::map<int, VaultOperation>& destinations) override;
    // Applies with everything taken at the call: the previews, the chosen destinations, the organise pass's
    // result (whose forbidden folders are checked again) and the root of the vault the plan was reviewed
    // for. Nothing is applied when that vault is no longer the attached one.
    void applyPendingPlan(const std::vector<VaultPlanExecutor::Preview>& previews,
                          const std::map<int, VaultOperation>& destinations,
                          const std::optional<OrganiseResult>& organise, const QString& vaultRoot);
    void discardPendingPlan() override;
    void organiseVault() override;
    QObject* lifetime() override { return this; }

    // ---- Menu entry points (AssistantCommands) ----
    void askVesk(Workspace& workspace) override;
    void run(QuickAction action, Workspace& workspace) override;
    void fileNote(Workspace& workspace) override;
    void reviewDay(Workspace& workspace) override;
    void organiseVault(Workspace& workspace) override;
    // The current text of a note: the focused editor's when it shows that note, else the file's.
    std::optional<QString> noteText(const std::optional<Note>& note);

    // ---- Helpers, public for tests ----
    std::vector<BrainMessage> conversationHistory(int limit) const;
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void turnsChanged();
    void streamingChanged();
    void scopeChanged();
    void optionsChanged();
    void coverageChanged();
    void pendingPlanChanged();
    void planReportChanged();
    void organisingChanged();
    void pendingEditChanged();
    void discoveringChanged();
    void keyringChanged();

private:
    struct Job;
    class PostBox;
    struct StreamSpec;
    struct OrganiseRun;

    void appendTurn(ChatTurn turn);
    void appendFailure(const QString& message);
    void appendNothingFound(AIScope scope);
    ChatTurn* lastAssistantTurn();
    void setStreaming(bool streaming);
    void setCoverage(std::optional<QString> line);
    bool userReadyCheck(); // appends the no-provider failure when no provider can answer
    // The opening of an operation on the whole vault: cancels what runs, appends the user's turn, then the
    // session of the open vault, or none after appending the failure that says why.
    VaultSession* openVaultOperation(const QString& text, AIScope scope);
    std::shared_ptr<Job> startJob();
    template <typename Result>
    void offThread(std::function<Result(std::stop_token)> work, std::function<void(Result)> then);

    void rebuildOptions(const QHash<BrainProviderID, bool>& reachability,
                        std::shared_ptr<OpenAICompatibleProvider> lmStudio,
                        std::shared_ptr<OpenAICompatibleProvider> ollama);
    void resolveActiveProvider();
    void settleKeyOption(ProviderOption& option) const;
    static bool isKeyProvider(BrainProviderID id);
    void readKeys();
    void adoptModel(const ProviderOption& option, const std::optional<QString>& preferring);
    QSettings& settings();
    std::shared_ptr<BrainProvider> makeProvider(BrainProviderID id) const;

    void stream(StreamSpec spec);
    void streamEvent(const BrainEvent& event);
    void streamEnded(std::exception_ptr error);
    void finishStreaming(const std::optional<QString>& failure, const std::optional<QString>& stopReason);

    void extractPlan(const QString& text, const std::optional<QString>& limitToNote,
                     const std::optional<PlanFilter>& filter, PlanOutcome done);
    void setPendingPlan(std::vector<VaultPlanExecutor::Preview> previews, QString summary, QStringList coverage);

    void replaceText(const QString& text);
    void takeOrganiseEvents();
    void organiseEvent(const FilingEvent& event, const std::shared_ptr<FilingLedger>& ledger,
                       BrainProviderID providerID, const Vault& vault);
    void organiseEnded(std::exception_ptr error);
    void finishOrganising(const FilingOutcome& outcome, const std::shared_ptr<FilingLedger>& ledger,
                          BrainProviderID providerID, const Vault& vault);
    void endOrganising(const QString& text, const std::optional<QString>& failure,
                       const std::optional<int>& planOperations);

public:
    void fileNote(const Note& note, const std::optional<QString>& noteText);
    void stopOrganising();

private:
    Options m_options0;
    std::unique_ptr<QSettings> m_settings;
    std::shared_ptr<PostBox> m_postBox;
    std::shared_ptr<TitleSuggester> m_titleSuggester;

    std::vector<ChatTurn> m_turns;
    bool m_isStreaming = false;
    AIScope m_scope = AIScope::vault;
    std::vector<ProviderOption> m_options;
    std::optional<BrainProviderID> m_activeProviderID;
    QString m_activeModelID;
    std::optional<QString> m_lastCoverage;
    std::optional<VaultContext::Coverage> m_lastCoverageKind;
    // Never changed once made (a new plan is a new list), so that applying it hands the worker this list
    // itself rather than a copy made on the GUI thread.
    std::shared_ptr<const std::vector<VaultPlanExecutor::Preview>> m_pendingPlan = noPlan();
    static std::shared_ptr<const std::vector<VaultPlanExecutor::Preview>> noPlan();
    QString m_pendingPlanSummary;
    QStringList m_pendingPlanCoverage;
    std::optional<QString> m_lastPlanReport;
    quint64 m_planSerial = 0; // counts changes of the pending plan
    std::optional<QString> m_pendingPlanRoot; // the vault root the pending plan was validated against
    bool m_isOrganising = false;
    bool m_organiseStopRequested = false;
    std::optional<NoteEdit> m_pendingEdit;
    bool m_discovering = false;
    QPointer<VaultSession> m_vaultSession;
    std::optional<QString> m_attachedRoot;
    std::optional<AskContext> m_pendingAskContext;
    std::optional<PlanFilter> m_planFilter;
    int m_lastPlanDropped = 0;
    std::shared_ptr<OrganiseStopFlag> m_organiseStopFlag;
    std::unique_ptr<OrganiseRun> m_organiseRun; // the running pass, until its end is taken or it is cancelled
    bool m_organiseLedgerIsTemporary = false;
    std::optional<OrganiseResult> m_organiseResult;
    std::optional<FilingPreflight> m_organisePreflight; // the running pass's last preflight
    QString m_organiseProgressLine;                     // and its last progress line
    bool m_organiseOutcomeSeen = false;
    std::optional<QDateTime> m_lastProbe;
    std::shared_ptr<EmbeddingProvider> m_embedder;
    // The key providers' keys as the worker last read them (readKeysOffThread).
    enum class KeyringState { reading, answered, unanswered };
    KeyringState m_keyring = KeyringState::reading;
    QHash<BrainProviderID, bool> m_keyed;
    bool m_readingKeys = false;
    bool m_readKeysAgain = false;

    // The running job (request or organise pass) and the running probe.
    quint64 m_generation = 0;
    std::shared_ptr<Job> m_work;
    quint64 m_probeGeneration = 0;
    std::stop_source m_probeStop;

    // The answer being streamed.
    QString m_accumulated;
    std::optional<QString> m_stopReason;
    bool m_receivedAnything = false;
    std::optional<Rewrite> m_rewriteOf;
};

} // namespace vesk
