#pragma once

#include <QtGlobal>
#include <algorithm>

namespace vesk {

// A stretch of text as (location, length), both in UTF-16 code units of the text it was taken from.
// Every position and range of the text model uses this unit, as the editor's string storage does.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isEmpty() const { return length == 0; }
    // True when `position` lies in [location, end).
    constexpr bool contains(qsizetype position) const { return position >= location && position < end(); }
    // True when `other` lies wholly inside this range (an empty range at either end counts as inside).
    constexpr bool contains(const TextRange& other) const
    {
        return other.location >= location && other.end() <= end();
    }
    // The overlap of two ranges, or an empty range at the later start when they do not overlap.
    constexpr TextRange intersection(const TextRange& other) const
    {
        const qsizetype start = std::max(location, other.location);
        const qsizetype stop = std::min(end(), other.end());
        return stop > start ? TextRange{start, stop - start} : TextRange{start, 0};
    }
    // Two ranges intersect when their overlap has a positive length.
    constexpr bool intersects(const TextRange& other) const { return intersection(other).length > 0; }
    // The smallest range covering both.
    constexpr TextRange united(const TextRange& other) const
    {
        const qsizetype start = std::min(location, other.location);
        return TextRange{start, std::max(end(), other.end()) - start};
    }
    static constexpr TextRange fromBounds(qsizetype start, qsizetype stop) { return TextRange{start, stop - start}; }

    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

} // namespace vesk
