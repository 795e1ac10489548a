#pragma once

// The ZIP writer of ZipArchive writing straight to a new file as the archive is made, so that a large entry
// is never held whole: an entry's data is handed over in pieces, its CRC and size are written into its local
// header once it ends (the header is patched in place, no data descriptor), and the central directory goes
// at the end. For the same entries the file holds exactly the bytes ZipArchive::finished() gives, with the
// same limits (std::length_error beyond them).
//
// The file is created anew (never replacing one), written through a small buffer and fsync'ed by finish();
// a failed call throws FileSystemError and leaves a partial file that the caller removes. One thread.

#include "Export/ZipArchive.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vesk {

class ZipFileWriter {
public:
    // Creates `path` (which must not exist), stamped with the moment given (local time of this machine).
    ZipFileWriter(const QString& path, const QDateTime& moment);
    ~ZipFileWriter();
    ZipFileWriter(const ZipFileWriter&) = delete;
    ZipFileWriter& operator=(const ZipFileWriter&) = delete;

    // One whole entry, as ZipArchive::add.
    void add(std::initializer_list<QByteArrayView> pieces, const QString& name);
    // An entry written in pieces: begin(), any number of write(), end(). No other entry starts meanwhile.
    void begin(const QString& name);
    void write(QByteArrayView data);
    void end();
    // The central directory and the end record, then fsync and close. Nothing may be added after.
    void finish();

    const std::vector<ZipArchive::Entry>& entries() const { return m_entries; }

private:
    void put(QByteArrayView data);
    void writeOut(QByteArrayView data);
    void flush();
    void fail(int code);

    QString m_path;
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_offset = 0; // bytes of the archive so far, written or buffered
    std::vector<ZipArchive::Entry> m_entries;
    bool m_open = false; // an entry between begin() and end()
    std::uint16_t m_time = 0;
    std::uint16_t m_date = 0;
};

} // namespace vesk
