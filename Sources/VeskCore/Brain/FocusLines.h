#pragma once

// Focus lines for short fact lookups ("what is Anna's phone number"): the lines of the quoted excerpts that
// mention the question's rarest key word, put into a short block that tells the model to read the answer
// from them. A model reading many excerpts otherwise misses the one line or takes a similar line from
// another note. Only requests to the on-device model carry the block.
//
// Everything here is pure and may run on any thread. Characters are grapheme clusters; letters and numbers
// are the Unicode categories L and N.

#include "Brain/BrainTypes.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vesk::FocusLines {

// One picked line: the title of the note it comes from and the line, trimmed and possibly shortened.
struct Line {
    QString title;
    QString text;

    friend bool operator==(const Line&, const Line&) = default;
};

// The lower-case words that never count as key words.
const QSet<QString>& stopwords();

// The key words of a text in order of first appearance: lower-cased runs of letters and numbers of at least
// two characters that are not stopwords, each once. Apostrophes separate ("anna's" gives "anna").
QStringList keywords(const QString& text);

// Whether the question looks like a fact lookup: one to four key words and none of the phrases of a request
// for a summary or an explanation.
bool isLookup(const QString& question);

// The lines of the chunks that mention the question's rarest key words (as whole words, ignoring case), in
// chunk and line order, each lower-cased text once, at most `maxLines`, each cut to `maxLineLength`
// characters plus "…". A note whose title holds the key word lends its first suitable line. Empty when
// the question has no key word or one of them occurs in no chunk.
std::vector<Line> extract(const QString& question, const std::vector<RetrievedChunk>& chunks, int maxLines,
                          int maxLineLength);

// The focus text for a request, or absent: only for a lookup question with one to eight picked lines.
std::optional<QString> block(const QString& question, const std::vector<RetrievedChunk>& chunks);

// Whether a trimmed line may stand for a note whose title holds the key word: it has a letter or number, is
// not the title itself or a breadcrumb under it, and is not an "attachments" breadcrumb.
bool isLendable(const QString& line, const QString& title);

} // namespace vesk::FocusLines
