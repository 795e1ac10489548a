#include "Model/Workspace/VaultBookmarks.h"

#include "Model/Settings/SettingsWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QWaitCondition>

#include <sys/stat.h>

#include <memory>

namespace vesk {

namespace {

constexpr int kept = 10;

std::unique_ptr<QSettings> openSettings(const QString& file, const QString& organization, const QString& application)
{
    // The names are those of the moment the list was made: the writer thread may outlive the application
    // object, and QSettings() would read them there.
    return file.isEmpty() ? std::make_unique<QSettings>(QSettings::UserScope, organization, application)
                          : std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// What the writer thread still owes one list (one settings file and key).
struct PendingStores {
    QMutex mutex;
    QWaitCondition landed;
    int count = 0;
    VaultBookmarks::Entry newest; // the folder of the last store made; valid while `count` > 0
};

std::shared_ptr<PendingStores> pendingStoresOf(const QString& list)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<PendingStores>> lists;
    const QMutexLocker lock(&mutex);
    std::shared_ptr<PendingStores>& pending = lists[list];
    if (!pending)
        pending = std::make_shared<PendingStores>();
    return pending;
}

QString standardised(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

std::optional<std::pair<quint64, quint64>> identity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return std::make_pair(quint64(info.st_dev), quint64(info.st_ino));
}

bool isFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

} // namespace

VaultBookmarks::VaultBookmarks(QString key, QString settingsFile)
    : m_key(std::move(key))
    , m_settingsFile(std::move(settingsFile))
{
    if (m_settingsFile.isEmpty()) {
        m_organization = QCoreApplication::organizationName();
        m_application = QCoreApplication::applicationName();
    }
}

QString VaultBookmarks::listIdentity() const
{
    const QString where = m_settingsFile.isEmpty()
        ? QStringLiteral("user:") + m_organization + u'/' + m_application
        : QStringLiteral("file:") + QFileInfo(m_settingsFile).absoluteFilePath();
    return where + u'\n' + m_key;
}

void VaultBookmarks::waitForStores() { settingswriter::waitForWrites(); }

std::optional<VaultBookmarks::Entry> VaultBookmarks::entryFor(const QString& folder)
{
    // Only absolute file-system paths: relative ones depend on the working folder, and through QDir a
    // leading ":" would name one of Qt's resources.
    if (!folder.startsWith(u'/'))
        return std::nullopt;
    const QString path = standardised(folder);
    const auto id = identity(path);
    if (!id)
        return std::nullopt;
    return Entry{path, id->first, id->second};
}

std::vector<VaultBookmarks::Entry> VaultBookmarks::entries() const
{
    const std::shared_ptr<PendingStores> pending = pendingStoresOf(listIdentity());
    {
        QMutexLocker lock(&pending->mutex);
        if (pending->count > 0)
            settingswriter::resume();
        while (pending->count > 0)
            pending->landed.wait(&pending->mutex);
    }
    return readEntries();
}

std::vector<VaultBookmarks::Entry> VaultBookmarks::readEntries() const
{
    const QVariant stored = openSettings(m_settingsFile, m_organization, m_application)->value(m_key);
    if (!stored.isValid() || !stored.canConvert<QStringList>())
        return {};
    std::vector<Entry> result;
    for (const QString& item : stored.toStringList()) {
        const QJsonObject object = QJsonDocument::fromJson(item.toUtf8()).object();
        if (!object.value(QStringLiteral("path")).isString())
            return {}; // one malformed item makes the whole list unreadable
        result.push_back({object.value(QStringLiteral("path")).toString(),
                          object.value(QStringLiteral("device")).toString().toULongLong(),
                          object.value(QStringLiteral("inode")).toString().toULongLong()});
    }
    return result;
}

void VaultBookmarks::write(const std::vector<Entry>& entries) const
{
    QStringList items;
    for (const Entry& entry : entries) {
        if (items.size() == kept)
            break;
        const QJsonObject object{{QStringLiteral("path"), entry.path},
                                 {QStringLiteral("device"), QString::number(entry.device)},
                                 {QStringLiteral("inode"), QString::number(entry.inode)}};
        items << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    auto settings = openSettings(m_settingsFile, m_organization, m_application);
    settings->setValue(m_key, items);
    settings->sync();
}

std::optional<VaultBookmarks::Resolution> VaultBookmarks::resolve(const Entry& entry)
{
    // An entry that is no absolute path (one a fault of an earlier version stored) names no folder.
    if (!entry.path.startsWith(u'/'))
        return std::nullopt;
    if (const auto id = identity(entry.path); id && id->first == entry.device && id->second == entry.inode)
        return Resolution{entry.path, false};
    // Renamed in place: the same folder (device and inode) under another name in the old parent.
    const QString parent = QFileInfo(entry.path).absolutePath();
    QDirIterator siblings(parent, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (siblings.hasNext()) {
        const QString candidate = standardised(siblings.next());
        if (const auto id = identity(candidate); id && id->first == entry.device && id->second == entry.inode)
            return Resolution{candidate, true};
    }
    // Replaced by another folder of the same name: the name is what the user remembers.
    if (isFolder(entry.path))
        return Resolution{entry.path, true};
    return std::nullopt;
}

void VaultBookmarks::store(const QString& folder) const
{
    // The folder's identity is taken now (one stat), as it is when the store is asked for.
    const auto entry = entryFor(folder);
    if (!entry)
        return;
    const std::shared_ptr<PendingStores> pending = pendingStoresOf(listIdentity());
    {
        const QMutexLocker lock(&pending->mutex);
        ++pending->count;
        pending->newest = *entry;
    }
    settingswriter::post([self = *this, entry = *entry, pending] {
        self.storeNow(entry);
        const QMutexLocker lock(&pending->mutex);
        if (--pending->count == 0)
            pending->landed.wakeAll();
    });
}

void VaultBookmarks::storeNow(const Entry& entry) const
{
    std::vector<Entry> list{entry};
    for (const Entry& old : readEntries()) {
        const auto resolved = resolve(old);
        if (resolved && standardised(resolved->path) == entry.path)
            continue;
        list.push_back(old);
    }
    write(list);
}

VaultBookmarks::Located VaultBookmarks::locateMostRecent() const
{
    // A store still on its way decides the newest entry: no need to wait for the writer.
    std::optional<Entry> newest;
    {
        const std::shared_ptr<PendingStores> pending = pendingStoresOf(listIdentity());
        const QMutexLocker lock(&pending->mutex);
        if (pending->count > 0)
            newest = pending->newest;
    }
    if (!newest) {
        const std::vector<Entry> list = entries();
        if (list.empty())
            return {{Restored::Kind::nothingRemembered, std::nullopt}};
        newest = list.front();
    }
    const auto resolved = resolve(*newest);
    if (!resolved)
        return {{Restored::Kind::unavailable, newest->path}};
    if (!isFolder(resolved->path) || isInTrash(resolved->path))
        return {{Restored::Kind::unavailable, resolved->path}};
    return {{Restored::Kind::vault, resolved->path}, resolved->stale};
}

VaultBookmarks::Restored VaultBookmarks::restoreMostRecent() const
{
    const Located located = locateMostRecent();
    if (located.stale)
        store(*located.restored.path);
    return located.restored;
}

std::optional<QString> VaultBookmarks::mostRecentVault() const
{
    const Restored restored = locateMostRecent().restored;
    if (restored.kind != Restored::Kind::vault)
        return std::nullopt;
    return restored.path;
}

QStringList VaultBookmarks::olderVaultsThatOpen(int limit) const
{
    const std::vector<Entry> list = entries();
    QStringList result;
    for (std::size_t i = 1; i < list.size() && result.size() < limit; ++i) {
        const auto resolved = resolve(list[i]);
        if (!resolved || !isFolder(resolved->path) || isInTrash(resolved->path))
            continue;
        const QString path = standardised(resolved->path);
        if (!result.contains(path))
            result << path;
    }
    return result;
}

bool VaultBookmarks::isInTrash(const QString& path)
{
    // The freedesktop trash: the home trash under the data folder, and ".Trash" / ".Trash-<uid>" at the top
    // of other mounts; ".Trashes" is the name other systems leave on shared drives.
    const QString clean = standardised(path);
    const QString home = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                         + QStringLiteral("/Trash"));
    if (clean == home || clean.startsWith(home + u'/'))
        return true;
    for (const QString& component : clean.split(u'/', Qt::SkipEmptyParts))
        if (component == QStringLiteral(".Trash") || component == QStringLiteral(".Trashes")
            || component.startsWith(QStringLiteral(".Trash-")))
            return true;
    return false;
}

} // namespace vesk
