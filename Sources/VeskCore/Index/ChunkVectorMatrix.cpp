/*
 * Holds byte vectors in one group per dimension, as parallel arrays indexed by row, and scans a
 * single group for the rows closest to a query. put appends a row and removeKey fills the gap with
 * the last one; both update m_slots, which maps a chunk to its row, and the row count of the note.
 * The inverse norm is worked out once, when a row is added, so nearest needs one dot product and
 * one multiplication to score a row.
 */
#include "Index/ChunkVectorMatrix.h"

#include "Index/ChunkVector.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Dot product of a float query with a row of signed bytes. Sixteen independent float accumulators let the
// compiler use packed instructions and keep the adds from waiting on each other; a row's 512 products of
// bytes and unit-length floats sum with a rounding error far below what separates two scores of interest.
double dot(const float* query, const std::int8_t* row, std::size_t n)
{
    constexpr std::size_t lanes = 16;
    float sums[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t j = 0; j < lanes; ++j)
            sums[j] += query[i + j] * float(row[i + j]);
    double total = 0;
    // The elements that fill no complete group of sixteen: of 20, the lanes take 16 and this loop
    // the last 4.
    for (; i < n; ++i)
        total += double(query[i]) * double(row[i]);
    for (float s : sums)
        total += double(s);
    return total;
}

// Bytes 3 and 4 give squares of 25 and an inverse of 0.2. The sum is in integers, so it is exact,
// and 64 bits leave room for any realistic dimension.
float inverseNorm(const std::int8_t* row, std::size_t n)
{
    std::int64_t squares = 0;
    for (std::size_t i = 0; i < n; ++i)
        squares += std::int32_t(row[i]) * std::int32_t(row[i]);
    return squares > 0 ? float(1.0 / std::sqrt(double(squares))) : 0.0f;
}

// The query scaled to unit length in double precision, so that neither huge nor tiny elements overflow or
// vanish in the float sums; empty for a vector of zeros (or one holding a non-finite element).
std::vector<float> unitQuery(std::span<const float> query)
{
    double squares = 0;
    for (float v : query)
        squares += double(v) * double(v);
    const double length = std::sqrt(squares);
    // Written as a negation so that a NaN length is refused as well as zero.
    if (!(length > 0) || !std::isfinite(length))
        return {};
    std::vector<float> unit(query.size());
    for (std::size_t i = 0; i < query.size(); ++i)
        unit[i] = float(double(query[i]) / length);
    return unit;
}

} // namespace

// Finds the name by linear search or appends it. Names are dropped only by clear, so an index held
// by a row stays valid while the row exists.
int ChunkVectorMatrix::providerIndex(const QString& provider)
{
    for (std::size_t i = 0; i < m_providers.size(); ++i)
        if (m_providers[i] == provider)
            return int(i);
    m_providers.push_back(provider);
    return int(m_providers.size() - 1);
}

std::optional<std::uint32_t> ChunkVectorMatrix::noteIndex(const QString& path) const
{
    const auto found = m_noteIndex.constFind(path);
    if (found == m_noteIndex.cend())
        return std::nullopt;
    return *found;
}

// Called once for each row appended, and matched by one dropNoteRow when that row goes. An index
// freed earlier is reused before m_notes grows.
std::uint32_t ChunkVectorMatrix::addNoteRow(const QString& path)
{
    if (const std::optional<std::uint32_t> known = noteIndex(path)) {
        ++m_notes[*known].rows;
        return *known;
    }
    std::uint32_t note;
    if (!m_freeNotes.empty()) {
        note = m_freeNotes.back();
        m_freeNotes.pop_back();
        m_notes[note] = NoteName{path, 1};
    } else {
        note = std::uint32_t(m_notes.size());
        m_notes.push_back(NoteName{path, 1});
    }
    m_noteIndex.insert(path, note);
    return note;
}

void ChunkVectorMatrix::dropNoteRow(std::uint32_t note)
{
    NoteName& name = m_notes[note];
    if (--name.rows > 0)
        return;
    // The entry is emptied but stays in m_notes, because erasing it would shift the indexes that
    // other keys hold.
    m_noteIndex.remove(name.path);
    name.path = QString();
    m_freeNotes.push_back(note);
}

void ChunkVectorMatrix::put(const QString& notePath, qint64 ordinal, const QString& provider, QByteArrayView stored)
{
    // Replacing is a removal and an append, so a replaced chunk moves to the end of its group.
    // Doing this before the empty check is what makes an empty form delete the chunk.
    remove(notePath, ordinal);
    const std::span<const std::int8_t> values = chunkvector::elements(stored);
    if (values.empty())
        return;
    const auto dimension = qsizetype(values.size());
    Group& group = m_groups[dimension];
    // A dimension of 0 marks a group that operator[] has just made, since values is not empty
    // here. The blocks are not reserved; they are allocated as rows arrive.
    if (group.dimension == 0 && m_reservedRows > 0) {
        group.inverseNorms.reserve(m_reservedRows);
        group.providers.reserve(m_reservedRows);
        group.keys.reserve(m_reservedRows);
    }
    group.dimension = values.size();
    const std::size_t row = group.keys.size();
    // Row 1024 falls in block 1, so with one block present this is true and a second is added.
    if (row / blockRows == group.blocks.size())
        group.blocks.push_back(std::unique_ptr<std::int8_t[]>(new std::int8_t[blockRows * values.size()]));
    std::copy(values.begin(), values.end(), group.row(row));
    group.inverseNorms.push_back(inverseNorm(values.data(), values.size()));
    group.providers.push_back(std::uint16_t(providerIndex(provider)));
    const Key key{addNoteRow(notePath), ordinal};
    group.keys.push_back(key);
    m_slots.insert(key, Slot{dimension, row});
}

void ChunkVectorMatrix::put(const QString& notePath, qint64 ordinal, const QString& provider,
                            std::span<const float> vector)
{
    // The encoded bytes are a temporary that lives until the call returns, which is enough because
    // put copies them into the group.
    put(notePath, ordinal, provider, QByteArrayView(chunkvector::encode(vector)));
}

void ChunkVectorMatrix::remove(const QString& notePath, qint64 ordinal)
{
    if (const std::optional<std::uint32_t> note = noteIndex(notePath))
        removeKey(Key{*note, ordinal});
}

void ChunkVectorMatrix::removeKey(const Key& key)
{
    const auto found = m_slots.constFind(key);
    if (found == m_slots.cend())
        return;
    // Copied out because the erase below invalidates the iterator.
    const Slot slot = *found;
    m_slots.erase(found);
    Group& group = m_groups[slot.dimension];
    const std::size_t last = group.keys.size() - 1;
    const auto dimension = std::size_t(slot.dimension);
    if (slot.row != last) {
        std::copy_n(group.row(last), dimension, group.row(slot.row));
        group.inverseNorms[slot.row] = group.inverseNorms[last];
        group.providers[slot.row] = group.providers[last];
        group.keys[slot.row] = group.keys[last];
        // The moved row's slot must follow it, or later lookups of that chunk would reach the
        // wrong row.
        m_slots[group.keys[slot.row]].row = slot.row;
    }
    if (last % blockRows == 0)
        group.blocks.pop_back(); // the last row was the only one in its block
    group.inverseNorms.pop_back();
    group.providers.pop_back();
    group.keys.pop_back();
    // Nothing may use the group reference after this. A later vector of the same dimension starts
    // a fresh group.
    if (group.keys.empty())
        m_groups.erase(slot.dimension);
    dropNoteRow(key.note);
}

void ChunkVectorMatrix::reserve(qsizetype rows)
{
    // Only groups made after this call use the number; those that already exist are left as they
    // are.
    m_reservedRows = std::size_t(std::max<qsizetype>(rows, 0));
    m_slots.reserve(rows);
}

void ChunkVectorMatrix::clear()
{
    // The reserved count is forgotten too, so reserve has to come after clear when reloading.
    m_reservedRows = 0;
    m_groups.clear();
    m_slots.clear();
    m_providers.clear();
    m_notes.clear();
    m_freeNotes.clear();
    m_noteIndex.clear();
}

bool ChunkVectorMatrix::contains(const QString& notePath, qint64 ordinal) const
{
    const std::optional<std::uint32_t> note = noteIndex(notePath);
    return note && m_slots.contains(Key{*note, ordinal});
}

// Follows the same steps as nearest for a single vector, computing the row's inverse norm on the
// spot.
double ChunkVectorMatrix::cosine(std::span<const float> query, QByteArrayView stored)
{
    const std::span<const std::int8_t> values = chunkvector::elements(stored);
    if (values.empty() || values.size() != query.size())
        return 0;
    const std::vector<float> unit = unitQuery(query);
    const float rowInverse = inverseNorm(values.data(), values.size());
    if (unit.empty() || !(rowInverse > 0))
        return 0;
    return dot(unit.data(), values.data(), values.size()) * double(rowInverse);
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
        // No row was stored under this provider since the last clear, so there is nothing to scan.
        if (wanted < 0)
            return list;
    }
    const std::size_t n = query.size();
    const std::vector<float> unit = unitQuery(query);

    // Scores only; rows enter the bounded list by index, and names are filled in at the end.
    struct Entry {
        std::size_t row;
        double score;
    };
    std::vector<Entry> best;
    // One place more than the limit, because a new entry is inserted before the worst is dropped.
    best.reserve(std::size_t(limit) + 1);
    const std::size_t rows = group.keys.size();
    for (std::size_t row = 0; row < rows; ++row) {
        if (wanted >= 0 && group.providers[row] != wanted)
            continue;
        const float inverse = group.inverseNorms[row];
        // A zero query or zero row scores 0 without a dot product, so it can still be listed when
        // minimumScore is negative.
        const double cosine = (!unit.empty() && inverse > 0) ? dot(unit.data(), group.row(row), n) * double(inverse) : 0.0;
        if (!(cosine > minimumScore))
            continue;
        // With a limit of 2 and scores 0.9 and 0.8 held, another 0.8 is skipped, while 0.85 takes
        // second place and pushes the 0.8 out.
        if (best.size() >= std::size_t(limit) && !(cosine > best.back().score))
            continue;
        // Stops at the first strictly lower score, so an equal one from an earlier row stays
        // ahead.
        auto at = std::find_if(best.begin(), best.end(), [&](const Entry& e) { return e.score < cosine; });
        best.insert(at, Entry{row, cosine});
        if (best.size() > std::size_t(limit))
            best.pop_back();
    }
    list.reserve(best.size());
    for (const Entry& entry : best) {
        const Key& key = group.keys[entry.row];
        list.push_back(Candidate{m_notes[key.note].path, key.ordinal, entry.score});
    }
    return list;
}

} // namespace vesk
