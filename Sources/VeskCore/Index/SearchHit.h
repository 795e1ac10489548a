#pragma once

// One search result: a note (or page, or stylesheet), what to show under its title and which parts of that
// to highlight.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vesk {

// A half-open range of UTF-16 code units, [start, end).
struct HighlightRange {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const HighlightRange&, const HighlightRange&) = default;
};

struct SearchHit {
    enum class Mode { keyword, semantic, hybrid };

    QString notePath;
    QString title;
    QString snippet;
    std::vector<HighlightRange> matchRanges; // UTF-16 offsets into `snippet`
    double score = 0;                         // larger is better; the scale depends on the source
    Mode mode = Mode::keyword;
    std::optional<qint64> chunkOrdinal;       // only for chunk-level (semantic) hits

    // The note path, or the path, "#" and the chunk ordinal.
    QString id() const { return chunkOrdinal ? notePath + u'#' + QString::number(*chunkOrdinal) : notePath; }

    // The quotable line around the first match of a keyword hit; absent without a usable match.
    std::optional<QString> passage() const;

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// "keyword", "semantic", "hybrid".
QString rawValue(SearchHit::Mode mode);
std::optional<SearchHit::Mode> searchHitModeFromRawValue(QStringView raw);

} // namespace vesk
