#include "Editor/TableGridCache.h"

#include <QHash>
#include <cmath>

namespace vesk {

using namespace MarkdownTableGrid;

size_t TableGridCache::KeyHash::operator()(const Key& key) const noexcept
{
    // The source text decides almost every lookup; the policy is nearly always the same.
    size_t seed = qHash(key.source);
    seed = qHashMulti(seed, key.width, key.policy.em, key.policy.maxHeight.value_or(-1));
    return seed;
}

TableGridCache::TableGridCache(qsizetype capacity) : m_capacity(std::max<qsizetype>(capacity, 1)) {}

std::pair<Decision, Cells> TableGridCache::decision(const MarkdownTable::Table& table, QStringView text, double width,
                                                    const Policy& policy, Measurer& measurer)
{
    // std::round rounds halves away from zero. A width that is not finite (or absurdly large) would not
    // convert to an integer: it is treated as no width at all.
    const double rounded = std::round(width);
    const qint64 integerWidth = std::isfinite(rounded) && std::abs(rounded) < 1e15 ? qint64(rounded) : 0;

    const TextRange range = table.range.intersection(TextRange{0, text.size()});
    Key key{text.sliced(range.location, range.length).toString(), integerWidth, policy};

    ++m_clock;
    if (auto found = m_entries.find(key); found != m_entries.end()) {
        found->second.used = m_clock;
        return {found->second.decision, found->second.cells};
    }

    Entry entry{Reason::noWidth, {}, m_clock};
    const qsizetype columns = qsizetype(table.alignments.size());
    if (const auto reason = precheck(table, policy)) {
        entry.decision = *reason;
    } else if (integerWidth < 100) {
        entry.decision = Reason::noWidth;
    } else if (policy.minColumnEm * policy.em * double(columns) > double(integerWidth)) {
        entry.decision = Reason::tooNarrow;
    } else {
        entry.cells = cells(table, text);
        entry.decision = decide(table, entry.cells, double(integerWidth), policy, measurer);
        if (!isGrid(entry.decision))
            entry.cells.clear();
    }

    if (qsizetype(m_entries.size()) >= m_capacity) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.used < oldest->second.used)
                oldest = it;
        }
        m_entries.erase(oldest);
    }
    auto result = std::make_pair(entry.decision, entry.cells);
    m_entries.emplace(std::move(key), std::move(entry));
    return result;
}

} // namespace vesk
