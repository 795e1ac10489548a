// Quick actions, filing one note, the day's review, title suggestions and the menus' entry points.

#include "Model/Assistant/BrainSession.h"

#include "Model/Assistant/BrainSessionJobs.h"
#include "Model/Assistant/TodaysDailyPath.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"

#include "Brain/DailyReview.h"
#include "Brain/NoteRefinement.h"
#include "Brain/NoteTitler.h"
#include "Brain/VaultOrganiser.h"
#include "Markdown/UnicodeText.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"
#include "Vault/VaultTree.h"

#include <QCoreApplication>

namespace vesk {

namespace {

// The most characters a rewrite takes in one request: what the passages quote of a text.
constexpr qsizetype actionRewriteLimit = ChatPrompts::quotingBudget;

// The title service the workspace holds: it asks through the session while the session lives.
class SessionTitleSuggester final : public TitleSuggester {
public:
    // The shared pointer handed out by titleSuggester() can outlive the session. The QPointer
    // turns null when the session is destroyed, so both overrides test it before they forward
    // anything.
    explicit SessionTitleSuggester(BrainSession* session) : m_session(session) {}
    bool canAsk() const override { return m_session && m_session->canAsk(); }
    void suggestTitle(const QString& text, std::function<void(std::optional<QString>)> answer) override
    {
        if (!m_session) {
            // With the session gone, the refusal is queued on the application object, so the
            // caller gets its answer from the event loop and not from inside this call.
            QMetaObject::invokeMethod(
                qApp, [answer = std::move(answer)] { answer(std::nullopt); }, Qt::QueuedConnection);
            return;
        }
        m_session->suggestTitle(text, std::move(answer));
    }

private:
    QPointer<BrainSession> m_session;
};

} // namespace

// ---- Quick actions ----

void BrainSession::run(QuickAction action, const std::optional<Note>& note, const std::optional<QString>& noteText,
                       const std::optional<AssistantSelection>& selection)
{
    const bool hasSelection = selection && !selection->text.isEmpty();
    const bool rewrites = quickaction::rewrites(action);
    // A non-empty selection wins over the note's text. With neither, the text stays empty and the
    // check further down reports that there is nothing to work on.
    QString text = hasSelection ? selection->text : noteText.value_or(QString());
    QString prefix;
    if (rewrites && !hasSelection && noteText) {
        // A whole-note rewrite sends the body alone, so the model has no chance to alter the
        // frontmatter. The front part is kept because its length later tells where the body starts
        // in the note.
        auto [front, body] = noterefinement::split(*noteText);
        prefix = front;
        text = body;
    }
    const QString title = quickaction::title(action);
    // Whitespace alone counts as no text. The action is still shown as a turn, so the failure
    // after it has something to refer to.
    if (text.trimmed().isEmpty()) {
        ChatTurn turn;
        turn.text = title;
        turn.scope = m_scope;
        appendTurn(std::move(turn));
        appendFailure(QStringLiteral("There's no text to work on. Open a note, or select some text in the editor."));
        return;
    }
    cancel();
    ChatTurn turn;
    turn.text = title + QStringLiteral(" \u2014 ")
                + (hasSelection ? QStringLiteral("selection") : (note ? note->title : QStringLiteral("this note")));
    turn.scope = hasSelection ? AIScope::selection : AIScope::note;
    appendTurn(std::move(turn));
    // The code below uses activeOption() without testing it, so this check has to come first.
    if (!userReadyCheck())
        return;
    // A rewrite replaces exactly what was sent, and the passages quote at most the limit: a longer text,
    // a whole note or a selection, would have its end replaced unseen.
    if (rewrites && unicode::graphemeCount(text) > actionRewriteLimit) {
        appendFailure(hasSelection
                          ? QStringLiteral("This selection is too long to rewrite in one go \u2014 select a smaller "
                                           "part of it and try again.")
                          : QStringLiteral("This note is too long to rewrite in one go \u2014 select a part of it and "
                                           "try again."));
        return;
    }
    std::vector<RetrievedChunk> chunks =
        ChatPrompts::chunks(text, note, hasSelection ? std::optional<QString>(QStringLiteral("selection")) : std::nullopt);

    std::optional<Rewrite> record;
    // Without a note there is no record, and streamEnded then proposes no edit: the rewritten text
    // is just shown as an answer.
    if (rewrites && note) {
        Rewrite rewrite;
        rewrite.action = action;
        rewrite.note = *note;
        // The full text and the UTF-16 offset are those of the moment of asking. The editor can
        // change while the answer streams, and the edit has to say where the original stood.
        if (hasSelection) {
            rewrite.original = selection->text;
            rewrite.isSelectionOnly = true;
            rewrite.noteTextAtAsk = selection->fullText;
            rewrite.selectionLocation = selection->utf16Location;
        } else if (prefix.isEmpty()) {
            rewrite.original = text;
        } else {
            // A body behind frontmatter is recorded like a selection that starts right after the
            // prefix: with a prefix of 40 UTF-16 units, selectionLocation is 40 and noteTextAtAsk
            // holds the whole note. Recorded as a whole-note edit, the replacement would stand for
            // a note without its frontmatter.
            rewrite.original = text;
            rewrite.isSelectionOnly = true;
            rewrite.noteTextAtAsk = noteText;
            rewrite.selectionLocation = prefix.size();
            rewrite.subjectDescription =
                QStringLiteral("the text of ") + note->title + QStringLiteral("; its frontmatter is kept exactly as it is");
        }
        record = rewrite;
    }

    setStreaming(true);
    startJob();
    StreamSpec spec;
    spec.provider = activeOption()->provider;
    spec.model = m_activeModelID;
    spec.label = activeSummary();
    spec.system = quickaction::instruction(action);
    spec.messages = {{BrainMessage::Role::user, QStringLiteral("Apply that to the text I gave you.")}};
    spec.chunks = std::move(chunks);
    spec.scope = hasSelection ? AIScope::selection : AIScope::note;
    // stream() moves this into m_rewriteOf, and streamEnded compares the finished answer with its
    // original to build the pending edit. For an action that does not rewrite, it is empty.
    spec.rewriteOf = record;
    stream(std::move(spec));
}

// ---- Filing one note ----

void BrainSession::fileNote(const Note& note, const std::optional<QString>& noteText)
{
    // A null result means the operation cannot go ahead, so the plan filter and the streaming
    // state are not touched until this has passed.
    VaultSession* session = openVaultOperation(QStringLiteral("File This Note \u2014 ") + note.title, AIScope::note);
    if (!session)
        return;
    const QString body = noterefinement::split(noteText.value_or(QString())).second;
    // The cut comes before the passages are made, so a body of 10000 graphemes is represented by
    // its first 4000. Missing note text gives an empty excerpt, and the request still goes out
    // with the note's path.
    const QString excerpt = unicode::graphemePrefix(body, 4000).toString();
    std::vector<RetrievedChunk> chunks = ChatPrompts::chunks(excerpt, note, std::nullopt);
    const std::vector<BrainMessage> history = conversationHistory(6);
    // finishStreaming takes this filter out once and limits a plan in the answer to this path, so
    // it has to be in place before the answer can end.
    m_planFilter = PlanFilter{PlanFilter::Kind::fileNote, note.relativePath};
    setStreaming(true);
    startJob();

    const Vault vault = session->vault();
    StreamSpec spec;
    spec.provider = activeOption()->provider;
    spec.model = m_activeModelID;
    spec.label = activeSummary();
    spec.system = VaultOrganiser::fileNoteInstructions();
    spec.messages = history;
    spec.chunks = std::move(chunks);
    spec.scope = AIScope::note;
    const QString path = note.relativePath;
    // Listing the vault can be slow, so it runs on the worker with its own copy of the Vault. The
    // second function owns a copy of the spec and is mutable so that it can complete the spec and
    // move it on.
    offThread<QStringList>(
        [vault](std::stop_token) {
            const Vault::NotesAndDocuments listing = vault.enumerateNotesAndDocuments();
            return VaultOrganiser::filingTargets(vault, listing.notes, listing.documents);
        },
        [this, spec, path](QStringList folders) mutable {
            // The folders are known only now, so the request is added here, behind the history, as
            // the last user message.
            spec.messages.push_back({BrainMessage::Role::user, VaultOrganiser::fileNoteUserMessage(path, folders)});
            stream(std::move(spec));
        });
}

// ---- The day's review ----

void BrainSession::reviewDay(const std::optional<QString>& dailyNotePath)
{
    VaultSession* session = openVaultOperation(QStringLiteral("Review my day"), AIScope::vault);
    if (!session)
        return;
    const std::vector<BrainMessage> history = conversationHistory(6);
    const std::optional<BrainModel> known = activeModel();
    // For a model that is not known, the budget is worked out from a window of 8000 and an output
    // of 4096, the same fallback that ask() uses.
    const qint64 budget = VaultContextPacker::budget(known ? known->contextWindow : 8000, known ? known->maxOutput : 4096);
    const Vault vault = session->vault();
    // The clock is read once, before the worker starts, so the whole gathering works from one
    // moment even if midnight passes meanwhile.
    const QDateTime now = m_options0.clock();
    const QTimeZone zone = m_options0.timeZone;
    setStreaming(true);
    startJob();

    StreamSpec spec;
    spec.provider = activeOption()->provider;
    spec.model = m_activeModelID;
    spec.label = activeSummary();
    spec.system = DailyReview::instructions();
    spec.messages = history;
    spec.scope = AIScope::vault;
    offThread<DailyReviewContext>(
        [vault, dailyNotePath, now, zone, budget](std::stop_token) {
            return DailyReview::gather(vault, dailyNotePath, now, zone, budget);
        },
        [this, spec](DailyReviewContext context) mutable {
            // An empty day ends here without a request to the model. The job has to be released by
            // hand, because finishStreaming, which does so for a streamed answer, is not reached.
            if (context.isEmpty()) {
                appendFailure(QStringLiteral("Nothing from today yet \u2014 no daily note and no notes touched today. "
                                             "Write something first, then close the day out."));
                m_work.reset();
                return;
            }
            setCoverage(context.coverageLine());
            spec.messages.push_back({BrainMessage::Role::user, DailyReview::userMessage(context)});
            spec.chunks = context.chunks;
            stream(std::move(spec));
        });
}

// ---- Titles ----

void BrainSession::suggestTitle(const QString& text, std::function<void(std::optional<QString>)> answer)
{
    const ProviderOption* option = activeOption();
    if (!option || !option->isReady || m_activeModelID.isEmpty()) {
        // Queued, so that a refusal reaches the caller after this method has returned, just as an
        // answer from the thread does.
        QMetaObject::invokeMethod(
            this, [answer = std::move(answer)] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    BrainRequest request;
    request.system = NoteTitler::instructions();
    request.messages = {{BrainMessage::Role::user, QStringLiteral("Name this note.\n\n") + NoteTitler::excerpt(text)}};
    request.maxTokens = 64;
    // A title request leaves the transcript and the running work alone: it is not one of the session's jobs.
    std::thread([provider = option->provider, model = m_activeModelID, request,
                 answer = std::move(answer)]() mutable {
        // The thread works on its own copies of the provider pointer, model name, request and
        // callback. It must not touch the session, which can be destroyed while the reply is still
        // coming in.
        std::optional<QString> title;
        try {
            BrainEventStream events = provider->stream(request, model);
            QString reply;
            // The loop ends when next() returns an empty optional. Events of other kinds are
            // skipped, and the title is parsed from the joined text, since one piece may hold just
            // part of it.
            while (std::optional<BrainEvent> event = events.next()) {
                if (event->kind == BrainEvent::Kind::text)
                    reply += event->text;
            }
            title = NoteTitler::parse(reply);
        } catch (...) {
            // An exception that left the thread's function would terminate the program, so a
            // failure of any kind becomes "no title".
            title.reset();
        }
        // The answer belongs to the caller, not to the session: it is delivered even when the session has
        // gone meanwhile, so that a proposal never waits for ever.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [title, answer = std::move(answer)] { answer(title); },
                                      Qt::QueuedConnection);
    }).detach();
}

// The service is made on first use and the same object is returned afterwards.
std::shared_ptr<TitleSuggester> BrainSession::titleSuggester()
{
    if (!m_titleSuggester)
        m_titleSuggester = std::make_shared<SessionTitleSuggester>(this);
    return m_titleSuggester;
}

// ---- Entry points of the menus ----

void BrainSession::askVesk(Workspace& workspace)
{
    attach(workspace.session());
    AssistantCommands::askVesk(workspace);
}

void BrainSession::run(QuickAction action, Workspace& workspace)
{
    askVesk(workspace);
    const std::optional<Note> note = workspace.selectedNote();
    // In selection scope the note's text is withheld, so an empty or missing selection leads to
    // the "no text" failure instead of a silent rewrite of the whole note.
    if (m_scope == AIScope::selection) {
        const std::optional<AssistantSelection> selection =
            m_options0.editor ? m_options0.editor->selectionSnapshot() : std::nullopt;
        run(action, note, std::nullopt, selection);
    } else {
        run(action, note, noteText(note), std::nullopt);
    }
}

void BrainSession::fileNote(Workspace& workspace)
{
    askVesk(workspace);
    const std::optional<Note> note = workspace.selectedNote();
    // Without a selected note this stops after askVesk(), so the assistant is attached but nothing
    // is filed.
    if (!note)
        return;
    fileNote(*note, noteText(note));
}

void BrainSession::reviewDay(Workspace& workspace)
{
    askVesk(workspace);
    reviewDay(todaysDailyPath(workspace));
}

void BrainSession::organiseVault(Workspace& workspace)
{
    askVesk(workspace);
    organiseVault();
}

std::optional<QString> BrainSession::noteText(const std::optional<Note>& note)
{
    if (!note)
        return std::nullopt;
    // The focused editor holds what the user sees, saved or not, but only counts when it shows this note.
    if (m_options0.editor) {
        // An empty string from the editor still counts as an answer: a note just cleared on screen
        // is not replaced by the text on disk.
        if (std::optional<QString> shown = m_options0.editor->focusedText(note->url))
            return shown;
    }
    try {
        std::optional<QString> text = CoordinatedIO::read(note->url);
        // An empty file is reported like a missing or unreadable one, so callers have a single "no
        // text" case to handle.
        if (text && text->isEmpty())
            return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vesk
