#pragma once

// The one natural order of every file list the importers sort: the file manager's order, letter case
// ignored and runs of digits compared by their value ("image2" before "image10"), ascending and stable
// (items whose names compare equal keep their order). Sort keys are computed once per item, not once per
// comparison.

#include <QCollator>
#include <QString>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vesk::FinderOrder {

// A numeric, case-insensitive collator of the user's locale (English when the C locale has no collation).
// QCollator is not thread-safe: make one per sort.
QCollator collator();

// Sorts `items` stably by the text `nameOf(item)` returns.
template <typename T, typename NameOf>
void sort(std::vector<T>& items, NameOf&& nameOf)
{
    if (items.size() < 2)
        return;
    const QCollator order = collator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const T& item : items)
        keys.push_back(order.sortKey(nameOf(item)));
    std::vector<size_t> indices(items.size());
    std::iota(indices.begin(), indices.end(), size_t(0));
    std::stable_sort(indices.begin(), indices.end(),
                     [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (size_t index : indices)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

} // namespace vesk::FinderOrder
