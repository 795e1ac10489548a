#include "Index/LinkTargets.h"

#include "Markdown/UnicodeText.h"

#include <algorithm>

namespace vesk {

namespace {

// The number of characters of `path` before its last `dropped` components (and the "/" before them).
qsizetype linkTargetsPrefixLength(QStringView path, qsizetype dropped)
{
    qsizetype end = path.size();
    for (qsizetype i = 0; i < dropped; ++i) {
        if (end == 0)
            return 0;
        const qsizetype slash = path.lastIndexOf(u'/', end - 1);
        if (slash < 0)
            return 0;
        end = slash;
    }
    return end;
}

// Whether `pathKey` is `key` or ends with "/" + `key`.
bool linkTargetsEndsWithKey(QStringView pathKey, QStringView key)
{
    if (pathKey.size() == key.size())
        return pathKey == key;
    return pathKey.size() > key.size() && pathKey.endsWith(key) && pathKey[pathKey.size() - key.size() - 1] == u'/';
}

// How many leading folders two folder paths share ("a/b" and "a/bc" share one; "" shares none).
qsizetype linkTargetsSharedFolders(QStringView a, QStringView b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    qsizetype shared = 0;
    qsizetype i = 0;
    const qsizetype n = std::min(a.size(), b.size());
    while (true) {
        while (i < n && a[i] == b[i] && a[i] != u'/')
            ++i;
        const bool aEnds = i == a.size() || a[i] == u'/';
        const bool bEnds = i == b.size() || b[i] == u'/';
        if (!aEnds || !bEnds)
            return shared;
        ++shared;
        if (i == a.size() || i == b.size())
            return shared;
        ++i;
    }
}

} // namespace

QString LinkTargets::linkKey(QStringView target)
{
    QString key = unicode::lowercased(unicode::trimSpaces(target));
    while (key.startsWith(QLatin1String("./")))
        key.remove(0, 2);
    for (const char* ending : {".md", ".markdown", ".mdown", ".txt"})
        if (key.endsWith(QLatin1String(ending))) {
            key.chop(qsizetype(qstrlen(ending)));
            break;
        }
    return key;
}

QString LinkTargets::folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

void LinkTargets::add(const QString& path, QStringView name)
{
    const QString key = linkKey(name);
    if (key.isEmpty() || (onlyKeys && !onlyKeys->contains(key)))
        return;
    QStringList& list = candidates[key];
    const auto at = std::lower_bound(list.begin(), list.end(), path);
    if (at != list.end() && *at == path)
        return;
    list.insert(at, path);
    if (!onlyKeys)
        keysOf[path] << key;
}

void LinkTargets::addNote(const QString& path, const QString& name)
{
    add(path, path);
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    add(path, dot > slash ? QStringView(path).left(dot) : QStringView(path));
    add(path, name);
}

void LinkTargets::remove(const QString& path)
{
    const QStringList keys = keysOf.take(path);
    for (const QString& key : keys) {
        auto list = candidates.find(key);
        if (list == candidates.end())
            continue;
        list->removeOne(path);
        if (list->isEmpty())
            candidates.erase(list);
    }
}

QStringList LinkTargets::keysToLookUp(const QString& key)
{
    QStringList keys{key};
    if (const qsizetype slash = key.lastIndexOf(u'/'); slash >= 0 && slash + 1 < key.size())
        keys << key.mid(slash + 1);
    return keys;
}

QStringList LinkTargets::pathTails(const QString& path)
{
    const QString key = linkKey(path);
    QStringList tails;
    if (key.isEmpty())
        return tails;
    tails << key;
    for (qsizetype slash = key.indexOf(u'/'); slash >= 0; slash = key.indexOf(u'/', slash + 1))
        if (slash + 1 < key.size())
            tails << key.mid(slash + 1);
    return tails;
}

QStringList LinkTargets::candidatesOf(const QString& key) const
{
    QStringList found = candidates.value(key);
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash < 0 || slash + 1 >= key.size())
        return found;
    // A key naming folders: the notes of its last name whose path ends with those folders.
    const auto named = candidates.constFind(key.mid(slash + 1));
    if (named == candidates.constEnd())
        return found;
    for (const QString& path : *named) {
        if (!linkTargetsEndsWithKey(linkKey(path), key))
            continue;
        const auto at = std::lower_bound(found.begin(), found.end(), path);
        if (at == found.end() || *at != path)
            found.insert(at, path);
    }
    return found;
}

std::optional<QString> LinkTargets::resolve(QStringView target, const QString& sourceFolder) const
{
    const QString key = linkKey(target);
    if (key.isEmpty())
        return std::nullopt;
    return choose(candidatesOf(key), key, sourceFolder);
}

std::optional<QString> LinkTargets::choose(const QStringList& candidates, const QString& key, const QString& sourceFolder)
{
    if (candidates.isEmpty())
        return std::nullopt;
    if (candidates.size() == 1)
        return candidates.first();
    const qsizetype keyFolders = key.count(u'/');
    // The folder each candidate is read from: its path less what the key names, or its own folder when the
    // key does not name its path (an alias).
    const auto rootOf = [&](const QString& path) {
        if (linkTargetsEndsWithKey(linkKey(path), key))
            return QStringView(path).left(linkTargetsPrefixLength(path, keyFolders + 1));
        return QStringView(path).left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
    };
    const QString* best = nullptr;
    qsizetype bestShared = -1;
    for (const QString& candidate : candidates) {
        const QStringView root = rootOf(candidate);
        if (root == sourceFolder)
            return candidate;
        const qsizetype shared = linkTargetsSharedFolders(root, sourceFolder);
        if (!best || shared > bestShared) {
            best = &candidate;
            bestShared = shared;
            continue;
        }
        if (shared < bestShared)
            continue;
        const qsizetype depth = candidate.count(u'/');
        const qsizetype bestDepth = best->count(u'/');
        if (depth < bestDepth || (depth == bestDepth && candidate.size() < best->size()))
            best = &candidate;
    }
    return *best;
}

} // namespace vesk
