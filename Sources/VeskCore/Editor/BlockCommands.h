#pragma once

// The editor's block commands: pure text transformations over the line classification of BlockModel.h:
// list continuation after Return, indent and outdent, turn-into, renumbering of numbered lists, and moving
// or duplicating a whole block (a line, a fenced code block or a pipe table).
//
// Conventions: text is split into lines at "\n" only, and joined back with "\n"; line numbers count from 0.
// Lines are passed without their "\n". Pure functions: safe from any thread, never fail.

#include "Editor/BlockModel.h"
#include "Editor/MarkdownBlock.h"

#include <QString>
#include <QStringView>
#include <map>
#include <optional>
#include <vector>

namespace vesk::BlockModel {

// The blocks of a text in order, covering every line exactly once. A line that, trimmed, begins with
// "```" or "~~~" opens a code block that runs to the next line beginning with the same three marks (or to
// the last line); the lines of a pipe table form one table block; every other line is a block of its own.
std::vector<MarkdownBlock> blocks(QStringView text);

// The first line number of each pipe table of the text, mapped to its last line number.
std::map<qsizetype, qsizetype> tableLines(QStringView text);

// `line` rewritten as `kind`, keeping its content and indent: code becomes a fenced block of three lines,
// paragraph the indent and content, blank the empty text, divider "---"; every other kind the indent, the
// kind's marker (an ordered item takes `number`, not the number inside `kind`) and the content.
QString turnInto(QStringView line, const MarkdownBlock::Kind& kind, qint64 number);

// What to put at the start of the next line after Return on `line`: the next number, a fresh "- [ ] ",
// "- " or "> " at the line's indent. Absent for an item with empty content, for kinds that do not continue,
// and for a numbered item already at the largest 64-bit number (there is no next number to write).
std::optional<QString> continuation(QStringView line);

// True when `line` is a list item (numbered, to-do or bulleted) with empty content.
bool shouldExitList(QStringView line);

// The line one level deeper or shallower; its leading spaces and tabs are rewritten in two-space units.
QString indent(QStringView line);
QString outdent(QStringView line);

// The text with its numbered lists numbered afresh from 1, each indent level counting on its own; a deeper
// level restarts under each item of a shallower one, bulleted and to-do items leave the counts alone, and
// any other line ends the list. Every numbered line is rewritten as its indent in two-space units, the
// number and ". ". Lines of the frontmatter, of fenced or indented code blocks and of HTML blocks are never
// changed and end a list.
QString renumberOrderedLists(QStringView text);

// What a list key did to the numbered item on the line it leaves the caret on.
enum class ListEdit {
    itemAdded, // Return made the line a new item after the one it continues
    indented,  // Tab moved the line one level deeper
    outdented, // Shift-Tab (or Backspace after an indented marker) moved it one level up
};

// The text with the numbered list that holds `line` numbered afresh after a list key, every other line left
// as it was, byte for byte. The list is the run of numbered items at that line's indent level that share
// its delimiter ("." or ")"), across blank lines (a loose list) and lines indented deeper (nested content);
// any other line ends it, and so does a line of the frontmatter, of a fenced or indented code block or of
// an HTML block (those lines are never changed). The items are numbered from the list's first number; only
// their digits are rewritten, so indentation, delimiter and content stay as written, and an item already
// holding its number is not touched at all.
// After `indented` or `outdented`, the list the line left moves too: the list one level up (Tab) or the
// items that followed the line in its old list, now nested under it (Shift-Tab, numbered from 1). A nested
// list whose first item is the moved line starts at 1. Unchanged text when `line` is not a numbered item.
QString renumberList(QStringView text, qsizetype line, ListEdit edit);

// The text after a move or duplicate, and the line range of the moved block or of the copy.
struct BlockEdit {
    QString text;
    MarkdownBlock::LineRange lineRange;

    friend bool operator==(const BlockEdit&, const BlockEdit&) = default;
};

// Swaps the block holding `line` with the block before it (`up`) or after it. Absent when no block holds
// the line or there is no neighbour in that direction.
std::optional<BlockEdit> moveBlock(QStringView text, qsizetype line, bool up);

// Inserts a copy of the block holding `line` right after it. Absent when no block holds the line.
std::optional<BlockEdit> duplicateBlock(QStringView text, qsizetype line);

} // namespace vesk::BlockModel
