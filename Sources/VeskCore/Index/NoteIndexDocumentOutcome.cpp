// Indexing one saved page or stylesheet by path, with an outcome the caller can act on, and the pending
// rows of documents.

#include "Index/NoteIndex.h"
#include "Markdown/PageDecoding.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <QFileInfo>

namespace vesk {

namespace {

// Settles for one path whether its document has to be read again, and keeps the reason when it
// cannot be. indexDocument rules out other kinds of path first, then content not on disk, missing
// files and unchanged stamps, and only then reads and writes. Obstacles met up to the read are
// stored in pending_notes, which the two queries at the end read back. Notes share that table, so
// the predicate here picks out pages and stylesheets.
QString documentsPredicate(QStringView column)
{
    // The outer parentheses keep the OR together wherever a caller embeds the text.
    return u'(' + Vault::sqlIsPage(column) + QStringLiteral(" OR ") +
           Vault::sqlIsStylesheet(column) + u')';
}

} // namespace

NoteIndex::DocumentIndexOutcome NoteIndex::indexDocument(const QString& relativePath, const Vault& vault)
{
    const std::optional<Vault::IndexedKind> kind = Vault::indexedKind(relativePath);
    if (!kind || *kind == Vault::IndexedKind::note)
        return DocumentIndexOutcome::unchanged();
    // Vanished is the answer here even when the file exists on disk.
    if (Vault::isInsideSavedPageFolder(relativePath, vault))
        return DocumentIndexOutcome::vanished();

    const QString url = vault.root() + u'/' + relativePath;
    const auto pending = [&](const QString& reason) {
        try {
            recordPending(relativePath, reason);
        } catch (const std::exception&) {
            // The outcome stays pending either way.
        }
        return DocumentIndexOutcome::pending(reason);
    };
    // This comes before the existence test so that a document whose content is not local ends as
    // pending, not as vanished.
    switch (ubiquity::of(url)) {
    case UbiquityStatus::stale:
        try {
            ubiquity::startDownload(url);
        } catch (const std::exception&) {
        }
        return pending(staleReason());
    case UbiquityStatus::placeholder:
        return pending(placeholderReason());
    case UbiquityStatus::downloading:
        return pending(downloadingReason());
    case UbiquityStatus::materialised:
    case UbiquityStatus::notUbiquitous:
        break;
    }

    const QFileInfo info(url);
    if (!info.exists() || info.isDir())
        return DocumentIndexOutcome::vanished();
    // An unreadable modification time becomes a fixed date 2000 years before 1970, so repeated
    // attempts give the same stamp.
    VaultDocument document;
    document.relativePath = relativePath;
    document.url = url;
    document.kind = *kind;
    // Read the way the vault listing reads it, so that the stamps of both compare equal.
    document.modified = FileSystem::modificationTime(url).value_or(
        QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-2000));
    document.size = info.size();

    const QHash<QString, DocumentStamp> stamps = storedDocumentStamps(relativePath);
    const auto stamp = stamps.constFind(relativePath);
    if (stampMatches(stamp == stamps.cend() ? std::nullopt : std::optional<DocumentStamp>(*stamp), document)) {
        // A matching stamp means the index is current, so a pending row left by an earlier attempt
        // is obsolete.
        try {
            run(QStringLiteral("DELETE FROM pending_notes WHERE relative_path = ?"), {SQLValue::text(relativePath)});
        } catch (const std::exception&) {
        }
        return DocumentIndexOutcome::unchanged();
    }

    QByteArray data;
    try {
        // A document of exactly maxRawBytes still gets the full limit; one byte more gets
        // titlePrefixBytes.
        data = AtomicWrite::readData(url, document.size <= HTMLText::maxRawBytes ? HTMLText::maxRawBytes
                                                                                 : HTMLText::titlePrefixBytes);
    } catch (const std::exception& error) {
        // The file can disappear between the check above and the read; that leaves no pending row.
        if (!QFileInfo::exists(url))
            return DocumentIndexOutcome::vanished();
        const bool notDownloaded =
            ubiquity::isEvictionError(error) || dynamic_cast<const VaultWriteError*>(&error) != nullptr;
        return pending(notDownloaded ? placeholderReason() : unreadableReason());
    }

    try {
        // A false result from write counts as unchanged; only an exception means failure.
        return write(prepared(document, data)) ? DocumentIndexOutcome::indexed() : DocumentIndexOutcome::unchanged();
    } catch (const std::exception&) {
        return DocumentIndexOutcome::pending(unindexableReason());
    }
}

// A failed query is not reported: the caller gets the rows collected until then, possibly none.
std::vector<NoteIndex::PendingRow> NoteIndex::pendingDocuments() const
{
    std::vector<PendingRow> rows;
    try {
        query(QStringLiteral("SELECT relative_path, reason FROM pending_notes\nWHERE ") +
                  documentsPredicate(u"relative_path") + QStringLiteral(" ORDER BY relative_path"),
              {}, [&](const Row& row) { rows.push_back(PendingRow{row.text(0), row.text(1)}); });
    } catch (const IndexError&) {
    }
    return rows;
}

// Notes come first, documents second: three notes and two pages give {3, 2}. SUM over an empty
// table is NULL, which COALESCE turns into 0. A failed query also leaves {0, 0}.
std::pair<qint64, qint64> NoteIndex::pendingCounts() const
{
    std::pair<qint64, qint64> counts{0, 0};
    try {
        query(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN ") +
                  Vault::sqlIsNote(u"relative_path") +
                  QStringLiteral(" THEN 1 ELSE 0 END), 0),\n       COALESCE(SUM(CASE WHEN ") +
                  documentsPredicate(u"relative_path") + QStringLiteral(" THEN 1 ELSE 0 END), 0)\nFROM pending_notes"),
              {}, [&](const Row& row) { counts = {row.integer(0), row.integer(1)}; });
    } catch (const IndexError&) {
    }
    return counts;
}

} // namespace vesk
