#pragma once

// The chat's rewrite protocol: the prompt texts that ask a model for the complete new text of a note or a
// selection in a block fenced "```replacement" ... "```" (and, for a note, for a file plan on the note
// itself), and the parser that takes the block out of the reply. Nothing here writes a file; a found
// block becomes a NoteEdit (Brain/NoteEdit.h) that waits for approval. Pure functions, any thread.

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk::ChatRewrite {

// "replacement": the word after the three backticks of the opening fence.
const QString& marker();
// The rewrite prompt: a line break, then one paragraph, no line break at the end.
const QString& instructions();
// The note-as-a-file prompt: fourteen lines joined by line breaks, the first empty, none after the last.
const QString& noteFileInstructions();

// The text inside the reply's first replacement block: from just after the opening fence's line up to the
// line break before the fence that closes it. Whatever stands on the opening fence's line after
// "replacement" is ignored. Fenced code blocks inside the replacement are kept whole: the block ends at the
// fence that closes the outer one, not at an inner block's fence: a bare "```" line (spaces, tabs and a CR
// after it allowed) after which only a short remark follows, else the first bare "```" line that closes no
// labelled inner block ("```python" ... "```"), and always before a second opening fence. Not trimmed; may
// be empty. None when there is no opening fence, no line after it, or no such closing fence below the
// fence's line (a fence right after the fence line opens an inner block: an empty block needs an empty
// line).
std::optional<QString> extract(QStringView reply);

// The reply without its replacement block (from the opening fence's first backtick through the closing
// fence's three backticks; the rest of that line stays), trimmed of whitespace and line breaks. The reply
// unchanged, untrimmed, when extract() finds no block.
QString removing(QStringView reply);

// Whether the reply contains the opening fence, closed or not (a reply still streaming, or cut off).
bool looksLikeReplacement(QStringView reply);

} // namespace vesk::ChatRewrite
