#include "Model/Home/HomeDigest.h"

#include "Vault/RecentlyChanged.h"

#include <QFutureWatcher>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

HomeDigest::HomeDigest(QObject* parent) : HomeDigest(defaultWalker(), parent) {}

HomeDigest::HomeDigest(Walker walker, QObject* parent) : QObject(parent), m_walker(std::move(walker)) {}

HomeDigest::~HomeDigest() { cancelWalk(); }

HomeDigest::Walker HomeDigest::defaultWalker()
{
    return [](const Vault& vault, const std::vector<Note>& notes) {
        // The walk only reads the disk: it runs below the priority of other work, and gives the pool's
        // thread its priority back afterwards.
        return QtConcurrent::run(QThreadPool::globalInstance(), [vault, notes] {
            QThread* thread = QThread::currentThread();
            const QThread::Priority before = thread->priority();
            thread->setPriority(QThread::LowPriority);
            UnfiledNotes unfiled = UnfiledNotes::detect(vault, notes);
            thread->setPriority(before == QThread::InheritPriority ? QThread::NormalPriority : before);
            return unfiled;
        });
    };
}

void HomeDigest::refresh(const std::optional<Vault>& vault, const std::vector<Note>& notes)
{
    if (!vault) {
        cancelWalk();
        m_root.reset();
        m_source.clear();
        m_byPath.clear();
        m_unfiled = UnfiledNotes::empty();
        compose();
        return;
    }
    const bool sameRoot = m_root && *m_root == vault->root();
    if (sameRoot && notes == m_source)
        return;
    bool samePaths = sameRoot && notes.size() == m_source.size();
    if (samePaths) {
        QSet<QString> before;
        before.reserve(qsizetype(m_source.size()));
        for (const Note& note : m_source)
            before.insert(note.relativePath);
        QSet<QString> after;
        after.reserve(qsizetype(notes.size()));
        for (const Note& note : notes)
            after.insert(note.relativePath);
        samePaths = before == after;
    }
    m_root = vault->root();
    m_source = notes;
    m_byPath.clear();
    m_byPath.reserve(qsizetype(notes.size()));
    for (std::size_t i = 0; i < m_source.size(); ++i)
        if (!m_byPath.contains(m_source[i].relativePath))
            m_byPath.insert(m_source[i].relativePath, qsizetype(i));
    compose();
    if (samePaths)
        return;
    startWalk(*vault, notes);
}

void HomeDigest::setReminders(const std::vector<NoteIndexReminder>& reminders)
{
    if (reminders == m_reminders)
        return;
    m_reminders = reminders;
    compose();
}

void HomeDigest::startWalk(const Vault& vault, const std::vector<Note>& notes)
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
        if (!m_root || *m_root != root || generation != m_walkGeneration)
            return;
        if (watcher->future().isCanceled() || watcher->future().resultCount() == 0)
            return;
        m_unfiled = watcher->result();
        compose();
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

void HomeDigest::compose()
{
    std::vector<NoteIndexReminder> reminders;
    for (const NoteIndexReminder& reminder : m_reminders)
        if (m_byPath.contains(reminder.path))
            reminders.push_back(reminder);
    std::vector<Note> waiting;
    for (const Note& candidate : m_unfiled.candidates) {
        const auto found = m_byPath.constFind(candidate.relativePath);
        if (found != m_byPath.constEnd())
            waiting.push_back(m_source[std::size_t(*found)]);
    }
    UnfiledNotes unfiled;
    unfiled.candidates = RecentlyChanged::byRecency(std::move(waiting));

    HomeSections sections(reminders, m_source, unfiled);
    std::vector<Note> comingUpNotes;
    comingUpNotes.reserve(sections.comingUp().size());
    for (const NoteIndexReminder& reminder : sections.comingUp()) {
        const auto found = m_byPath.constFind(reminder.path);
        comingUpNotes.push_back(found == m_byPath.constEnd() ? Note() : m_source[std::size_t(*found)]);
    }

    bool published = false;
    if (!(sections == m_sections)) {
        m_sections = std::move(sections);
        published = true;
    }
    if (comingUpNotes != m_comingUpNotes) {
        m_comingUpNotes = std::move(comingUpNotes);
        published = true;
    }
    if (published)
        Q_EMIT changed();
}

} // namespace vesk
