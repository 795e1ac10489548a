#pragma once

// A minimal in-memory ZIP writer for the parts of a Word document: every entry stored (no compression),
// names in UTF-8 (flag bit 11), one MS-DOS time stamp in local time for all entries, then the central
// directory and the end record. No ZIP64: at most 65,535 entries, names up to 65,535 bytes, data and offsets
// below 4 GiB; add() refuses more with std::length_error (documents never come near).
// ZipFileWriter writes the same archive straight to a file.
//
// A plain value used by one thread at a time; the CRC table is built once and then only read, so any
// number of archives may be written at once.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vesk {

namespace ZipCRC32 {
// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected, polynomial 0xEDB88320); "123456789" gives 0xCBF43926.
std::uint32_t checksum(QByteArrayView data);
// The checksum of the pieces one after another.
std::uint32_t checksum(std::initializer_list<QByteArrayView> pieces);
// The checksum of what gave `checksum` followed by `data`: checksum(a + b) == extended(checksum(a), b).
std::uint32_t extended(std::uint32_t checksum, QByteArrayView data);
} // namespace ZipCRC32

class ZipArchive {
public:
    struct Entry {
        QByteArray name;
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Stamped with the moment given (local time of this machine).
    explicit ZipArchive(const QDateTime& moment);

    void add(QByteArrayView data, const QString& name);
    // One entry whose data is the pieces one after another, without joining them first.
    void add(std::initializer_list<QByteArrayView> pieces, const QString& name);
    // Room for `bytes` of entries, so that a large entry is not copied as the archive grows.
    void reserve(qsizetype bytes) { m_payload.reserve(bytes); }
    // The archive so far: entries, central directory, end record. The archive itself is unchanged.
    QByteArray finished() const&;
    // The same, taking the archive's bytes instead of copying them.
    QByteArray finished() &&;

    const std::vector<Entry>& entries() const { return m_entries; }
    std::uint16_t time() const { return m_time; }
    std::uint16_t date() const { return m_date; }

    // (time, date) of a moment in local time; the year clamped to 1980...2107, odd seconds rounded down.
    static std::pair<std::uint16_t, std::uint16_t> dosStamp(const QDateTime& moment);

    // The record layouts, shared with ZipFileWriter so that both write the same bytes. A local header is
    // 30 bytes and the name; its CRC and sizes are the 12 bytes from localHeaderCRCOffset.
    static constexpr qsizetype localHeaderCRCOffset = 14;
    static void putLocalHeader(QByteArray& out, const Entry& entry, std::uint16_t time, std::uint16_t date);
    // The central directory of the entries, starting at `directoryOffset`, and the end record.
    static void putDirectory(QByteArray& out, const std::vector<Entry>& entries, std::uint16_t time,
                             std::uint16_t date, std::uint32_t directoryOffset);

private:
    QByteArray m_payload;
    std::vector<Entry> m_entries;
    std::uint16_t m_time = 0;
    std::uint16_t m_date = 0;
};

} // namespace vesk
