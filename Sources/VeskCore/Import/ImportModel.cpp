/*
 * Implements the plain values of an import: their random ids, the counts and one-line summaries of
 * plans and reports, and the errors with their finished sentences. A plan's figures are recomputed
 * from its items on each call, so they follow changes to the list, whereas a report's summary
 * reads counters that must already be filled in. Issues and failures take their id on
 * construction, and a copy keeps it. The named error factories choose both the sentence shown and
 * the payload that code can read back.
 */
#include "Import/ImportModel.h"

namespace vesk {

namespace {

QString newImportID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// "1 note", "2 notes": the singular for exactly one.
QString countedNoun(qsizetype count, const QString& singular)
{
    // Zero takes the plural too: "0 notes".
    return QString::number(count) + u' ' + singular + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString importItemKindName(ImportItem::Kind kind)
{
    // Without a default label, compilers that check enum switches can warn when a new kind has no
    // name here; the empty string after the switch covers values outside the enum.
    switch (kind) {
    case ImportItem::Kind::note: return QStringLiteral("note");
    case ImportItem::Kind::attachment: return QStringLiteral("attachment");
    case ImportItem::Kind::database: return QStringLiteral("database");
    case ImportItem::Kind::view: return QStringLiteral("view");
    }
    return {};
}

QString importIssueSeverityName(ImportIssue::Severity severity)
{
    switch (severity) {
    case ImportIssue::Severity::info: return QStringLiteral("info");
    case ImportIssue::Severity::warning: return QStringLiteral("warning");
    case ImportIssue::Severity::blocking: return QStringLiteral("blocking");
    }
    return {};
}

// Inside the parentheses the names mean the parameters, not the members, so each text is moved
// from the argument into the field of the same name.
ImportIssue::ImportIssue(Severity severity, QString title, QString detail, std::optional<QString> sourcePath)
    : id(newImportID())
    , severity(severity)
    , title(std::move(title))
    , detail(std::move(detail))
    , sourcePath(std::move(sourcePath))
{
}

ImportFailure::ImportFailure(QString sourcePath, QString reason)
    : id(newImportID())
    , sourcePath(std::move(sourcePath))
    , reason(std::move(reason))
{
}

// The pointer leads into the plan's own list, so it is valid only while the plan lives and its
// issues are not changed. With several blocking issues, list order decides.
const ImportIssue* ImportPlan::firstBlockingIssue() const
{
    for (const ImportIssue& issue : issues) {
        if (issue.severity == ImportIssue::Severity::blocking)
            return &issue;
    }
    return nullptr;
}

bool ImportPlan::isBlocked() const
{
    return firstBlockingIssue() != nullptr;
}

qsizetype ImportPlan::noteCount() const
{
    return std::count_if(items.begin(), items.end(), [](const ImportItem& item) { return item.kind == ImportItem::Kind::note; });
}

qsizetype ImportPlan::attachmentCount() const
{
    return std::count_if(items.begin(), items.end(),
                         [](const ImportItem& item) { return item.kind == ImportItem::Kind::attachment; });
}

qsizetype ImportPlan::databaseCount() const
{
    // Views count as databases, so one database with two views gives 3.
    return std::count_if(items.begin(), items.end(), [](const ImportItem& item) {
        return item.kind == ImportItem::Kind::database || item.kind == ImportItem::Kind::view;
    });
}

qint64 ImportPlan::totalBytes() const
{
    // Items that left their size at the default 0 add nothing, so the total covers only the sizes
    // that were filled in.
    qint64 total = 0;
    for (const ImportItem& item : items)
        total += item.byteSize;
    return total;
}

QString ImportPlan::summary() const
{
    // A plan that opens its source in place returns here, so its destination folder and its other
    // items do not appear in the text.
    if (!copiesFiles) {
        // The word stays "notes" whatever the count.
        return QStringLiteral("Open ") + QString::number(noteCount())
            + QStringLiteral(" notes in place \u2014 nothing will be copied");
    }
    // The note count is shown even at zero, while the other two parts drop out: no notes and three
    // attachments read "0 notes, 3 attachments", followed by the arrow and the folder.
    QStringList parts{countedNoun(noteCount(), QStringLiteral("note"))};
    if (const qsizetype attachments = attachmentCount())
        parts.append(countedNoun(attachments, QStringLiteral("attachment")));
    if (const qsizetype databases = databaseCount())
        parts.append(countedNoun(databases, QStringLiteral("database")));
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" \u2192 ") + destinationFolder;
}

ImportReport::ImportReport(QString importerName, QString destinationFolder)
    : importerName(std::move(importerName))
    , destinationFolder(std::move(destinationFolder))
{
}

QString ImportReport::summary() const
{
    // Tested first, because the counters say nothing useful when no file was copied; failures and
    // unresolved links are left out of this sentence as well.
    if (openedInPlace)
        return QStringLiteral("Opened ") + destinationFolder + QStringLiteral(" in place. Nothing was copied.");
    QString line = countedNoun(notesWritten, QStringLiteral("note")) + QStringLiteral(" imported into ") + destinationFolder;
    if (attachmentsWritten >= 1)
        line += QStringLiteral(" \u00B7 ") + countedNoun(attachmentsWritten, QStringLiteral("attachment"));
    if (attachmentsCopied >= 1)
        line += QStringLiteral(", ") + countedNoun(attachmentsCopied, QStringLiteral("attachment"));
    if (!failures.empty())
        line += QStringLiteral(" \u00B7 ") + QString::number(failures.size()) + QStringLiteral(" failed");
    if (!unresolvedLinks.isEmpty()) {
        // Always "links", also for one.
        line += QStringLiteral(" \u00B7 ") + QString::number(unresolvedLinks.size())
            + QStringLiteral(" links couldn't be resolved");
    }
    return line;
}

// The payload doubles as the description. The base class is initialised before the members, so
// Error reads the text before it is moved into m_payload; moving it in the base initialiser would
// leave the member without it.
ImportError::ImportError(Kind kind, QString payload)
    : Error(payload)
    , m_kind(kind)
    , m_payload(std::move(payload))
{
}

// Keeps the sentence apart from the payload, for errors whose payload is a bare value or empty.
ImportError::ImportError(Kind kind, QString payload, const QString& description)
    : Error(description)
    , m_kind(kind)
    , m_payload(std::move(payload))
{
}

ImportError ImportError::destinationExists(const QString& folder)
{
    // The folder goes in twice: bare as the payload, so a caller can use it without parsing the
    // message, and quoted within the sentence.
    return ImportError(Kind::destinationExists, folder,
                       u'"' + folder
                           + QStringLiteral("\" already exists in your vault, so this import was stopped before it could "
                                            "overwrite it. Rename or delete that folder, then import again."));
}

ImportError ImportError::planMismatch()
{
    return ImportError(Kind::planMismatch, QString(),
                       QStringLiteral("This import plan doesn't match the source any more. Scan the folder again."));
}

ImportError ImportError::cancelled()
{
    return ImportError(Kind::cancelled, QString(), QStringLiteral("Import cancelled. Nothing was written."));
}

// Being virtual, it lets an importer be deleted through a NoteImporter pointer. It is also the
// first virtual function that is neither pure nor inline, so under the C++ ABI used on Linux the
// class's vtable is emitted here alone.
NoteImporter::~NoteImporter() = default;

} // namespace vesk
