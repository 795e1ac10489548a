#pragma once

// The page view's phases and start-up, without widgets. Before a saved page is loaded it is checked: an owed
// file is waited for (and indexed once it arrives), a gone one, one that is not an ordinary file inside the
// vault and one larger than 64 MiB are refused with a sentence that names the file. A page that passes gets a
// viewer from the injected factory; a page whose copy here is older than the service's is shown at once and its
// newer copy followed.
//
// The start-up is a keyed task: it runs when the view appears, is cancelled when it disappears, and starts
// afresh for each attempt ("Try Again"), which builds a new viewer. Appearing again for the attempt already
// shown resumes that viewer instead of building another. A cancelled start-up publishes nothing further and is
// never reported.
//
// Main thread only; the file look and the page check run on the pool.

#include "Model/Documents/KeyedTask.h"
#include "Vault/VaultDocument.h"
#include "Viewer/VaultPageAddress.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class ShownPage;
class TaskClock;
struct DocumentFile;

class PageViewModel final : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { checking, downloading, shown, failed };
        Kind kind = Kind::checking;
        QString message; // failed: the finished sentence shown
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // Builds the viewer of a page that passed its checks; throws a vesk::Error when it cannot be prepared.
    using ViewerFactory = std::function<std::shared_ptr<ShownPage>()>;
    struct Seams {
        TaskClock* clock = nullptr; // the system clock when none
        std::function<void(const QSet<QString>&)> indexDocuments;
        ViewerFactory makeViewer;
    };

    PageViewModel(VaultDocument document, VaultPageAddress address, Seams seams, QObject* parent = nullptr);
    ~PageViewModel() override;

    // The view appeared or disappeared.
    void appear();
    void disappear();
    // A new attempt: the start-up runs again from the file look and builds a new viewer.
    void tryAgain();

    const Phase& phase() const { return m_phase; }
    // The viewer of the shown phase; null otherwise.
    ShownPage* viewer() const { return m_phase.kind == Phase::Kind::shown ? m_viewer.get() : nullptr; }
    const VaultDocument& document() const { return m_document; }
    int attempt() const { return m_task.key(); }
    bool followingNewerCopy() const { return m_followingNewerCopy; }

    static constexpr std::int64_t largestPage = 67'108'864; // 64 MiB; a page of exactly this size is shown

    // The sentences of the page view.
    static QString goneSentence(const QString& fileName);
    static QString tooLargeSentence(const QString& fileName);
    static QString notOrdinarySentence(const QString& fileName);
    static QString unpreparedSentence(const QString& description);
    // The page check, on any thread: the sentence that refuses the page, or nothing.
    static std::optional<QString> checkPage(const VaultPageAddress& address, const QString& relativePath,
                                            const QString& fileName);

Q_SIGNALS:
    void phaseChanged();

private:
    void start(const TaskToken& token);
    void afterLook(const TaskToken& token, const DocumentFile& file);
    void check(const TaskToken& token, bool stale);
    void show(const TaskToken& token, bool stale);
    void followNewerCopy(const TaskToken& token);
    void setPhase(Phase::Kind kind, const QString& message = QString());

    const VaultDocument m_document;
    const VaultPageAddress m_address;
    Seams m_seams;
    TaskClock& m_clock;
    Phase m_phase;
    std::shared_ptr<ShownPage> m_viewer;
    std::optional<int> m_shownAttempt;
    bool m_followingNewerCopy = false;
    KeyedTask m_task;
};

} // namespace vesk
