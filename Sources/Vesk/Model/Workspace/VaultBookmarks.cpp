#include "Model/Workspace/VaultBookmarks.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <memory>

namespace vesk {

namespace {

constexpr int kept = 10;

std::unique_ptr<QSettings> openSettings(const QString& file)
{
    return file.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(file, QSettings::IniFormat);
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
}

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
    const QVariant stored = openSettings(m_settingsFile)->value(m_key);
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
    auto settings = openSettings(m_settingsFile);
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
    const auto entry = entryFor(folder);
    if (!entry)
        return;
    std::vector<Entry> list{*entry};
    for (const Entry& old : entries()) {
        const auto resolved = resolve(old);
        if (resolved && standardised(resolved->path) == entry->path)
            continue;
        list.push_back(old);
    }
    write(list);
}

VaultBookmarks::Restored VaultBookmarks::restoreMostRecent() const
{
    const std::vector<Entry> list = entries();
    if (list.empty())
        return {Restored::Kind::nothingRemembered, std::nullopt};
    const auto resolved = resolve(list.front());
    if (!resolved)
        return {Restored::Kind::unavailable, list.front().path};
    if (!isFolder(resolved->path) || isInTrash(resolved->path))
        return {Restored::Kind::unavailable, resolved->path};
    if (resolved->stale)
        store(resolved->path);
    return {Restored::Kind::vault, resolved->path};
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
