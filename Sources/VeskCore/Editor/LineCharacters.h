#pragma once

// Character-exact tests for the ASCII markers of line classification ("#", "- ", "```", "]").
// The rules compare characters (extended grapheme clusters), so a marker only matches when no combining
// mark or other extender joins its last unit into a larger character: "## \u0301x" does not begin with
// "## " because its third character is a space with an accent. Every test here takes the ASCII fast path
// and asks ICU only when a neighbouring unit is not ASCII. Offsets are UTF-16 code units of `text`.

#include <QStringView>

namespace vesk::characters {

// True when `position` is a character boundary of `text` (the text's ends always are).
bool isBoundary(QStringView text, qsizetype position);

// True when the unit at `position` is `unit` and stands alone as one whole character.
bool isCharacter(QStringView text, qsizetype position, char16_t unit);

// True when `text` begins with the characters of `prefix` (ASCII only, no CR): the units match and the
// character boundary falls right after them.
bool startsWith(QStringView text, QStringView prefix);

// The offset of the first whole character `unit` at or after `from`, or -1.
qsizetype indexOfCharacter(QStringView text, char16_t unit, qsizetype from = 0);

} // namespace vesk::characters
