// The export Markdown parser and the HTML-facing pieces that read its tree: any text yields a tree, plain
// text of every inline run is built without fault, and the Markdown link rewriter keeps the line structure.

#include "FuzzSupport.h"

#include "Export/LinkRewriter.h"
#include "Export/MarkupParser.h"

using namespace vesk;

namespace {

void walkBlocks(const std::vector<MarkupBlock>& blocks)
{
    for (const MarkupBlock& block : blocks) {
        (void)MarkupParser::plainText(block.inlines);
        walkBlocks(block.blocks);
        for (const MarkupListItem& item : block.items)
            walkBlocks(item.blocks);
        for (const MarkupInlines& cell : block.header)
            (void)MarkupParser::plainText(cell);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QString text = fuzz::textOf(data, size);
    walkBlocks(MarkupParser::blocks(text));

    const auto keep = [](const WikilinkParts&, bool) -> std::optional<QString> { return std::nullopt; };
    const auto keepResource = [](const QString&, bool) -> std::optional<QString> { return std::nullopt; };
    const QString same = LinkRewriter::rewrite(text, keep, keepResource);
    FUZZ_CHECK(same == text, same);
    const auto mark = [](const WikilinkParts&, bool) -> std::optional<QString> { return QStringLiteral("W"); };
    const QString marked = LinkRewriter::rewrite(text, mark, keepResource);
    FUZZ_CHECK(marked.count(u'\n') == text.count(u'\n'), marked);
    return 0;
}
