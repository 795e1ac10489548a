#pragma once

// The comparison behind the approval of a proposed rewrite: the text it replaces (old) against the rewrite
// (new), as an ordered list of runs that are unchanged, removed or added, with counts of removed and added
// words.
//
// Whole lines are lined up first; words are compared only inside the stretches of lines that changed (each
// such hunk on its own), and a stretch too large to line up word by word is given whole: one removed run with
// all of its old text, then one added run with all of its new text.
//
// Units: texts are walked as extended grapheme clusters (CR LF is one character, so it never ends a line;
// only a line feed by itself does). A character is whitespace when its first scalar has the Unicode
// White_Space property. Two lines or tokens are equal when their NFC forms are; unchanged text is always
// copied from the old text, so it may differ from the new text by canonically equivalent spellings.
//
// Pure functions without state: callable from any thread. Nothing throws.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <map>
#include <vector>

namespace vesk::WordDiff {

enum class Kind { same, removed, added };

struct Run {
    // The run's number in order of creation within one comparison: 0, 1, 2, ... without gaps.
    std::int64_t id = 0;
    Kind kind = Kind::same;
    // Never empty.
    QString text;

    bool operator==(const Run&) const = default;
};

// Every result holds: no empty run and no two neighbouring runs of one kind; the same and removed runs joined
// give the old text, the same and added runs the new text (up to canonical equivalence); in each changed
// stretch the removed run comes first. Equal texts give one same run (none when both are empty).
struct Result {
    std::vector<Run> runs;
    // True when at least one changed stretch was too large for the word comparison and is given whole.
    bool coarse = false;
    // Words (maximal stretches of non-whitespace characters) in the added and the removed runs.
    std::int64_t added = 0;
    std::int64_t removed = 0;
    bool hasChanges = false;

    bool operator==(const Result&) const = default;
};

// Hunks whose old plus new line count is above this are compared as one word comparison of the whole middle.
inline constexpr qsizetype maxHunkLines = 4000;
// Word comparisons of more tokens than this (old plus new) give their stretch whole and set `coarse`.
inline constexpr qsizetype maxWordTokens = 2000;

Result compare(QStringView oldText, QStringView newText);

// The lines of a text: each ends after a line feed that is a character by itself and keeps it; a last line
// without one is kept as it is. An empty text has no lines.
QStringList lines(QStringView text);

// Maximal stretches of whitespace and of other characters, alternating. Punctuation stays with its word;
// line feeds join the whitespace around them. An empty text has no tokens.
QStringList tokenise(QStringView text);

// A shortest edit script between two sequences (Myers' greedy O(ND) search, forward, with the deciding rule
// between equally short scripts fixed): the old indices removed and the new indices inserted, each with its
// element. Elements in neither map are common, in the same order in both. Elements are equal by NFC form.
struct ChangeMap {
    std::map<qsizetype, QString> removed;
    std::map<qsizetype, QString> inserted;
};
ChangeMap changeMap(const QStringList& oldElements, const QStringList& newElements);

} // namespace vesk::WordDiff
