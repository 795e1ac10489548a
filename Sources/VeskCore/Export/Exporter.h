#pragma once

// The entry of the export subsystem: exports one note or every note of the vault to a format, into a folder
// the user chose. Renderers write into a hidden staging folder (".vesk-export-" + UUID) inside the
// destination, and only when everything is complete is the result moved into place with one rename that
// never replaces anything (the next free name is taken when the chosen one appeared meanwhile). The staging
// folder is removed on every way out, so a failed or cancelled export leaves the destination as it was.
//
// Threads: both export calls are synchronous and run on the caller's worker thread, never the GUI thread.
// Cancellation is the stop token, read only between notes (never while one note renders). The progress
// callback is called on the exporting thread, once per note before it is read and once at the end.
//
// Failures are thrown: ExportError, the VaultWriteError of a note read, FileSystemError of the staging
// folder's files, or a renderer's error. Note content never makes an export fail.

#include "Export/ExportTypes.h"
#include "Export/LinkResolver.h"
#include "Export/LinkRewriter.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/NoteScan.h"
#include "Vault/Note.h"
#include "Vault/Vault.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesk {

// A note as the exporter hands it to every renderer.
struct LoadedNote {
    Note note;
    FrontmatterDoc doc; // of the note's text
    NoteScan scan;      // of doc.body, markup masked
};

// Lower-cased vault-relative note path -> the note's output path inside the exported folder.
using VaultPathMap = QHash<QString, QString>;

// How an HTML page links wikilinks: plain text, or linked to the other exported pages through the map.
struct WikilinkRendering {
    std::optional<VaultPathMap> linked;
    static WikilinkRendering plain() { return {}; }
    static WikilinkRendering withMap(VaultPathMap map) { return WikilinkRendering{std::move(map)}; }
    bool isLinked() const { return linked.has_value(); }
};

enum class HTMLAppearance { page, pdf };

class Exporter final {
public:
    using ProgressCallback = std::function<void(const ExportProgress&)>;
    // Lays out an HTML page and returns the PDF bytes; throws ExportError::renderFailed. The application
    // provides it (the core has no web engine); without one a PDF export fails with renderFailed.
    using PDFRenderer = std::function<QByteArray(const QString& html, const QSizeF& pageSize)>;
    using Clock = std::function<QDateTime()>;

    Exporter(Vault vault, ExportOptions options);

    const Vault& vault() const { return m_vault; }
    const ExportOptions& options() const { return m_options; }
    void setOptions(const ExportOptions& options) { m_options = options; }
    void setPDFRenderer(PDFRenderer renderer) { m_pdfRenderer = std::move(renderer); }
    // The moment written as "exportedAt" and stamped into Word packages; the system clock by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Exports one note; returns the absolute path of the file (or TextBundle folder) made in the destination.
    QString exportNote(const Note& note, ExportFormat format, const QString& destination,
                       std::stop_token stop = {}) const;
    // Exports every note; returns the absolute path of the folder (or, for JSON, the file) made.
    QString exportVault(ExportFormat format, const QString& destination, const ProgressCallback& progress = {},
                        std::stop_token stop = {}) const;

    // The first of "name", "stem 2.ext", "stem 3.ext"... that no item in the folder has.
    static QString uniqueURL(const QString& folder, const QString& name);
    // The last component of a vault-relative path without its extension, made a safe file name.
    static QString outputBaseName(QStringView relativePath);
    // The notes of the vault in canonical path order, leaving out any whose real location lies outside it.
    std::vector<Note> exportableNotes() const;

    // Reads and parses a note; the scan is left empty unless `withScan`. A note that is a link to a file
    // outside the vault is unreadable. Throws the VaultWriteError of the read, else ExportError::noteUnreadable.
    LoadedNote load(const Note& note, bool withScan = true) const;

    // ---- Markdown ----
    // The Markdown export text of one note. In a vault export `outputs` maps every note to its exported
    // file, so rewritten links lead to the exported files even when a name changed.
    QString markdownDocument(const LoadedNote& loaded, const LinkResolver& resolver,
                             const VaultPathMap* outputs = nullptr) const;
    // The standard-Markdown replacement of one wikilink seen from the note at `from`, or absent to keep it.
    static std::optional<QString> markdownLink(const WikilinkParts& parts, bool isEmbed, QStringView from,
                                               const LinkResolver& resolver, const VaultPathMap* outputs = nullptr);

    // ---- HTML ----
    // The self-contained page of one note: stylesheet and images inside, the properties table when
    // frontmatter is included, the rendered body.
    QString htmlDocument(const LoadedNote& loaded, const LinkResolver& resolver, HTMLAppearance appearance,
                         const WikilinkRendering& wikilinks) const;
    // The frontmatter as a section of property rows, or absent when there is nothing to show.
    static std::optional<QString> propertiesTable(const FrontmatterDoc& doc);
    // The page's fixed stylesheet.
    static const QString& stylesheet();

    // ---- TextBundle ----
    // Writes the note as a TextBundle folder at `target` (created here): "text.md" with its links to vault
    // files rewritten to copies in "assets", "info.json", and "assets" unless nothing was copied. Only regular
    // files inside the vault are copied. Throws FileSystemError when a part cannot be written.
    void writeTextBundle(const LoadedNote& loaded, const QString& target, const LinkResolver& resolver) const;
    // The text of every bundle's "info.json".
    static QByteArray textBundleInfo();

    // ---- JSON ----
    // The document of schema "vesk.vault.export.v1" describing the notes in the order given. Throws
    // ExportError::renderFailed (json) when a property number is not finite.
    QByteArray jsonData(const std::vector<LoadedNote>& notes, const LinkResolver& resolver) const;

private:
    void checkWritable(const QString& destination) const;
    static QString stagingDirectory(const QString& destination);
    // Takes the text written so far out of a page being made, leaving what it does not take in place.
    using PageSpill = std::function<void(QString& written)>;
    // Writes the page of htmlDocument onto `out`. `spill`, when set, is handed `out` after the head, after
    // every property row and at the end, so a page going to a file is never held whole.
    void writeHTMLDocument(QString& out, const LoadedNote& loaded, const LinkResolver& resolver,
                           HTMLAppearance appearance, const WikilinkRendering& wikilinks,
                           const PageSpill& spill) const;
    // Writes the properties table onto `out` (spilling after each row); false, with nothing written, when
    // there is nothing to show.
    static bool writePropertiesTable(QString& out, const FrontmatterDoc& doc, const PageSpill& spill);
    void render(const LoadedNote& loaded, ExportFormat format, const QString& target, const LinkResolver& resolver,
                const WikilinkRendering& wikilinks, const VaultPathMap* outputs) const;
    void copyAttachments(const QString& root, const LinkResolver& resolver, const std::stop_token& stop) const;
    // Moves the staged item to a free name for `name` in the destination.
    static QString publish(const QString& staged, const QString& destination, const QString& name);
    QDateTime now() const;
    QString canonicalVaultRoot() const;

    Vault m_vault;
    ExportOptions m_options;
    PDFRenderer m_pdfRenderer;
    Clock m_clock;
};

} // namespace vesk
