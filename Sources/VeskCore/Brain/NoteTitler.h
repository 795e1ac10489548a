#pragma once

// Title proposals for a note. The note is reduced to a short plain excerpt (no frontmatter, headings, images,
// link targets or list markers) that is sent instead of the whole note; the model's reply becomes one line
// without list markers, labels, quotes or closing punctuation, not an echo of the prompt's own words, at most
// 80 characters, and safe as a file name: with " 2" and ".md" after it the name still fits Linux's 255 bytes.
//
// Pure functions; the shared expressions and word lists are built once, thread-safely, on first use.
// Nothing throws: a reply without a usable title gives none.

#include <QString>
#include <QStringList>
#include <optional>

namespace vesk::NoteTitler {

// The excerpt is cut to this many characters (grapheme clusters).
inline constexpr qsizetype maxExcerptCharacters = 1500;
// A longer title is shortened to this many characters.
inline constexpr qsizetype maxTitleLength = 80;

// The system prompt.
const QString& instructions();

// The note's body without headings, image embeds, link targets, list markers, task boxes and wiki-link
// brackets; trimmed; at most `maxExcerptCharacters` characters.
QString excerpt(const QString& note);

// Whether the excerpt holds at least 12 Unicode scalars other than white space and line breaks.
bool hasEnoughText(const QString& note);

// "Name this note.", two line feeds and the excerpt.
QString userMessage(const QString& note);

// The title a reply proposes, or absent.
std::optional<QString> parse(const QString& reply);

// ---- Steps of parse(), public for tests ----

// One reply line as a bare candidate: quotes and emphasis marks, a list marker, a "Title:" label and leading
// "#" removed.
QString unwrapped(const QString& line);

// Whether a candidate only repeats the prompt's own words (an empty candidate does).
bool isEcho(const QString& candidate);

// A title of more than `maxCharacters` characters cut to that many, then before the last space among them,
// then trimmed of quotes and emphasis marks; a shorter title unchanged.
QString shortened(const QString& title, qsizetype maxCharacters);

} // namespace vesk::NoteTitler
