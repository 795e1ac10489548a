#pragma once

// The editor's indent levels, and the written number of an ordered item's marker. What a line is (a heading,
// a list item, a quote, code) is CommonMark's reading of the note (Editor/BlockRoles.h); the block commands
// built on it are in Editor/BlockCommands.h.
//
// Conventions: a line is passed without its line break. Markers are matched as whole characters (grapheme
// clusters). Pure functions: safe from any thread, never fail.

#include "Editor/MarkdownBlock.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::BlockModel {

// The indent level: leading spaces count one column and tabs two; the level is columns / 2.
qsizetype indentLevel(QStringView line);

// Two spaces per level; empty for a level below 1.
QString indentString(qsizetype level);

// For a line that CommonMark reads, on its own, as an ordered list item: how many UTF-16 units its number
// takes as written, leading zeros included ("007. x" gives 3, "  12. x" gives 2). 0 for any other line. The
// list marker of an ordered line covers its indent, these digits and the delimiter with its space.
qsizetype writtenNumberLength(QStringView line);

} // namespace vesk::BlockModel
