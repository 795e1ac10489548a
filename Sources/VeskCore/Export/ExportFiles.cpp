/*
 * Resolves, sizes, reads and copies regular files that lie under a canonical root, and deletes
 * folder trees. The file calls all pass through openInside, which resolves the path, opens the
 * result and examines the open descriptor; later steps use that descriptor and never look the
 * source path up again. ExportFd closes it on every way out. The root passed in must already be
 * canonical, because isWithin compares plain text and resolves nothing.
 */
#include "Export/ExportFiles.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::ExportFiles {

namespace {

struct ExportFd {
    int fd = -1;
    ~ExportFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens the canonical path of a regular file inside the root without following links or blocking; -1 on
// any refusal. `size` receives its size.
int openInside(const QString& path, const QString& canonicalRoot, qint64& size)
{
    const std::optional<QString> canonical = canonicalInside(path, canonicalRoot);
    if (!canonical)
        return -1;
    // O_NOFOLLOW fails the open if the final component has become a link since it was resolved.
    // O_NONBLOCK stops a pipe without a writer from hanging the open, so the type check below gets
    // to refuse it.
    const int fd = ::open(QFile::encodeName(*canonical).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    // Asking the descriptor rather than the path ties type and size to the very file that will be
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = qint64(info.st_size);
    return fd;
}

// Depth-first order brings a folder here after its contents, when rmdir can succeed. Returning 0
// keeps the walk going after a failed removal.
int removeTreeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

} // namespace

std::optional<QString> canonicalPath(const QString& path)
{
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return std::nullopt;
    const QString result = QFile::decodeName(real);
    std::free(real);
    return result;
}

bool isWithin(QStringView path, QStringView root)
{
    if (path == root)
        return true;
    // This root already ends in a slash, so the general test would check path[1] of "/a" and
    // refuse it.
    if (root == u"/")
        return path.startsWith(u'/');
    // The size test comes first to keep the index in range. For "/v/NotesOld" under "/v/Notes",
    // path[8] is 'O', not a slash.
    return path.size() > root.size() && path.startsWith(root) && path[root.size()] == u'/';
}

std::optional<QString> canonicalInside(const QString& path, const QString& canonicalRoot)
{
    std::optional<QString> canonical = canonicalPath(path);
    if (!canonical || !isWithin(*canonical, canonicalRoot))
        return std::nullopt;
    return canonical;
}

std::optional<qint64> regularFileSize(const QString& path, const QString& canonicalRoot)
{
    qint64 size = 0;
    ExportFd file{openInside(path, canonicalRoot, size)};
    if (file.fd < 0)
        return std::nullopt;
    return size;
}

std::optional<QByteArray> readInside(const QString& path, const QString& canonicalRoot, qint64 limit)
{
    qint64 size = 0;
    ExportFd file{openInside(path, canonicalRoot, size)};
    // Refused before the buffer is allocated, so an oversized file costs no memory.
    if (file.fd < 0 || size > limit)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        // Asks only for what is left of the size taken at opening, so bytes added since are
        // ignored.
        const ssize_t got = ::read(file.fd, bytes.data() + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break; // the file shrank meanwhile: what was there is what is exported
        done += got;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

bool copyInside(const QString& source, const QString& target, const QString& canonicalRoot)
{
    qint64 size = 0;
    ExportFd in{openInside(source, canonicalRoot, size)};
    if (in.fd < 0)
        return false;
    const QByteArray targetBytes = QFile::encodeName(target);
    // O_EXCL makes an existing target fail here untouched, so the unlink calls below only follow a
    // successful creation.
    ExportFd out{::open(targetBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (out.fd < 0)
        return false;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::unlink(targetBytes.constData());
            return false;
        }
        if (got == 0)
            return true;
        qint64 written = 0;
        while (written < got) {
            // A write may take less than asked: after 40000 of 65536 bytes, the next round offers
            // the remaining 25536.
            const ssize_t put = ::write(out.fd, buffer.constData() + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ::unlink(targetBytes.constData());
                return false;
            }
            written += put;
        }
    }
}

void removeTree(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(bytes.constData(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(bytes.constData());
        return;
    }
    ::nftw(bytes.constData(), removeTreeEntry, 32, FTW_PHYS | FTW_DEPTH | FTW_MOUNT);
}

QList<uint> orderKey(const QString& path)
{
    // NFC gives composed and decomposed accents the same key. Code points also sort U+1F600 after
    // U+FF5E, where UTF-16 units would put its surrogate 0xD83D first.
    return path.normalized(QString::NormalizationForm_C).toUcs4();
}

bool precedes(const QString& a, const QString& b)
{
    return orderKey(a) < orderKey(b);
}

} // namespace vesk::ExportFiles
