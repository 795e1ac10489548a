#include "Index/ChunkVectorMatrix.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Dot product and squared norm in double precision, in one pass. Eight independent accumulators let the
// compiler use packed instructions and keep the adds from waiting on each other; the result differs from
// a strictly sequential sum only in rounding.
struct Sums {
    double dot;
    double squares;
};

Sums dotAndSquares(const float* a, const float* b, std::size_t n)
{
    double dot[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    double squares[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t j = 0; j < 8; ++j) {
            const double x = a[i + j];
            const double y = b[i + j];
            dot[j] += x * y;
            squares[j] += x * x;
        }
    }
    double d = 0;
    double s = 0;
    for (; i < n; ++i) {
        d += double(a[i]) * double(b[i]);
        s += double(a[i]) * double(a[i]);
    }
    for (std::size_t j = 0; j < 8; ++j) {
        d += dot[j];
        s += squares[j];
    }
    return {d, s};
}

double dotOnly(const float* a, const float* b, std::size_t n)
{
    double dot[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t j = 0; j < 8; ++j)
            dot[j] += double(a[i + j]) * double(b[i + j]);
    double d = 0;
    for (; i < n; ++i)
        d += double(a[i]) * double(b[i]);
    for (std::size_t j = 0; j < 8; ++j)
        d += dot[j];
    return d;
}

} // namespace

int ChunkVectorMatrix::providerIndex(const QString& provider)
{
    for (std::size_t i = 0; i < m_providers.size(); ++i)
        if (m_providers[i] == provider)
            return int(i);
    m_providers.push_back(provider);
    return int(m_providers.size() - 1);
}

void ChunkVectorMatrix::put(const QString& notePath, qint64 ordinal, const QString& provider,
                            std::span<const float> vector)
{
    remove(notePath, ordinal);
    if (vector.empty())
        return;
    const auto dimension = qsizetype(vector.size());
    Group& group = m_groups[dimension];
    group.dimension = vector.size();
    const std::size_t row = group.keys.size();
    if (row / blockRows == group.blocks.size())
        group.blocks.push_back(std::unique_ptr<float[]>(new float[blockRows * vector.size()]));
    std::copy(vector.begin(), vector.end(), group.row(row));
    group.squaredNorms.push_back(dotAndSquares(vector.data(), vector.data(), vector.size()).squares);
    group.providers.push_back(providerIndex(provider));
    group.keys.push_back(Key{notePath, ordinal});
    m_slots.insert(Key{notePath, ordinal}, Slot{dimension, row});
}

void ChunkVectorMatrix::remove(const QString& notePath, qint64 ordinal)
{
    const auto found = m_slots.constFind(Key{notePath, ordinal});
    if (found == m_slots.cend())
        return;
    const Slot slot = *found;
    m_slots.erase(found);
    Group& group = m_groups[slot.dimension];
    const std::size_t last = group.keys.size() - 1;
    const auto dimension = std::size_t(slot.dimension);
    if (slot.row != last) {
        std::copy_n(group.row(last), dimension, group.row(slot.row));
        group.squaredNorms[slot.row] = group.squaredNorms[last];
        group.providers[slot.row] = group.providers[last];
        group.keys[slot.row] = std::move(group.keys[last]);
        m_slots[group.keys[slot.row]].row = slot.row;
    }
    if (last % blockRows == 0)
        group.blocks.pop_back(); // the last row was the only one in its block
    group.squaredNorms.pop_back();
    group.providers.pop_back();
    group.keys.pop_back();
    if (group.keys.empty())
        m_groups.erase(slot.dimension);
}

void ChunkVectorMatrix::clear()
{
    m_groups.clear();
    m_slots.clear();
    m_providers.clear();
}

bool ChunkVectorMatrix::contains(const QString& notePath, qint64 ordinal) const
{
    return m_slots.contains(Key{notePath, ordinal});
}

std::vector<ChunkVectorMatrix::Candidate> ChunkVectorMatrix::nearest(std::span<const float> query,
                                                                     const std::optional<QString>& provider,
                                                                     int limit, double minimumScore) const
{
    std::vector<Candidate> list;
    if (query.empty() || limit < 1)
        return list;
    const auto found = m_groups.find(qsizetype(query.size()));
    if (found == m_groups.end())
        return list;
    const Group& group = found->second;
    int wanted = -1;
    if (provider) {
        for (std::size_t i = 0; i < m_providers.size(); ++i)
            if (m_providers[i] == *provider)
                wanted = int(i);
        if (wanted < 0)
            return list;
    }
    const std::size_t n = query.size();
    const double qq = dotAndSquares(query.data(), query.data(), n).squares;
    const double queryNorm = std::sqrt(qq);

    // Scores only; rows enter the bounded list by index, and names are filled in at the end.
    struct Entry {
        std::size_t row;
        double score;
    };
    std::vector<Entry> best;
    best.reserve(std::size_t(limit) + 1);
    const std::size_t rows = group.keys.size();
    for (std::size_t row = 0; row < rows; ++row) {
        if (wanted >= 0 && group.providers[row] != wanted)
            continue;
        const double vv = group.squaredNorms[row];
        const double cosine = (qq > 0 && vv > 0)
            ? dotOnly(query.data(), group.row(row), n) / (queryNorm * std::sqrt(vv))
            : 0.0;
        if (!(cosine > minimumScore))
            continue;
        if (best.size() >= std::size_t(limit) && !(cosine > best.back().score))
            continue;
        auto at = std::find_if(best.begin(), best.end(), [&](const Entry& e) { return e.score < cosine; });
        best.insert(at, Entry{row, cosine});
        if (best.size() > std::size_t(limit))
            best.pop_back();
    }
    list.reserve(best.size());
    for (const Entry& entry : best)
        list.push_back(Candidate{group.keys[entry.row].notePath, group.keys[entry.row].ordinal, entry.score});
    return list;
}

} // namespace vesk
