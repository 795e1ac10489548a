/*
 * Turns the folder part of a vault-relative path into an open descriptor and keeps it, so later
 * files in the same folder skip the path walk. The first scope on a thread registers itself in a
 * thread-local pointer, which current() hands out when the vault roots match. place() checks the
 * path as text, then looks in the map, and calls openFolder() for a folder it does not hold yet.
 * The descriptors belong to the scope and stay open until it is destroyed.
 */
#include "Import/ImportFolders.h"

#include "Vault/Vault.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk {

namespace {

thread_local ImportFolders* importCurrentFolders = nullptr;

// Set once a kernel (or a sandbox's filter) refused openat2 itself: every path then takes the usual road.
std::atomic<bool> importOpenat2Missing {false};

// A piece of a path the usual road must judge: empty, ".", "..", or holding NUL.
bool importPlainPiece(QStringView piece)
{
    return !piece.isEmpty() && piece != u"." && piece != u".." && !piece.contains(QChar(0));
}

} // namespace

ImportFolders::ImportFolders(const Vault& vault)
    : m_root(vault.root())
{
    if (!importCurrentFolders) {
        importCurrentFolders = this;
        m_owner = true;
    }
}

// A Place only borrows its descriptor, so none may be used after this. The scope must end on the
// thread that began it, because the pointer cleared here is the current thread's own.
ImportFolders::~ImportFolders()
{
    for (const Open& open : std::as_const(m_folders))
        ::close(open.fd);
    if (m_rootFd >= 0)
        ::close(m_rootFd);
    if (m_owner)
        importCurrentFolders = nullptr;
}

ImportFolders* ImportFolders::current(const Vault& vault)
{
    return importCurrentFolders && importCurrentFolders->m_root == vault.root() ? importCurrentFolders : nullptr;
}

std::optional<ImportFolders::Place> ImportFolders::place(const QString& relativePath)
{
    if (relativePath.startsWith(u'/') || relativePath.startsWith(u'~'))
        return std::nullopt;
    // For "Imported/N/a.md" the slash is at 10, giving folder "Imported/N" and name "a.md";
    // without a slash it is -1, so the name starts at 0 and the folder is empty, meaning the root.
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QStringView name = QStringView(relativePath).sliced(slash + 1);
    if (!importPlainPiece(name))
        return std::nullopt;
    const QString folder = slash < 0 ? QString() : relativePath.left(slash);
    Place place;
    auto found = m_folders.constFind(folder);
    if (found == m_folders.constEnd()) {
        if (!folder.isEmpty()) {
            for (QStringView piece : QStringView(folder).split(u'/')) {
                if (!importPlainPiece(piece))
                    return std::nullopt;
            }
        }
        dev_t device = 0;
        const int fd = openFolder(folder, device);
        // A failure is not stored in the map, so the next file tries again and finds the folder
        // once it has been made.
        if (fd < 0)
            return std::nullopt;
        found = m_folders.insert(folder, Open {fd, device});
    }
    place.folder = found->fd;
    place.device = found->device;
    // A root of "/" already ends in a slash; adding another would give "//a.md".
    const QString base = m_root.endsWith(u'/') ? m_root : m_root + u'/';
    place.folderPath = folder.isEmpty() ? m_root : base + folder;
    place.name = QFile::encodeName(name.toString());
    place.path = (folder.isEmpty() ? base : place.folderPath + u'/') + name.toString();
    return place;
}

int ImportFolders::openFolder(const QString& relativeFolder, dev_t& device)
{
    if (importOpenat2Missing.load(std::memory_order_relaxed))
        return -1;
    if (m_rootFd < 0) {
        // The root as written: links among its own folders are the user's way to it.
        m_rootFd = ::open(QFile::encodeName(m_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_rootFd < 0)
            return -1;
    }
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // openat2 fails on an empty path, so "." stands for the root itself.
    const QByteArray path = relativeFolder.isEmpty() ? QByteArrayLiteral(".") : QFile::encodeName(relativeFolder);
    const int fd = int(::syscall(SYS_openat2, m_rootFd, path.constData(), &how, sizeof how));
    if (fd < 0) {
        // Only these errors set the process-wide flag, which is never cleared; others, such as a
        // missing folder, concern this path alone.
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG)
            importOpenat2Missing.store(true, std::memory_order_relaxed);
        return -1; // missing, through a link, or refused: the usual road makes it or says why not
    }
    struct stat info {};
    // The descriptor is not in the map yet, so the destructor would not close it.
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
    }
    device = info.st_dev;
    return fd;
}

} // namespace vesk
