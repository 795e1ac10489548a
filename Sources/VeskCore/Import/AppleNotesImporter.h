#pragma once

// Imports the notes of Apple's Notes app, which it reads through AppleScript: one listing script for the
// plan, then body and attachment scripts over 25 positions of Notes' own list at a time. Records come back
// separated by control characters (records by U+001E, fields by U+001F, folder names by U+001D); nothing is
// escaped. Bodies are HTML, converted to Markdown with a small frontmatter; pictures and attached files are
// stored as vault attachments; links between notes become wikilinks.
//
// Every exchange goes through an AppleScriptRunner. On Linux the importer's default runner reports itself
// unavailable, so plan() throws ImportError::toolFailed before anything is made.
//
// One importer per scan, used from one thread at a time; plan() and run() block that thread.

#include "Import/AppleScriptRunner.h"
#include "Import/ImportModel.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <optional>

namespace vesk {

class AppleNotesImporter final : public NoteImporter {
public:
    static const QString recordSeparator; // U+001E
    static const QString unitSeparator;   // U+001F
    static const QString groupSeparator;  // U+001D
    static const QString errorMarker;     // "<!--vesk-error-->"

    struct ListingEntry {
        QString id;
        QString title;
        QStringList folderPath; // outermost first
        QString account;
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
        bool locked = false;
        int attachments = 0;
        int position = 0; // Notes' position of the note, counted from 1
    };

    struct Listing {
        std::vector<ListingEntry> entries;
        int sourceCount = 0; // records with seven fields or more: the positions the range scripts cover
    };

    struct SavedAttachment {
        QString noteID;
        QString name;
        std::optional<QString> path;
        std::optional<QString> error;
        friend bool operator==(const SavedAttachment&, const SavedAttachment&) = default;
    };

    struct NoteMeta {
        QString id;
        QString title;
        QStringList folderPath;
        QString account;
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
        bool locked = false;
        int attachments = 0;
        QString destination;
        int position = 0;
    };

    struct RewriteResult {
        QString text;
        int rewritten = 0;
        QStringList unresolved;
    };

    // The runner defaults to this platform's (unavailable on Linux).
    explicit AppleNotesImporter(QDateTime now, std::shared_ptr<AppleScriptRunner> runner = AppleScriptRunner::platformDefault());

    QString displayName() const override;
    QString sourceHint() const override;
    bool matches(const QString& path) const override; // always false: there is nothing to choose
    // Lists every note through the runner; `source` only becomes the plan's source. Throws the runner's errors.
    ImportPlan plan(const QString& source) override;
    ImportReport run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress) override;
    using NoteImporter::run;

    // ---- The exchange ----
    static QString listingScript();
    static QString bodyScript(int from, int to);
    static QString attachmentScript(int from, int to, const QString& directory);
    // Positions 1...count in batches of 25, as (from, to) pairs.
    static std::vector<std::pair<int, int>> batches(int sourceCount);
    static Listing parseListing(const QString& output);
    // (note id, body or error text) in output order.
    static std::vector<std::pair<QString, QString>> parseBodies(const QString& output);
    static std::vector<SavedAttachment> parseAttachmentRecords(const QString& output);
    static std::optional<QDateTime> parseDate(const QString& text);
    // The error a failed script's error text stands for.
    static ImportError translate(const QString& errorText, int status);

    // ---- Text conversions ----
    static QString stripTitleHeading(const QString& markdown, const QString& title);
    static QString appendAttachments(const QString& markdown, const QStringList& embeds);
    static QString attachmentExtension(const QString& name, const QByteArray& data);
    // By the first bytes; an ISO media file by its major brand ("heic", "mov", "mp4", "m4a", "avif").
    static std::optional<QString> sniffExtension(const QByteArray& data);
    static RewriteResult rewriteNoteLinks(const QString& markdown, const QHash<QString, QStringList>& titles);

private:
    struct Cache {
        QUuid planID;
        std::vector<NoteMeta> notes;
        int sourceCount = 0;
    };

    QString runScript(const QString& script) const { return m_runner->run(script); }

    const QDateTime m_now;
    std::shared_ptr<AppleScriptRunner> m_runner;
    std::optional<Cache> m_cache;
};

} // namespace vesk
