#pragma once

// One vault file opened for serving to the page viewer: a descriptor opened O_RDONLY | O_NOFOLLOW | O_CLOEXEC,
// its canonical path read back from the descriptor (/proc/self/fd) and checked to lie inside the vault, and
// fstat checked (a regular file of at most `maxFileBytes`). Opening the descriptor and checking what it really
// names closes the race between resolving an address and opening the file: a folder swapped for a link in
// between is refused.
//
// Move-only; the descriptor is closed when the value dies. `readAt` may be called from several threads at once
// (pread keeps no shared offset); `readChunk` advances the value's own offset and is for one thread.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk {

class VaultPageAddress;

class VaultPageFile final {
public:
    static constexpr std::int64_t maxFileBytes = 67'108'864; // 64 MiB; a file of exactly this size is served
    static constexpr std::int64_t chunkBytes = 1'048'576;    // 1 MiB

    // When the file was last modified (seconds since 1970, with nanoseconds) and its size, as served.
    struct Stamp {
        double modified = 0;
        std::int64_t size = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    // Absent when the file cannot be opened, is not inside the vault by its descriptor's canonical path, is not a
    // regular file or is larger than `maxFileBytes`.
    static std::optional<VaultPageFile> open(const VaultPageAddress& address, const QString& path);
    // The stamp of a path without following a final link; absent when lstat fails.
    static std::optional<Stamp> stamp(const QString& path);

    VaultPageFile(VaultPageFile&& other) noexcept;
    VaultPageFile& operator=(VaultPageFile&& other) noexcept;
    VaultPageFile(const VaultPageFile&) = delete;
    VaultPageFile& operator=(const VaultPageFile&) = delete;
    ~VaultPageFile();

    int descriptor() const { return m_fd; }
    std::int64_t size() const { return m_stamp.size; }
    const Stamp& fileStamp() const { return m_stamp; }
    const QString& relativePath() const { return m_relativePath; }

    // Reads the next chunk (up to 1 MiB, fewer only at the end of the file; empty at the end). Interrupted reads
    // are retried. Returns 0, or the errno of a failed read (EIO when there is none).
    int readChunk(QByteArray& chunk);
    // Reads up to `length` bytes at `offset`; the count read (0 at the end), or -errno.
    std::int64_t readAt(std::int64_t offset, char* data, std::int64_t length) const;

private:
    VaultPageFile(int fd, Stamp stamp, QString relativePath);
    int m_fd = -1;
    Stamp m_stamp;
    QString m_relativePath;
    std::int64_t m_offset = 0;
};

} // namespace vesk
