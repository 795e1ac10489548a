// The assistant session: asking (with the notes retrieved for the question, or without them) and streaming
// the provider's answer into the last turn.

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

namespace {

// The length-limit stop reasons of the providers, compared lowercased.
bool brainSessionHitLengthLimit(const std::optional<QString>& stopReason)
{
    // A provider that gave no stop reason is taken as not cut off. Lowercasing lets "MAX_TOKENS"
    // match as well as "max_tokens".
    if (!stopReason)
        return false;
    const QString reason = stopReason->toLower();
    return reason == u"max_tokens" || reason == u"length" || reason == u"max_output_tokens";
}

bool brainSessionHasPlanMarkers(const QString& text)
{
    // Both signs are required: a code fence alone is common in ordinary answers, and the quoted
    // key alone may just be mentioned in prose.
    return text.contains(QStringLiteral("```")) && text.contains(QStringLiteral("\"operations\""));
}

// Whether the passages quote all of the text's non-blank paragraphs, or were cut at the quoting budget.
bool brainSessionQuotesWhole(const QString& text, const std::vector<RetrievedChunk>& chunks)
{
    qsizetype sent = 0;
    for (const RetrievedChunk& chunk : chunks)
        sent += unicode::graphemeCount(chunk.text);
    // Paragraphs are trimmed before counting, so blank lines between them add nothing. For "abc",
    // a blank line and "de", the whole is 3 + 2 = 5: passages holding both give 5 and pass, while
    // "abc" alone gives 3 and counts as cut.
    qsizetype whole = 0;
    for (const QString& piece : text.trimmed().split(QStringLiteral("\n\n")))
        whole += unicode::graphemeCount(piece.trimmed());
    return sent >= whole;
}

} // namespace

// ---- Asking ----

void BrainSession::ask(const QString& text, const std::optional<Note>& note, const std::optional<QString>& noteText,
                       const std::optional<AssistantSelection>& selection, bool ignoringRetrieval)
{
    const QString question = text.trimmed();
    // An empty question returns before cancel(), so it does not disturb an answer that is still
    // running.
    if (question.isEmpty())
        return;
    cancel();
    ChatTurn userTurn;
    userTurn.text = question;
    userTurn.scope = m_scope;
    appendTurn(std::move(userTurn));

    // The scope is copied because m_scope may change while the passages are being collected, and
    // the answer has to be handled under the scope it was asked in.
    const AIScope scope = m_scope;
    // A context left from an earlier question would let finishStreaming turn this answer into an
    // edit of the wrong text.
    m_pendingAskContext.reset();
    if ((scope == AIScope::note || scope == AIScope::selection) && note) {
        const QString source = scope == AIScope::selection ? (selection ? selection->text : QString())
                                                           : noteText.value_or(QString());
        // With no source text there is nothing a replacement could stand for, so no context is
        // kept and finishStreaming will propose no edit.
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

    // Everything the later steps need from the session's settings is read here, before any work
    // leaves the GUI thread. Switching the model during retrieval therefore does not change the
    // model or provider this question goes to.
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
        // In vault scope the open note's own passages go first, whatever the search found, so a
        // question about "this note" can be answered from it. They are all kept, even when they
        // use up the budget by themselves.
        if (scope == AIScope::vault && !ignoringRetrieval && note && noteText && !noteText->isEmpty()) {
            std::vector<RetrievedChunk> own = ChatPrompts::chunks(*noteText, *note, std::nullopt);
            if (!own.empty()) {
                qint64 used = 0;
                for (const RetrievedChunk& chunk : own)
                    used += chunk.text.size() / 4;
                std::vector<RetrievedChunk> merged = own;
                for (const RetrievedChunk& chunk : chunks) {
                    // The open note is already quoted from the text passed in, so passages the
                    // search found in the same note would repeat it.
                    if (chunk.notePath == note->relativePath)
                        continue;
                    const qint64 size = chunk.text.size() / 4;
                    // The size counted is a quarter of the text's length. With a budget of 1000
                    // and 600 used, a passage of 1200 units counts 300 and fits; the next of 800
                    // units would make 1100 and ends the loop. Smaller passages after it are not
                    // tried.
                    if (used + size > budget)
                        break;
                    used += size;
                    merged.push_back(chunk);
                }
                chunks = std::move(merged);
            }
        }
        // Without passages the model is not asked at all, unless the caller wanted an answer
        // without sources.
        if (chunks.empty() && !ignoringRetrieval) {
            appendNothingFound(scope);
            return;
        }
        StreamSpec spec;
        spec.provider = provider;
        spec.model = model;
        spec.label = label;
        // m_lastCoverageKind describes the latest retrieval, which is why the retrieval callback
        // sets it before it calls this function.
        spec.system = chunks.empty() ? ChatPrompts::generalKnowledgePrompt()
                                     : ChatPrompts::systemPrompt(scope, m_lastCoverageKind, lean);
        spec.messages = history;
        spec.messages.push_back({BrainMessage::Role::user, question});
        spec.chunks = std::move(chunks);
        spec.scope = scope;
        // Read from the spec, because the local chunks were moved into it just above.
        spec.withoutContext = spec.chunks.empty();
        stream(std::move(spec));
    };

    switch (scope) {
    case AIScope::note: {
        std::vector<RetrievedChunk> chunks = ChatPrompts::chunks(noteText.value_or(QString()), note, std::nullopt);
        // The passages may hold less than the note. The flag makes finishStreaming refuse a
        // rewrite of a text the model saw only in part, since applying it would lose the unseen
        // end.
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
    // Here the empty list is intended: proceed() then uses the general-knowledge prompt and marks
    // the answer as given without context.
    if (ignoringRetrieval) {
        proceed({});
        return;
    }
    VaultSession* session = m_vaultSession.data();
    // With no vault to search, the question can still be answered from the open note. If there is
    // none, proceed() ends in appendNothingFound.
    if (!session) {
        proceed({});
        return;
    }
    // Packing reads the vault and asks the index: off the GUI thread.
    const Vault vault = session->vault();
    // The shared pointers keep the index, the search engine and the embedder alive for the worker,
    // even if the session lets go of them meanwhile.
    const std::shared_ptr<NoteIndex> index = session->index();
    const std::shared_ptr<SearchEngine> search = session->search();
    const std::shared_ptr<EmbeddingProvider> embedder = m_embedder;
    offThread<VaultContext>(
        [vault, index, search, embedder, question, budget](std::stop_token) {
            std::optional<std::vector<float>> embedding;
            if (embedder && embedder->isConfigured()) {
                // The embedding is optional. When it fails, the error is dropped and packing goes
                // on with an empty embedding, so the question does not fail with it.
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
            // Must come before proceed(), which builds the system prompt from this value.
            m_lastCoverageKind = context.coverage;
            setCoverage(line);
            proceed(std::move(context.chunks));
        });
}

// Replays the last question without retrieval. The failed answer and the question are both removed
// first, because ask() appends the question again and it would otherwise stand in the transcript
// twice.
void BrainSession::askWithoutContext()
{
    if (!m_turns.empty() && m_turns.back().role == ChatTurn::Role::assistant)
        m_turns.pop_back();
    if (m_turns.empty() || m_turns.back().role != ChatTurn::Role::user) {
        Q_EMIT turnsChanged();
        return;
    }
    // Copied before pop_back(), which destroys the turn that holds it.
    const QString question = m_turns.back().text;
    m_turns.pop_back();
    Q_EMIT turnsChanged();
    ask(question, std::nullopt, std::nullopt, std::nullopt, true);
}

void BrainSession::appendNothingFound(AIScope scope)
{
    // The job was started before the passages were known. No stream will follow to end it, so
    // streaming, the job and the pending context are cleared here.
    setStreaming(false);
    m_work.reset();
    ChatTurn turn;
    turn.role = ChatTurn::Role::assistant;
    turn.scope = scope;
    // In the other two scopes the remedy is to open or select some text, so the answer without
    // sources is offered for the vault alone.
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
    // Most callers have started a job already. One is needed here in any case, because the stop
    // token is taken from it.
    if (!m_work)
        startJob();
    // The empty assistant turn is added before the thread starts, so that streamEvent finds a turn
    // to write to. The citations are copied here, before the passages are moved into the request.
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
        // The loop keeps the last user message, so the focus block is built from the current
        // question and not from the history.
        request.focus = FocusLines::block(lastUser, spec.chunks);
    }
    const std::optional<BrainModel> known = activeModel();
    // A larger window gives an eighth of itself to the answer, up to the model's own maximum: a
    // window of 128000 allows 16000, or 8192 if that is the maximum. Below 8192, or for an unknown
    // model, 1024 is the most.
    if (known && known->contextWindow >= 8192)
        request.maxTokens = std::min(known->contextWindow / 8, known->maxOutput);
    else
        request.maxTokens = std::min(known ? known->maxOutput : 4096, 1024);
    request.context = std::move(spec.chunks);

    // The results of the previous stream have to be cleared before the thread starts, or its text
    // would be joined to the new answer.
    m_accumulated.clear();
    m_stopReason.reset();
    m_receivedAnything = false;
    m_rewriteOf = spec.rewriteOf;

    // The generation goes along with every posted call, so that a call can be matched to the run
    // it belongs to. The thread holds the post box and not the session itself.
    const quint64 generation = m_generation;
    const std::stop_token token = m_work->stop.get_token();
    std::thread([box = m_postBox, provider = spec.provider, request = std::move(request), model = spec.model,
                 generation, token] {
        std::exception_ptr error;
        try {
            BrainEventStream events = provider->stream(request, model);
            // A stop request runs this callback on the thread that asks for the stop, or at once
            // if the stop came earlier. It is declared after events and so destroyed before it,
            // which keeps the callback from using a destroyed stream.
            std::stop_callback stopping(token, [&events] { events.cancel(); });
            while (std::optional<BrainEvent> event = events.next()) {
                // A stopped run posts nothing more, not even streamEnded, so whoever requests the
                // stop has to settle the turn.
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

// Applies one event to the last assistant turn. The text is also gathered in m_accumulated, from
// which streamEnded makes the rewrite proposal, so that copy is complete even when there is no
// turn to show it in.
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
    // Kept until streamEnded, since the stream's end is posted separately and carries no reason of
    // its own.
    case BrainEvent::Kind::done: m_stopReason = event.stopReason; break;
    }
}

void BrainSession::streamEnded(std::exception_ptr error)
{
    // Taken out at once, so a failed or cancelled rewrite leaves no record behind for the next
    // answer.
    const std::optional<Rewrite> rewrite = std::exchange(m_rewriteOf, std::nullopt);
    if (error) {
        // A cancellation after some text has arrived keeps that text and shows no failure;
        // "Stopped." appears when nothing came at all.
        if (ChatPrompts::isCancellation(error))
            finishStreaming(m_receivedAnything ? std::nullopt : std::optional<QString>(QStringLiteral("Stopped.")),
                            std::nullopt);
        else
            finishStreaming(brainsession::errorSentence(error), std::nullopt);
        return;
    }
    finishStreaming(std::nullopt, m_stopReason);
    if (rewrite) {
        // An empty result means there is nothing to propose, and the answer then stays in the
        // transcript as it is.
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
    // Both values are moved out before anything can return, so they apply to this answer and
    // cannot limit or edit through a later one.
    const std::optional<AskContext> context = std::exchange(m_pendingAskContext, std::nullopt);
    const std::optional<PlanFilter> filter = std::exchange(m_planFilter, std::nullopt);
    ChatTurn* turn = lastAssistantTurn();
    if (!turn) {
        m_lastPlanDropped = 0;
        return;
    }
    turn->streaming = false;
    // The plan's outcome arrives later, when turns may have been added or removed and the pointer
    // may no longer be valid. The callback therefore looks the turn up again by its id.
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
                // Usable operations win over the rest. With 0 previews and 2 dropped, the turn
                // explains the 2; with 0 and 0, the failure is set if the text looked like a plan,
                // and plain prose is left alone.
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
            // Tested before the block is extracted, so that a replacement cut off by the length
            // limit is not offered as if it were complete.
            if (brainSessionHitLengthLimit(stopReason) && ChatRewrite::looksLikeReplacement(text)) {
                turn->failure = QStringLiteral("The rewrite hit the model's length limit and was cut off, so nothing "
                                               "was proposed. Ask again, or select a smaller piece.");
            } else if (const std::optional<QString> block = ChatRewrite::extract(text)) {
                const QString replacement = block->trimmed();
                if (context->cut) {
                    // An answer equal to the original, apart from blanks at the ends, proposes
                    // nothing. It still counts as handled, so no plan is looked for in it.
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
                // No replacement block was found, so the answer may still hold a plan for the
                // note.
                handled = false;
            }
        }
        // The limit is the path of the note asked about, or of the note being filed. Without one
        // no plan is read, which is the case for quick actions, and a selection's answer is not
        // searched for a plan either.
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
        // A plan that was cut off cannot be read as a whole. Testing for this first gives the
        // reader the real cause instead of the "couldn't read" message.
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
