// Notion page text: any body rewrites without losing text it cannot resolve, every reported target is text of
// the body, a path survives percent-encoding and decoding, and a lifted property block only ever removes
// lines from the front of the body.

#include "FuzzSupport.h"

#include "Import/NotionImporter.h"
#include "Markdown/FrontmatterDoc.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QString text = fuzz::textOf(data, size);

    // Nothing resolves against an empty scan: the body comes back as it went in.
    const NotionImporter::Cache empty;
    const NotionImporter::RewriteResult unchanged = NotionImporter::rewriteLinks(text, QStringLiteral("Top"), empty);
    FUZZ_CHECK(unchanged.text == text && unchanged.rewritten == 0, text);
    for (const QString& target : unchanged.unresolved)
        FUZZ_CHECK(text.contains(target) && !target.contains(u'\n'), text);

    // With one page known, whatever is rewritten, what stays unresolved is still in the output.
    NotionImporter::Cache cache;
    cache.linkMap.registerPage(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("D/Top/Plan.md"));
    cache.linkMap.registerPage(QStringLiteral("Top/a.md"), QStringLiteral("D/Top/a.md"));
    cache.attachmentDestinations.insert(QStringLiteral("Top/a.png"), QStringLiteral("D/Top/a b.png"));
    const NotionImporter::RewriteResult rewritten = NotionImporter::rewriteLinks(text, QStringLiteral("Top"), cache);
    for (const QString& target : rewritten.unresolved)
        FUZZ_CHECK(rewritten.text.contains(target), text);

    if (const std::optional<QString> encoded = NotionImporter::percentEncodedPath(text))
        FUZZ_CHECK(NotionImporter::percentDecoded(*encoded) == text, text);
    FUZZ_CHECK(!NotionImporter::resolvePath(text, QStringLiteral("Top")).split(u'/').contains(QStringLiteral("..")), text);

    FrontmatterDoc document;
    document.body = text;
    const std::vector<NotionImporter::Property> lifted = NotionImporter::liftProperties(document);
    FUZZ_CHECK(lifted.empty() ? document.body == text : text.endsWith(document.body) && document.body.size() < text.size(), text);
    return 0;
}
