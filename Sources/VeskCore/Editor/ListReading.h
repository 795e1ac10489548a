#pragma once

// Which lines of a note CommonMark reads as list items, and which items form one list, as the list keys need
// them: read from the note's one CommonMark reading (CommonMarkTree), not line by line here. What the tree
// does not keep (where each container's text begins on a line, a marker's padding) is measured on the lines
// the tree puts in each container. The frontmatter is left out, as the note's Markdown begins after it.
//
// Offsets are UTF-16 units of a line; columns count a tab to the next multiple of four. Lines are split at
// "\n" only. A pure function: safe from any thread, never fails.

#include "Markdown/CommonMark.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace vesk::BlockModel {

struct ListReading {
    // What holds a line: plain Markdown, or text the list keys must leave as it is.
    enum class Role : unsigned char { markdown, frontmatter, code, html };

    struct Item {
        qsizetype line = 0;
        int list = 0; // index into `lists`
        // Where the item's container (the document, a block quote or the item holding its list) begins on
        // the item's line: the offset of the character there and the column reached inside it (a tab may be
        // taken in part by the containers before).
        qsizetype containerStart = 0;
        qsizetype containerColumn = 0;
        qsizetype markerStart = 0;  // offset of the marker's first character
        qsizetype markerLength = 0; // units of the marker: the digits and the delimiter, or the bullet
        qsizetype markerOffset = 0; // columns from the container's start to the marker
        qsizetype padding = 0;      // columns from the marker to the item's content
        qint64 number = 0;          // the number of an ordered item as written
        bool blank = false;         // nothing but spaces after the marker on its line
        bool task = false;          // its text begins with a check box ("[ ]", "[x]")
        QString spacing;            // the spaces or tabs between the marker and the text, or empty
        QString digits;             // the number of an ordered item as written
        // What stands before the marker on its line, the markers of items opened earlier on the same line
        // blanked: the prefix a new item after this one takes.
        QString prefix;
        qsizetype lastLine = 0;     // the item's last line that is not blank
        // The last line of the text that begins on the marker's line (its paragraph), or `line`.
        qsizetype textLastLine = 0;
        bool paragraph = false;     // the text on the marker's line is a paragraph (not a heading, a break...)
        // What the item holds after that text: nothing, a list (`nextList`, an index into `lists`), or
        // another block, starting on `nextLine`.
        enum class After : unsigned char { nothing, list, other };
        After after = After::nothing;
        int nextList = -1;
        qsizetype nextLine = -1;
    };

    struct List {
        bool ordered = false;
        QChar delimiter; // "." or ")" of an ordered list, the bullet character of a bulleted one
        int parentItem = -1; // the item that holds the list directly, or -1
        std::vector<int> items;
    };

    // Where an open item's own container began on a later line of the item: kept for each line of the item,
    // so that a line can be moved out to the item's column.
    struct ItemSpan {
        int item = 0;
        qsizetype offset = 0;
        qsizetype column = 0;
    };

    std::vector<Role> roles;
    // Per line: the leaf block that holds it (a paragraph, a heading, code...; an empty item's line is
    // `item`), `other` for a blank line or one no block holds, and how many block quotes hold that block.
    std::vector<CommonMarkTree::Kind> leaves;
    std::vector<int> quotes;
    // Per line: what else tells its leaf block from another of its kind: a heading's level, 1 for fenced code.
    std::vector<int> variants;
    std::vector<int> itemOnLine; // the innermost item whose marker is on the line, or -1
    // The innermost item that holds the line (lazy lines too, through block quotes) and begins on an earlier
    // line, or -1.
    std::vector<int> holder;
    std::vector<std::vector<ItemSpan>> openItems; // per line: the items it continues, outermost first
    std::vector<Item> items;
    std::vector<List> lists;
    // The last line begins a top-level block, after a blank line (or as the first line of the Markdown), or
    // an item (not the first) of a bulleted top-level list, and no block before it reaches it: the block
    // parser holds nothing open there but that list, so the blocks from it on are read the same in any text
    // that goes on after it, whatever came before (a list's items, whichever item it began with).
    bool lastLineStartsAfresh = false;
};

ListReading readLists(QStringView text);

// The column a line reaches at `offset`, a tab reaching the next multiple of four.
qsizetype columnAt(QStringView line, qsizetype offset);

} // namespace vesk::BlockModel
