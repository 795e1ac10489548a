/*
 * Takes a stylesheet from a look at its file to text on screen, in three stages: start() finds out
 * whether the file is here, load() has it read, and show() does the read on the pool and posts the
 * answer back to the main thread. The cancel token says whether a run still counts, while the
 * serial numbers in show() decide between reads that overlap. m_shownAttempt and
 * m_followingNewerCopy outlive a run, which is how a pane that appears again picks up where it
 * stopped.
 */
#include "Model/Documents/StylesheetViewModel.h"

#include "Model/Documents/DocumentFile.h"
#include "Model/Documents/TaskClock.h"
#include "Viewer/PreparedStylesheet.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

// The user waits for this read: before the pool's background work.
constexpr int stylesheetReadPriority = 1;

} // namespace

StylesheetViewModel::StylesheetViewModel(VaultDocument document, Seams seams, TaskClock& clock, QObject* parent)
    : QObject(parent),
      m_document(std::move(document)),
      m_seams(std::move(seams)),
      m_clock(clock),
      m_task([this](const TaskToken& token) { start(token); })
{
}

// Cancels the run while the members it uses still exist.
StylesheetViewModel::~StylesheetViewModel() { m_task.disappear(); }

QString StylesheetViewModel::goneSentence(const QString& fileName)
{
    return QStringLiteral("\u201C") + fileName
        + QStringLiteral("\u201D isn't in the vault any more. It may have been moved or deleted.");
}

void StylesheetViewModel::appear() { m_task.appear(); }

void StylesheetViewModel::disappear() { m_task.disappear(); }

void StylesheetViewModel::tryAgain()
{
    // The attempt moves before the key, so the start-up that follows finds it different from
    // m_shownAttempt and begins at checking.
    ++m_attempt;
    m_task.setKey(m_attempt);
}

void StylesheetViewModel::setPhase(Phase phase)
{
    // Text and note are compared too, so a re-read that yields the same content emits no signal.
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void StylesheetViewModel::start(const TaskToken& token)
{
    // Shown again for the attempt already on screen: keep the text, re-read only if the file moved, and
    // resume a newer-copy watch that the disappearance interrupted.
    if (m_shownAttempt == m_attempt && m_phase.kind == Phase::Kind::shown) {
        show(true, [this, token] {
            if (m_followingNewerCopy && !token.isCancelled())
                followNewerCopy(token);
        });
        return;
    }
    setPhase(Phase::checking());
    m_shownStamp.reset();
    // Until load() sets this again, a pane that disappears and comes back starts over instead of
    // resuming.
    m_shownAttempt.reset();
    m_followingNewerCopy = false;

    DocumentFile::look(m_document.url, this, [this, token](DocumentFile file) {
        // An answer for a run that was cancelled meanwhile is dropped: a newer run owns the phase now.
        if (token.isCancelled())
            return;
        switch (file.kind) {
        case DocumentFile::Kind::owed:
            setPhase(Phase::downloading());
            DocumentFile::awaitDownload(m_document.url, token, m_clock, this, [this, token](bool arrived) {
                if (arrived) {
                    // Comes before the cancel check: a file that arrived is indexed even if the
                    // pane has gone by then.
                    if (m_seams.indexDocuments)
                        m_seams.indexDocuments({m_document.relativePath});
                    if (!token.isCancelled())
                        load(token, UbiquityStatus::materialised);
                } else if (!token.isCancelled()) {
                    setPhase(Phase::failed(goneSentence(m_document.fileName())));
                }
            });
            return;
        case DocumentFile::Kind::gone:
            setPhase(Phase::failed(goneSentence(m_document.fileName())));
            return;
        case DocumentFile::Kind::here:
            load(token, file.status);
            return;
        }
    });
}

void StylesheetViewModel::load(const TaskToken& token, UbiquityStatus state)
{
    show(false, [this, token, state] {
        // A failed read also ends up here; m_shownAttempt then stays empty, so the next appearance
        // tries again from checking.
        if (token.isCancelled() || m_phase.kind != Phase::Kind::shown)
            return;
        m_shownAttempt = m_attempt;
        if (state == UbiquityStatus::stale) {
            m_followingNewerCopy = true;
            followNewerCopy(token);
        }
    });
}

void StylesheetViewModel::followNewerCopy(const TaskToken& token)
{
    DocumentFile::followNewerCopy(m_document.url, m_document.relativePath, m_seams.indexDocuments, token, m_clock, this,
                                  [this, token] {
                                      // A cancelled watch leaves the flag set, and start() resumes
                                      // the watch because of it.
                                      if (!token.isCancelled())
                                          m_followingNewerCopy = false;
                                  });
}

void StylesheetViewModel::show(bool onlyIfMoved, std::function<void()> then)
{
    // The worker gets copies of what it needs and touches no member, since the model may be
    // destroyed while it reads.
    const std::optional<VaultPageFile::Stamp> shownStamp = m_shownStamp;
    const QString path = m_document.url;
    const quint64 serial = ++m_showsStarted;
    const std::shared_ptr<std::atomic<int>> reads = m_reads;
    QPointer<StylesheetViewModel> guard(this);
    QThreadPool::globalInstance()->start(
        [guard, path, onlyIfMoved, shownStamp, serial, reads, then = std::move(then)]() mutable {
            std::optional<PreparedStylesheet> answer;
            // One status call, and no read, when the file has not moved.
            if (!(onlyIfMoved && shownStamp && VaultPageFile::stamp(path) == shownStamp)) {
                ++*reads;
                answer = PreparedStylesheet::read(path);
            }
            // Posted to the application object because the worker must not dereference the guard;
            // only the main thread can test it without racing the destructor.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, onlyIfMoved, serial, answer = std::move(answer), then = std::move(then)] {
                    if (!guard)
                        return;
                    StylesheetViewModel& self = *guard;
                    // Example: reads 1 and 2 overlap and 2 answers first, so m_showsApplied
                    // becomes 2; when 1 arrives, 1 > 2 is false and its older text is dropped.
                    if (answer && serial > self.m_showsApplied) {
                        if (const PreparedStylesheet::Shown* shown = answer->shown()) {
                            self.m_showsApplied = serial;
                            self.m_shownStamp = shown->stamp;
                            self.setPhase(Phase::shown(shown->text, shown->note));
                        } else if (!onlyIfMoved) {
                            self.m_showsApplied = serial;
                            self.setPhase(Phase::failed(answer->failed()->sentence));
                        }
                    }
                    // Runs even when nothing was read or the answer was dropped, so callers check
                    // the token and phase themselves.
                    then();
                },
                Qt::QueuedConnection);
        },
        stylesheetReadPriority);
}

void StylesheetViewModel::documentsChanged(const QSet<QString>& paths)
{
    // In the other phases an announcement is ignored; a start-up under way does its own read.
    if (m_phase.kind != Phase::Kind::shown || !paths.contains(m_document.relativePath))
        return;
    show(true, [] {});
}

} // namespace vesk
