#include "Index/LinkTargets.h"

#include "Markdown/UnicodeText.h"
#include "Support/VaultFileTypes.h"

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

// The note ending the key of `text` drops (tested without letter case, as the key tests it), as written;
// empty when none.
QStringView linkTargetsNoteEnding(QStringView text)
{
    for (const char* ending : {".md", ".markdown", ".mdown", ".txt"})
        if (text.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return text.right(qsizetype(qstrlen(ending)));
    return {};
}

// The target as written less what its key drops: spaces and tabs at both ends, leading "./", one note
// ending. Letter case is kept.
QString linkTargetsWritten(QStringView target)
{
    QStringView text = unicode::trimSpaces(target);
    while (text.startsWith(u"./"))
        text = text.mid(2);
    text.chop(linkTargetsNoteEnding(text).size());
    return text.toString();
}

// Whether a path's last segment is empty, "." or "..": it names a folder, not a file.
bool linkTargetsEndsAtFolder(QStringView path)
{
    const QStringView last = path.mid(path.lastIndexOf(u'/') + 1);
    return last.isEmpty() || last == u"." || last == u"..";
}

// The path `target` names from `folder`, "." and ".." taken as folders are; none when it climbs out of the
// vault or names nothing.
std::optional<QString> linkTargetsPathFrom(QStringView folder, QStringView target)
{
    QStringList parts;
    if (!folder.isEmpty())
        parts = folder.toString().split(u'/');
    for (const QStringView part : target.tokenize(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts << part.toString();
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u'/');
}

// The path without the extension of its last component.
QStringView linkTargetsStem(QStringView path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > path.lastIndexOf(u'/') ? path.left(dot) : path;
}

// The keys a note's path gives: of the path, and of the path without its extension (which differ for a
// name with two endings: "a/notes.txt.md" gives "a/notes.txt" and "a/notes").
std::pair<QString, QString> linkTargetsPathKeys(const QString& path)
{
    return {LinkTargets::linkKey(path), LinkTargets::linkKey(linkTargetsStem(path))};
}

// Whether one of the path keys of the note at `path` is `key`, or ends with "/" + `key`.
bool linkTargetsPathEndsWithKey(const QString& path, QStringView key)
{
    const auto [withExtension, without] = linkTargetsPathKeys(path);
    return linkTargetsEndsWithKey(withExtension, key) || linkTargetsEndsWithKey(without, key);
}

// Whether `spelling` is `text`, or, unless `whole`, ends with "/" + `text`.
bool linkTargetsSpells(QStringView spelling, QStringView text, bool whole)
{
    if (text.isEmpty())
        return false;
    if (whole || spelling.size() == text.size())
        return spelling == text;
    return spelling.size() > text.size() && spelling.endsWith(text) && spelling[spelling.size() - text.size() - 1] == u'/';
}

// Whether the note at `path` spells `text` with its letter case exactly: its path, the path without its
// extension, or that less a note ending (the spellings its keys come from).
bool linkTargetsPathSpells(const QString& path, QStringView text, bool whole)
{
    const QStringView stem = linkTargetsStem(path);
    QStringView bare = stem;
    bare.chop(linkTargetsNoteEnding(bare).size());
    return linkTargetsSpells(path, text, whole) || linkTargetsSpells(stem, text, whole) || linkTargetsSpells(bare, text, whole);
}

// The segments of a relative target after its leading "./" and "../", with "." dropped and "x/.." taken
// away; a ".." that climbs above the first of them is dropped with them (it reads the folders the leading
// part names).
QStringList linkTargetsTail(QStringView target)
{
    QStringList tail;
    for (const QStringView part : target.tokenize(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (!tail.isEmpty())
                tail.removeLast();
            continue;
        }
        tail << part.toString();
    }
    return tail;
}

// The folders an import copies into ("Imported/<name>") that hold the note at `path`, innermost first.
QList<QStringView> linkTargetsImportScopes(QStringView path)
{
    if (!path.contains(u"Imported/"))
        return {};
    const QStringView folder = path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
    QList<QStringView> scopes;
    qsizetype start = 0;
    while (start < folder.size()) {
        const qsizetype slash = folder.indexOf(u'/', start);
        if (slash < 0)
            break;
        if (folder.mid(start, slash - start) == u"Imported") {
            const qsizetype next = folder.indexOf(u'/', slash + 1);
            const qsizetype end = next < 0 ? folder.size() : next;
            if (end > slash + 1)
                scopes.prepend(folder.left(end));
        }
        start = slash + 1;
    }
    return scopes;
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

bool LinkTargets::isRelative(QStringView target)
{
    const QStringView text = unicode::trimSpaces(target);
    return text.startsWith(u"./") || text.startsWith(u"../");
}

LinkTargets::TargetKind LinkTargets::kindOf(QStringView target)
{
    const QStringView extension = VaultFileTypes::pathExtension(unicode::trimSpaces(target));
    if (extension.isEmpty() || VaultFileTypes::isNoteExtension(extension))
        return TargetKind::note;
    if (VaultFileTypes::isLinkedFileExtension(extension))
        return TargetKind::file;
    return TargetKind::noteUnlessFileExists;
}

QString LinkTargets::waitingKey(QStringView target)
{
    if (!isRelative(target))
        return linkKey(target);
    const QStringView text = unicode::trimSpaces(target);
    if (linkTargetsEndsAtFolder(text))
        return {};
    return linkKey(linkTargetsTail(text).join(u'/'));
}

std::optional<LinkTargets::Query> LinkTargets::query(QStringView target, QStringView sourcePath)
{
    Query query;
    if (isRelative(target)) {
        const QStringView text = unicode::trimSpaces(target);
        // A path that ends at a folder names no note.
        if (linkTargetsEndsAtFolder(text))
            return std::nullopt;
        const qsizetype slash = sourcePath.lastIndexOf(u'/');
        const std::optional<QString> path = linkTargetsPathFrom(slash < 0 ? QStringView() : sourcePath.left(slash), text);
        if (!path)
            return std::nullopt;
        // Within a copied vault the path stays inside the copy, as it stayed inside the vault it was written in.
        if (const QList<QStringView> scopes = linkTargetsImportScopes(sourcePath); !scopes.isEmpty()) {
            const QStringView scope = scopes.first();
            if (path->size() <= scope.size() || !path->startsWith(scope) || path->at(scope.size()) != u'/')
                return std::nullopt;
        }
        query.key = linkKey(*path);
        query.written = linkTargetsWritten(*path);
        query.extension = linkTargetsNoteEnding(*path).toString();
        query.isPath = true;
    } else {
        query.key = linkKey(target);
        query.written = linkTargetsWritten(target);
        query.extension = linkTargetsNoteEnding(unicode::trimSpaces(target)).toString();
    }
    if (query.key.isEmpty())
        return std::nullopt;
    return query;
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

void LinkTargets::addAlias(const QString& path, QStringView alias)
{
    const QString key = linkKey(alias);
    if (key.isEmpty() || (onlyKeys && !onlyKeys->contains(key)))
        return;
    add(path, alias);
    QStringList& aliases = aliasesOf[path];
    QString written = linkTargetsWritten(alias);
    if (!aliases.contains(written))
        aliases << std::move(written);
}

void LinkTargets::addNote(const QString& path, const QString& name)
{
    const QStringView stem = linkTargetsStem(path);
    add(path, path);
    add(path, stem);
    add(path, name);
    // The last components of the path keys: what a key naming folders looks its notes up under.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash >= 0) {
        add(path, QStringView(path).mid(slash + 1));
        add(path, stem.mid(slash + 1));
    }
}

void LinkTargets::remove(const QString& path)
{
    aliasesOf.remove(path);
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
    QStringList tails;
    const auto [withExtension, without] = linkTargetsPathKeys(path);
    for (const QString& key : {withExtension, without}) {
        if (key.isEmpty() || tails.contains(key))
            continue;
        tails << key;
        for (qsizetype slash = key.indexOf(u'/'); slash >= 0; slash = key.indexOf(u'/', slash + 1))
            if (slash + 1 < key.size() && !tails.contains(QStringView(key).mid(slash + 1)))
                tails << key.mid(slash + 1);
    }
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
        if (!linkTargetsPathEndsWithKey(path, key))
            continue;
        const auto at = std::lower_bound(found.begin(), found.end(), path);
        if (at == found.end() || *at != path)
            found.insert(at, path);
    }
    return found;
}

QStringList LinkTargets::candidatesOf(const Query& query) const
{
    QStringList found = candidatesOf(query.key);
    if (query.isPath)
        found.removeIf([&](const QString& path) {
            const auto [withExtension, without] = linkTargetsPathKeys(path);
            return withExtension != query.key && without != query.key;
        });
    return found;
}

std::optional<QString> LinkTargets::resolve(QStringView target, QStringView sourcePath) const
{
    const std::optional<Query> found = query(target, sourcePath);
    if (!found)
        return std::nullopt;
    return choose(candidatesOf(*found), *found, target, sourcePath);
}

std::optional<QString> LinkTargets::choose(const QStringList& candidates, const Query& query, QStringView target,
                                           QStringView sourcePath) const
{
    if (candidates.isEmpty())
        return std::nullopt;
    if (candidates.size() == 1)
        return candidates.first();
    return Choice(*this, candidates, query).from(target, sourcePath);
}

LinkTargets::Choice::Choice(const LinkTargets& lookup, QStringList candidates, Query query)
    : m_candidates(std::move(candidates)), m_query(std::move(query))
{
    m_paths.reserve(m_candidates.size());
    m_facts.resize(std::size_t(m_candidates.size()));
    const qsizetype keyFolders = m_query.key.count(u'/');
    const QString withExtension = m_query.written + m_query.extension;
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        const QString& path = m_candidates.at(i);
        m_paths.insert(path);
        Facts& facts = m_facts[std::size_t(i)];
        // The folder a candidate is read from: its path less what the key names, or its own folder when the
        // key does not name its path (an alias).
        facts.rootLength = linkTargetsPathEndsWithKey(path, m_query.key)
            ? linkTargetsPrefixLength(path, keyFolders + 1)
            : std::max<qsizetype>(path.lastIndexOf(u'/'), 0);
        facts.depth = path.count(u'/');
        if (!m_query.extension.isEmpty()) {
            facts.hasExtension = path.endsWith(m_query.extension, Qt::CaseInsensitive)
                && linkTargetsStem(path).size() == path.size() - m_query.extension.size();
            facts.spelledWithExtension = linkTargetsPathSpells(path, withExtension, m_query.isPath);
        }
        facts.spelled = linkTargetsPathSpells(path, m_query.written, m_query.isPath);
        if (!facts.spelled && !m_query.isPath) {
            const auto aliases = lookup.aliasesOf.constFind(path);
            facts.spelled = aliases != lookup.aliasesOf.constEnd() && aliases->contains(m_query.written);
        }
    }
}

std::optional<QString> LinkTargets::Choice::from(QStringView target, QStringView sourcePath) const
{
    const qsizetype count = m_candidates.size();
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return m_candidates.first();
    // A link to a heading of the same note is stored under the note's own file name: it is that note.
    const QStringView fileName = sourcePath.mid(sourcePath.lastIndexOf(u'/') + 1);
    if (!fileName.isEmpty() && target == fileName && m_paths.contains(sourcePath.toString()))
        return sourcePath.toString();
    // The notes of the innermost import folder holding the source that has any, else every candidate.
    std::vector<qsizetype> pool;
    pool.reserve(std::size_t(count));
    for (const QStringView scope : linkTargetsImportScopes(sourcePath)) {
        for (qsizetype i = 0; i < count; ++i) {
            const QString& candidate = m_candidates.at(i);
            if (candidate.size() > scope.size() && candidate.startsWith(scope) && candidate[scope.size()] == u'/')
                pool.push_back(i);
        }
        if (!pool.empty())
            break;
    }
    if (pool.empty())
        for (qsizetype i = 0; i < count; ++i)
            pool.push_back(i);
    // Which note a path names does not depend on the note that holds the link.
    if (pool.size() > 1 && !m_query.isPath)
        std::erase_if(pool, [&](qsizetype i) { return m_candidates.at(i) == sourcePath; });
    const auto keepIfAny = [&](bool Facts::*keeps) {
        if (pool.size() < 2)
            return;
        if (std::none_of(pool.begin(), pool.end(), [&](qsizetype i) { return m_facts[std::size_t(i)].*keeps; }))
            return;
        std::erase_if(pool, [&](qsizetype i) { return !(m_facts[std::size_t(i)].*keeps); });
    };
    // A link that writes an extension goes to a note with that extension; spelled as written, extension and
    // all, then without the extension, before a case-only match.
    if (!m_query.extension.isEmpty()) {
        keepIfAny(&Facts::hasExtension);
        keepIfAny(&Facts::spelledWithExtension);
    }
    keepIfAny(&Facts::spelled);
    if (pool.size() == 1)
        return m_candidates.at(pool.front());
    // Rules 5 to 7: the candidate read from the link's own folder, else from the folder that shares the most
    // leading folders with it, else the shallowest and shortest, else the first.
    const qsizetype slash = sourcePath.lastIndexOf(u'/');
    const QStringView sourceFolder = slash < 0 ? QStringView() : sourcePath.left(slash);
    qsizetype best = -1;
    qsizetype bestShared = -1;
    for (const qsizetype i : pool) {
        const QString& candidate = m_candidates.at(i);
        const Facts& facts = m_facts[std::size_t(i)];
        const QStringView root = QStringView(candidate).left(facts.rootLength);
        if (root == sourceFolder)
            return candidate;
        const qsizetype shared = linkTargetsSharedFolders(root, sourceFolder);
        if (best < 0 || shared > bestShared) {
            best = i;
            bestShared = shared;
            continue;
        }
        if (shared < bestShared)
            continue;
        const Facts& bestFacts = m_facts[std::size_t(best)];
        if (facts.depth < bestFacts.depth
            || (facts.depth == bestFacts.depth && candidate.size() < m_candidates.at(best).size()))
            best = i;
    }
    return m_candidates.at(best);
}

} // namespace vesk
