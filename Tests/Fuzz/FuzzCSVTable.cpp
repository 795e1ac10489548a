// CSV tables: any text parses; headers carry no surrounding spaces or tabs, no blank line survives as a row,
// and every lookup gives a trimmed, non-empty value or nothing.

#include "FuzzSupport.h"

#include "Import/CSVTable.h"
#include "Markdown/UnicodeText.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QString text = fuzz::textOf(data, size);
    const CSVTable table = CSVTable::parse(text);
    FUZZ_CHECK(!table.headers.isEmpty() || table.rowCount() == 0, text);
    for (const QString& header : table.headers)
        FUZZ_CHECK(unicode::trimSpaces(header).size() == header.size(), text);
    for (size_t index = 0; index < table.rowCount(); ++index) {
        const CSVTable::Row row = table.row(index);
        FUZZ_CHECK(!row.isEmpty(), text);
        FUZZ_CHECK(!(row.size() == 1 && unicode::trimSpaces(row[0]).isEmpty()), text);
        for (qsizetype field = 0; field < row.size(); ++field)
            FUZZ_CHECK(!row[field].contains(u'\r'), text);
        for (const QString& header : table.headers) {
            if (const std::optional<QString> value = table.value(header, row))
                FUZZ_CHECK(!value->isEmpty() && unicode::trimWhitespaceAndNewlines(*value).size() == value->size(), text);
        }
    }
    return 0;
}
