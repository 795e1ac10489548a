#pragma once

// Cuts a note body (or the text of a saved page or stylesheet) into passages: a heading always starts a new
// passage, passages are cut only between lines, lines inside fenced code never count as headings, and each
// passage starts with the trail of headings above it ("A > C", a blank line, the text). Sizes count
// characters (grapheme clusters). Pure; any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vesk::Chunker {

inline constexpr int defaultMaxCharacters = 1200;
inline constexpr int maxChunksPerNote = 500;

// The passages in body order, at most `maxChunks`. A single line longer than the limit is a passage of its
// own (lines are never split).
QStringList chunks(QStringView body, int maxCharacters, int maxChunks);

} // namespace vesk::Chunker
