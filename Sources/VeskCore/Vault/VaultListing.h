#pragma once

// A timed snapshot of everything the vault holds: notes and documents with their stamps, every folder,
// and, in an iCloud Drive vault, how many files the service still owes this computer. The walk may also
// ask the service to download what is missing. Made by `Vault::walk`; a plain value.

#include "Vault/Note.h"
#include "Vault/Vault.h"
#include "Vault/VaultDocument.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace vesk {

// How much a walk asks the sync service to download.
enum class DownloadAsk {
    nothing,        // ask for nothing
    staleOnly,      // only files whose local copy is out of date
    everythingOwed, // every file that is stale, a placeholder or downloading
};

struct VaultListing {
    std::vector<Note> notes;                   // in listing order
    QHash<QString, Vault::NoteStamp> stamps;   // by note relativePath
    QStringList folders;                       // every folder (Vault::emptyFolderPaths)
    int stubCount = 0;                         // notes present only as an iCloud placeholder
    int owedCount = 0;                         // notes not fully downloaded
    int requested = 0;                         // notes whose download was asked for successfully
    std::vector<VaultDocument> documents;
    QHash<QString, Vault::NoteStamp> documentStamps; // by document relativePath
    int documentOwedCount = 0;
    int documentRequested = 0;
    QDateTime takenAt;                         // when the walk started
    double duration = 0;                       // seconds the walk took

    friend bool operator==(const VaultListing&, const VaultListing&) = default;
};

} // namespace vesk
