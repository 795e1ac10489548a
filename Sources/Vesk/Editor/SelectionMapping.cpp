/*
 * Compares the two texts from both ends to find the single stretch that differs, then maps each
 * end of the selection separately through it.
 */
#include "Editor/SelectionMapping.h"

#include <algorithm>

namespace vesk::SelectionMapping {

std::pair<qsizetype, qsizetype> map(qsizetype location, qsizetype length, QStringView oldText, QStringView newText)
{
    const qsizetype shorter = std::min(oldText.size(), newText.size());
    qsizetype prefix = 0;
    while (prefix < shorter && oldText[prefix] == newText[prefix])
        ++prefix;
    // Two different pairs can share their first half, so the match may stop inside a pair; step
    // back to its start.
    if (prefix > 0 && prefix < oldText.size() && oldText[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // Stopping at the prefix keeps the two matches from overlapping, as they would from "aa" to
    // "aaa".
    while (suffix < shorter - prefix && oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && suffix < oldText.size() && oldText[oldText.size() - suffix].isLowSurrogate())
        --suffix;
    const qsizetype oldChangedEnd = oldText.size() - suffix;
    const qsizetype newChanged = newText.size() - suffix - prefix;
    auto mapOne = [&](qsizetype offset) {
        offset = std::clamp<qsizetype>(offset, 0, oldText.size());
        if (offset <= prefix)
            return offset;
        if (offset >= oldChangedEnd)
            return offset + (newText.size() - oldText.size());
        // From "abcdef" to "abXf", prefix is 2 and newChanged is 1, so offset 4 gives 2 + min(2,
        // 1) = 3.
        return prefix + std::min(offset - prefix, newChanged);
    };
    const qsizetype start = mapOne(location);
    const qsizetype end = mapOne(location + std::max<qsizetype>(length, 0));
    return {start, std::max<qsizetype>(end - start, 0)};
}

} // namespace vesk::SelectionMapping
