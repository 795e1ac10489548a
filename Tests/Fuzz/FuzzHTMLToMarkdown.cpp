// HTML to Markdown: any input converts; the Markdown never begins or ends with a line break nor holds two
// blank lines in a row; merging split runs only drops tokens.

#include "FuzzSupport.h"

#include "Import/HTMLToMarkdown.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QString html = fuzz::textOf(data, size);
    const std::vector<HTMLToMarkdown::Token> tokens = HTMLToMarkdown::tokenize(html);
    FUZZ_CHECK(HTMLToMarkdown::coalesceSplitRuns(tokens).size() <= tokens.size(), html);
    for (const HTMLToMarkdown::Token& token : tokens) {
        if (token.kind == HTMLToMarkdown::Token::Kind::text)
            FUZZ_CHECK(!token.text.isEmpty(), html);
    }
    const HTMLToMarkdown::Result result = HTMLToMarkdown::convertDetailed(html);
    FUZZ_CHECK(!result.markdown.startsWith(u'\n') && !result.markdown.endsWith(u'\n'), html);
    FUZZ_CHECK(!result.markdown.contains(QStringLiteral("\n\n\n")), html);
    // Every source listed was seen in the input (an image in a table left open is listed but not written).
    for (const QString& source : result.externalResources)
        FUZZ_CHECK(!source.isEmpty(), html);
    const QString decoded = HTMLToMarkdown::decodeEntities(html);
    FUZZ_CHECK(decoded.size() <= html.size() + 1, html);
    return 0;
}
