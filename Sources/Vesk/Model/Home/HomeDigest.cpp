#include "Model/Home/HomeDigest.h"

#include "Vault/RecentlyChanged.h"

#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

// A compose's inputs, copied or shared when it starts: the background side reads nothing else.
struct HomeDigest::ComposeInput {
    quint64 generation = 0;
    std::shared_ptr<const std::vector<Note>> notes;
    std::shared_ptr<const UnfiledNotes> unfiled;
    std::vector<NoteIndexReminder> reminders;
    std::shared_ptr<const std::vector<Note>> walked;
    std::shared_ptr<const Value> previous;
};

struct HomeDigest::ComposeOutput {
    ComposeInput input;
    std::shared_ptr<const Value> value;
    bool equal = false;        // `value` equals `input.previous`
    bool pathsChanged = false; // the notes' paths differ from those the last walk was given
    QThread* thread = nullptr;
};

namespace {

QSet<QString> pathSet(const std::vector<Note>& notes)
{
    QSet<QString> paths;
    paths.reserve(qsizetype(notes.size()));
    for (const Note& note : notes)
        paths.insert(note.relativePath);
    return paths;
}

// Whether the two lists hold the same set of paths. A save only reorders the list, so the common case
// (same paths in the same order) is settled without building sets.
bool samePaths(const std::vector<Note>& a, const std::vector<Note>& b)
{
    if (&a == &b)
        return true;
    if (a.size() != b.size())
        return false;
    bool sameOrder = true;
    for (size_t i = 0; i < a.size() && sameOrder; ++i)
        sameOrder = a[i].relativePath == b[i].relativePath;
    return sameOrder || pathSet(a) == pathSet(b);
}

// The whole compose step: plain data in, plain data out, on any thread.
HomeDigest::Value composeValue(const std::vector<Note>& notes, const UnfiledNotes& unfiled,
                               const std::vector<NoteIndexReminder>& allReminders)
{
    // The first note listed under a path stands for it.
    QHash<QString, const Note*> byPath;
    byPath.reserve(qsizetype(notes.size()));
    for (const Note& note : notes)
        if (!byPath.contains(note.relativePath))
            byPath.insert(note.relativePath, &note);

    std::vector<NoteIndexReminder> reminders;
    for (const NoteIndexReminder& reminder : allReminders)
        if (byPath.contains(reminder.path))
            reminders.push_back(reminder);
    // The walk may have seen older values of the notes, or notes since gone: the current list's values count.
    std::vector<Note> waiting;
    for (const Note& candidate : unfiled.candidates)
        if (const Note* current = byPath.value(candidate.relativePath))
            waiting.push_back(*current);
    UnfiledNotes current;
    current.candidates = RecentlyChanged::byRecency(std::move(waiting));

    HomeDigest::Value value;
    value.sections = HomeSections(reminders, notes, current);
    value.comingUpNotes.reserve(value.sections.comingUp().size());
    for (const NoteIndexReminder& reminder : value.sections.comingUp())
        value.comingUpNotes.push_back(*byPath.value(reminder.path));
    return value;
}

} // namespace

HomeDigest::HomeDigest(QObject* parent) : HomeDigest(defaultWalker(), parent) {}

HomeDigest::HomeDigest(Walker walker, QObject* parent)
    : QObject(parent), m_walker(std::move(walker)), m_value(std::make_shared<const Value>()),
      m_unfiled(std::make_shared<const UnfiledNotes>())
{
}

HomeDigest::~HomeDigest() { cancelWalk(); }

HomeDigest::Walker HomeDigest::defaultWalker(std::function<void(QThread*)> onWalkThread)
{
    return [onWalkThread = std::move(onWalkThread)](const Vault& vault, const Notes& notes) {
        // The walk only reads the disk: it runs below the priority of other work, and gives the pool's
        // thread its priority back afterwards.
        return QtConcurrent::run(QThreadPool::globalInstance(), [vault, notes, onWalkThread] {
            QThread* thread = QThread::currentThread();
            if (onWalkThread)
                onWalkThread(thread);
            const QThread::Priority before = thread->priority();
            thread->setPriority(QThread::LowPriority);
            UnfiledNotes unfiled = UnfiledNotes::detect(vault, *notes);
            thread->setPriority(before == QThread::InheritPriority ? QThread::NormalPriority : before);
            return unfiled;
        });
    };
}

void HomeDigest::refresh(const std::optional<Vault>& vault, const std::vector<Note>& notes)
{
    if (!vault) {
        cancelWalk();
        m_vault.reset();
        m_source.reset();
        m_walked.reset();
        m_unfiled = std::make_shared<const UnfiledNotes>();
        // Nothing to compose: every section is empty at once, and a compose still running is dropped.
        m_composedGeneration = ++m_generation;
        if (!(*m_value == Value()))
            publish(std::make_shared<const Value>());
        Q_EMIT settled();
        return;
    }
    if (!m_vault || m_vault->root() != vault->root()) {
        // Another vault: its notes waiting to be filed come from a walk of its own.
        cancelWalk();
        m_walked.reset();
        m_unfiled = std::make_shared<const UnfiledNotes>();
    }
    m_vault = vault;
    m_source = std::make_shared<const std::vector<Note>>(notes);
    requestCompose();
}

void HomeDigest::setReminders(const std::vector<NoteIndexReminder>& reminders)
{
    if (reminders == m_reminders)
        return;
    m_reminders = reminders;
    requestCompose();
}

void HomeDigest::requestCompose()
{
    ++m_generation;
    if (!m_composeRunning)
        startCompose();
}

void HomeDigest::startCompose()
{
    ComposeInput input;
    input.generation = m_generation;
    input.notes = m_source ? m_source : std::make_shared<const std::vector<Note>>();
    input.unfiled = m_unfiled;
    input.reminders = m_reminders;
    input.walked = m_walked;
    input.previous = m_value;

    m_composeRunning = true;
    auto* watcher = new QFutureWatcher<ComposeOutput>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_composeRunning = false;
        if (watcher->future().resultCount() == 1)
            takeCompose(watcher->result());
        // Requests that came while it ran get one compose over the newest inputs.
        if (composing() && !m_composeRunning)
            startCompose();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [input = std::move(input)] {
        ComposeOutput output;
        auto value = std::make_shared<const Value>(composeValue(*input.notes, *input.unfiled, input.reminders));
        output.equal = *value == *input.previous;
        output.value = std::move(value);
        output.pathsChanged = !input.walked || !samePaths(*input.notes, *input.walked);
        output.thread = QThread::currentThread();
        output.input = std::move(input);
        return output;
    }));
}

void HomeDigest::takeCompose(const ComposeOutput& output)
{
    if (output.input.generation != m_generation)
        return; // newer inputs came meanwhile: their compose replaces this one
    m_composedGeneration = output.input.generation;
    m_lastComposeThread = output.thread;
    // Walks start only here, so the notes the compose compared with are still the last walk's.
    if (m_vault && output.pathsChanged) {
        m_walked = output.input.notes;
        startWalk(*m_vault, output.input.notes);
    }
    // The compose compared its value with the one published when it started; only when another has been
    // published since is the comparison made again here.
    if (output.input.previous == m_value) {
        if (!output.equal)
            publish(output.value);
    } else if (!(*output.value == *m_value)) {
        publish(output.value);
    }
    Q_EMIT settled();
}

void HomeDigest::publish(std::shared_ptr<const Value> value)
{
    m_value = std::move(value);
    Q_EMIT changed();
}

void HomeDigest::startWalk(const Vault& vault, const Notes& notes)
{
    const quint64 generation = ++m_walkGeneration;
    cancelWalk();
    auto* watcher = new QFutureWatcher<UnfiledNotes>(this);
    m_work = watcher;
    const QString root = vault.root();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, root] {
        watcher->deleteLater();
        if (m_work != watcher)
            return; // cancelled: a later walk or a closed vault replaced it
        m_work = nullptr;
        if (!m_vault || m_vault->root() != root || generation != m_walkGeneration)
            return;
        if (watcher->future().isCanceled() || watcher->future().resultCount() == 0)
            return;
        m_unfiled = std::make_shared<const UnfiledNotes>(watcher->result());
        requestCompose();
    });
    watcher->setFuture(m_walker(vault, notes));
}

void HomeDigest::cancelWalk()
{
    // Only the waiting ends here: the detection itself runs to its end and its result is dropped.
    if (QFutureWatcher<UnfiledNotes>* work = m_work) {
        m_work = nullptr;
        work->disconnect(this);
        work->deleteLater();
    }
}

} // namespace vesk
