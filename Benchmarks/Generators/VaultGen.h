#pragma once

// A generated vault on disk for the listing benchmarks: notes spread over a tree of folders, with the
// clutter a real vault has (attachments, a saved page with its companion folder, a ".git" folder and a
// ".vesk" folder that the walk must not enter). The same seed gives the same tree.

#include <QString>
#include <cstdint>

namespace vesk::bench {

struct VaultShape {
    int notes = 10000;
    int folders = 1000;
    int attachmentsPerFolder = 1;
    int ignoredFiles = 500; // files inside ".git", never visited by the walk
};

// Writes the vault below `root` (which must exist and be empty); returns false when a file could not be
// made. Folders nest up to three levels ("f12/f345/f678"); notes are 200 to 2,000 bytes of words.
bool generateVault(const QString& root, const VaultShape& shape = {}, std::uint64_t seed = 7);

} // namespace vesk::bench
