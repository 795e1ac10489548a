/*
 * Keeps the assistant's transcript and published state, and the rules by which new work replaces
 * old. Starting a job and cancelling both raise m_generation, so a result carrying an older number
 * can be told apart and dropped. Failures become assistant turns in the same transcript, and
 * conversationHistory() leaves them out again. Setters change their member before they emit, so a
 * slot reads the new value.
 */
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

// The order matters: cancel() closes a turn still streaming while it is the last one, and the
// user's turn goes in before the checks so that a failure appears beneath the question it answers.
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

// ---- Creation ----

BrainSession::BrainSession(QObject* parent) : BrainSession(Options{}, parent) {}

// An empty clock or embedder is filled in here, before the options are first built. With
// probeAtStart off, only the keys are read and no probe is started.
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
    // Closed first, so that a worker finishing during the teardown below can no longer post to
    // this object.
    m_postBox->close();
    if (m_work)
        m_work->stop.request_stop();
    // Returns at once: a worker still busy ends on its own and holds nothing of this session.
    m_organiseRun.reset();
    m_probeStop.request_stop();
}

namespace {
// A QPointer turns null when the session is destroyed, so shared() then returns null, not a
// dangling pointer.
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

// The pointer goes into m_turns: use it before another turn is appended or the list is cleared, as
// either can invalidate it.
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
    // The conversation is dropped only when the root differs, which includes detaching with a null
    // session. A new session object on the same root keeps transcript and proposals. On the first
    // attach there is no earlier root, so nothing is cleared.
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

// Replaces m_work without firing the stop token of a job already held; a caller that wants that
// job stopped calls cancel() first.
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
    // Cancelling the run returns at once; whatever its worker still makes is dropped.
    m_organiseRun.reset();
    m_pendingAskContext.reset();
    m_planFilter.reset();
    m_rewriteOf.reset();

    // Read before the flags are reset, because the closing text further down still depends on
    // whether a pass was running.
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
    // Fetched only after setStreaming() has emitted, since a slot that appends a turn would
    // invalidate an earlier pointer.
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
        // A partly streamed answer is kept without a failure. Only spaces and tabs count as blank:
        // " \t" is marked as stopped, while a lone line break is not.
        QString blank = last->text;
        blank.remove(u' ').remove(u'\t');
        if (blank.isEmpty())
            last->failure = QStringLiteral("Stopped.");
    }
    Q_EMIT turnsChanged();
}

// Also ends streaming and drops the plan filter, so a filter set for the failed request cannot cut
// down a later plan. The turn carries the vault scope whatever the question's scope was.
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
    // The last turn is left out. Writing i + 1 < size, not i < size - 1, keeps an empty transcript
    // from wrapping the unsigned size.
    for (size_t i = 0; i + 1 < m_turns.size(); ++i) {
        const ChatTurn& turn = m_turns[i];
        if (turn.failure || turn.text.isEmpty() || turn.isOrganiserReport)
            continue;
        kept.push_back({turn.role == ChatTurn::Role::user ? BrainMessage::Role::user : BrainMessage::Role::assistant,
                        turn.text});
    }
    // Drops the oldest turns first, after the filtering: of 7 turns with one failed among the
    // first 6, 5 are kept, and a limit of 4 erases the first of those. A negative limit keeps all
    // of them, zero none.
    if (limit >= 0 && kept.size() > size_t(limit))
        kept.erase(kept.begin(), kept.end() - limit);
    return kept;
}

} // namespace vesk
