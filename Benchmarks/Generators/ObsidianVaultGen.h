#pragma once

// A generated Obsidian vault shaped like a real one: notes in nested folders (areas, projects, a daily
// journal by year and month, resources), many names repeated across folders, and links written the ways
// Obsidian writes them: bare names for unique ones, folder paths from the vault root for repeated ones
// (its "absolute" and "shortest" link formats), headings, aliases, embeds, links in tables with the pipe
// escaped, and a share of links to notes that do not exist.

#include <QString>

namespace vesk::bench {

struct ObsidianVaultShape {
    int notes = 0;
    int links = 0;         // wikilinks written in all
    int missingLinks = 0;  // of those, links to notes nobody has
};

// Writes `notes` notes (and a ".obsidian" folder) under `root`; an empty shape when a write fails. The same
// count gives the same vault on every machine.
ObsidianVaultShape writeObsidianVault(const QString& root, int notes);

} // namespace vesk::bench
