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
    int twinLinks = 0;     // of those, links from a case twin to the other, by its bare name as spelled there
    int relativeLinks = 0; // of those, links written as a path from the linking note's folder ("../")
};

// What a vault holds beyond the shape above.
struct ObsidianVaultOptions {
    // Every twentieth note is the case twin of the note before it ("Note 6" and "note 6", in other folders),
    // each linking the other by its bare name as the other spells it.
    bool caseTwins = false;
    // One link in five is written as a path from the linking note's folder ("../../Projects/Project 3/Plan"),
    // as a vault whose settings choose relative links writes them.
    bool relativeLinks = false;
};

// Writes `notes` notes (and a ".obsidian" folder) under `root`; an empty shape when a write fails. The same
// count and options give the same vault on every machine.
ObsidianVaultShape writeObsidianVault(const QString& root, int notes, ObsidianVaultOptions options = {});

} // namespace vesk::bench
