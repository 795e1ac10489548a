/*
 * Defines the two log categories and turns a keyword backend into its raw text, back again, and
 * into a label for display. The two raw conversions must agree on their spellings, or a written
 * backend would read back as absent.
 */
#include "Index/IndexLog.h"

#include "Index/KeywordBackend.h"

namespace vesk {

Q_LOGGING_CATEGORY(indexLog, "com.harlund.vesk.index")
Q_LOGGING_CATEGORY(searchLog, "com.harlund.vesk.search")

QString rawValue(KeywordBackend backend)
{
    return backend == KeywordBackend::fts5 ? QStringLiteral("fts5") : QStringLiteral("likeScan");
}

std::optional<KeywordBackend> keywordBackendFromRawValue(QStringView raw)
{
    if (raw == u"fts5")
        return KeywordBackend::fts5;
    if (raw == u"likeScan")
        return KeywordBackend::likeScan;
    return std::nullopt;
}

QString displayName(KeywordBackend backend)
{
    return backend == KeywordBackend::fts5 ? QStringLiteral("Full-text search (FTS5)")
                                           : QStringLiteral("Basic search (this SQLite has no FTS5)");
}

} // namespace vesk
