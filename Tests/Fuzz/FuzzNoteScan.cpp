// The note scan: every range inside the text, every line number a line of it, levels and caps kept, and the
// same answer twice.

#include "FuzzSupport.h"

#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QString text = fuzz::textOf(data, size);
    const bool masks = size > 0 && (data[size - 1] & 1);
    const NoteScan scan = MarkdownScanner::scan(text, masks);
    const qint64 lines = text.count(u'\n') + 1;

    for (const NoteScan::Heading& heading : scan.headings) {
        FUZZ_CHECK(heading.level >= 1 && heading.level <= 6, heading.text);
        FUZZ_CHECK(heading.line >= 0 && heading.line < lines, heading.text);
    }
    for (const NoteScan::TaskItem& task : scan.tasks)
        FUZZ_CHECK(task.line >= 0 && task.line < lines, task.text);
    for (const NoteScan::Wikilink& link : scan.wikilinks)
        FUZZ_CHECK(fuzz::inside(link.range, text.size()), link.target);
    for (const NoteScan::MarkdownLink& link : scan.markdownLinks)
        FUZZ_CHECK(!link.url.isEmpty() && fuzz::inside(link.range, text.size()), link.text);
    for (const QString& tag : scan.tags)
        FUZZ_CHECK(!tag.isEmpty() && !tag.startsWith(u'#'), tag);
    FUZZ_CHECK(scan.wordCount >= 0, QString());
    FUZZ_CHECK(unicode::graphemeCount(scan.excerpt) <= 200, scan.excerpt);
    if (scan.title)
        FUZZ_CHECK(!scan.headings.empty(), *scan.title);
    FUZZ_CHECK(MarkdownScanner::scan(text, masks) == scan, QString());
    return 0;
}
