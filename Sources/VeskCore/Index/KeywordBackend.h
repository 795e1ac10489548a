#pragma once

// The keyword-search backend of an index, chosen once when its schema is made.

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

enum class KeywordBackend { fts5, likeScan };

// "fts5", "likeScan".
QString rawValue(KeywordBackend backend);
std::optional<KeywordBackend> keywordBackendFromRawValue(QStringView raw);
// "Full-text search (FTS5)", "Basic search (this SQLite has no FTS5)".
QString displayName(KeywordBackend backend);

} // namespace vesk
