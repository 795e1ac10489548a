#pragma once

// A vault plan: the ordered file operations the assistant (or automatic filing) proposes, with a one-sentence
// summary, shown for review and applied only after approval. Plain values: any thread may build, copy and
// compare them. The parser that reads plans out of model replies is VaultPlanner (Brain/VaultPlanner.h);
// validation and application are VaultPlanExecutor's.

#include "Index/FilingLedger.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

// One step of a plan. Every payload is a string; which fields a kind uses:
//   createNote, updateNote         path, content
//   renameNote, renameFolder       from, to
//   setProperty                    path, key, value
//   removeProperty                 path, key
//   trashNote, createFolder, trashFolder   path
// The factories leave the other fields empty, so equality (same kind, same payload) is plain member equality.
// Note paths are vault-relative, "/"-separated and carry their extension ("Archive/New.md"); folder paths have
// no leading or trailing "/" ("Archive/2024"); the vault root is the empty folder path.
struct VaultOperation {
    enum class Kind { createNote, updateNote, renameNote, setProperty, removeProperty, trashNote, createFolder,
                      renameFolder, trashFolder };

    Kind kind = Kind::createNote;
    QString path;
    QString content;
    QString from;
    QString to;
    QString key;
    QString value;

    static VaultOperation createNote(QString path, QString content);
    static VaultOperation updateNote(QString path, QString content);
    static VaultOperation renameNote(QString from, QString to);
    static VaultOperation setProperty(QString path, QString key, QString value);
    static VaultOperation removeProperty(QString path, QString key);
    static VaultOperation trashNote(QString path);
    static VaultOperation createFolder(QString path);
    static VaultOperation renameFolder(QString from, QString to);
    static VaultOperation trashFolder(QString path);

    // The first payload field: `from` for the two renames, `path` otherwise.
    const QString& targetPath() const;
    // The note paths the operation touches: [path] for the five single-note kinds, [from, to] for renameNote,
    // none for the folder kinds.
    QStringList notePaths() const;
    // Whether the operation replaces, moves or trashes something that exists.
    bool isDestructive() const;
    // The one-line sentence the review shows ("Move Inbox/a.md → Projects/a.md").
    QString describedForReview() const;
    // The warning the review shows under an operation without annotation; absent for the harmless kinds.
    std::optional<QString> riskNote() const;

    friend bool operator==(const VaultOperation&, const VaultOperation&) = default;
};

// One finding of validation about one operation of a plan.
struct PlanIssue {
    enum class Severity { blocking, warning };

    Severity severity = Severity::blocking;
    int operationIndex = 0; // index into VaultPlan::operations
    QString message;        // finished sentence

    friend bool operator==(const PlanIssue&, const PlanIssue&) = default;
};

// What automatic filing says about one move it proposes.
struct PlanAnnotation {
    enum class Group { move, junk };

    // Another destination the reviewer may switch the move to, with the operation for it and the validation
    // finding for that operation (none until the chat session validates the alternatives).
    struct Alternative {
        QString folder;
        VaultOperation operation;
        std::optional<PlanIssue> issue;
        friend bool operator==(const Alternative&, const Alternative&) = default;
    };

    Group group = Group::move;
    std::optional<FilingTier> tier;
    QString reason;                        // the sentence the review shows to explain the proposal
    std::vector<Alternative> alternatives;
    bool tickedByDefault = false;
    bool fromCache = false;                // decided from the filing ledger rather than a fresh model call

    // The group's raw value ("move", "junk"), and back; absent for anything but exactly those two.
    static QString rawValue(Group group);
    static std::optional<Group> groupNamed(QStringView rawValue);

    friend bool operator==(const PlanAnnotation&, const PlanAnnotation&) = default;
};

struct VaultPlan {
    QString summary;                          // one sentence describing the change as a whole
    std::vector<VaultOperation> operations;   // in the order given; validation and application keep it
    QMap<QString, PlanAnnotation> annotations; // keyed by the annotated operation's targetPath()

    friend bool operator==(const VaultPlan&, const VaultPlan&) = default;
};

} // namespace vesk
