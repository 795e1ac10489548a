#pragma once

// The values that travel between the importers and the import window, and the protocol every importer
// follows: `plan()` reads a source and writes nothing into the vault; `run()` writes exactly that plan into
// one new folder of the vault and reports what it did.
//
// Plans, items, issues, failures, reports and progress are plain values that may be handed between
// threads. An importer object is used from one thread at a time; `plan()` and `run()` block that thread
// and never check for cancellation. Errors that stop a plan or a run are `ImportError`s whose description
// is the finished sentence the window shows.

#include "Support/Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

class Vault;

struct ImportItem {
    enum class Kind { note, attachment, database, view };

    QString sourceID;                 // identity of the item within its plan
    std::optional<QString> sourceURL; // absolute path it is read from, when it is a file
    QString title;
    QString destinationPath; // vault-relative
    Kind kind = Kind::note;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    qint64 byteSize = 0;

    const QString& id() const { return sourceID; }
    friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

// The raw value of a kind: its case name ("note", "attachment", "database", "view").
QString importItemKindName(ImportItem::Kind kind);

struct ImportIssue {
    enum class Severity { info, warning, blocking };

    // Each issue gets its own random id, so two issues built from the same texts are not equal.
    ImportIssue(Severity severity, QString title, QString detail, std::optional<QString> sourcePath = std::nullopt);

    QString id; // string form of a random UUID
    Severity severity;
    QString title;
    QString detail; // the finished explanation
    std::optional<QString> sourcePath;

    friend bool operator==(const ImportIssue&, const ImportIssue&) = default;
};

QString importIssueSeverityName(ImportIssue::Severity severity);

struct ImportFailure {
    ImportFailure(QString sourcePath, QString reason);

    QString id; // string form of a random UUID
    QString sourcePath;
    QString reason; // the finished sentence

    friend bool operator==(const ImportFailure&, const ImportFailure&) = default;
};

struct ImportPlan {
    QUuid id;
    QString importerName;
    QString detectedFormat;
    QString source; // absolute path the user chose
    QString destinationFolder;
    std::vector<ImportItem> items;
    std::vector<ImportIssue> issues;
    std::vector<ImportIssue> unconvertible; // listed one by one; never blocks
    // Files and folders of the source that the plan had to leave out because their names are not valid
    // UTF-8 (no path can name them again once read as text), by their source-relative path with the bytes
    // that are not UTF-8 shown as U+FFFD. Each also has an `unconvertible` entry, and every run reports
    // each as a failure, so such a source never imports as a complete success.
    std::vector<ImportFailure> leftOut;
    bool copiesFiles = true;

    // True when an element of `issues` (not of `unconvertible`) is blocking.
    bool isBlocked() const;
    qsizetype noteCount() const;
    qsizetype attachmentCount() const;
    // Items of kind database and of kind view.
    qsizetype databaseCount() const;
    qint64 totalBytes() const;
    // "1 note, 1 attachment, 2 databases → Imported/Notion 2025-03-01", or for a plan that opens its source
    // in place "Open 3 notes in place — nothing will be copied".
    QString summary() const;
    // The first blocking issue, if any.
    const ImportIssue* firstBlockingIssue() const;
};

struct ImportReport {
    ImportReport(QString importerName, QString destinationFolder);

    QString importerName;
    QString destinationFolder;
    int notesWritten = 0;
    int attachmentsWritten = 0;
    int attachmentsCopied = 0;
    int databasesWritten = 0;
    int linksRewritten = 0;
    QStringList unresolvedLinks;
    std::vector<ImportFailure> failures;
    std::vector<ImportIssue> issues;
    bool openedInPlace = false;
    double duration = 0; // seconds

    bool succeededCompletely() const { return failures.empty() && unresolvedLinks.isEmpty(); }
    // "3 notes imported into <folder> · 1 attachment, 2 attachments · 1 failed · 1 links couldn't be
    // resolved", or "Opened <folder> in place. Nothing was copied."
    QString summary() const;
};

struct ImportProgress {
    int completed = 0;
    int total = 0;
    QString currentItem;
    QString phase;

    // completed / total, 0 for a total below 1; not clamped.
    double fraction() const { return total < 1 ? 0.0 : double(completed) / double(total); }
};

class ImportError : public Error {
public:
    enum class Kind { notThisFormat, unreadableSource, automationDenied, toolFailed, destinationExists, planMismatch, cancelled };

    static ImportError notThisFormat(const QString& message) { return {Kind::notThisFormat, message}; }
    static ImportError unreadableSource(const QString& message) { return {Kind::unreadableSource, message}; }
    static ImportError automationDenied(const QString& message) { return {Kind::automationDenied, message}; }
    static ImportError toolFailed(const QString& message) { return {Kind::toolFailed, message}; }
    // `folder` is vault-relative.
    static ImportError destinationExists(const QString& folder);
    static ImportError planMismatch();
    static ImportError cancelled();

    Kind kind() const noexcept { return m_kind; }
    // The message of the four message cases, the folder of destinationExists, empty otherwise.
    const QString& payload() const noexcept { return m_payload; }

private:
    ImportError(Kind kind, QString payload);
    ImportError(Kind kind, QString payload, const QString& description);

    Kind m_kind;
    QString m_payload;
};

// Every importer: plan first (nothing written into the vault), then run the plan it returned. An importer
// that overrides run() adds `using NoteImporter::run;` so that the form without progress stays visible.
class NoteImporter {
public:
    using ProgressCallback = std::function<void(const ImportProgress&)>;

    virtual ~NoteImporter();

    // The name shown to the user; becomes the plan's and the report's importerName.
    virtual QString displayName() const = 0;
    // One sentence telling the user what to choose as the source.
    virtual QString sourceHint() const = 0;
    // Whether a path looks like this importer's source.
    virtual bool matches(const QString& path) const = 0;
    // Reads the source and returns the plan; throws ImportError or another Error.
    virtual ImportPlan plan(const QString& source) = 0;
    // Writes a plan this same object returned into the vault; `progress` (may be empty) is called on the
    // running thread before each item.
    virtual ImportReport run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress) = 0;
    ImportReport run(const ImportPlan& plan, const Vault& vault) { return run(plan, vault, ProgressCallback()); }
};

} // namespace vesk
