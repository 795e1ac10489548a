#include "Model/Assistant/BrainSession.h"

#include "Model/Assistant/BrainSessionJobs.h"
#include "Model/Session/VaultSession.h"

#include "Brain/ChatRewrite.h"
#include "Brain/FocusLines.h"
#include "Brain/NoteRefinement.h"
#include "Brain/VaultPlanner.h"
#include "Index/LocalEmbedding.h"
#include "Index/SearchEngine.h"
#include "Markdown/UnicodeText.h"
#include "Support/Error.h"
#include "Vault/Vault.h"

#include <QCoreApplication>
#include <QSettings>

namespace vesk {

VaultSession* BrainSession::vaultSession() const { return m_vaultSession.data(); }

VaultSession* BrainSession::openVaultOperation(const QString& text, AIScope scope)
{
    cancel();
    ChatTurn turn;
    turn.text = text;
    turn.scope = scope;
    appendTurn(std::move(turn));
    if (!userReadyCheck())
        return nullptr;
    VaultSession* session = m_vaultSession.data();
    if (!session)
        appendFailure(brainsession::noVaultMessage());
    return session;
}

// ---- Shared texts ----

namespace quickaction {

const std::vector<QuickAction>& allCases()
{
    static const std::vector<QuickAction> cases{QuickAction::summarise, QuickAction::tighten,
                                                QuickAction::clarify,   QuickAction::deepen,
                                                QuickAction::actionItems, QuickAction::whatAmIMissing};
    return cases;
}

QString rawValue(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise: return QStringLiteral("summarise");
    case QuickAction::tighten: return QStringLiteral("tighten");
    case QuickAction::clarify: return QStringLiteral("clarify");
    case QuickAction::deepen: return QStringLiteral("deepen");
    case QuickAction::actionItems: return QStringLiteral("actionItems");
    case QuickAction::whatAmIMissing: return QStringLiteral("whatAmIMissing");
    }
    return {};
}

QString title(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise: return QStringLiteral("Summarise");
    case QuickAction::tighten: return QStringLiteral("Tighten");
    case QuickAction::clarify: return QStringLiteral("Rewrite Clearly");
    case QuickAction::deepen: return QStringLiteral("Add Depth");
    case QuickAction::actionItems: return QStringLiteral("Extract action items");
    case QuickAction::whatAmIMissing: return QStringLiteral("What am I missing?");
    }
    return {};
}

QString instruction(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise:
        return QStringLiteral("Summarise the text the user gives you in at most five bullet points. Use their words "
                              "where you can. Add nothing that isn't in the text.");
    case QuickAction::tighten:
        return QStringLiteral(
            "Rewrite the text the user gives you to be shorter and clearer. Keep every fact, every Markdown "
            "structure, every heading level, every link and every list marker. Change wording, never meaning. "
            "Reply with the rewritten Markdown and nothing else \u2014 no preamble, no code fence.");
    case QuickAction::clarify:
        return QStringLiteral(
            "Rewrite the Markdown the user gives you so it reads clearly: shorter sentences, plain words, fixed "
            "grammar and punctuation. Keep every fact, every heading and its heading level, every link, list "
            "item, task checkbox state, image embed (`![](\u2026)` lines), tag, table and code block exactly as "
            "they are. Keep the author's voice and the note's language. Never add information and never drop "
            "any. Reply with the rewritten Markdown only \u2014 no preamble, no explanation, no code fence.");
    case QuickAction::deepen:
        return QStringLiteral(
            "Expand the Markdown the user gives you with depth: context, explanations, concrete examples, "
            "definitions, open questions and next steps, wherever they genuinely help a reader. Keep every word, "
            "heading, link, list item, image embed and code block the user wrote \u2014 you may add, never remove "
            "or reorder. Put new material under the existing headings, or under new \"##\" headings. Do NOT "
            "invent facts about the user's own life, numbers, dates, names, prices or identifiers \u2014 add "
            "general knowledge only, and append \"(check)\" after any claim you are not sure of. Keep the note's "
            "language and the author's voice. Reply with the complete expanded Markdown only \u2014 no preamble, "
            "no code fence.");
    case QuickAction::actionItems:
        return QStringLiteral(
            "List every action, commitment or follow-up in the text the user gives you as Markdown task items "
            "(`- [ ] `). One line each, starting with a verb. If there are none, say so in one sentence and list "
            "nothing.");
    case QuickAction::whatAmIMissing:
        return QStringLiteral(
            "Read the text the user gives you and name the gaps: unanswered questions, missing evidence, "
            "decisions with no owner, claims with nothing behind them. Be specific and brief. Do not rewrite the "
            "text.");
    }
    return {};
}

bool rewrites(QuickAction action)
{
    return action == QuickAction::tighten || action == QuickAction::clarify || action == QuickAction::deepen;
}

} // namespace quickaction

namespace brainsession {

QString noProviderMessage()
{
    return QStringLiteral("No AI provider is set up yet. Vesk can use a local model with nothing to pay for "
                          "\u2014 start LM Studio or Ollama, or paste a key. Both live in Settings \u2192 AI "
                          "(Ctrl+,).");
}

QString noProviderMessage(const std::vector<ProviderOption>& options)
{
    QStringList keyed;
    for (const ProviderOption& option : options) {
        const bool usesKey = option.providerID == BrainProviderID::anthropic
            || option.providerID == BrainProviderID::gemini || option.providerID == BrainProviderID::openai;
        if (usesKey && option.isReady)
            keyed << brainprovider::displayName(option.providerID);
    }
    if (keyed.isEmpty())
        return noProviderMessage();
    const QString names = keyed.size() == 1
        ? keyed.front()
        : keyed.mid(0, keyed.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + keyed.back();
    return QStringLiteral("No AI provider is chosen yet. Your key for %1 is stored, so %2 ready: choose %3 in the "
                          "provider menu above, or in Settings \u2192 AI (Ctrl+,).")
        .arg(names, keyed.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
             keyed.size() == 1 ? QStringLiteral("it") : QStringLiteral("one"));
}

QString noVaultMessage() { return QStringLiteral("No vault is open."); }

QString cutRewriteMessage()
{
    return QStringLiteral("Only the first 24,000 characters were sent, so the model's rewrite would replace text "
                          "it never saw and nothing was proposed. Select a smaller piece and ask again.");
}

QString errorSentence(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describeError(caught);
    } catch (...) {
        return QStringLiteral("The request failed.");
    }
}

} // namespace brainsession

namespace {

// The length-limit stop reasons of the providers, compared lowercased.
bool brainSessionHitLengthLimit(const std::optional<QString>& stopReason)
{
    if (!stopReason)
        return false;
    const QString reason = stopReason->toLower();
    return reason == u"max_tokens" || reason == u"length" || reason == u"max_output_tokens";
}

bool brainSessionHasPlanMarkers(const QString& text)
{
    return text.contains(QStringLiteral("```")) && text.contains(QStringLiteral("\"operations\""));
}

// Whether the passages quote all of the text's non-blank paragraphs, or were cut at the quoting budget.
bool brainSessionQuotesWhole(const QString& text, const std::vector<RetrievedChunk>& chunks)
{
    qsizetype sent = 0;
    for (const RetrievedChunk& chunk : chunks)
        sent += unicode::graphemeCount(chunk.text);
    qsizetype whole = 0;
    for (const QString& piece : text.trimmed().split(QStringLiteral("\n\n")))
        whole += unicode::graphemeCount(piece.trimmed());
    return sent >= whole;
}


} // namespace

// ---- Creation ----

BrainSession::BrainSession(QObject* parent) : BrainSession(Options{}, parent) {}

BrainSession::BrainSession(Options options, QObject* parent)
    : AssistantCommands(parent), m_options0(std::move(options)), m_postBox(std::make_shared<PostBox>(this))
{
    if (!m_options0.clock)
        m_options0.clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_embedder = m_options0.embedder ? m_options0.embedder
                                     : std::shared_ptr<EmbeddingProvider>(std::make_shared<LocalEmbedding>(
                                           QStringLiteral("en")));
    rebuildOptions({}, nullptr, nullptr);
    if (m_options0.probeAtStart)
        refreshProviders(false);
    else
        readKeys();
}

BrainSession::~BrainSession()
{
    m_postBox->close();
    if (m_work)
        m_work->stop.request_stop();
    m_probeStop.request_stop();
}

namespace {
QPointer<BrainSession>& brainSessionShared()
{
    static QPointer<BrainSession> session;
    return session;
}
} // namespace

BrainSession* BrainSession::shared() { return brainSessionShared().data(); }

void BrainSession::installShared(BrainSession* session) { brainSessionShared() = session; }

QSettings& BrainSession::settings()
{
    if (!m_settings) {
        m_settings = m_options0.settingsFile.isEmpty()
                         ? std::make_unique<QSettings>()
                         : std::make_unique<QSettings>(m_options0.settingsFile, QSettings::IniFormat);
    }
    return *m_settings;
}

// ---- Published state ----

void BrainSession::setScope(AIScope scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    Q_EMIT scopeChanged();
}

void BrainSession::setPendingEdit(std::optional<NoteEdit> edit)
{
    m_pendingEdit = std::move(edit);
    Q_EMIT pendingEditChanged();
}

void BrainSession::setStreaming(bool streaming)
{
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    Q_EMIT streamingChanged();
    Q_EMIT changed();
}

void BrainSession::setCoverage(std::optional<QString> line)
{
    m_lastCoverage = std::move(line);
    Q_EMIT coverageChanged();
}

void BrainSession::appendTurn(ChatTurn turn)
{
    m_turns.push_back(std::move(turn));
    Q_EMIT turnsChanged();
}

ChatTurn* BrainSession::lastAssistantTurn()
{
    if (m_turns.empty() || m_turns.back().role != ChatTurn::Role::assistant)
        return nullptr;
    return &m_turns.back();
}

// ---- Attaching, clearing, cancelling ----

void BrainSession::attach(VaultSession* session)
{
    const std::optional<QString> root = session ? std::optional<QString>(session->vault().root()) : std::nullopt;
    if (root == m_attachedRoot && session == m_vaultSession.data())
        return;
    if (m_attachedRoot && m_attachedRoot != root) {
        cancel();
        m_turns.clear();
        Q_EMIT turnsChanged();
        setPendingEdit(std::nullopt);
        // A plan and an organise result were validated against the other vault: they must never be applied
        // to this one.
        discardPendingPlan();
    }
    m_vaultSession = session;
    m_attachedRoot = root;
    refreshProviders(false);
}

void BrainSession::clear()
{
    cancel();
    m_turns.clear();
    Q_EMIT turnsChanged();
    setPendingEdit(std::nullopt);
    m_planFilter.reset();
}

std::shared_ptr<BrainSession::Job> BrainSession::startJob()
{
    ++m_generation;
    m_work = std::make_shared<Job>();
    m_work->generation = m_generation;
    return m_work;
}

void BrainSession::cancel()
{
    // Every result still on its way belongs to an older generation from here on.
    ++m_generation;
    if (m_work) {
        m_work->stop.request_stop();
        m_work.reset();
    }
    m_pendingAskContext.reset();
    m_planFilter.reset();
    m_rewriteOf.reset();

    const bool wasOrganising = m_isOrganising;
    const bool ledgerWasTemporary = m_organiseLedgerIsTemporary;
    if (m_isOrganising || m_organiseStopRequested) {
        m_isOrganising = false;
        m_organiseStopRequested = false;
        Q_EMIT organisingChanged();
    }
    m_organiseStopFlag.reset();

    if (!m_isStreaming)
        return;
    setStreaming(false);
    ChatTurn* last = lastAssistantTurn();
    if (!last || !last->streaming)
        return;
    last->streaming = false;
    if (wasOrganising) {
        last->text = ledgerWasTemporary
                         ? QStringLiteral("Nothing was proposed.")
                         : QStringLiteral("Nothing was proposed. The answers so far are kept \u2014 organise again "
                                          "to pick up where this left off.");
        last->failure = QStringLiteral("Stopped.");
    } else {
        QString blank = last->text;
        blank.remove(u' ').remove(u'\t');
        if (blank.isEmpty())
            last->failure = QStringLiteral("Stopped.");
    }
    Q_EMIT turnsChanged();
}

void BrainSession::appendFailure(const QString& message)
{
    setStreaming(false);
    m_planFilter.reset();
    ChatTurn turn;
    turn.role = ChatTurn::Role::assistant;
    turn.scope = AIScope::vault;
    turn.failure = message;
    appendTurn(std::move(turn));
}

bool BrainSession::userReadyCheck()
{
    const ProviderOption* option = activeOption();
    if (option && option->isReady)
        return true;
    appendFailure(brainsession::noProviderMessage(m_options));
    return false;
}

std::vector<BrainMessage> BrainSession::conversationHistory(int limit) const
{
    std::vector<BrainMessage> kept;
    for (size_t i = 0; i + 1 < m_turns.size(); ++i) {
        const ChatTurn& turn = m_turns[i];
        if (turn.failure || turn.text.isEmpty() || turn.isOrganiserReport)
            continue;
        kept.push_back({turn.role == ChatTurn::Role::user ? BrainMessage::Role::user : BrainMessage::Role::assistant,
                        turn.text});
    }
    if (limit >= 0 && kept.size() > size_t(limit))
        kept.erase(kept.begin(), kept.end() - limit);
    return kept;
}

// ---- Asking ----

void BrainSession::ask(const QString& text, const std::optional<Note>& note, const std::optional<QString>& noteText,
                       const std::optional<AssistantSelection>& selection, bool ignoringRetrieval)
{
    const QString question = text.trimmed();
    if (question.isEmpty())
        return;
    cancel();
    ChatTurn userTurn;
    userTurn.text = question;
    userTurn.scope = m_scope;
    appendTurn(std::move(userTurn));

    const AIScope scope = m_scope;
    m_pendingAskContext.reset();
    if ((scope == AIScope::note || scope == AIScope::selection) && note) {
        const QString source = scope == AIScope::selection ? (selection ? selection->text : QString())
                                                           : noteText.value_or(QString());
        if (!source.isEmpty()) {
            AskContext context;
            context.note = *note;
            context.original = source;
            context.isSelection = scope == AIScope::selection;
            context.noteTextAtAsk = scope == AIScope::selection
                                        ? (selection ? std::optional<QString>(selection->fullText) : std::nullopt)
                                        : noteText;
            if (selection)
                context.selectionLocation = selection->utf16Location;
            m_pendingAskContext = context;
        }
    }
    if (!userReadyCheck())
        return;

    const std::vector<BrainMessage> history = conversationHistory(6);
    const QString model = m_activeModelID;
    const QString label = activeSummary();
    const bool lean = m_activeProviderID == BrainProviderID::apple;
    const std::optional<BrainModel> known = activeModel();
    const qint64 window = known ? known->contextWindow : 8000;
    const qint64 maxOutput = known ? known->maxOutput : 4096;
    const qint64 budget = VaultContextPacker::budget(window, maxOutput);
    const std::shared_ptr<BrainProvider> provider = activeOption()->provider;

    setStreaming(true);
    startJob();

    // What follows once the passages are known (on the GUI thread).
    auto proceed = [this, question, note, noteText, scope, ignoringRetrieval, history, model, label, lean, budget,
                    provider](std::vector<RetrievedChunk> chunks) {
        if (scope == AIScope::vault && !ignoringRetrieval && note && noteText && !noteText->isEmpty()) {
            std::vector<RetrievedChunk> own = ChatPrompts::chunks(*noteText, *note, std::nullopt);
            if (!own.empty()) {
                qint64 used = 0;
                for (const RetrievedChunk& chunk : own)
                    used += chunk.text.size() / 4;
                std::vector<RetrievedChunk> merged = own;
                for (const RetrievedChunk& chunk : chunks) {
                    if (chunk.notePath == note->relativePath)
                        continue;
                    const qint64 size = chunk.text.size() / 4;
                    if (used + size > budget)
                        break;
                    used += size;
                    merged.push_back(chunk);
                }
                chunks = std::move(merged);
            }
        }
        if (chunks.empty() && !ignoringRetrieval) {
            appendNothingFound(scope);
            return;
        }
        StreamSpec spec;
        spec.provider = provider;
        spec.model = model;
        spec.label = label;
        spec.system = chunks.empty() ? ChatPrompts::generalKnowledgePrompt()
                                     : ChatPrompts::systemPrompt(scope, m_lastCoverageKind, lean);
        spec.messages = history;
        spec.messages.push_back({BrainMessage::Role::user, question});
        spec.chunks = std::move(chunks);
        spec.scope = scope;
        spec.withoutContext = spec.chunks.empty();
        stream(std::move(spec));
    };

    switch (scope) {
    case AIScope::note: {
        std::vector<RetrievedChunk> chunks = ChatPrompts::chunks(noteText.value_or(QString()), note, std::nullopt);
        if (m_pendingAskContext)
            m_pendingAskContext->cut = !brainSessionQuotesWhole(m_pendingAskContext->original, chunks);
        proceed(std::move(chunks));
        return;
    }
    case AIScope::selection: {
        std::vector<RetrievedChunk> chunks = ChatPrompts::chunks(selection ? selection->text : QString(), note,
                                                                 QStringLiteral("selection"));
        if (m_pendingAskContext)
            m_pendingAskContext->cut = !brainSessionQuotesWhole(m_pendingAskContext->original, chunks);
        proceed(std::move(chunks));
        return;
    }
    case AIScope::vault:
        break;
    }
    if (ignoringRetrieval) {
        proceed({});
        return;
    }
    VaultSession* session = m_vaultSession.data();
    if (!session) {
        proceed({});
        return;
    }
    // Packing reads the vault and asks the index: off the GUI thread.
    const Vault vault = session->vault();
    const std::shared_ptr<NoteIndex> index = session->index();
    const std::shared_ptr<SearchEngine> search = session->search();
    const std::shared_ptr<EmbeddingProvider> embedder = m_embedder;
    offThread<VaultContext>(
        [vault, index, search, embedder, question, budget](std::stop_token) {
            std::optional<std::vector<float>> embedding;
            if (embedder && embedder->isConfigured()) {
                try {
                    auto vectors = embedder->embed({question});
                    if (!vectors.empty())
                        embedding = std::move(vectors.front());
                } catch (...) {
                }
            }
            if (!index || !search)
                return VaultContext{};
            return VaultContextPacker::pack(vault, *index, *search, question, embedding, budget);
        },
        [this, proceed](VaultContext context) {
            QString line = context.summary();
            if (!context.undelivered.isEmpty())
                line += QStringLiteral(" \u00b7 %1 still downloading").arg(context.undelivered.size());
            m_lastCoverageKind = context.coverage;
            setCoverage(line);
            proceed(std::move(context.chunks));
        });
}

void BrainSession::askWithoutContext()
{
    if (!m_turns.empty() && m_turns.back().role == ChatTurn::Role::assistant)
        m_turns.pop_back();
    if (m_turns.empty() || m_turns.back().role != ChatTurn::Role::user) {
        Q_EMIT turnsChanged();
        return;
    }
    const QString question = m_turns.back().text;
    m_turns.pop_back();
    Q_EMIT turnsChanged();
    ask(question, std::nullopt, std::nullopt, std::nullopt, true);
}

void BrainSession::appendNothingFound(AIScope scope)
{
    setStreaming(false);
    m_work.reset();
    ChatTurn turn;
    turn.role = ChatTurn::Role::assistant;
    turn.scope = scope;
    turn.offersUnsourcedAnswer = scope == AIScope::vault;
    switch (scope) {
    case AIScope::vault:
        turn.failure = QStringLiteral("I couldn't find anything in your notes about that, so I have nothing to cite. "
                                      "Try different words, or the terms you'd actually have written.");
        break;
    case AIScope::note: turn.failure = QStringLiteral("This note is empty, so there's nothing for me to read."); break;
    case AIScope::selection: turn.failure = QStringLiteral("Nothing is selected in the editor."); break;
    }
    m_pendingAskContext.reset();
    appendTurn(std::move(turn));
}

// ---- Streaming ----

void BrainSession::stream(StreamSpec spec)
{
    if (!m_work)
        startJob();
    ChatTurn turn;
    turn.role = ChatTurn::Role::assistant;
    turn.citations = spec.chunks;
    turn.scope = spec.scope;
    turn.streaming = true;
    turn.answeredWithoutContext = spec.withoutContext;
    turn.providerLabel = spec.label;
    appendTurn(std::move(turn));

    BrainRequest request;
    request.system = spec.system;
    request.messages = spec.messages;
    if (spec.provider && spec.provider->id() == BrainProviderID::apple) {
        QString lastUser;
        for (const BrainMessage& message : spec.messages) {
            if (message.role == BrainMessage::Role::user)
                lastUser = message.text;
        }
        request.focus = FocusLines::block(lastUser, spec.chunks);
    }
    const std::optional<BrainModel> known = activeModel();
    if (known && known->contextWindow >= 8192)
        request.maxTokens = std::min(known->contextWindow / 8, known->maxOutput);
    else
        request.maxTokens = std::min(known ? known->maxOutput : 4096, 1024);
    request.context = std::move(spec.chunks);

    m_accumulated.clear();
    m_stopReason.reset();
    m_receivedAnything = false;
    m_rewriteOf = spec.rewriteOf;

    const quint64 generation = m_generation;
    const std::stop_token token = m_work->stop.get_token();
    std::thread([box = m_postBox, provider = spec.provider, request = std::move(request), model = spec.model,
                 generation, token] {
        std::exception_ptr error;
        try {
            BrainEventStream events = provider->stream(request, model);
            std::stop_callback stopping(token, [&events] { events.cancel(); });
            while (std::optional<BrainEvent> event = events.next()) {
                if (token.stop_requested())
                    return;
                box->post(generation, [event = *event](BrainSession& session) { session.streamEvent(event); });
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (token.stop_requested())
            return;
        box->post(generation, [error](BrainSession& session) { session.streamEnded(error); });
    }).detach();
}

void BrainSession::streamEvent(const BrainEvent& event)
{
    switch (event.kind) {
    case BrainEvent::Kind::text:
        m_accumulated += event.text;
        m_receivedAnything = m_receivedAnything || !event.text.isEmpty();
        if (ChatTurn* last = lastAssistantTurn()) {
            last->text += event.text;
            Q_EMIT turnsChanged();
        }
        break;
    case BrainEvent::Kind::thinking: break;
    case BrainEvent::Kind::usage:
        if (ChatTurn* last = lastAssistantTurn()) {
            last->inputTokens = event.inputTokens;
            last->outputTokens = event.outputTokens;
            Q_EMIT turnsChanged();
        }
        break;
    case BrainEvent::Kind::done: m_stopReason = event.stopReason; break;
    }
}

void BrainSession::streamEnded(std::exception_ptr error)
{
    const std::optional<Rewrite> rewrite = std::exchange(m_rewriteOf, std::nullopt);
    if (error) {
        if (ChatPrompts::isCancellation(error))
            finishStreaming(m_receivedAnything ? std::nullopt : std::optional<QString>(QStringLiteral("Stopped.")),
                            std::nullopt);
        else
            finishStreaming(brainsession::errorSentence(error), std::nullopt);
        return;
    }
    finishStreaming(std::nullopt, m_stopReason);
    if (rewrite) {
        if (const std::optional<QString> proposal = noterefinement::proposal(m_accumulated, rewrite->original)) {
            NoteEdit edit;
            edit.notePath = rewrite->note.relativePath;
            edit.noteTitle = rewrite->note.title;
            edit.action = quickaction::title(rewrite->action);
            edit.original = rewrite->original;
            edit.replacement = *proposal;
            edit.isSelectionOnly = rewrite->isSelectionOnly;
            edit.noteTextAtAsk = rewrite->noteTextAtAsk;
            edit.selectionLocation = rewrite->selectionLocation;
            edit.subjectDescription = rewrite->subjectDescription;
            setPendingEdit(edit);
        }
    }
}

void BrainSession::finishStreaming(const std::optional<QString>& failure, const std::optional<QString>& stopReason)
{
    setStreaming(false);
    m_work.reset();
    const std::optional<AskContext> context = std::exchange(m_pendingAskContext, std::nullopt);
    const std::optional<PlanFilter> filter = std::exchange(m_planFilter, std::nullopt);
    ChatTurn* turn = lastAssistantTurn();
    if (!turn) {
        m_lastPlanDropped = 0;
        return;
    }
    turn->streaming = false;
    const QUuid turnID = turn->id;
    const QString text = turn->text;

    // A plan in the answer is validated off the GUI thread; the turn learns the outcome afterwards.
    auto withPlan = [this, turnID, text](const std::optional<QString>& limit, const std::optional<PlanFilter>& filter,
                                         const QString& unreadable) {
        const bool markers = brainSessionHasPlanMarkers(text);
        extractPlan(text, limit, filter, [this, turnID, markers, unreadable](int previews, int dropped, bool) {
            for (ChatTurn& candidate : m_turns) {
                if (candidate.id != turnID)
                    continue;
                if (previews > 0)
                    candidate.planOperations = previews;
                else if (dropped >= 1)
                    candidate.failure = ChatPrompts::onlyNonFilingMessage(dropped);
                else if (markers)
                    candidate.failure = unreadable;
                Q_EMIT turnsChanged();
                break;
            }
        });
    };

    if (failure) {
        turn->failure = failure;
    } else if (turn->scope == AIScope::note || turn->scope == AIScope::selection) {
        bool handled = false;
        if (context) {
            handled = true;
            if (brainSessionHitLengthLimit(stopReason) && ChatRewrite::looksLikeReplacement(text)) {
                turn->failure = QStringLiteral("The rewrite hit the model's length limit and was cut off, so nothing "
                                               "was proposed. Ask again, or select a smaller piece.");
            } else if (const std::optional<QString> block = ChatRewrite::extract(text)) {
                const QString replacement = block->trimmed();
                if (context->cut) {
                    turn->failure = brainsession::cutRewriteMessage();
                } else if (!replacement.isEmpty() && replacement != context->original.trimmed()) {
                    NoteEdit edit;
                    edit.notePath = context->note.relativePath;
                    edit.noteTitle = context->note.title;
                    edit.action = QStringLiteral("AI edit");
                    edit.original = context->original;
                    edit.replacement = replacement;
                    edit.isSelectionOnly = context->isSelection;
                    edit.noteTextAtAsk = context->noteTextAtAsk;
                    edit.selectionLocation = context->selectionLocation;
                    turn->proposedRewrite = true;
                    setPendingEdit(edit);
                }
            } else {
                handled = false;
            }
        }
        std::optional<QString> limit;
        if (context)
            limit = context->note.relativePath;
        else if (filter && filter->kind == PlanFilter::Kind::fileNote)
            limit = filter->path;
        if (!handled && turn->scope == AIScope::note && limit)
            withPlan(limit, filter,
                     QStringLiteral("That answer contains a plan Vesk couldn't read, so nothing was proposed. Nothing "
                                    "was changed \u2014 ask again."));
    } else {
        if (brainSessionHitLengthLimit(stopReason) && brainSessionHasPlanMarkers(text)) {
            turn->failure = QStringLiteral("The answer hit the model's length limit and the plan was cut off, so "
                                           "nothing was proposed. Ask again \u2014 or ask for part of the vault at a "
                                           "time.");
        } else {
            withPlan(std::nullopt, filter,
                     QStringLiteral("That answer contains a plan Vesk couldn't read, so nothing was proposed. Nothing "
                                    "was changed \u2014 ask again and the model will usually produce a cleaner one."));
        }
    }
    m_lastPlanDropped = 0;
    Q_EMIT turnsChanged();
}

} // namespace vesk
