#pragma once

// The one rule by which a link's target names a note of the vault, used by the index's stored resolutions
// (backlinks, outgoing links, the links pane, the resolution after a move), by the note pane when a link is
// followed, and by every export format.
//
// A target is reduced to a key (linkKey). A note answers to the keys of its path, of its path without its
// extension and of its name; the index adds its aliases. A key that names folders ("projects/plan") also
// finds every note whose path without extension ends with those folders and that name at a folder boundary
// ("Imported/Obsidian 2025-01-01/Projects/Plan.md"), so a vault copied into a folder of another one keeps
// its links without a byte changed. The part of a candidate's path before what the target names is the
// folder the link is read from (its root: "Imported/Obsidian 2025-01-01" above; a note's own folder for a
// bare name or an alias).
//
// Among several candidates, the one chosen from a note in folder F is, in this order:
//   1. the one whose root is F (the target read from the link's own folder);
//   2. the one whose root shares the most leading folders with F: the target read from the nearest folder
//      that holds both, so links inside a copied vault stay inside it whatever the rest of the vault holds;
//   3. the one with the fewest "/" in its path, then the fewest characters, then the first in path order.
//
// Paths are vault-relative with "/" separators. Value type; any thread may read a lookup nobody changes.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vesk {

class LinkTargets {
public:
    // Trimmed of spaces and tabs, lower-cased, leading "./" removed, one note extension removed.
    static QString linkKey(QStringView target);

    // Link key → candidate note paths in ascending path order (so every resolution of the same state picks
    // the same candidate), and path → its keys.
    QHash<QString, QStringList> candidates;
    QHash<QString, QStringList> keysOf;
    // When set, only these keys are taken, and `keysOf` stays empty: a lookup made for known targets alone
    // (see keysToLookUp()), not kept.
    const QSet<QString>* onlyKeys = nullptr;

    // Adds `path` under the key of `name` (an alias, say).
    void add(const QString& path, QStringView name);
    // The path itself, the path without its extension and `name`.
    void addNote(const QString& path, const QString& name);
    void remove(const QString& path);

    // Every note the key finds: those listed under it, and for a key naming folders, those listed under its
    // last component whose path ends with the key. Ascending path order.
    QStringList candidatesOf(const QString& key) const;
    // The note a link to `target` from a note in `sourceFolder` goes to; none when no note answers.
    std::optional<QString> resolve(QStringView target, const QString& sourceFolder) const;

    // The choice above among `candidates` of `key` (a candidate need not end with the key: one found through
    // an alias reads from its own folder).
    static std::optional<QString> choose(const QStringList& candidates, const QString& key, const QString& sourceFolder);
    // The keys a lookup of known targets needs to hold for a link of this key: the key, and for a key naming
    // folders its last component as well.
    static QStringList keysToLookUp(const QString& key);
    // The keys of links a note at `path` may answer to through its folders: the key of its path without
    // extension and every shorter tail of it that starts after a "/" ("a/b/plan", "b/plan", "plan").
    static QStringList pathTails(const QString& path);
    // The path without its last component; empty for a note in the vault root.
    static QString folderOf(const QString& path);
};

} // namespace vesk
