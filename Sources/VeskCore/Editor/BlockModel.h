#pragma once

// Line classification of the Markdown editor: which kind of block a single line begins (heading, numbered,
// to-do or bulleted item, callout, quote, divider, paragraph, blank), its content, and its indent level.
// The editor's line styler calls this for every line it styles, so it allocates only the content text.
//
// Conventions: a line is passed without its line break. "Whitespace" is the Unicode space separators and
// the tab (no line breaks), so a line passed with its "\n" keeps that break through trimming. Markers are
// matched as whole characters (grapheme clusters). Pure functions: safe from any thread, never fail.
// The block commands built on this classification are in Editor/BlockCommands.h.

#include "Editor/MarkdownBlock.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::BlockModel {

// A line's kind and its content (the text after the line's marker, as the rules give it).
struct Classification {
    MarkdownBlock::Kind kind;
    QString content;

    friend bool operator==(const Classification&, const Classification&) = default;
};

// The kind and content of one line. Never yields code or table: those span several lines and only
// `blocks()` recognises them. A number too long for a signed 64-bit integer makes the line a paragraph.
Classification classify(QStringView line);

// The indent level: leading spaces count one column and tabs two; the level is columns / 2.
qsizetype indentLevel(QStringView line);

// Two spaces per level; empty for a level below 1.
QString indentString(qsizetype level);

// The number of a trimmed line that is only a number and "." or ")" ("3.", "12)"), or absent.
std::optional<qint64> emptyOrderedNumber(QStringView trimmedLine);

// For a line that classifies as ordered: how many UTF-16 units its number takes as written, leading zeros
// included ("007. x" gives 3, "  12. x" gives 2). 0 for any other line. The list marker of an ordered
// line covers its indent, these digits and the delimiter with its space.
qsizetype writtenNumberLength(QStringView line);

} // namespace vesk::BlockModel
