#pragma once

// What the stylesheet pane shows and when, apart from its widgets: make sure the file can be read (waiting
// for the synchronising service when it is not on this computer yet), show the text `PreparedStylesheet`
// makes of it, re-read it when the session announces that it changed, and, while the copy shown is older than
// one the service holds, follow the newer copy.
//
// Phases: checking → shown, or → downloading → shown, or → failed (gone, unreadable); "Try Again" starts a new
// attempt from checking. The loading runs as a keyed task: started when the pane appears, cancelled when it
// disappears, restarted for a new attempt. A pane shown again for the attempt it already shows keeps its text
// and re-reads only when the file's stamp (modification time and size) moved; an interrupted newer-copy watch
// resumes. A re-read that fails while text is shown leaves the text.
//
// The look-ups, the download wait and the reads run on the thread pool; everything else, and every answer, on
// the main thread. The clock is injected (tests advance it by hand).

#include "Model/Documents/KeyedTask.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultDocument.h"
#include "Viewer/VaultPageFile.h"

#include <QObject>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class TaskClock;

class StylesheetViewModel final : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { checking, downloading, shown, failed };
        Kind kind = Kind::checking;
        QString text;                // shown: the text; failed: the finished sentence
        std::optional<QString> note; // shown: the line above the text, when there is one

        static Phase checking() { return {}; }
        static Phase downloading() { return {Kind::downloading, {}, {}}; }
        static Phase shown(QString text, std::optional<QString> note) { return {Kind::shown, std::move(text), std::move(note)}; }
        static Phase failed(QString sentence) { return {Kind::failed, std::move(sentence), {}}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // What the model asks of the session; tests record it.
    struct Seams {
        std::function<void(const QSet<QString>& paths)> indexDocuments;
    };

    StylesheetViewModel(VaultDocument document, Seams seams, TaskClock& clock, QObject* parent = nullptr);
    ~StylesheetViewModel() override;

    const VaultDocument& document() const { return m_document; }
    const Phase& phase() const { return m_phase; }
    int attempt() const { return m_attempt; }
    bool followingNewerCopy() const { return m_followingNewerCopy; }
    // Reads of the file so far (a change announcement whose stamp did not move costs none).
    int reads() const { return m_reads->load(); }

    void appear();
    void disappear();
    // "Try Again": a new attempt, from checking.
    void tryAgain();
    // The session announced these vault-relative paths as indexed or removed.
    void documentsChanged(const QSet<QString>& paths);

    // "“name” isn't in the vault any more. It may have been moved or deleted."
    static QString goneSentence(const QString& fileName);

Q_SIGNALS:
    void phaseChanged();

private:
    void start(const TaskToken& token);
    void load(const TaskToken& token, UbiquityStatus state);
    // Reads and displays the file; with `onlyIfMoved`, only when its stamp moved since the text shown was read.
    // `then` runs on the main thread once the answer is applied.
    void show(bool onlyIfMoved, std::function<void()> then);
    void followNewerCopy(const TaskToken& token);
    void setPhase(Phase phase);

    VaultDocument m_document;
    Seams m_seams;
    TaskClock& m_clock;
    KeyedTask m_task;
    Phase m_phase;
    int m_attempt = 0;
    std::optional<VaultPageFile::Stamp> m_shownStamp;
    std::optional<int> m_shownAttempt;
    bool m_followingNewerCopy = false;
    // Reads answer in any order: one that started before the answer last applied is dropped.
    quint64 m_showsStarted = 0;
    quint64 m_showsApplied = 0;
    std::shared_ptr<std::atomic<int>> m_reads = std::make_shared<std::atomic<int>>(0);
};

} // namespace vesk
