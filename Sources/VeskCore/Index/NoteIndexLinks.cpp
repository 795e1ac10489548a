// Link keys, the name lookup of the vault's notes and the resolution of stored links to note paths.

#include "Index/LinkedFiles.h"
#include "Index/NoteIndex.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QElapsedTimer>
#include <QStringDecoder>

namespace vesk {

bool NoteIndex::hasURIScheme(QStringView text)
{
    const auto isLetter = [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.isEmpty() || !isLetter(text[0].unicode()))
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':')
            return true;
        if (!(isLetter(c) || (c >= '0' && c <= '9') || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return false;
}

std::optional<NoteIndex::LinkTarget> NoteIndex::internalLinkTarget(const QString& written)
{
    // A destination between angle brackets, as one with spaces is written ("<My Page.html>"), is read
    // without them: its extension is what tells a note from a file.
    const QString url = written.size() > 1 && written.startsWith(u'<') && written.endsWith(u'>')
                            ? written.mid(1, written.size() - 2)
                            : written;
    if (url.isEmpty() || url.startsWith(u'#') || url.startsWith(QLatin1String("//")) || url.contains(QLatin1String("://"))
        || url.toLower().startsWith(QLatin1String("mailto:")) || hasURIScheme(url) || url.size() > 512)
        return std::nullopt;
    // Percent escapes decode as UTF-8; an escape that does not form valid UTF-8 keeps the URL as written.
    QString decoded = url;
    if (url.contains(u'%')) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.toUtf8());
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            decoded = text;
    }
    LinkTarget target;
    const qsizetype hash = decoded.indexOf(u'#');
    QString name = hash < 0 ? decoded : decoded.left(hash);
    if (hash >= 0) {
        const QString heading = decoded.mid(hash + 1);
        if (!heading.isEmpty())
            target.heading = heading;
    }
    // A leading "./" stays: the link is a path from the note's folder, as a "../" one is, not a bare name.
    QStringView rest = name;
    while (rest.startsWith(u"./"))
        rest = rest.mid(2);
    if (rest.isEmpty())
        return std::nullopt;
    target.name = name;
    return target;
}

namespace {

bool isAliasKey(const QString& key) { return key == u"alias" || key == u"aliases"; }

} // namespace

const NoteIndex::NameLookup& NoteIndex::nameLookup()
{
    std::lock_guard guard(m_lock);
    if (m_nameLookup)
        return *m_nameLookup;
    auto lookup = std::make_unique<NameLookup>();
    readNameLookup(*lookup);
    m_nameLookup = std::move(lookup);
    return *m_nameLookup;
}

void NoteIndex::readNameLookup(NameLookup& lookup)
{
    query(QStringLiteral("SELECT relative_path, name FROM notes WHERE ") + Vault::sqlIsNote(u"relative_path"), {},
          [&](const Row& row) { lookup.addNote(row.text(0), row.text(1)); });
    query(QStringLiteral("SELECT note_path, value_text FROM properties WHERE key IN ('alias', 'aliases') AND value_text IS NOT NULL"),
          {}, [&](const Row& row) { lookup.addAlias(row.text(0), row.text(1)); });
}

std::optional<QString> NoteIndex::linkResolution(QStringView target, const QString& sourcePath)
{
    try {
        std::lock_guard guard(m_lock);
        return nameLookup().resolve(target, sourcePath);
    } catch (const IndexError&) {
        return std::nullopt;
    }
}

std::shared_ptr<const LinkedFiles> NoteIndex::currentLinkedFiles(const QString& vaultRoot)
{
    QString root = vaultRoot;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    // Looked at and read without the index lock: a walk of the vault holds up no search.
    std::shared_ptr<const LinkedFiles> kept;
    {
        std::lock_guard guard(m_linkedFilesLock);
        kept = m_linkedFiles;
    }
    if (kept && kept->root() == root && kept->stillCurrent())
        return kept;
    // A folder whose time moved because a note was saved in it still holds the same files: the kept list
    // serves on with the folders' new times, found by listing just the folders that moved.
    std::optional<LinkedFiles> again;
    if (kept && kept->root() == root)
        again = kept->refreshed(s_stampSettleNanoseconds.load());
    if (!again)
        again = LinkedFiles::read(root, s_stampSettleNanoseconds.load());
    auto fresh = std::make_shared<const LinkedFiles>(std::move(*again));
    std::lock_guard guard(m_linkedFilesLock);
    m_linkedFiles = fresh;
    return fresh;
}

std::optional<QString> NoteIndex::linkedFile(QStringView target, const QString& sourcePath, const QString& vaultRoot)
{
    const QStringView trimmed = unicode::trimSpaces(target);
    if (trimmed.isEmpty() || LinkTargets::kindOf(trimmed) == LinkTargets::TargetKind::note)
        return std::nullopt;
    return currentLinkedFiles(vaultRoot)->find(trimmed, sourcePath);
}

const NoteIndex::TargetNames& NoteIndex::targetNames()
{
    std::lock_guard guard(m_lock);
    if (m_targetNames)
        return *m_targetNames;
    auto names = std::make_unique<TargetNames>();
    query(QStringLiteral("SELECT DISTINCT target_name FROM links"), {}, [&](const Row& row) {
        QString name = row.text(0);
        (*names)[LinkTargets::waitingKey(name)].insert(std::move(name));
    });
    m_targetNames = std::move(names);
    return *m_targetNames;
}

void NoteIndex::noteKeysChanged(const QString& path, const PreparedNote* note)
{
    if (!m_nameLookup)
        return;
    m_nameLookup->remove(path);
    if (!note || Vault::indexedKind(path) != VaultIndexedKind::note)
        return;
    m_nameLookup->addNote(path, note->note.name());
    // The same rows writeProperties stores: a scalar's text form, or each list element's.
    for (auto it = note->properties.cbegin(); it != note->properties.cend(); ++it) {
        if (!isAliasKey(it.key()))
            continue;
        if (it->kind() == YAMLValue::Kind::list) {
            for (const YAMLValue& element : it->items())
                if (const std::optional<QString> text = element.stringValue())
                    m_nameLookup->addAlias(path, *text);
        } else if (const std::optional<QString> text = it->stringValue()) {
            m_nameLookup->addAlias(path, *text);
        }
    }
}

qint64 NoteIndex::resolveEveryLinkRow()
{
    InternalWrites writes(*this);
    // The query and candidates of each stored target name, found once per name: most rows of a vault share
    // their target names, and most names of a large vault match no note. A relative target ("../x") names
    // another path from each folder: its rows are looked up one by one. A row is updated only when its pair
    // has a choice, which is the one resolveLinks() makes for the pair.
    struct Found {
        std::shared_ptr<const LinkTargets::Choice> choice; // none when no note answers
        bool relative = false;
    };
    QHash<QByteArray, Found> foundOf;
    QHash<QString, QStringList> pathCandidates; // the notes at each path relative targets name
    // Without a name lookup kept from earlier resolutions (a full pass drops it), one is made for this
    // resolution alone, of just the keys the stored target names need, and freed at its end: the whole
    // lookup holds every note's keys (a few hundred bytes a note), and the links of a large vault name few
    // of them. The next resolution of one note's links reads the whole lookup when it needs it.
    std::optional<NameLookup> own;
    QSet<QString> wanted;
    if (!m_nameLookup) {
        QSet<QByteArray> seen;
        query(QStringLiteral("SELECT target_name FROM links"), {}, [&](const Row& row) {
            const QByteArray name = row.blob(0);
            if (seen.contains(name))
                return;
            seen.insert(name);
            if (const QString key = LinkTargets::waitingKey(QString::fromUtf8(name)); !key.isEmpty())
                for (QString& wantedKey : LinkTargets::keysToLookUp(key))
                    wanted.insert(std::move(wantedKey));
        });
        own.emplace();
        own->onlyKeys = &wanted;
        readNameLookup(*own);
    }
    const NameLookup& lookup = own ? *own : nameLookup();
    std::vector<std::pair<qint64, std::optional<QString>>> updates;
    // A row that already holds the choice is not written again: a pass after a few changes writes a few rows.
    // A resolved row that no note answers any longer (its note lost the alias it went by) is unresolved, as
    // a note's own re-index leaves it.
    query(QStringLiteral("SELECT rowid, target_name, source_path, target_resolved_path FROM links"), {}, [&](const Row& row) {
        const QByteArray name = row.blob(1);
        auto found = foundOf.constFind(name);
        if (found == foundOf.constEnd()) {
            const QString target = QString::fromUtf8(name);
            Found entry;
            entry.relative = LinkTargets::isRelative(target);
            if (!entry.relative)
                if (const std::optional<LinkTargets::Query> asked = LinkTargets::query(target, {}))
                    if (QStringList candidates = lookup.candidatesOf(*asked); !candidates.isEmpty())
                        entry.choice = std::make_shared<const LinkTargets::Choice>(lookup, std::move(candidates), *asked);
            found = foundOf.insert(name, std::move(entry));
        }
        const QString target = row.text(1);
        const QString source = row.text(2);
        std::optional<QString> chosen;
        if (found->relative) {
            if (const std::optional<LinkTargets::Query> relative = LinkTargets::query(target, source)) {
                auto paths = pathCandidates.constFind(relative->key);
                if (paths == pathCandidates.constEnd())
                    paths = pathCandidates.insert(relative->key, lookup.candidatesOf(*relative));
                chosen = lookup.choose(*paths, *relative, target, source);
            }
        } else if (found->choice) {
            chosen = found->choice->from(target, source);
        }
        if (chosen ? row.isNull(3) || row.text(3) != *chosen : !row.isNull(3))
            updates.emplace_back(row.integer(0), std::move(chosen));
    });
    transaction([&] {
        for (const auto& [rowid, target] : updates)
            run(QStringLiteral("UPDATE links SET target_resolved_path = ? WHERE rowid = ?"),
                {target ? SQLValue::text(*target) : SQLValue::null(), SQLValue::integer(rowid)});
    });
    return qint64(updates.size());
}

QStringList NoteIndex::answeringKeys(const QString& path)
{
    QStringList keys = nameLookup().keysOf.value(path);
    for (const QString& tail : LinkTargets::pathTails(path))
        if (!keys.contains(tail))
            keys << tail;
    return keys;
}

std::atomic<qint64> NoteIndex::s_settleHoldMilliseconds{defaultSettleHoldMilliseconds};

void NoteIndex::setSettleHoldForTesting(qint64 milliseconds) { s_settleHoldMilliseconds = milliseconds; }

void NoteIndex::queueSettling(const QStringList& keys, const std::optional<QString>& removed)
{
    for (const QString& key : keys)
        if (!m_keysToSettle.contains(key))
            m_keysToSettle << key;
    if (removed)
        m_removedToUnresolve << *removed;
}

void NoteIndex::forgetQueuedSettling()
{
    m_keysToSettle.clear();
    m_namesToSettle.clear();
    m_removedToUnresolve.clear();
}

void NoteIndex::settleQueuedWithin(const QElapsedTimer& held)
{
    if (m_keysToSettle.isEmpty() && m_namesToSettle.isEmpty() && m_removedToUnresolve.isEmpty())
        return;
    const QStringList named = takeQueuedNames();
    qsizetype next = 0;
    // A name cut short is asked again whole, with the lookup as it then stands.
    while (next < named.size() && held.elapsed() < s_settleHoldMilliseconds.load() && settleName(named.at(next), held))
        ++next;
    m_namesToSettle = named.mid(next);
    if (!m_namesToSettle.isEmpty() || held.elapsed() >= s_settleHoldMilliseconds.load())
        return;
    // What still goes to a removed note goes by a name it no longer answers to: unresolved.
    for (const QString& path : std::as_const(m_removedToUnresolve))
        run(QStringLiteral("UPDATE links SET target_resolved_path = NULL WHERE target_resolved_path = ?"),
            {SQLValue::text(path)});
    m_removedToUnresolve.clear();
}

QStringList NoteIndex::takeQueuedNames()
{
    QStringList named = targetNamesUnder(std::exchange(m_keysToSettle, {}));
    for (const QString& name : std::exchange(m_namesToSettle, {}))
        named << name;
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return named;
}

void NoteIndex::settleQueued(std::optional<InternalWrites>& writes)
{
    const QStringList named = takeQueuedNames();
    const QStringList removed = std::exchange(m_removedToUnresolve, {});
    writes.reset();
    if (!named.isEmpty() || !removed.isEmpty())
        settleNamesInHolds(named, removed);
}

QStringList NoteIndex::targetNamesUnder(const QStringList& keys)
{
    QStringList named;
    if (keys.isEmpty())
        return named;
    InternalWrites writes(*this);
    const TargetNames& names = targetNames();
    for (const QString& key : keys)
        if (const auto found = names.constFind(key); found != names.constEnd())
            for (const QString& name : *found)
                named << name;
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return named;
}

void NoteIndex::settleLinksNamed(const QStringList& keys, const QStringList& removed)
{
    settleNamesInHolds(targetNamesUnder(keys), removed);
}

void NoteIndex::settleNamesInHolds(const QStringList& named, const QStringList& removed)
{
    // In holds of the lock of at most about the settle hold each, every hold a transaction of its
    // own: readers waiting for the lock get in between them (it serves in turn). Each hold asks its names
    // again with the lookup as it then stands, so a write of another note between two holds (which settles
    // the names it changed itself) leaves nothing behind that is wrong once both are done.
    qsizetype next = 0;
    bool unresolved = removed.isEmpty();
    while (next < named.size() || !unresolved) {
        InternalWrites writes(*this);
        QElapsedTimer timer;
        timer.start();
        transaction([&] {
            while (next < named.size()) {
                if (!settleName(named.at(next), timer))
                    return; // this hold's time is up within the name: the next hold asks it again
                ++next;
                if (timer.elapsed() >= s_settleHoldMilliseconds.load())
                    return;
            }
            // What still goes to a removed note goes by a name it no longer answers to: unresolved.
            for (const QString& path : removed)
                run(QStringLiteral("UPDATE links SET target_resolved_path = NULL WHERE target_resolved_path = ?"),
                    {SQLValue::text(path)});
            unresolved = true;
        });
    }
}

bool NoteIndex::settleName(const QString& name, const QElapsedTimer& timer)
{
    const NameLookup& lookup = nameLookup();
    // Every row of the name, resolved or not, is asked again: the note that came or went may be the better
    // answer, or may have been the answer. A pair no note answers any longer is unresolved.
    struct Pair {
        QString source;
        QString now;        // the resolution its rows hold; "" for an unresolved row
        bool mixed = false; // its rows hold different resolutions
    };
    std::vector<Pair> pairs;
    QHash<QString, std::size_t> ofSource;
    // The rows come in order of their source (the pair index), so a pair's rows follow each other.
    queryCached(QStringLiteral("SELECT source_path, target_resolved_path FROM links WHERE target_name = ?"),
                {SQLValue::text(name)}, {}, [&](const Row& row) {
                    QString source = row.text(0);
                    QString now = row.isNull(1) ? QString() : row.text(1);
                    if (!pairs.empty() && pairs.back().source == source) {
                        pairs.back().mixed = pairs.back().mixed || pairs.back().now != now;
                        return;
                    }
                    if (const auto at = ofSource.constFind(source); at != ofSource.constEnd()) {
                        pairs[*at].mixed = pairs[*at].mixed || pairs[*at].now != now;
                        return;
                    }
                    ofSource.insert(source, pairs.size());
                    pairs.push_back({std::move(source), std::move(now), false});
                });
    // A name that is no path from the linking note asks the same query from every note: its candidates and
    // what they tell are worked out once, and the choice from a note that is none of them depends only on
    // the note's folder.
    const bool relative = LinkTargets::isRelative(name);
    std::optional<LinkTargets::Choice> choice;
    if (!relative)
        if (const std::optional<LinkTargets::Query> asked = LinkTargets::query(name, {}))
            choice.emplace(lookup, lookup.candidatesOf(*asked), *asked);
    QHash<QString, std::optional<QString>> fromFolder;
    int updated = 0;
    for (const Pair& pair : pairs) {
        std::optional<QString> chosen;
        if (relative) {
            chosen = lookup.resolve(name, pair.source);
        } else if (choice && choice->isCandidate(pair.source)) {
            chosen = choice->from(name, pair.source);
        } else if (choice) {
            const QString folder = LinkTargets::folderOf(pair.source);
            auto found = fromFolder.constFind(folder);
            if (found == fromFolder.constEnd())
                found = fromFolder.insert(folder, choice->from(name, pair.source));
            chosen = *found;
        }
        if (!pair.mixed && pair.now == chosen.value_or(QString()))
            continue;
        run(QStringLiteral("UPDATE links SET target_resolved_path = ? WHERE source_path = ? AND target_name = ?"),
            {chosen ? SQLValue::text(*chosen) : SQLValue::null(), SQLValue::text(pair.source), SQLValue::text(name)});
        if (++updated % 32 == 0 && timer.elapsed() >= s_settleHoldMilliseconds.load())
            return false;
    }
    return true;
}

qint64 NoteIndex::resolveLinks(const std::optional<QString>& source)
{
    return resolveLinks(source, true);
}

qint64 NoteIndex::resolveLinks(const std::optional<QString>& source, bool waitingToo)
{
    InternalWrites writes(*this);
    const NameLookup& lookup = nameLookup();
    std::vector<std::pair<QString, QString>> pairs;
    const auto collect = [&](const Row& row) { pairs.emplace_back(row.text(0), row.text(1)); };
    if (!source) {
        query(QStringLiteral("SELECT DISTINCT source_path, target_name FROM links"), {}, collect);
    } else {
        queryCached(QStringLiteral("SELECT DISTINCT source_path, target_name FROM links WHERE source_path = ?"),
                    {SQLValue::text(*source)}, {}, collect);
        // The links elsewhere waiting for this note: the rows of every stored target name whose key is one
        // of the note's keys or names the tail of its path, unresolved or resolved to the note that holds
        // them (which a note does only while no other note bears the name), each name read through the
        // target-name index.
        QStringList keys = waitingToo ? lookup.keysOf.value(*source) : QStringList();
        if (!keys.isEmpty())
            for (const QString& tail : LinkTargets::pathTails(*source))
                if (!keys.contains(tail))
                    keys << tail;
        if (!keys.isEmpty()) {
            const TargetNames& names = targetNames();
            QStringList waiting;
            for (const QString& key : keys)
                if (const auto found = names.constFind(key); found != names.constEnd())
                    for (const QString& name : *found)
                        waiting << name;
            std::sort(waiting.begin(), waiting.end());
            for (const QString& name : std::as_const(waiting))
                queryCached(QStringLiteral("SELECT DISTINCT source_path, target_name FROM links WHERE target_name = ? "
                                           "AND (+target_resolved_path IS NULL OR target_resolved_path = source_path)"),
                            {SQLValue::text(name)}, {}, collect);
        }
    }
    // The choice of each query, worked out once: pairs share their target names, and a key naming folders
    // looks through every note of its last name. A relative target names a path of its own from each folder.
    QHash<QString, std::shared_ptr<const LinkTargets::Choice>> choiceOf;
    return transaction([&] {
        qint64 resolved = 0;
        for (const auto& [from, target] : pairs) {
            const std::optional<LinkTargets::Query> asked = LinkTargets::query(target, from);
            if (!asked)
                continue;
            // A path's query is kept apart from a name's of the same key, and a query's choice depends on
            // how it spells the target too.
            const QString cacheKey = (asked->isPath ? QStringLiteral("\x01") : QString()) + asked->key + u'\x02'
                + asked->written + u'\x02' + asked->extension;
            auto found = choiceOf.constFind(cacheKey);
            if (found == choiceOf.constEnd())
                found = choiceOf.insert(cacheKey, std::make_shared<const LinkTargets::Choice>(
                                                      lookup, lookup.candidatesOf(*asked), *asked));
            const std::optional<QString> chosen = (*found)->from(target, from);
            if (!chosen)
                continue;
            run(QStringLiteral("UPDATE links SET target_resolved_path = ? WHERE source_path = ? AND target_name = ?"),
                {SQLValue::text(*chosen), SQLValue::text(from), SQLValue::text(target)});
            ++resolved;
        }
        return resolved;
    });
}

} // namespace vesk
