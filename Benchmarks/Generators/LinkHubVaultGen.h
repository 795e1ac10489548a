#pragma once

// A generated vault whose one note name thousands of links use: `notes` notes in `folders` folders, each
// folder holding an "index.md" that lists a few notes of its folder, and `linkingIndex` of the other notes
// linking "[[index]]" beside links to other notes by their names. The links of "index" then resolve to
// the "index.md" of the linking note's own folder, and move whenever one of them arrives, goes or is
// renamed. The same seed gives the same vault.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vesk::bench {

struct LinkHubShape {
    int notes = 10000;        // the folders' index notes included
    int folders = 300;
    int linkingIndex = 5000;  // notes holding "[[index]]"
    int otherLinks = 3;       // links to other notes by name, in every note that is no index note
};

struct LinkHubVault {
    QStringList notes;   // vault-relative paths, in the order written
    QStringList hubs;    // the folders' "index.md", folder by folder
};

// Writes the vault below `root` (which must exist); empty lists when a file could not be written.
LinkHubVault generateLinkHubVault(const QString& root, const LinkHubShape& shape = {}, std::uint64_t seed = 78);

} // namespace vesk::bench
