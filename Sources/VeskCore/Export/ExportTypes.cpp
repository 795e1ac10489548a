/*
 * Gives each export format its identifier, labels, extension and vault layout, and builds the
 * exporter's errors. rawValue holds the identifiers, and fromRawValue finds a format by running
 * allCases through it, so a format left out of that list could not be read back. Errors come from
 * static factories over a private constructor, which keeps kind, sentence and payload matched.
 * Only renderFailed also records a format.
 */
#include "Export/ExportTypes.h"

#include "Platform/FileSystem.h"

namespace vesk {

namespace ExportFormats {

// The list is built on the first call, once even if several threads arrive together, and the
// returned reference stays valid from then on.
const QList<ExportFormat>& allCases()
{
    static const QList<ExportFormat> cases{ExportFormat::markdown, ExportFormat::html, ExportFormat::pdf,
                                           ExportFormat::docx, ExportFormat::textBundle, ExportFormat::json};
    return cases;
}

QString rawValue(ExportFormat format)
{
    // With no default case, compilers can warn when a new format is not handled here. The empty
    // return below serves only a value outside the enum.
    switch (format) {
    case ExportFormat::markdown: return QStringLiteral("markdown");
    case ExportFormat::html: return QStringLiteral("html");
    case ExportFormat::pdf: return QStringLiteral("pdf");
    case ExportFormat::docx: return QStringLiteral("docx");
    case ExportFormat::textBundle: return QStringLiteral("textBundle");
    case ExportFormat::json: return QStringLiteral("json");
    }
    return {};
}

// Searching the output of rawValue keeps the two directions in step without a second table. The
// match is exact: "textBundle" is found, "textbundle" is not.
std::optional<ExportFormat> fromRawValue(QStringView raw)
{
    for (ExportFormat format : allCases()) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

// renderFailed puts this name, lowercased, into its sentence, so a change here also alters that
// error text.
QString displayName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::markdown: return QStringLiteral("Markdown");
    case ExportFormat::html: return QStringLiteral("HTML");
    case ExportFormat::pdf: return QStringLiteral("PDF");
    case ExportFormat::docx: return QStringLiteral("Word document");
    case ExportFormat::textBundle: return QStringLiteral("TextBundle");
    case ExportFormat::json: return QStringLiteral("JSON");
    }
    return {};
}

// Not interchangeable with the raw value: markdown gives "md" and textBundle gives "textbundle",
// and fromRawValue accepts neither.
QString fileExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::markdown: return QStringLiteral("md");
    case ExportFormat::html: return QStringLiteral("html");
    case ExportFormat::pdf: return QStringLiteral("pdf");
    case ExportFormat::docx: return QStringLiteral("docx");
    case ExportFormat::textBundle: return QStringLiteral("textbundle");
    case ExportFormat::json: return QStringLiteral("json");
    }
    return {};
}

QString fidelityNote(ExportFormat format)
{
    switch (format) {
    case ExportFormat::markdown:
        return QStringLiteral("Your files, unchanged. Optionally with [[wikilinks]] rewritten as standard Markdown links.");
    case ExportFormat::html:
        return QStringLiteral("One self-contained file per note, images included. Opens in any browser, offline.");
    case ExportFormat::pdf:
        // The dash is written as an escape, so the text does not depend on how the source file is
        // encoded.
        return QStringLiteral("Fixed layout for printing and sharing. Text and links only \u2014 not re-importable.");
    case ExportFormat::docx:
        return QStringLiteral("Headings, formatting, lists, tables and links. Images and embeds are not carried across.");
    case ExportFormat::textBundle:
        return QStringLiteral("Markdown plus its images, in the open format most Markdown editors can import.");
    case ExportFormat::json:
        return QStringLiteral(
            "Everything Vesk has indexed \u2014 properties, links, tags, tasks, headings \u2014 for scripting.");
    }
    return {};
}

bool producesSingleFileForVault(ExportFormat format)
{
    // A newly added format counts as a folder export unless it is named here.
    return format == ExportFormat::json;
}

} // namespace ExportFormats

// The finished sentence goes to the base class; the payload keeps the bare value so that callers
// need not parse it out of the text.
ExportError::ExportError(Kind kind, QString description, QString payload, std::optional<ExportFormat> format)
    : Error(std::move(description))
    , m_kind(kind)
    , m_payload(std::move(payload))
    , m_format(format)
{
}

ExportError ExportError::noteUnreadable(const QString& relativePath)
{
    // The sentence promises that nothing has been written, so this error fits only while that
    // still holds for the destination.
    return ExportError(Kind::noteUnreadable,
                       QStringLiteral("Couldn't read \"") + relativePath
                           + QStringLiteral("\", so it was left out. Nothing has been written."),
                       relativePath);
}

ExportError ExportError::renderFailed(ExportFormat format, const QString& detail)
{
    // For pdf the text starts "Couldn't build the pdf: ", and Word document turns into "word
    // document". Nothing is added after the detail, so it must end the sentence itself.
    return ExportError(Kind::renderFailed,
                       QStringLiteral("Couldn't build the ") + ExportFormats::displayName(format).toLower()
                           + QStringLiteral(": ") + detail,
                       detail, format);
}

ExportError ExportError::destinationUnwritable(const QString& destination)
{
    // The sentence quotes only the folder's name, while the payload keeps the whole path.
    return ExportError(Kind::destinationUnwritable,
                       QStringLiteral("Vesk can't write to \"") + FileSystem::fileName(destination)
                           + QStringLiteral("\". Choose another folder."),
                       destination);
}

ExportError ExportError::destinationInsideVault(const QString& destination)
{
    // Has its own kind because the folder may well be writable; the remedy is a place outside the
    // vault, not different permissions.
    return ExportError(Kind::destinationInsideVault,
                       QStringLiteral("An export can't go inside the vault it exports, and \"")
                           + FileSystem::fileName(destination)
                           + QStringLiteral("\" is inside it. Choose a folder outside the vault."),
                       destination);
}

ExportError ExportError::nothingToExport()
{
    // The empty braces make an empty payload, and the format stays absent by default.
    return ExportError(Kind::nothingToExport, QStringLiteral("There are no notes in this vault to export."), {});
}

ExportError ExportError::cancelled()
{
    // Like noteUnreadable, this tells the user that nothing was written, so whoever raises it must
    // leave no output at the destination.
    return ExportError(Kind::cancelled, QStringLiteral("Export cancelled. Nothing was written."), {});
}

} // namespace vesk
