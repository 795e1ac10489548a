#pragma once

// The exporter's public value types: the formats a note or the vault can be exported to, the switches that
// shape an export, the progress record of a vault export and the error whose descriptions are the sentences
// the export window shows. Plain values; any thread.

#include "Support/Error.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

enum class ExportFormat { markdown, html, pdf, docx, textBundle, json };

namespace ExportFormats {
// Every format in the order of the export window's picker.
const QList<ExportFormat>& allCases();
// The raw value, which is also the identifier and the serialised form ("textBundle" is camel-cased).
QString rawValue(ExportFormat format);
inline QString id(ExportFormat format) { return rawValue(format); }
// Exact, case-sensitive match of a raw value; absent for any other text.
std::optional<ExportFormat> fromRawValue(QStringView raw);
QString displayName(ExportFormat format);
// Without the dot: "md", "html", "pdf", "docx", "textbundle", "json".
QString fileExtension(ExportFormat format);
// The one sentence the export window shows for the chosen format.
QString fidelityNote(ExportFormat format);
// True for JSON only: a vault export in JSON is one file, every other format a folder.
bool producesSingleFileForVault(ExportFormat format);
} // namespace ExportFormats

struct ExportOptions {
    bool resolveWikilinks = false;
    bool includeFrontmatter = true;
    bool includeAttachments = true;
    QSizeF pageSize{595, 842}; // PDF points
    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

struct ExportProgress {
    int completed = 0;
    int total = 0;
    QString currentPath; // vault-relative path of the note about to be exported; empty in the final report
    // 0 when total is below 1, else completed / total.
    double fraction() const { return total < 1 ? 0.0 : double(completed) / double(total); }
    friend bool operator==(const ExportProgress&, const ExportProgress&) = default;
};

// The exporter's failures. description() is the finished sentence for the user.
class ExportError : public Error {
public:
    enum class Kind { noteUnreadable, renderFailed, destinationUnwritable, destinationInsideVault, nothingToExport, cancelled };

    static ExportError noteUnreadable(const QString& relativePath);
    static ExportError renderFailed(ExportFormat format, const QString& detail);
    // `destination`: the absolute path of the destination folder; only its last component is quoted.
    static ExportError destinationUnwritable(const QString& destination);
    // A destination inside the vault being exported (directly or through a link): writable, but refused, so the
    // export never lands among the notes it copies. Quotes the destination's last component as above.
    static ExportError destinationInsideVault(const QString& destination);
    static ExportError nothingToExport();
    static ExportError cancelled();

    Kind kind() const noexcept { return m_kind; }
    // The note path, the render detail or the destination path; empty for the other cases.
    const QString& payload() const noexcept { return m_payload; }
    std::optional<ExportFormat> format() const noexcept { return m_format; }

private:
    ExportError(Kind kind, QString description, QString payload, std::optional<ExportFormat> format = {});
    Kind m_kind;
    QString m_payload;
    std::optional<ExportFormat> m_format;
};

} // namespace vesk
