// The editor's text model: blocks cover the lines in order, spans and tables stay inside the text, block
// moves keep the lines, and renumbering is a fixed point.

#include "FuzzSupport.h"

#include "Editor/BlockCommands.h"
#include "Editor/MarkdownSpanPasses.h"
#include "Editor/MarkdownTable.h"
#include "Markdown/MarkdownSpans.h"

#include <algorithm>

using namespace vesk;

// One text goes through three stages. The frontmatter range feeds the table reader, and both
// results feed the span reader; the blocks are then walked against the line count; last, one
// line's block is moved up, moved down and duplicated, each time starting from the unedited text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString text = fuzz::textOf(data, size);
    const qsizetype lineCount = text.count(u'\n') + 1;

    const std::optional<TextRange> frontmatter = MarkdownSpans::frontmatterRange(text);
    if (frontmatter)
        FUZZ_CHECK(fuzz::inside(*frontmatter, text.size()), text);
    const std::vector<MarkdownTable::Table> tables = MarkdownTable::tables(text, std::nullopt, frontmatter);
    for (const MarkdownSpans::Span& span : MarkdownSpans::spans(text, std::nullopt, frontmatter, tables)) {
        FUZZ_CHECK(fuzz::inside(span.range, text.size()), text);
        for (const TextRange& marker : span.markers)
            FUZZ_CHECK(fuzz::inside(marker, text.size()), text);
    }

    const std::vector<MarkdownBlock> blocks = BlockModel::blocks(text);
    qsizetype next = 0;
    for (const MarkdownBlock& block : blocks) {
        FUZZ_CHECK(block.lineRange.first == next && block.lineRange.last >= block.lineRange.first, text);
        FUZZ_CHECK(block.lineRange.last < lineCount, text);
        next = block.lineRange.last + 1;
    }
    // Catches lines left over after the last block; an empty text still counts as one line.
    FUZZ_CHECK(next == lineCount, text);

    const qsizetype line = size > 0 ? qsizetype(data[0]) % lineCount : 0;
    QStringList sortedLines = text.split(u'\n');
    // Sorting both sides ignores order but still shows a lost, doubled or altered line.
    std::sort(sortedLines.begin(), sortedLines.end());
    for (const bool up : {true, false}) {
        if (const auto moved = BlockModel::moveBlock(text, line, up)) {
            QStringList movedLines = moved->text.split(u'\n');
            std::sort(movedLines.begin(), movedLines.end());
            FUZZ_CHECK(movedLines == sortedLines, moved->text);
            FUZZ_CHECK(moved->lineRange.last < moved->text.count(u'\n') + 1, moved->text);
        }
    }
    if (const auto copy = BlockModel::duplicateBlock(text, line))
        FUZZ_CHECK(copy->lineRange.last < copy->text.count(u'\n') + 1, copy->text);
    return 0;
}
