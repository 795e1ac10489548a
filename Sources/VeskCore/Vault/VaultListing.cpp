/*
 * Takes one timed pass over the vault, stamps the notes and documents it finds, and in an iCloud
 * Drive vault also counts what is still to be downloaded and asks for it as far as the caller's
 * policy allows. The policy and the status together decide whether to ask, and documents must also
 * pass a size ceiling. The listed items are moved into the result only after both loops have read
 * them. Outside iCloud Drive no status is looked up and no download is requested.
 */
#include "Vault/VaultListing.h"

#include "Platform/FileSystem.h"
#include "Vault/UbiquityStatus.h"

#include <QElapsedTimer>
#include <QSet>

namespace vesk {

namespace {

bool asks(UbiquityStatus status, DownloadAsk ask)
{
    switch (ask) {
    case DownloadAsk::nothing: return false;
    case DownloadAsk::staleOnly: return status == UbiquityStatus::stale;
    case DownloadAsk::everythingOwed: return needsDownload(status);
    }
    return false;
}

// A failed request is dropped without trace: the walk only counts successes.
bool request(const std::function<void(const QString&)>& requestDownload, const QString& path)
{
    try {
        requestDownload(path);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

VaultListing Vault::walk(DownloadAsk notes, DownloadAsk documents) const
{
    return walk(notes, documents, [](const QString& path) { ubiquity::startDownload(path); });
}

VaultListing Vault::walk(DownloadAsk notesAsk, DownloadAsk documentsAsk,
                         const std::function<void(const QString& path)>& requestDownload) const
{
    VaultListing listing;
    // Noted before anything is read, so a change made during the walk falls after takenAt.
    listing.takenAt = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();

    NotesAndDocuments found = enumerateNotesAndDocuments();
    const bool iCloud = m_provider == SyncProvider::iCloudDrive;

    for (const Note& note : found.notes) {
        Vault::NoteStamp stamp{note.modified, note.size, false};
        if (iCloud) {
            if (!FileSystem::itemExists(note.url))
                ++listing.stubCount;
            const UbiquityStatus status = ubiquity::of(note.url);
            const bool owed = needsDownload(status);
            if (owed)
                ++listing.owedCount;
            // The order matters: the request is sent only if the policy asks for it, and counted
            // only if it did not throw.
            if (asks(status, notesAsk) && request(requestDownload, note.url))
                ++listing.requested;
            stamp.needsDownload = owed;
        }
        listing.stamps.insert(note.relativePath, stamp);
    }

    for (const VaultDocument& document : found.documents) {
        Vault::NoteStamp stamp{document.modified, document.size, false};
        if (iCloud) {
            const UbiquityStatus status = ubiquity::of(document.url);
            const bool owed = needsDownload(status);
            if (owed)
                ++listing.documentOwedCount;
            // A document whose file is not on disk gets no size, so the ceiling in asksForDocument
            // cannot rule it out.
            const std::optional<qint64> knownSize =
                FileSystem::itemExists(document.url) ? std::optional<qint64>(document.size) : std::nullopt;
            if (asksForDocument(status, knownSize, documentsAsk) && request(requestDownload, document.url))
                ++listing.documentRequested;
            stamp.needsDownload = owed;
        }
        listing.documentStamps.insert(document.relativePath, stamp);
    }

    listing.notes = std::move(found.notes);
    listing.documents = std::move(found.documents);
    listing.folders = emptyFolderPaths();
    listing.duration = double(timer.nsecsElapsed()) / 1e9;
    return listing;
}

bool Vault::asksForDocument(UbiquityStatus status, std::optional<qint64> knownSize, DownloadAsk ask)
{
    // The ceiling holds back only known sizes above it; a size equal to it still passes. Stale
    // documents skip the ceiling.
    if (status != UbiquityStatus::stale && knownSize && *knownSize > documentAskCeiling)
        return false;
    return asks(status, ask);
}

qsizetype Vault::countedNotes(const QStringList& listed, const QStringList& pending)
{
    // The set drops duplicates, and a pending path that was not listed changes nothing: listed a,
    // b, b with pending b, c leaves 1.
    QSet<QString> remaining(listed.begin(), listed.end());
    for (const QString& path : pending)
        remaining.remove(path);
    return remaining.size();
}

} // namespace vesk
