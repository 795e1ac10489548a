/*
 * Builds a ZIP archive in one growing byte array. Each add() checks the limits, computes the CRC,
 * appends a local header and the data, and records an entry with the header's offset. Finishing
 * walks those entries to append the central directory, which repeats their fields and points back
 * to the headers. The payload and the entry list must therefore stay in step. The CRC functions
 * share one lookup table and one inner loop, and the static record writers depend only on their
 * arguments, so they also serve a writer that keeps no payload.
 */
#include "Export/ZipArchive.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace vesk {

namespace {

// Each slot holds the effect of eight single-bit steps on one byte value. For 128, seven shifts
// bring the bit down to 1 and the eighth step gives 0xEDB88320. The static local is initialised
// once, even when several threads arrive together.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> built{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            built[n] = c;
        }
        return built;
    }();
    return table;
}

// The low byte goes first, as in all ZIP number fields, whatever the byte order of the machine.
void putZip16(QByteArray& out, std::uint16_t value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

void putZip32(QByteArray& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xFF));
}

constexpr std::uint16_t zipVersion = 20;
constexpr std::uint16_t utf8NameFlag = 0x0800;

} // namespace

namespace ZipCRC32 {

namespace {

// Works on the raw register, without the inversion at the start and end, so that calls can be
// chained across pieces.
std::uint32_t continued(std::uint32_t crc, QByteArrayView data)
{
    const auto& table = crcTable();
    for (char byte : data)
        crc = table[(crc ^ std::uint8_t(byte)) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace

std::uint32_t checksum(QByteArrayView data)
{
    return continued(0xFFFFFFFFu, data) ^ 0xFFFFFFFFu;
}

std::uint32_t checksum(std::initializer_list<QByteArrayView> pieces)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (QByteArrayView piece : pieces)
        crc = continued(crc, piece);
    return crc ^ 0xFFFFFFFFu;
}

// The first XOR undoes the final inversion of the earlier checksum and so recovers the register. A
// checksum of 0, that of no data, gives 0xFFFFFFFF, the normal starting value.
std::uint32_t extended(std::uint32_t checksum, QByteArrayView data)
{
    return continued(checksum ^ 0xFFFFFFFFu, data) ^ 0xFFFFFFFFu;
}

} // namespace ZipCRC32

ZipArchive::ZipArchive(const QDateTime& moment)
{
    const auto [time, date] = dosStamp(moment);
    m_time = time;
    m_date = date;
}

std::pair<std::uint16_t, std::uint16_t> ZipArchive::dosStamp(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    const QDate day = local.date();
    const QTime clock = local.time();
    // An invalid date falls back to 1 January 1980. The clamp keeps the year offset within 0 to
    // 127, the seven bits it has in the date field.
    const int year = std::clamp(day.isValid() ? day.year() : 1980, 1980, 2107);
    const int month = day.isValid() ? day.month() : 1;
    const int dayOfMonth = day.isValid() ? day.day() : 1;
    const int hour = clock.isValid() ? clock.hour() : 0;
    const int minute = clock.isValid() ? clock.minute() : 0;
    const int second = clock.isValid() ? clock.second() : 0;
    // Multiplying by 2048 and 32 places hours and minutes above five bits of two-second steps:
    // 13:45:31 gives 26624 + 1440 + 15 = 28079. The date is packed likewise, the earliest being 0
    // + 32 + 1 = 33.
    const auto time = std::uint16_t(hour * 2048 + minute * 32 + second / 2);
    const auto date = std::uint16_t((year - 1980) * 512 + month * 32 + dayOfMonth);
    return {time, date};
}

void ZipArchive::add(QByteArrayView data, const QString& name)
{
    // The braces select the overload for pieces; without them this method would call itself.
    add({data}, name);
}

void ZipArchive::add(std::initializer_list<QByteArrayView> pieces, const QString& name)
{
    const QByteArray nameBytes = name.toUtf8();
    constexpr auto limit = qint64(std::numeric_limits<std::uint32_t>::max());
    qint64 size = 0;
    for (QByteArrayView piece : pieces)
        size += piece.size();
    // Checked before anything changes, so a refused entry leaves the archive as it was. The 30 is
    // the fixed part of the local header. The check also makes the narrowing casts below lossless.
    if (m_entries.size() >= 65535 || nameBytes.size() > 65535 || size > limit
        || m_payload.size() + 30 + nameBytes.size() + size > limit)
        throw std::length_error("ZIP archive limits exceeded");
    // The offset is taken before the header is appended, because the directory must point to the
    // header's first byte.
    Entry entry{nameBytes, ZipCRC32::checksum(pieces), std::uint32_t(size), std::uint32_t(m_payload.size())};
    putLocalHeader(m_payload, entry, m_time, m_date);
    for (QByteArrayView piece : pieces)
        m_payload.append(piece.data(), piece.size());
    m_entries.push_back(std::move(entry));
}

void ZipArchive::putLocalHeader(QByteArray& out, const Entry& entry, std::uint16_t time, std::uint16_t date)
{
    putZip32(out, 0x04034B50u);
    putZip16(out, zipVersion);
    putZip16(out, utf8NameFlag);
    // Method 0 means stored, which is why the same size is written below as both compressed and
    // uncompressed size.
    putZip16(out, 0);
    putZip16(out, time);
    putZip16(out, date);
    // The signature and five 16-bit fields come before this, 4 + 10 = 14 bytes, which is
    // localHeaderCRCOffset. A change to the fields above must change that constant too.
    putZip32(out, entry.crc);
    putZip32(out, entry.size);
    putZip32(out, entry.size);
    putZip16(out, std::uint16_t(entry.name.size()));
    putZip16(out, 0);
    out.append(entry.name);
}

QByteArray ZipArchive::finished() const&
{
    // The copy is a temporary, so this calls the && overload and does not recurse.
    return ZipArchive(*this).finished();
}

QByteArray ZipArchive::finished() &&
{
    QByteArray out = std::move(m_payload);
    m_payload = QByteArray();
    // The size is read before the call appends anything, so it is the offset at which the
    // directory starts.
    putDirectory(out, m_entries, m_time, m_date, std::uint32_t(out.size()));
    return out;
}

void ZipArchive::putDirectory(QByteArray& out, const std::vector<Entry>& entries, std::uint16_t time,
                              std::uint16_t date, std::uint32_t directoryOffset)
{
    // The directory's size is measured from here because out may already hold the entries.
    // directoryOffset is passed separately, as a caller may build the directory in an empty array.
    const qsizetype start = out.size();
    for (const Entry& entry : entries) {
        putZip32(out, 0x02014B50u);
        putZip16(out, zipVersion);
        putZip16(out, zipVersion);
        putZip16(out, utf8NameFlag);
        putZip16(out, 0);
        putZip16(out, time);
        putZip16(out, date);
        putZip32(out, entry.crc);
        putZip32(out, entry.size);
        putZip32(out, entry.size);
        putZip16(out, std::uint16_t(entry.name.size()));
        putZip16(out, 0);
        putZip16(out, 0);
        putZip16(out, 0);
        putZip16(out, 0);
        putZip32(out, 0);
        putZip32(out, entry.offset);
        out.append(entry.name);
    }
    const auto directorySize = std::uint32_t(out.size() - start);
    putZip32(out, 0x06054B50u);
    putZip16(out, 0);
    putZip16(out, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-file archive.
    putZip16(out, std::uint16_t(entries.size()));
    putZip16(out, std::uint16_t(entries.size()));
    putZip32(out, directorySize);
    putZip32(out, directoryOffset);
    putZip16(out, 0);
}

} // namespace vesk
