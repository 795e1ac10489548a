/*
 * Writes a ZIP archive to a new file through a buffer, without holding the entries' data in
 * memory. For each entry the calls run begin(), write() any number of times, end(); finish() comes
 * last, and calls out of turn throw std::logic_error. The header goes out before the CRC and size
 * are known, so end() fills them in afterwards, in the buffer or in the file. m_offset counts all
 * bytes accepted, including those still buffered, and gives the entry offsets. After a failed
 * write the descriptor is closed and -1, and further output is refused.
 */
#include "Export/ZipFileWriter.h"

#include "Platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace vesk {

namespace {

// Larger than the longest local header, 30 + 65535 bytes, so put() places a header in the buffer
// whole. end() relies on this.
constexpr qsizetype bufferSize = 256 * 1024;
constexpr auto zipLimit = qint64(std::numeric_limits<std::uint32_t>::max());

void putLE32(char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

// O_EXCL makes the constructor fail if the path already exists, so an existing file is not
// touched.
ZipFileWriter::ZipFileWriter(const QString& path, const QDateTime& moment)
    : m_path(path)
{
    const auto [time, date] = ZipArchive::dosStamp(moment);
    m_time = time;
    m_date = date;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw FileSystemError(QStringLiteral("save"), path, errno);
    m_buffer.reserve(bufferSize);
}

// Only releases a descriptor still open; the directory is written by finish() alone.
ZipFileWriter::~ZipFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Setting m_fd to -1 keeps the destructor from closing the descriptor again and makes later calls
// fail. The code comes in as an argument, read before close() can change errno.
void ZipFileWriter::fail(int code)
{
    ::close(m_fd);
    m_fd = -1;
    throw FileSystemError(QStringLiteral("save"), m_path, code);
}

void ZipFileWriter::writeOut(QByteArrayView data)
{
    if (m_fd < 0)
        throw FileSystemError(QStringLiteral("save"), m_path, EBADF);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t put = ::write(m_fd, data.data() + written, size_t(data.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail(put < 0 ? errno : EIO);
        written += put;
    }
}

void ZipFileWriter::flush()
{
    writeOut(m_buffer);
    // resize(0) keeps the reserved capacity, which clear() would give up.
    m_buffer.resize(0);
}

void ZipFileWriter::put(QByteArrayView data)
{
    // Flushing first keeps the bytes in order when a large piece bypasses the buffer. A smaller
    // piece then fits into the emptied buffer, which so stays within bufferSize.
    if (m_buffer.size() + data.size() > bufferSize) {
        flush();
        // A large piece goes out as it is, not through the buffer.
        if (data.size() >= bufferSize) {
            writeOut(data);
            m_offset += data.size();
            return;
        }
    }
    m_buffer.append(data.data(), data.size());
    m_offset += data.size();
}

void ZipFileWriter::add(std::initializer_list<QByteArrayView> pieces, const QString& name)
{
    begin(name);
    for (QByteArrayView piece : pieces)
        write(piece);
    end();
}

void ZipFileWriter::begin(const QString& name)
{
    if (m_open || m_fd < 0)
        throw std::logic_error("ZIP entry begun out of turn");
    QByteArray nameBytes = name.toUtf8();
    if (m_entries.size() >= 65535 || nameBytes.size() > 65535 || m_offset + 30 + nameBytes.size() > zipLimit)
        throw std::length_error("ZIP archive limits exceeded");
    // CRC and size start at 0 and are corrected by end(). Zero is also the checksum of no data, so
    // write() can extend it directly.
    ZipArchive::Entry entry{std::move(nameBytes), 0, 0, std::uint32_t(m_offset)};
    QByteArray header;
    ZipArchive::putLocalHeader(header, entry, m_time, m_date);
    put(header);
    m_entries.push_back(std::move(entry));
    m_open = true;
}

void ZipFileWriter::write(QByteArrayView data)
{
    if (!m_open)
        throw std::logic_error("ZIP data outside an entry");
    ZipArchive::Entry& entry = m_entries.back();
    // Both sums are checked before the entry changes. The entry's size must fit its 32-bit field,
    // and the total must stay low enough for the offsets that follow.
    if (qint64(entry.size) + data.size() > zipLimit || m_offset + data.size() > zipLimit)
        throw std::length_error("ZIP archive limits exceeded");
    entry.crc = ZipCRC32::extended(entry.crc, data);
    entry.size += std::uint32_t(data.size());
    put(data);
}

void ZipFileWriter::end()
{
    if (!m_open)
        throw std::logic_error("ZIP entry ended out of turn");
    m_open = false;
    const ZipArchive::Entry& entry = m_entries.back();
    char fields[12];
    putLE32(fields, entry.crc);
    putLE32(fields + 4, entry.size);
    putLE32(fields + 8, entry.size);
    const qint64 at = qint64(entry.offset) + ZipArchive::localHeaderCRCOffset;
    // The file offset of the buffer's first byte. With m_offset 300 and 250 bytes buffered it is
    // 50, so a field at 114 lies at position 64 in the buffer. Since a header is buffered whole,
    // its 12 bytes are either all there or all in the file.
    const qint64 unwritten = m_offset - m_buffer.size();
    if (at >= unwritten) {
        // The header is still in the buffer.
        std::memcpy(m_buffer.data() + (at - unwritten), fields, sizeof fields);
        return;
    }
    flush();
    qsizetype written = 0;
    while (written < qsizetype(sizeof fields)) {
        // pwrite() leaves the file position alone, so the next write() still continues at the end
        // of the file.
        const ssize_t put = ::pwrite(m_fd, fields + written, sizeof fields - size_t(written), off_t(at + written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail(put < 0 ? errno : EIO);
        written += put;
    }
}

void ZipFileWriter::finish()
{
    if (m_open || m_fd < 0)
        throw std::logic_error("ZIP archive finished out of turn");
    QByteArray directory;
    // Built in an empty array, so the start of the directory is given by m_offset, taken before
    // put() advances it.
    ZipArchive::putDirectory(directory, m_entries, m_time, m_date, std::uint32_t(m_offset));
    put(directory);
    flush();
    // The flush must come first, as fsync() covers only what has been handed to the system.
    if (::fsync(m_fd) != 0)
        fail(errno);
    // Cleared before close(), so that the destructor does not close the descriptor a second time
    // if the error below is thrown.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw FileSystemError(QStringLiteral("save"), m_path, errno);
}

} // namespace vesk
