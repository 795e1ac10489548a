// Inline HTML of one line: tokens, spans and the mask stay inside the line and in order, and tag attribute
// value ranges point at the values as written.

#include "FuzzSupport.h"

#include "Markdown/HTMLSpans.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    QString line = fuzz::textOf(data, size);
    // Code ranges from the first bytes: any order, perhaps overlapping, perhaps past the end.
    QList<TextRange> code;
    for (size_t i = 0; i + 1 < std::min<size_t>(size, 6); i += 2)
        code.append(TextRange{qsizetype(data[i] % 64), qsizetype(data[i + 1] % 16)});
    const qsizetype contentLength = line.endsWith(u'\n') ? line.size() - 1 : line.size();

    const HTMLSpans::LineScan scan = HTMLSpans::scan(line, contentLength, code);
    for (const MarkdownSpans::Span& span : scan.spans) {
        FUZZ_CHECK(fuzz::inside(span.range, line.size()), line);
        for (const TextRange& marker : span.markers)
            FUZZ_CHECK(fuzz::inside(marker, line.size()), line);
    }
    qsizetype previous = 0;
    for (const TextRange& range : scan.mask) {
        FUZZ_CHECK(fuzz::inside(range, line.size()), line);
        FUZZ_CHECK(range.location >= previous, line);
        previous = range.location;
    }

    qsizetype after = 0;
    for (const HTMLSpans::Token& token : HTMLSpans::tokens(line, contentLength, code)) {
        FUZZ_CHECK(fuzz::inside(token.range, contentLength), line);
        FUZZ_CHECK(token.range.location >= after, line);
        after = token.range.end();
        if (!token.isTag())
            continue;
        FUZZ_CHECK(token.range.length >= 2 && line[token.range.location] == u'<', line);
        for (const auto& [name, range] : token.tag.valueRanges) {
            FUZZ_CHECK(token.range.contains(range), line);
            FUZZ_CHECK(token.tag.raw(name) == line.mid(range.location, range.length), line);
        }
    }
    for (const TextRange& range : HTMLSpans::markupRanges(line, code))
        FUZZ_CHECK(fuzz::inside(range, line.size()), line);
    return 0;
}
