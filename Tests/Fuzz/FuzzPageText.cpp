// Saved pages: decoding any bytes, extracting the text, and the escape that keeps page text from reading as
// Markdown structure: the note scan of the extracted text finds no heading the page does not have, and no
// line of it is longer than the cap.

#include "FuzzSupport.h"

#include "Markdown/HTMLText.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/PageDecoding.h"
#include "Markdown/UnicodeText.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = HTMLText::decode(bytes);
    HTMLText::title(bytes);
    HTMLText::sniffCharset(bytes);
    const QString capped = HTMLText::capped(decoded, qsizetype(size / 2));
    FUZZ_CHECK(capped.toUtf8().size() <= qsizetype(size / 2), capped);
    FUZZ_CHECK(decoded.startsWith(capped), capped);

    const HTMLExtract page = HTMLText::extract(decoded, (size & 1) == 0);
    for (const QString& line : page.text.split(u'\n'))
        FUZZ_CHECK(unicode::graphemeCount(line) <= HTMLText::maxLineCharacters + 1, line);

    // Every heading the scan finds in the text is a heading of the page: escaped lines never turn into one.
    const NoteScan scan = MarkdownScanner::scan(page.text, true);
    FUZZ_CHECK(qsizetype(scan.headings.size()) <= page.headings.size(), page.text);
    return 0;
}
