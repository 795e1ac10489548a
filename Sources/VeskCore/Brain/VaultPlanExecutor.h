#pragma once

// Turning a vault plan into reviewable previews, and carrying out the previews the user approved.
//
// validate() is a dry run: it lists the vault once, reads the notes that updates, property changes and trashing
// touch, and keeps a simulated picture of the vault's notes, saved pages and folders that each operation changes
// in turn, so every operation is judged against the vault as the earlier operations of the same plan would leave
// it. It writes nothing and never throws: every problem becomes a blocking issue on its operation's preview.
//
// apply() carries out approved previews one after another and reports each outcome; nothing is rolled back.
// It re-reads a note before replacing its text and leaves it alone when it changed since the review; it never
// replaces what appeared after the review: a new note claims its name with an exclusive create, and moves use
// the store's no-replace move (renameat2 with RENAME_NOREPLACE). Note text goes through the caller's writer;
// renames, new folders and trashing go through the vault's own file operations. The folders that moves changed
// are synced once each before apply() returns, not after every move.
//
// Both are synchronous, hold no locks and keep no state between calls: any thread may call them (off the GUI
// thread, since they read and write files). The writer is called on the caller's thread.

#include "Brain/VaultPlan.h"
#include "Reminders/ReminderCalendar.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vesk {

class Vault;

class VaultPlanExecutor {
public:
    // One reviewable operation of a validated plan.
    struct Preview {
        int id = 0;                      // the operation's index in the plan
        VaultOperation operation;
        QString description;             // the review sentence
        std::optional<QString> before;   // what the review shows before the change, where there is something
        std::optional<QString> after;    // and after it
        std::optional<PlanIssue> issue;  // the finding that blocks the operation
        std::optional<PlanAnnotation> annotation; // the plan's annotation for the operation's target path

        // False only for a blocking issue.
        bool isApplicable() const;
        // The same preview (id, annotation) for another operation, with its issue; before and after dropped.
        Preview switching(const VaultOperation& operation, const std::optional<PlanIssue>& issue) const;

        friend bool operator==(const Preview&, const Preview&) = default;
    };

    // Why a property value cannot be set; the message is the finished sentence of a blocking issue.
    struct Refusal {
        QString message;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };

    struct Report {
        struct Entry {
            QString operation; // the preview's description
            QString reason;    // finished phrase or sentence
            friend bool operator==(const Entry&, const Entry&) = default;
        };

        QStringList applied;          // descriptions of the previews carried out, in order
        std::vector<Entry> skipped;   // not attempted, or refused by a re-check
        std::vector<Entry> failed;    // a file operation or the writer threw
        QMap<QString, QString> renamed; // old note path -> new note path, for every note moved
        QSet<QString> removed;        // note paths moved to the trash

        // "2 applied · 1 skipped · 1 failed": the applied count always, the others only when not zero.
        QString summary() const;

        friend bool operator==(const Report&, const Report&) = default;
    };

    // Writes a note's whole text to its absolute path; throws an Error whose description is a finished
    // sentence when it cannot.
    using Writer = std::function<void(const QString& text, const QString& path)>;

    // The reads validation and application make, replaceable by tests (which run as root, where no read can be
    // made to fail with permissions). Paths are absolute. Defaults: CoordinatedIO::read and ::readForSave.
    struct FileAccess {
        std::function<std::optional<QString>(const QString& path)> read;
        std::function<std::optional<QString>(const QString& path)> readForSave;
        // Called with the absolute path a new note or a move is about to take, after the check that it is
        // free; tests drop a file there, as a sync service might. Empty in production.
        std::function<void(const QString& path)> beforeTaking;
    };

    // Validation reads reminder dates in the process's current calendar.
    VaultPlanExecutor();
    explicit VaultPlanExecutor(ReminderCalendar calendar, FileAccess access = {});

    // One preview per operation, in plan order (ids 0, 1, 2...). `limitToNote`, when set, is the one note a
    // conversation was about: other notes may not be changed. Operations on or below a forbidden folder are
    // blocked. The plan's summary is not used. Never throws.
    std::vector<Preview> validate(const VaultPlan& plan, const Vault& vault,
                                  const std::optional<QString>& limitToNote = std::nullopt,
                                  const QStringList& forbiddenFolders = {}) const;

    // Told after each preview how many of them have been handled, and how many there are; on the caller's
    // thread.
    using Progress = std::function<void(int handled, int total)>;

    // Told with the absolute path of a note a step is about to create, replace, move (from and to) or trash,
    // just before it does, so that the caller's file watcher takes the events that follow as the caller's own;
    // on the caller's thread. Folders are not told: their moves are left for the watcher to see. When it
    // throws, the step fails with its error before anything of it is done.
    using Changing = std::function<void(const QString& path)>;

    // Carries out the previews in the given order (blocked ones are skipped with their issue's message) and
    // reports what happened to each. Never throws.
    Report apply(const std::vector<Preview>& previews, const Vault& vault, const Writer& write,
                 const Progress& progress = {}, const Changing& changing = {}) const;

    // ---- Helpers of validation and application, public for filing, the sidebar and tests ----

    // The ancestor folders of a vault-relative path, outermost first: "a/b/c.md" gives "a", "a/b".
    static QStringList parentChain(QStringView path);
    // Why a folder operation may not act on the folder path; absent when it may.
    static std::optional<QString> unsafeFolderReason(const QString& path);
    // Why a plan path cannot name a file at all: it holds NUL, a line break or another control character.
    // Absent for a usable path.
    static std::optional<QString> unusablePathReason(const QString& path);
    // Why a property key may not be written into a note's frontmatter: empty, holding a line break, a
    // control character or ": ", starting or ending with white space, or starting with a YAML indicator.
    // Such a key could add frontmatter lines the one-line review never showed. Absent for a usable key.
    static std::optional<QString> unusableKeyReason(const QString& key);
    // Whether the folder holds saved web pages or stylesheets (given as vault-relative paths) or is a saved
    // page's "_files" companion folder.
    static bool holdsDocuments(const QString& folder, const QSet<QString>& documents);
    // "3 notes, 1 web page and 2 stylesheets": what moves with a folder; empty when nothing does.
    static QString counted(qsizetype notes, const QSet<QString>& documents);
    // The path carried along when the folder `from` becomes `to`; unchanged when it is not under `from`.
    static QString remapped(const QString& path, const QString& from, const QString& to);
    // The folder paths a folder operation names: [path] or [from, to]; none for note operations.
    static QStringList folderPaths(const VaultOperation& operation);
    // The note text with a frontmatter property set, or why it cannot be. "remind" and "repeat" go through the
    // reminder rules; other keys are set as strings unchanged.
    static std::variant<QString, Refusal> setting(const QString& key, const QString& value, const QString& text,
                                                  const ReminderCalendar& calendar);
    // The note text without the property ("remind" takes its "repeat" with it).
    static QString removing(const QString& key, const QString& text, const ReminderCalendar& calendar);
    // How many files other than notes lie under the folder, at any depth (hidden files excepted; files in
    // hidden folders counted). 0 when the folder cannot be walked.
    static int nonNoteFileCount(const QString& folder, const Vault& vault);
    // The vault-relative paths of the notes under the folder, at any depth, in walk order; an iCloud Drive
    // vault's placeholders stand for their notes. Empty when the folder cannot be walked.
    static QStringList notePaths(const QString& folder, const Vault& vault);

private:
    ReminderCalendar m_calendar;
    FileAccess m_access;
};

} // namespace vesk
