/*
 * Takes one saved page from its first look on disk to a running viewer, publishing each stage as a
 * phase. `appear` starts `m_task`, whose body `start` either resumes the viewer already shown or
 * runs the chain `look`, `afterLook`, `check` and `show`. Disk work happens on the thread pool and
 * its results return to the main thread, where the run's token tells whether they still count.
 * `m_shownAttempt`, `m_viewer` and `m_followingNewerCopy` outlive a disappearance, which is what
 * lets the same attempt carry on later.
 */
#include "Model/Documents/PageViewModel.h"

#include "Model/Documents/DocumentFile.h"
#include "Model/Documents/ShownPage.h"
#include "Model/Documents/TaskClock.h"
#include "Support/Error.h"
#include "Viewer/VaultPageFile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

const QString openQuote = QStringLiteral("\u201C");

} // namespace

// `m_clock` is chosen from `m_seams` because the parameter has been moved from by then. The task's
// body captures `this` but doesn't run until `appear`.
PageViewModel::PageViewModel(VaultDocument document, VaultPageAddress address, Seams seams, QObject* parent)
    : QObject(parent), m_document(std::move(document)), m_address(std::move(address)), m_seams(std::move(seams)),
      m_clock(m_seams.clock ? *m_seams.clock : TaskClock::system()),
      m_task([this](const TaskToken& token) { start(token); })
{
}

PageViewModel::~PageViewModel() = default;

QString PageViewModel::goneSentence(const QString& fileName)
{
    return openQuote + fileName + QStringLiteral("\u201D isn't in the vault any more. It may have been moved or deleted.");
}

QString PageViewModel::tooLargeSentence(const QString& fileName)
{
    return openQuote + fileName + QStringLiteral("\u201D is larger than Vesk's page viewer can show (")
        + QString::number(64) + QStringLiteral(" MB).");
}

QString PageViewModel::notOrdinarySentence(const QString& fileName)
{
    return openQuote + fileName
        + QStringLiteral("\u201D isn't an ordinary file inside the vault, so Vesk's page viewer won't show it.");
}

// The description is appended as it is, after a full stop and a space, so it has to read as a
// sentence of its own.
QString PageViewModel::unpreparedSentence(const QString& description)
{
    return QStringLiteral("Vesk couldn't prepare its page viewer, so nothing was loaded. ") + description;
}

// Returns the sentence that explains a refusal, or nothing when the page may be shown. It works
// from its arguments alone, as `check` calls it on a pool thread.
std::optional<QString> PageViewModel::checkPage(const VaultPageAddress& address, const QString& relativePath,
                                                const QString& fileName)
{
    const VaultPageAddress::Resolution resolution = address.resolve(address.url(relativePath));
    switch (resolution.kind) {
    case VaultPageAddress::Resolution::Kind::file: {
        const auto stamp = VaultPageFile::stamp(resolution.path);
        // A file of exactly `largestPage` bytes still passes, and one whose stamp can't be read
        // isn't refused here.
        if (stamp && stamp->size > largestPage)
            return tooLargeSentence(fileName);
        return std::nullopt;
    }
    case VaultPageAddress::Resolution::Kind::notDownloaded:
        return std::nullopt; // the page server waits for it when the page is requested
    case VaultPageAddress::Resolution::Kind::refused:
        if (resolution.refusal == VaultPageAddress::Refusal::missing)
            return goneSentence(fileName);
        return notOrdinarySentence(fileName);
    }
    return std::nullopt;
}

void PageViewModel::appear()
{
    if (ShownPage* shown = viewer())
        shown->follow();
    m_task.appear();
}

void PageViewModel::disappear()
{
    // Cancelling comes first, so a sleeping download wait ends now. The viewer is stopped but not
    // dropped, which allows `start` to resume it.
    m_task.disappear();
    if (ShownPage* shown = viewer())
        shown->stop();
}

// A new key restarts the task at once while the view is shown. While it is hidden, the restart
// waits for the next appearance.
void PageViewModel::tryAgain() { m_task.setKey(m_task.key() + 1); }

void PageViewModel::setPhase(Phase::Kind kind, const QString& message)
{
    const Phase next{kind, message};
    // A viewer exists only alongside the shown phase, so moving to another phase releases it
    // before the signal goes out.
    if (kind != Phase::Kind::shown)
        m_viewer.reset();
    // Repeated phases are silent, except shown: there `m_viewer` may be a new object although kind
    // and message are equal, and listeners have to fetch it.
    if (next == m_phase && kind != Phase::Kind::shown)
        return;
    m_phase = next;
    Q_EMIT phaseChanged();
}

void PageViewModel::start(const TaskToken& token)
{
    // The same attempt shown again: the viewer picks up where it was.
    if (m_shownAttempt == attempt() && m_phase.kind == Phase::Kind::shown && m_viewer) {
        m_viewer->resume();
        // Disappearing cancelled the earlier watch together with its token, so an unfinished one
        // has to be started again under the new token.
        if (m_followingNewerCopy)
            followNewerCopy(token);
        return;
    }
    setPhase(Phase::Kind::checking);
    m_shownAttempt.reset();
    m_followingNewerCopy = false;
    DocumentFile::look(m_document.url, this, [this, token](DocumentFile file) { afterLook(token, file); });
}

void PageViewModel::afterLook(const TaskToken& token, const DocumentFile& file)
{
    switch (file.kind) {
    case DocumentFile::Kind::gone:
        setPhase(Phase::Kind::failed, goneSentence(m_document.fileName()));
        return;
    case DocumentFile::Kind::owed:
        setPhase(Phase::Kind::downloading);
        DocumentFile::awaitDownload(m_document.url, token, m_clock, this, [this, token](bool arrived) {
            if (arrived) {
                // The wait answers false on cancelling, so the run was still live when this
                // callback began. The token is tested after the index call because that callback
                // can run code that ends the run.
                if (m_seams.indexDocuments)
                    m_seams.indexDocuments({m_document.relativePath});
                if (token.isCancelled())
                    return;
                check(token, false);
                return;
            }
            // A false answer covers both a vanished file and a cancelled wait; only the first
            // deserves a message.
            if (!token.isCancelled())
                setPhase(Phase::Kind::failed, goneSentence(m_document.fileName()));
        });
        return;
    case DocumentFile::Kind::here:
        if (token.isCancelled())
            return;
        check(token, file.status == UbiquityStatus::stale);
        return;
    }
}

void PageViewModel::check(const TaskToken& token, bool stale)
{
    // The pool thread gets copies of the address, path and name and never follows `guard`, which
    // is tested back on the main thread, since the model may be destroyed in between.
    QPointer<PageViewModel> guard(this);
    QThreadPool::globalInstance()->start(
        [guard, token, stale, address = m_address, path = m_document.relativePath, name = m_document.fileName()] {
            std::optional<QString> refusal = checkPage(address, path, name);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, token, stale, refusal] {
                    if (!guard || token.isCancelled())
                        return;
                    if (refusal) {
                        guard->setPhase(Phase::Kind::failed, *refusal);
                        return;
                    }
                    guard->show(token, stale);
                },
                Qt::QueuedConnection);
        },
        1);
}

void PageViewModel::show(const TaskToken& token, bool stale)
{
    std::shared_ptr<ShownPage> viewer;
    try {
        if (!m_seams.makeViewer)
            throw Error(QCoreApplication::translate("PageViewModel", "This build has no page viewer."));
        viewer = m_seams.makeViewer();
    } catch (const Error& error) {
        setPhase(Phase::Kind::failed, unpreparedSentence(error.description()));
        return;
    }
    // Creating the viewer runs outside code that may cancel this run; the new viewer is then
    // released without being published.
    if (token.isCancelled())
        return;
    // The viewer is stored before the phase changes, so a listener to `phaseChanged` already finds
    // it.
    m_viewer = std::move(viewer);
    setPhase(Phase::Kind::shown);
    m_shownAttempt = attempt();
    if (stale) {
        m_followingNewerCopy = true;
        followNewerCopy(token);
    }
}

void PageViewModel::followNewerCopy(const TaskToken& token)
{
    // The watch calls its index function without testing it, and an empty `std::function` throws
    // when called, so a function that does nothing stands in.
    DocumentFile::followNewerCopy(m_document.url, m_document.relativePath, m_seams.indexDocuments
                                      ? m_seams.indexDocuments : [](const QSet<QString>&) {},
                                  token, m_clock, this, [this, token] {
                                      // A cancelled run leaves the flag alone: it tells `start` to
                                      // take up the watch again, and by now it may belong to a
                                      // newer run.
                                      if (!token.isCancelled())
                                          m_followingNewerCopy = false;
                                  });
}

} // namespace vesk
