#pragma once

// Backspace right after a Markdown marker: the marker goes, as CommonMark reads the note. A list item's
// marker ("- ", "3. ", "- [ ] "), an ATX heading's "#" run, a block quote's ">" (with a callout's "[!type]")
// is deleted only where cmark-gfm reads that construct with its marker ending at the caret; a nested item
// moves one level out instead (Shift-Tab). Anywhere else (code, HTML, a number that only continues a
// paragraph, the frontmatter) Backspace deletes one character as in plain text.
//
// Removing a marker must leave the rest of the note as it was: the lines of a removed item's content move
// left with it, so that its later paragraphs and nested lists stay text and lists where the item stood; every
// other block keeps its kind and the items and quotes that hold it, and no line turns into code or out of
// it. Where the removal cannot keep that, Backspace deletes one character, and where even that would, it
// does nothing.
//
// Offsets are UTF-16 units of the whole text. A pure function: safe from any thread, never fails.

#include "Editor/BlockCommands.h"

#include <QStringView>
#include <optional>

namespace vesk::BlockModel {

// What Backspace with the caret at `caret` (an empty selection) does to `text`: absent when it deletes the
// character before the caret as plain text; otherwise the edits to make (bottom to top, so each offset holds
// in the text as given) and the caret after them. No edits at all: the key changes nothing.
std::optional<ListKeyEdits> markerBackspace(QStringView text, qsizetype caret);

} // namespace vesk::BlockModel
