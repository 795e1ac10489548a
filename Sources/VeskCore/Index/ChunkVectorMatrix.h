#pragma once

// The stored chunk vectors of an index, held in memory as contiguous rows so that a semantic scan is one
// pass over memory rather than one BLOB read and decode per chunk per query.
//
// Rows hold the compact form of the vectors (one signed byte per dimension, see ChunkVector.h), a quarter
// of the memory of floats, and are scored in that form. Rows are grouped by dimension (vectors of another
// length never take part in a scan of this length), and each row remembers its chunk (note, ordinal), the
// provider that wrote it and the inverse of its norm. A note's path is held once for all its rows. Removing
// a row moves the group's last row into its place, so row order is not insertion order.
//
// Not thread-safe by itself: the owner guards it.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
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

    // Adds or replaces the vector of a chunk, given in its stored (compact) form. A form holding no element
    // removes the chunk.
    void put(const QString& notePath, qint64 ordinal, const QString& provider, QByteArrayView stored);
    // The same for a vector of floats, which is made compact first.
    void put(const QString& notePath, qint64 ordinal, const QString& provider, std::span<const float> vector);
    void remove(const QString& notePath, qint64 ordinal);
    void clear();
    // Makes room for `rows` rows before a load, so that the tables do not grow by copying themselves (which
    // at a hundred thousand rows holds the old and the new copy at once).
    void reserve(qsizetype rows);

    qsizetype count() const { return m_slots.size(); }
    bool contains(const QString& notePath, qint64 ordinal) const;

    // The best `limit` chunks by cosine with `query`, best first, over every row of the query's length
    // (and of `provider` when given). A row takes part only when its cosine is strictly above
    // `minimumScore`; zero vectors score 0. Equal scores keep row order.
    std::vector<Candidate> nearest(std::span<const float> query, const std::optional<QString>& provider, int limit,
                                   double minimumScore) const;

    // The cosine of two vectors as the scan computes it: `query` as given, `stored` in its compact form.
    // 0 when either is all zeros or their lengths differ.
    static double cosine(std::span<const float> query, QByteArrayView stored);

private:
    struct Key {
        std::uint32_t note; // index into m_notes
        qint64 ordinal;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept { return qHashMulti(seed, key.note, key.ordinal); }

    // Rows live in blocks of a fixed number of rows, so that a growing matrix allocates one more block
    // instead of copying every row into a buffer twice the size (which, at tens of thousands of rows, held
    // the scan that applied the change up for as long as the copy and the new pages took).
    static constexpr std::size_t blockRows = 1024;
    struct Group {
        std::size_t dimension = 0;
        std::vector<std::unique_ptr<std::int8_t[]>> blocks; // blockRows × dimension each, row-major
        std::int8_t* row(std::size_t r) { return blocks[r / blockRows].get() + (r % blockRows) * dimension; }
        const std::int8_t* row(std::size_t r) const { return blocks[r / blockRows].get() + (r % blockRows) * dimension; }
        std::vector<float> inverseNorms; // 1 / √(Σ byte²); 0 for a row of zeros
        std::vector<std::uint16_t> providers; // index into m_providers
        std::vector<Key> keys;
    };
    struct Slot {
        qsizetype dimension;
        std::size_t row;
    };
    // A note's path, held once, and how many rows name it.
    struct NoteName {
        QString path;
        std::size_t rows = 0;
    };

    int providerIndex(const QString& provider);
    std::optional<std::uint32_t> noteIndex(const QString& path) const;
    std::uint32_t addNoteRow(const QString& path);
    void dropNoteRow(std::uint32_t note);
    void removeKey(const Key& key);

    std::map<qsizetype, Group> m_groups;
    std::size_t m_reservedRows = 0; // for a group made after reserve()
    QHash<Key, Slot> m_slots;
    std::vector<QString> m_providers;
    std::vector<NoteName> m_notes;
    std::vector<std::uint32_t> m_freeNotes; // entries of m_notes without rows, for reuse
    QHash<QString, std::uint32_t> m_noteIndex;
};

} // namespace vesk
