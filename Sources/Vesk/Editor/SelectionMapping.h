#pragma once

// Carrying a selection across a replacement of the whole text: what lies in the common prefix stays, what
// lies in the common suffix moves by the change in length, and what lay inside the changed stretch lands in
// the new stretch, clamped to its length. UTF-16 units; a surrogate pair is never split.

#include <QStringView>
#include <utility>

namespace vesk::SelectionMapping {

// (location, length) in `oldText` to (location, length) in `newText`. Never fails.
std::pair<qsizetype, qsizetype> map(qsizetype location, qsizetype length, QStringView oldText, QStringView newText);

} // namespace vesk::SelectionMapping
