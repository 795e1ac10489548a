#pragma once

// The stored chunk vectors of an index, held in memory as contiguous rows of floats so that a semantic
// scan is one pass over memory rather than one BLOB read and decode per chunk per query.
//
// Rows are grouped by dimension (vectors of another length never take part in a scan of this length),
// and each row remembers its chunk (note path, ordinal), the provider that wrote it and its squared norm.
// Removing a row moves the group's last row into its place, so row order is not insertion order.
//
// Not thread-safe by itself: the owner guards it.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vesk {

class ChunkVectorMatrix {
public:
    struct Candidate {
        QString notePath;
        qint64 ordinal = 0;
        double score = 0; // cosine similarity
        bool operator==(const Candidate&) const = default;
    };

    // Adds or replaces the vector of a chunk. An empty vector removes the chunk.
    void put(const QString& notePath, qint64 ordinal, const QString& provider, std::span<const float> vector);
    void remove(const QString& notePath, qint64 ordinal);
    void clear();

    qsizetype count() const { return m_slots.size(); }
    bool contains(const QString& notePath, qint64 ordinal) const;

    // The best `limit` chunks by cosine with `query`, best first, over every row of the query's length
    // (and of `provider` when given). A row takes part only when its cosine is strictly above
    // `minimumScore`; zero vectors score 0. Equal scores keep row order.
    std::vector<Candidate> nearest(std::span<const float> query, const std::optional<QString>& provider, int limit,
                                   double minimumScore) const;

private:
    struct Key {
        QString notePath;
        qint64 ordinal;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept { return qHashMulti(seed, key.notePath, key.ordinal); }

    // Rows live in blocks of a fixed number of rows, so that a growing matrix allocates one more block
    // instead of copying every row into a buffer twice the size (which, at tens of thousands of rows, held
    // the scan that applied the change up for as long as the copy and the new pages took).
    static constexpr std::size_t blockRows = 1024;
    struct Group {
        std::size_t dimension = 0;
        std::vector<std::unique_ptr<float[]>> blocks; // blockRows × dimension each, row-major
        float* row(std::size_t r) { return blocks[r / blockRows].get() + (r % blockRows) * dimension; }
        const float* row(std::size_t r) const { return blocks[r / blockRows].get() + (r % blockRows) * dimension; }
        std::vector<double> squaredNorms;
        std::vector<int> providers; // index into m_providers
        std::vector<Key> keys;
    };
    struct Slot {
        qsizetype dimension;
        std::size_t row;
    };

    int providerIndex(const QString& provider);

    std::map<qsizetype, Group> m_groups;
    QHash<Key, Slot> m_slots;
    std::vector<QString> m_providers;
};

} // namespace vesk
