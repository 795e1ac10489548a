#pragma once

// Recency order of notes: the workspace's newest-first list and the home digest's recent notes.
// Pure functions of their arguments; any thread may call them.

#include "Vault/Note.h"

#include <QSet>
#include <QString>
#include <cstddef>
#include <vector>

namespace vesk::RecentlyChanged {

// The number of recently changed notes to show.
inline constexpr int limit = 5;

// The same notes, newest `modified` first. Equal dates fall back to the paths in Unicode scalar order of
// their NFC forms (so "B.md" before "a.md"); equal dates and paths keep their order (stable).
std::vector<Note> byRecency(std::vector<Note> notes);

// Where `note` goes in `sorted`, a list already in byRecency's order that does not hold its path: the index
// byRecency would give it in the list with it added. O(log n).
std::size_t placeOf(const std::vector<Note>& sorted, const Note& note);

// The first `count` notes of `notes` (already in the wanted order) whose paths are not in `hiding`,
// in input order. `count` must not be negative.
std::vector<Note> pick(const std::vector<Note>& notes, const QSet<QString>& hiding, int count = limit);

} // namespace vesk::RecentlyChanged
