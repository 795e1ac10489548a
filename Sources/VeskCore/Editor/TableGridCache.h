#pragma once

// Recent grid decisions of one grid renderer, so that restyling and redrawing do not measure the same
// table again. A decision is reused while the table's source text, the available width rounded to a
// whole point and the policy stay the same; the measurer is not part of the key.
//
// Mutable and without a lock: one cache belongs to one renderer and is used from its thread only.

#include "Editor/MarkdownTableGrid.h"

#include <QString>
#include <unordered_map>
#include <utility>

namespace vesk {

class TableGridCache {
public:
    struct Key {
        QString source;  // the note text over the table's range
        qint64 width = 0; // the available width rounded to the nearest point, halves away from zero
        MarkdownTableGrid::Policy policy;

        friend bool operator==(const Key&, const Key&) = default;
    };

    struct Entry {
        MarkdownTableGrid::Decision decision;
        MarkdownTableGrid::Cells cells; // empty for a source decision
        qint64 used = 0;                // the clock at the entry's last use
    };

    // Keeps at most `capacity` entries (at least 1); the editor uses 64.
    explicit TableGridCache(qsizetype capacity = 64);

    // The decision for `table` as found in `text`, with its grid cells (empty unless the decision is a
    // grid). A cached decision is returned without measuring; a new one may evict the least recently used
    // entry. A width that is not a finite number counts as no width.
    std::pair<MarkdownTableGrid::Decision, MarkdownTableGrid::Cells>
    decision(const MarkdownTable::Table& table, QStringView text, double width, const MarkdownTableGrid::Policy& policy,
             MarkdownTableGrid::Measurer& measurer);

    qsizetype capacity() const { return m_capacity; }
    qint64 clock() const { return m_clock; }
    qsizetype count() const { return qsizetype(m_entries.size()); }

private:
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };

    std::unordered_map<Key, Entry, KeyHash> m_entries;
    qint64 m_clock = 0;
    qsizetype m_capacity;
};

} // namespace vesk
