// The Word document reader's XML passes: any bytes give Markdown or "not well-formed", never a crash; the
// Markdown never begins or ends with a line break nor holds two blank lines in a row.

#include "FuzzSupport.h"

#include "Import/DocxReader.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    const QHash<QString, QString> relationships = DocxReader::relationshipsOfXML(xml);
    if (const std::optional<QString> markdown = DocxReader::markdownOfDocumentXML(xml, relationships)) {
        const QString detail = QString::fromUtf8(xml);
        FUZZ_CHECK(!markdown->startsWith(u'\n') && !markdown->endsWith(u'\n'), detail);
        FUZZ_CHECK(!markdown->contains(QStringLiteral("\n\n\n")), detail);
    }
    return 0;
}
