#pragma once

// The steps of the export parser that its source files share (MarkupParser.cpp: the block loop,
// MarkupParserBlocks.cpp: the blocks other than lists, MarkupParserLists.cpp: lists,
// MarkupParserInlines.cpp: inline reading). Not part of the parser's interface.

#include "Export/MarkupParser.h"

namespace vesk::MarkupParser::steps {

// Whether the character at `index` is exactly the one-unit character `c` (false outside the line).
inline bool charIs(const LinkRewriter::Chars& chars, qsizetype index, char16_t c)
{
    return index >= 0 && index < qsizetype(chars.size()) && chars[size_t(index)].size() == 1
        && chars[size_t(index)][0] == QChar(c);
}

bool startsFence(QStringView trimmed);
bool isBlankLine(QStringView line);
QStringView leadingSpacesAndTabsRemoved(QStringView line);
// Whether a line that is not itself quoted ends a quote before it (besides being empty).
bool beginsOtherBlock(QStringView raw, QStringView trimmed);

// Each reads its block from the line at `i` and leaves `i` on the first line after it.
MarkupBlock fencedCode(const Lines& lines, qsizetype& i);
MarkupBlock blockQuote(const Lines& lines, qsizetype& i, int depth);
MarkupBlock table(const Lines& lines, qsizetype& i, int depth);
MarkupBlock paragraph(const Lines& lines, qsizetype& i, int depth);

QStringView headingText(QStringView afterMarks);
MarkupBlock headingBlock(int level, MarkupInlines inlines);

} // namespace vesk::MarkupParser::steps
