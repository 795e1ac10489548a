/*
 * Ties a vault to one cleaned absolute root and derives its other paths from it. url and
 * relativePath convert between vault-relative and absolute paths by text alone, which works
 * because the constructor has already standardised the root. Support files go into the vault
 * itself, while the index goes to a per-device folder outside it, named by a hash of the root.
 */
#include "Vault/Vault.h"

#include "Platform/FileSystem.h"
#include "Vault/VaultFileTypes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

QString standardised(const QString& path)
{
    // Only the text is tidied; symbolic links stay unresolved, so two routes to one folder give
    // two different roots.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

int openDirectoryNoFollow(const QByteArray& absolutePath)
{
    // O_NOFOLLOW refuses a link only as the last component; links earlier in the path are still
    // followed. The caller owns the descriptor, and a failure gives -1.
    return ::open(absolutePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

Vault::Vault(const QString& root, std::optional<SyncProvider> provider)
    : Vault(root, provider, DirectoryOpener(openDirectoryNoFollow))
{
}

// Detection reads m_root, so m_root must stay declared before m_provider: members are initialised
// in declaration order. A given provider skips detection, and an empty opener falls back to the
// default one.
Vault::Vault(const QString& root, std::optional<SyncProvider> provider, DirectoryOpener openDirectory)
    : m_root(standardised(root)),
      m_provider(provider ? *provider : detectSyncProvider(m_root)),
      m_openDirectory(openDirectory ? std::move(openDirectory) : DirectoryOpener(openDirectoryNoFollow)),
      m_createdMemo(makeCreatedMemo())
{
}

// The tables live in VaultFileTypes, which the file layer uses without a Vault.
const QStringList& Vault::ignoredDirectories() { return VaultFileTypes::ignoredDirectories(); }
const QStringList& Vault::noteExtensions() { return VaultFileTypes::noteExtensions(); }
const QStringList& Vault::attachmentExtensions() { return VaultFileTypes::attachmentExtensions(); }
const QStringList& Vault::pageExtensions() { return VaultFileTypes::pageExtensions(); }
const QStringList& Vault::stylesheetExtensions() { return VaultFileTypes::stylesheetExtensions(); }
const QStringList& Vault::documentExtensions() { return VaultFileTypes::documentExtensions(); }

QString Vault::url(QStringView relativePath) const
{
    while (relativePath.startsWith(u'/'))
        relativePath = relativePath.mid(1);
    if (relativePath.isEmpty())
        return m_root;
    QString joined = m_root;
    // A root of "/" already ends in the separator; adding another would give "//a.md".
    if (!joined.endsWith(u'/'))
        joined += u'/';
    joined += relativePath;
    return joined;
}

std::optional<QString> Vault::relativePath(QStringView path) const
{
    const QString clean = QDir::cleanPath(path.toString());
    // Inside means the root itself or the root followed by "/": a sibling such as "NotesOld" beside the
    // root "Notes" shares the prefix but is another folder.
    const QString prefix = m_root.endsWith(u'/') ? m_root : m_root + u'/';
    if (!clean.startsWith(prefix))
        return std::nullopt;
    const QString rest = clean.mid(prefix.size());
    // Only a root of "/" gets here with nothing left; any other root, once cleaned, lacks the
    // closing slash and already failed the prefix test.
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

bool Vault::leavesVault(QStringView path)
{
    if (path.startsWith(u'/') || path.startsWith(u'~'))
        return true;
    // Whole pieces are compared, so "a..b.md" passes, while "a/../b.md" is refused even though it
    // would end up inside.
    for (QStringView piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u"..")
            return true;
    }
    return false;
}

QString Vault::supportDirectory() const { return url(u".vesk"); }

void Vault::ensureSupportDirectory() const
{
    const QString support = supportDirectory();
    FileSystem::createDirectories(support);
    FileSystem::createDirectories(perDeviceDirectory());
    // O_EXCL: an existing marker (or anything else of that name) is left as it is.
    const QByteArray marker = QFile::encodeName(support + QStringLiteral("/.nosync"));
    // The folder must exist by now for this to succeed. A failed open is ignored, so a missing
    // marker does not stop the caller.
    const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}

QString Vault::perDeviceKey(const QString& path, const QString& home, bool containerMoves)
{
    if (!containerMoves)
        return path;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString resolvedHome = QFileInfo(home).canonicalFilePath();
    const QString realPath = resolved.isEmpty() ? path : resolved;
    const QString realHome = resolvedHome.isEmpty() ? home : resolvedHome;
    // With home "/c/A1", the path "/c/A1/Docs/Notes" becomes "~/Docs/Notes", a key that survives a
    // move of the home folder. Both sides are resolved first so that a link in either cannot hide
    // the match; the home folder itself keeps its plain path.
    if (!realHome.isEmpty() && realPath.startsWith(realHome + u'/'))
        return u'~' + realPath.mid(realHome.size());
    return path;
}

QString Vault::perDeviceDirectory() const
{
    const QString key = perDeviceKey(m_root, QDir::homePath(), false);
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    // 16 hex digits are the first 64 bits of the digest. The key is the root path, so a renamed or
    // moved vault gets a new folder and starts without its old index.
    const QString folder = QString::fromLatin1(digest.left(16));
    // Linux always has a data location (XDG_DATA_HOME or ~/.local/share); the home folder is the last resort.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Vesk/Indexes/") + folder;
}

QString Vault::indexURL() const { return perDeviceDirectory() + QStringLiteral("/index.sqlite"); }

} // namespace vesk
