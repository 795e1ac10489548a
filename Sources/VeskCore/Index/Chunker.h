#pragma once

// Cuts a note body (or the text of a saved page or stylesheet) into passages: a heading, as CommonMark reads
// it (ATX or setext, never inside code or HTML), always starts a new passage, passages are cut only between
// lines, and each passage starts with the trail of headings above it ("A > C", a blank line, the text). Sizes
// count characters (grapheme clusters). Pure; any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace vesk {
class CommonMarkTree;
}

namespace vesk::Chunker {

inline constexpr int defaultMaxCharacters = 1200;
inline constexpr int maxChunksPerNote = 500;

// The passages in body order, at most `maxChunks`. A single line longer than the limit is a passage of its
// own (lines are never split).
QStringList chunks(QStringView body, int maxCharacters, int maxChunks);

// Where one passage lies in the body it was cut from: the passage is its heading trail (empty when no
// heading is above it), a blank line when there is a trail, then the body's code points from `start` to
// `start + length`. Offsets count Unicode code points (a surrogate pair is one, a lone surrogate one), the
// unit SQLite's substr() counts in for text, so the index can slice a passage out of the stored body.
struct Passage {
    QString trail;
    qsizetype start = 0;
    qsizetype length = 0;
    // The passage's text, given the body it was cut from.
    QString text(QStringView body) const;
    friend bool operator==(const Passage&, const Passage&) = default;
};

// The passages of chunks() as places in the body; passages(...)[i].text(body) == chunks(...)[i].
std::vector<Passage> passages(QStringView body, int maxCharacters, int maxChunks);
// The same, of the body a tree was read from, for a caller that has read it already.
std::vector<Passage> passages(const CommonMarkTree& tree, int maxCharacters, int maxChunks);

} // namespace vesk::Chunker
