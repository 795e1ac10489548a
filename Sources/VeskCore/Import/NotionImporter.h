#pragma once

// The importer of a Notion "Markdown & CSV" export: the zip Notion produces (with the zips nested inside
// it) or the folder it was unzipped into.
//
// plan() unpacks a zip into a private scratch folder outside the vault (one unpacking budget for the
// outer archive and every nested one), walks the export once in the file manager's order and reserves a
// destination for every page, attachment, database view file and database row, without reading a page.
// A file or folder whose name is not valid UTF-8 is named in the plan and reported as a failure.
// The scan stays inside the importer, tagged with the plan's id; run() writes exactly that scan: pages
// become notes with a frontmatter (title, Notion id, the page's property lines lifted into keys),
// attachments are copied byte for byte, each database gives its row notes their column values and a
// ".base" view file, and links between the written notes become wikilinks. A page's note is made whole in
// memory (its text, its row's values, its links) and written once. Everything lands below the plan's one
// destination folder; what fails is a failure of the report, never a silent gap.
//
// File and folder destinations share one reservation: an attachment without an extension never takes
// the name of a folder the import writes notes into, nor the reverse.
//
// The scratch folder belongs to the importer: run() removes each unpacked page and attachment from it once
// used (the plan runs once: a second run finds its destination taken), discardScratch() and the destructor
// remove the rest; a plan that throws removes its own. One importer is used by one thread at a time; plan() and run() block it.

#include "Import/CSVTable.h"
#include "Import/ImportLinkMap.h"
#include "Import/ImportModel.h"
#include "Markdown/YAMLValue.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace vesk {

struct FrontmatterDoc;

class NotionImporter final : public NoteImporter {
public:
    // One Markdown file of the export. Paths named "Rel" are relative to the scanned folder holding the file
    // (a part of a split export counts as the one root); destinations are vault-relative and lie inside the
    // plan's destination folder.
    struct Page {
        QString sourceRel;
        QString url;                 // absolute path of the file
        std::optional<QString> hash; // the Notion id of the file name: 32 lower-case hexadecimal digits
        QString title;
        QString destination;
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
    };

    // One non-empty row of a database.
    struct PlannedRow {
        QString title;
        QString destination; // empty when ambiguous
        bool hasPage = false;   // a page of the row folder carries the row's title
        bool ambiguous = false; // more than one does
    };

    // One CSV file taken as a database (its "_all" twin when the export has one).
    struct Database {
        QString name;
        std::optional<QString> hash;
        QString csvURL;
        QString sourceRel;
        bool exportedWithPages = false; // the export holds files inside the row folder
        QString rowFolderDestination;
        QString baseDestination;
        CSVTable table;
        std::vector<std::optional<PlannedRow>> rows; // one per table row; absent for a row without title
    };

    // Every scanned file that is neither a page nor a CSV.
    struct Attachment {
        QString sourceRel;
        QString url;
        QString destination;
    };

    // What one plan scanned; the run works from it only.
    struct Cache {
        QUuid planID;
        // Absolute paths of the scanned folders: one, or the parts of an export split into several
        // archives, whose contents form one tree (a file's "Rel" path is taken below its own part).
        QStringList roots;
        std::optional<QString> scratch; // the folder a zip was unpacked into
        std::vector<Page> pages;        // scan order
        std::vector<Attachment> attachments;
        std::vector<Database> databases; // CSV order
        ImportLinkMap linkMap;
        QHash<QString, QString> attachmentDestinations; // sourceRel → destination
        std::vector<ImportFailure> skipped;             // archive entries the unpacking passed over
    };

    struct SplitName {
        QString title;
        std::optional<QString> id;
        friend bool operator==(const SplitName&, const SplitName&) = default;
    };

    struct RewriteResult {
        QString text;
        int rewritten = 0;
        // Targets as written, in order, duplicates kept; a link rewritten to a database's view file is listed
        // by its wikilink target, since the vault resolves no link to a view file.
        QStringList unresolved;
    };

    using Property = std::pair<QString, YAMLValue>;

    explicit NotionImporter(QDateTime now);
    ~NotionImporter() override;
    NotionImporter(const NotionImporter&) = delete;
    NotionImporter& operator=(const NotionImporter&) = delete;

    QString displayName() const override;
    QString sourceHint() const override;
    bool matches(const QString& path) const override;
    // Throws ImportError (not found, not a Notion export, unreadable folder) and what unpacking throws.
    ImportPlan plan(const QString& source) override;
    using NoteImporter::run;
    // Throws only the refusals (another plan, a blocked plan, an existing destination), before writing.
    ImportReport run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress) override;

    // Removes the scratch folder of the kept scan (the scan itself stays). Never fails.
    void discardScratch();
    // The kept scan, or null before a successful plan.
    const Cache* cache() const { return m_cache ? &*m_cache : nullptr; }

    // ---- Names and paths ----
    // A trailing Notion id (32 hexadecimal digits, full-width forms included, or a UUID) split off a file
    // name after its extension is removed; the id comes back as 32 lower-case ASCII hexadecimal digits.
    static SplitName splitID(const QString& name);
    // The same for a folder name, whose dots are part of the name.
    static SplitName splitFolderID(const QString& name);
    // The path of `path` below `root`, without a leading "/"; absent outside the root or for the root.
    static std::optional<QString> relativePath(const QString& path, const QString& root);
    // Every run of white space (spaces, tabs, other space separators) written as one space. Notion writes a
    // title's runs of spaces as one in the page's file name, while the page's heading and its database row
    // keep the title as typed: titles are compared in this form.
    static QString collapsedSpaces(QStringView title);
    // The only visible child folder ("__MACOSX" and dot names aside), or absent.
    static std::optional<QString> singleChildDirectory(const QString& folder);

    // ---- Page text and properties ----
    static QString stripTitleHeading(const QString& text, const QString& title);
    // Removes a leading block of "Name: value" lines from the body and returns them typed and keyed by
    // slug; nothing (and the document untouched) when the body does not open with such a block.
    static std::vector<Property> liftProperties(FrontmatterDoc& document);
    static YAMLValue parseProperty(const QString& key, const QString& value);
    static QString slug(const QString& name);
    static const QSet<QString>& listValuedKeys();

    // ---- Databases ----
    // A row of a database whose values belong on the note of a page: row `row` of database `database` of
    // the scan.
    struct PageRow {
        size_t database = 0;
        size_t row = 0;
    };
    // Page destinations and the rows to set on their notes, in database and row order.
    using PageRows = QHash<QString, std::vector<PageRow>>;

    // Writes the notes of the rows without a page (registering each in the link map) and the view file of
    // the database at index `index` of the cache; its rows with a page are added to `pageRows`, for the
    // run to set on the page's note before that note's one write. Throws the first write error: the rows
    // after it are neither written nor added.
    static void applyDatabase(size_t index, const Vault& vault, Cache& cache, ImportReport& report, PageRows& pageRows);
    // Sets one row's values on a note: "title" for a row without a page, every column with a value under
    // its slug (replacing a key where it stands), then "database".
    static void applyRow(FrontmatterDoc& document, const Database& database, size_t row);
    static QString basesFile(const Database& database, const std::vector<std::pair<QString, QString>>& properties);

    // ---- Links ----
    static RewriteResult rewriteLinks(const QString& body, const QString& folder, const Cache& cache);
    // The replacement of one link, or absent when it stays as written. When the replacement is a wikilink
    // to a database's view file (which the vault does not resolve), its target is put in `viewFileTarget`.
    static std::optional<QString> resolve(const QString& target, const QString& text, bool isImage,
                                          const QString& folder, const Cache& cache, QString* viewFileTarget = nullptr);
    // Joins a relative path to a folder of the export; ".." never climbs above the export's top.
    static QString resolvePath(const QString& path, const QString& folder);
    // The Notion id at the end of a web address (a query after "?" ignored).
    static std::optional<QString> trailingID(const QString& address);
    // Percent-escapes removed; absent when an escape is not "%" and two hexadecimal digits or the bytes
    // are not UTF-8.
    static std::optional<QString> percentDecoded(QStringView text);
    // Every character but letters, marks, digits and "/-._~" written as "%XX" of its UTF-8 bytes; absent
    // for a text holding a lone surrogate.
    static std::optional<QString> percentEncodedPath(QStringView text);

private:
    QDateTime m_now;
    std::optional<Cache> m_cache;
};

} // namespace vesk
