#pragma once

// The two reminder rules of notes that the save rules and held-text recovery rely on.

#include <QString>

namespace vesk {

struct FrontmatterDoc;

namespace ForeignEditNoteReminder {

// The serialised document ending with its line ending, with one more when the body is blank (unless the
// text already ends with two).
QString finished(const FrontmatterDoc& document);
// The text with its "remind" and "repeat" keys removed; unchanged when it has neither.
QString withoutReminder(const QString& text);

} // namespace ForeignEditNoteReminder
} // namespace vesk
