#pragma once

// Imports the folder that OneNote's File → Export wrote: Word documents (.docx), web pages (.html, .htm) and
// PDF files become notes with a small frontmatter, every other file is copied as an attachment, and
// OneNote's own notebook files (.one, .onetoc2, .onepkg) are refused with an explanation.
//
// plan() walks the folder (hidden entries, packages and "<name>_files" companions passed over), orders it
// as the file manager does and reserves every destination: notes, attachments, folders and, during the
// run, the pictures of Word documents all share one namespace of the import, so no file ever takes the
// path of a folder or of another file. A "#" in the name of a page's note or of a folder is written "-": a
// link's target ends at its "#" (what follows names a heading), so no link could reach a note so named.
// Files whose names are not valid UTF-8 are named in the plan and reported as failures. The scan is kept on
// the importer, tagged with the plan's id; run() writes only that scan, then turns links between the
// exported pages into wikilinks. The report's unresolved links are, page by page ("page.html → target"),
// the links of the written notes that reach nothing: links to notes the index will hold unresolved (read
// and resolved by its rule over the vault's notes), and links to files that are not in the vault (a page
// link left as it was, a picture that was not exported).
//
// One importer per scan, used from one thread at a time; plan() and run() block that thread. A run's scratch
// folder is removed when the run ends, or at the latest when the importer goes.

#include "Import/ImportModel.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

class LinkTargets;
class LinkedFiles;
class NameReserver;

class OneNoteImporter final : public NoteImporter {
public:
    enum class PageFormat { html, docx, pdf };
    // "html", "docx", "pdf"; any other text gives no format.
    static QString rawValue(PageFormat format);
    static std::optional<PageFormat> formatFromRawValue(const QString& raw);

    struct Page {
        QString sourceRel; // relative to the chosen folder, "/"-separated
        QString url;       // absolute path of the file
        QString title;     // the file name without its extension, as it is
        QString destination; // vault-relative, ending in ".md"
        PageFormat format = PageFormat::html;
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
    };

    struct Attachment {
        QString sourceRel;
        QString url;
        QString destination; // vault-relative
    };

    // The namespace of one import's destination paths: file names through a NameReserver, folders by
    // their lower-cased composed path; a file is never given a path that a folder holds.
    class Names {
    public:
        Names();
        ~Names();
        Names(Names&&) noexcept;
        Names& operator=(Names&&) noexcept;

        // "parent/name", "parent/name 2"... the first folder path no other folder took.
        QString reserveFolder(const QString& parent, const QString& name);
        // NameReserver::reserve, tried again while the answer is a folder's path.
        QString reserveFile(const QString& wanted, const QString& folder, const QString& extension);

    private:
        std::unique_ptr<NameReserver> m_files;
        QSet<QString> m_folders;
    };

    struct Cache {
        QUuid planID;
        std::vector<Page> pages;
        std::vector<Attachment> attachments;
        std::shared_ptr<Names> names; // the plan's reservations, carried on into the run
        std::optional<QString> scratch;
    };

    struct RewriteResult {
        QString text;
        int rewritten = 0;
        // Decoded targets of page links that did not lead to exactly one note. The run reports every link of
        // the written notes that reaches nothing instead, by its page.
        QStringList unresolved;
    };

    static const QStringList& refusedExtensions();     // "one", "onetoc2", "onepkg"
    static const QStringList& mimeArchiveExtensions(); // "mht", "mhtml"

    explicit OneNoteImporter(QDateTime now);
    ~OneNoteImporter() override;
    OneNoteImporter(const OneNoteImporter&) = delete;
    OneNoteImporter& operator=(const OneNoteImporter&) = delete;

    QString displayName() const override;
    QString sourceHint() const override;
    // A OneNote notebook file, or a folder with a Word document or a notebook file up to two levels down.
    bool matches(const QString& path) const override;
    // Scans the folder and keeps the scan; writes nothing. Throws ImportError::unreadableSource (missing
    // or unreadable) or ImportError::notThisFormat (a file rather than a folder).
    ImportPlan plan(const QString& source) override;
    // Writes the kept scan of this plan. Throws ImportError::planMismatch, ::notThisFormat (blocked plan),
    // ::destinationExists, or the error of making the scratch folder, before writing anything; a page, a
    // picture or an attachment that fails becomes a failure of the report.
    ImportReport run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress) override;
    using NoteImporter::run;

    const QDateTime now;

    // The explanation for OneNote's own files, naming the file when given.
    static QString refusalMessage(const std::optional<QString>& fileName);
    static bool containsExportedPage(const QString& folder, int depth);
    static std::optional<QString> relativePath(const QString& path, const QString& folder);

    // The text of every page with text, trimmed, joined by a thematic break; one page at a time. Throws
    // ImportError::unreadableSource when the file is no PDF or no page has text.
    static QString pdfText(const QString& path);
    // Where the links of one written note lead: the page it came from and the other written pages, and the
    // vault's notes as the index resolves links among them.
    struct LinkSource {
        QString sourceRel;   // the linking page, relative to the chosen folder
        QString destination; // its note, vault-relative
        // Every written page by its source-relative path lower-cased: (source-relative path, destination)
        // pairs, several where only the letter case tells the paths apart.
        const QHash<QString, std::vector<std::pair<QString, QString>>>* pages = nullptr;
        const LinkTargets* notes = nullptr;
        // The vault's files other than notes, by which the index tells a name that reads as a file's
        // ("os.path" beside a file "os.path") from a note's.
        const LinkedFiles* files = nullptr;
    };
    // Links to exported pages become wikilinks to their notes. A link's address names a page by its path
    // from the linking page's folder ("../b/y.html"; from the site's root, "/y.html", the export's top or a
    // folder holding the linking page), when `from` gives the pages; otherwise, or when no written page lies
    // there, by its file name or label among the titles ("Other%20page.docx", "onenote:…" labelled with a
    // page's title), when exactly one written note has that title; `titles` maps lower-cased titles to
    // destinations. A web page's address ("y.html"), and one of a note the export held as a file
    // ("guide.md"), names its page by its path alone when `from` gives the pages. The wikilink names its note so that the index resolves it from the linking note
    // to that note, when `from` gives the notes: by the note's name where that suffices, else by as much of
    // its path as it takes; a name a wikilink cannot hold ("x]]y") becomes a Markdown link to the note's file.
    // A "[" escaped by a backslash opens no link.
    static RewriteResult rewriteLinks(const QString& text, const QHash<QString, QStringList>& titles,
                                      const LinkSource& from);
    // The same by titles alone, the names written as they are.
    static RewriteResult rewriteLinks(const QString& text, const QHash<QString, QStringList>& titles);
    // The shortest wikilink target by which the index reaches the note at `destination` from the note at
    // `sourcePath`: its name, else the shortest tail of its path without extension that does (each tail
    // also tried with the note's extension, "notes.txt.md"), else the whole destination. A target the index
    // would read as a file's name ("photo.png") keeps the note's extension.
    static QString linkTargetFor(const QString& destination, const QString& sourcePath, const LinkTargets& notes,
                                 const LinkedFiles* files = nullptr);

    // The kept scan, for tests; absent before the first plan.
    const std::optional<Cache>& keptScan() const { return m_cache; }

private:
    std::optional<Cache> m_cache;
};

} // namespace vesk
