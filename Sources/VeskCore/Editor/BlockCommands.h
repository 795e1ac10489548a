#pragma once

// The editor's block commands: pure text transformations over CommonMark's reading of the note (a line's
// role, Editor/BlockRoles.h, and its lists, Editor/ListReading.h): the list keys and a quote's continuation
// after Return, indent and outdent, turn-into, renumbering of numbered lists, and moving or duplicating a
// whole block (a list item with what is nested under it, or a block as CommonMark reads it).
//
// Conventions: text is split into lines at "\n" only, and joined back with "\n"; line numbers count from 0.
// Lines are passed without their "\n". Pure functions: safe from any thread, never fail.

#include "Editor/BlockModel.h"
#include "Editor/BlockRoles.h"
#include "Editor/MarkdownBlock.h"
#include "Markdown/TextRange.h"

#include <QString>
#include <QStringView>
#include <map>
#include <optional>
#include <vector>

namespace vesk::BlockModel {

// The blocks of a text in order, covering every line exactly once, as CommonMark reads the note after its
// frontmatter: each item of a top-level list with everything nested under it, and every other top-level block
// whole (a paragraph, a heading, a fenced or indented code block, an HTML block, a table, a block quote, a
// thematic break). Every line no block covers (a blank line, a line of the frontmatter, a link reference
// definition) is a block of its own, blank or a paragraph. An HTML block is given as a paragraph.
std::vector<MarkdownBlock> blocks(QStringView text);

// The text of `line` without the Markdown that begins it, as CommonMark reads the line in its note (`role`):
// after the markers of its block quotes and of the list item that begins on it (a task's check box
// included), a callout's "[!type]" and a heading's "#" marks (its closing ones too), spaces trimmed. Empty
// for a blank line, a thematic break and a heading's underline.
QString lineContent(QStringView line, const LineRole& role);

// `line`, read as `role`, rewritten as `kind`, keeping its content (`lineContent`) and indent: code becomes a
// fenced block of three lines, paragraph the indent and content, blank the empty text, divider "---"; every
// other kind the indent, the kind's marker (an ordered item takes `number`, not the number inside `kind`) and
// the content. A line of code, HTML, a table, the frontmatter or a link reference definition is left as it
// is: it holds no text of its own to turn.
QString turnInto(QStringView line, const LineRole& role, const MarkdownBlock::Kind& kind, qint64 number);

// What Return at the end of `line`, a line of a block quote as CommonMark reads it (`role`), puts at the
// start of the next line: the line's indent and quote markers as written, with a space after the last ">".
// Absent when no ">" of a quote stands on the line, when the quote holds no text there (a blank quote line,
// code, HTML) and for a callout's first line with no title.
std::optional<QString> quoteContinuation(QStringView line, const LineRole& role);

// The line one level deeper or shallower; its leading spaces and tabs are rewritten in two-space units.
QString indent(QStringView line);
QString outdent(QStringView line);

// What a list key did to the numbered item on the line it leaves the caret on.
enum class ListEdit {
    itemAdded, // Return made the line a new item after the one it continues
    indented,  // Tab moved the line one level deeper
    outdented, // Shift-Tab (or Backspace after an indented marker) moved it one level up
};

// The text with the numbered list that holds `line` numbered afresh after a list key, every other line left
// as it was, byte for byte. The list is the list CommonMark reads there: the items of one kind and one
// delimiter ("." or ")") at that level, across the blank lines of a loose list and the content of its items;
// a numbered line that continues a paragraph is no item (a list interrupts a paragraph only when it starts
// at 1), and nothing in the frontmatter, in code or in an HTML block is. The items are numbered from the
// list's first number; only their digits are rewritten, so indentation, delimiter and content stay as
// written, and an item already holding its number is not touched at all.
// After `indented` or `outdented`, the list the line left moves too: the list one level up (Tab) or the
// items that followed the line in its old list, now nested under it (Shift-Tab, numbered from the first as
// written), a list the line held already keeping its own first number. A nested list whose first item is the
// moved line starts at 1. Unchanged text when `line` is no numbered item.
QString renumberList(QStringView text, qsizetype line, ListEdit edit);

// One replacement in a text: `length` units at `offset` become `text`.
struct TextEdit {
    qsizetype offset = 0;
    qsizetype length = 0;
    QString text;

    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// The editor's list keys.
enum class ListKey { newline, tab, backtab };

// What a list key does to a text: the replacements to make one after another (each offset counts in the
// text the ones before it left) and where the caret goes then.
struct ListKeyEdits {
    std::vector<TextEdit> edits;
    qsizetype caret = 0;
};

// A list key pressed with `selection` in `text`, on the list CommonMark reads at the selection's line. No key
// moves a block it does not make or move out of what holds it, or turns text into code or code into text: each
// key's edits are checked against the reading of the text after them, and where they would, the key does
// nothing (Return on an item) or tries the next way below.
// Return on a list item with text splits it at the caret: the text after it (and the rest of the item's
// paragraph, at the new item's text column) becomes a new item with the item's own prefix (indentation, block
// quote), bullet or delimiter and the next number, and the items after it are numbered on. At the end of the
// text of an item that holds more blocks, the new item follows the whole item; inside it, the text after the
// caret becomes the first item of the list that follows, or of a new nested list. Before the item's text,
// Return adds an empty item above. On an empty item of a nested list Return moves it out as Shift-Tab does; on
// one of a top-level list it leaves an empty line, with the caret on a line of its own after it. On a quote it
// continues the quote (nothing where the quote's paragraph runs on below without ">"). In code, the new line
// takes the prefix that keeps it in the code and in what holds the code: the quote markers, the item's text
// column and, for indented code, its four columns (none for fenced code that nothing holds); anywhere else,
// HTML blocks and the frontmatter included, Return breaks the line.
// Tab nests an item, with every line it holds, under the item before it, at that item's text column (a
// numbered one written as 1, then numbered in its new list), after an empty line where it could not follow
// that item's last block as an item; it does nothing on the first item of a list, indents a quote line, and
// types a tab character anywhere else. Shift-Tab moves a nested item, with every line it holds, out to its
// parent item's list (at the parent's column, or as little further right as keeps the block after it where it
// was, and with that list's marker), the items after it in its old list going under it; it outdents other
// Markdown lines and does nothing to an item of a top-level list or to code. Where a number gets shorter, its
// item keeps its text column if the lines below it would otherwise move into it. The caret stays with the
// text it was in, whatever the numbers written before it.
// The key reads only the top-level blocks around the selection where that reading is the whole note's (a
// top-level block that begins after a blank line closes everything before it), and the whole note otherwise.
ListKeyEdits listKey(QStringView text, TextRange selection, ListKey key);

// `listKey` reading the whole note every time: what `listKey` must equal (tests compare the two).
ListKeyEdits listKeyReadingWholeNote(QStringView text, TextRange selection, ListKey key);

// `text` with the edits made one after another.
QString applied(QStringView text, const std::vector<TextEdit>& edits);

// The text after a move or duplicate, and the line range of the moved block or of the copy.
struct BlockEdit {
    QString text;
    MarkdownBlock::LineRange lineRange;

    friend bool operator==(const BlockEdit&, const BlockEdit&) = default;
};

// Swaps the block holding `line` with the block before it (`up`) or after it. An item of a nested list (in an
// item or a block quote) is the innermost one holding the line, with everything nested under it, and swaps
// with the item before or after it in its list, the blank lines between them staying put; anything else is a
// block of `blocks()` and swaps with its neighbour there. Absent when no block holds the line or there is no
// neighbour in that direction.
std::optional<BlockEdit> moveBlock(QStringView text, qsizetype line, bool up);

// Inserts a copy of the block holding `line` (as `moveBlock` finds it) right after it. Absent when no block
// holds the line.
std::optional<BlockEdit> duplicateBlock(QStringView text, qsizetype line);

} // namespace vesk::BlockModel
