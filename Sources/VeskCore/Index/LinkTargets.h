#pragma once

// The one rule by which a link's target names a note of the vault, used by the index's stored resolutions
// (backlinks, outgoing links, the links pane, the resolution after a move), by the note pane when a link is
// followed (Ctrl-click included), and by every export format.
//
// A target is reduced to a key (linkKey). A note answers to the keys of its path, of its path without its
// extension and of its name; the index adds its aliases. A key that names folders ("projects/plan") also
// finds every note whose path without extension ends with those folders and that name at a folder boundary
// ("Imported/Obsidian 2025-01-01/Projects/Plan.md"), so a vault copied into a folder of another one keeps
// its links without a byte changed. The part of a candidate's path before what the target names is the
// folder the link is read from (its root: "Imported/Obsidian 2025-01-01" above; a note's own folder for a
// bare name or an alias).
//
// A note is listed under the last component of each of those keys as well ("a/notes.txt.md" under
// "notes.txt"), so that a note in a folder answers to every name a note in the vault root answers to.
//
// A target beginning "./" or "../" is a path from the linking note's folder ("../../C/y" in "A/B/x.md" is
// "C/y"): only the note at that path answers (the note holding the link included), and a path that climbs
// out of the vault (or out of the copied vault, below, that holds the linking note), or that ends at a folder
// ("./", "../", "x/.."), names nothing.
//
// What a target names by its text alone (kindOf): a note, unless its extension is one of the file types Vesk
// knows (Support/VaultFileTypes.h: pictures, audio, video, PDF, pages, stylesheets, office files), or it has
// another extension that is no note's and a file of exactly that name exists ("Dr. Smith" and "Meeting
// 2024.01.05" are notes; "photo.png" is a file).
//
// A folder an import copies into ("Imported/<source> <date>", anywhere in the vault) holds a vault of its
// own: a link from a note inside it goes to a note inside it whenever one answers, and only otherwise to
// the rest of the vault (innermost such folder first). Within that, among several candidates the one chosen
// from a note at path S in folder F is, in this order:
//   1. for a target that is S's own file name (how a link to a heading of the same note is stored), S;
//   2. for a bare name (not a path from F), any candidate but S itself: a note links to itself by a name
//      only when no other note bears it;
//   3. for a target that writes a note extension ("Plan.txt"), a candidate with that extension (in any
//      letter case);
//   4. a candidate whose path (or alias) spells the target with its letter case exactly, its extension
//      included when it writes one, then one that spells it without the extension, before one that differs
//      from it only in case;
//   5. the one whose root is F (the target read from the link's own folder);
//   6. the one whose root shares the most leading folders with F: the target read from the nearest folder
//      that holds both;
//   7. the one with the fewest "/" in its path, then the fewest characters, then the first in path order.
//
// Paths are vault-relative with "/" separators. Value type; any thread may read a lookup nobody changes.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace vesk {

class LinkTargets {
public:
    // A target as the rule looks it up from one note.
    struct Query {
        QString key;         // the lookup key
        QString written;     // the target as written (letter case kept), with the parts the key drops dropped
        bool isPath = false; // a path from the linking note's folder: only the note at `key` answers
        QString extension;   // the note ending the key drops, as written (".txt", ".MD"); empty when none
    };

    // What a target names by its text alone (see above).
    enum class TargetKind {
        note,                 // no extension, a note extension, or text no file type reads
        file,                 // a file type Vesk knows
        noteUnlessFileExists, // any other extension: a file when a file of exactly that name exists
    };

    // Trimmed of spaces and tabs, lower-cased, leading "./" removed, one note extension removed.
    static QString linkKey(QStringView target);
    // The query for `target` in a link from the note at `sourcePath`; none for an empty target or a path
    // that climbs out of the vault.
    static std::optional<Query> query(QStringView target, QStringView sourcePath);
    // Whether the target (trimmed of spaces and tabs) begins "./" or "../".
    static bool isRelative(QStringView target);
    static TargetKind kindOf(QStringView target);
    // The key under which a stored target name waits for its note: its key, and for a relative target the
    // key of what follows its leading "./" and "../", with "." and "x/.." inside it taken away (the tail of
    // every path it can name; empty for one that ends at a folder).
    static QString waitingKey(QStringView target);

    // Link key → candidate note paths in ascending path order (so every resolution of the same state picks
    // the same candidate), and path → its keys.
    QHash<QString, QStringList> candidates;
    QHash<QString, QStringList> keysOf;
    // Path → its aliases as written, for the letter-case test (notes without aliases have no entry).
    QHash<QString, QStringList> aliasesOf;
    // When set, only these keys are taken, and `keysOf` stays empty: a lookup made for known targets alone
    // (see keysToLookUp()), not kept.
    const QSet<QString>* onlyKeys = nullptr;

    // Adds `path` under the key of `name`.
    void add(const QString& path, QStringView name);
    // Adds `path` under the key of one of its aliases.
    void addAlias(const QString& path, QStringView alias);
    // The path itself, the path without its extension, `name`, and the last component of each path key.
    void addNote(const QString& path, const QString& name);
    void remove(const QString& path);

    // Every note the key finds: those listed under it, and for a key naming folders, those listed under its
    // last component whose path (with or without its extension) ends with the key. Ascending path order.
    QStringList candidatesOf(const QString& key) const;
    // The same for a query: for a path, only the notes at exactly that path.
    QStringList candidatesOf(const Query& query) const;
    // The note a link to `target` from the note at `sourcePath` goes to; none when no note answers.
    std::optional<QString> resolve(QStringView target, QStringView sourcePath) const;

    // The choice above among `candidates` of `query` (a candidate need not end with the key: one found
    // through an alias reads from its own folder). `target` is the target as stored, for rule 1.
    std::optional<QString> choose(const QStringList& candidates, const Query& query, QStringView target,
                                  QStringView sourcePath) const;

    // The same choice among the candidates of one query, for any number of linking notes: what does not
    // depend on the linking note (the folder each candidate is read from, its depth, how it spells the
    // target) is worked out once, so that settling the thousands of links of a common name costs one pass
    // over its candidates per linking note rather than one per candidate and rule. Holds no reference to
    // the lookup it was made from.
    class Choice {
    public:
        Choice(const LinkTargets& lookup, QStringList candidates, Query query);
        // The choice for a link to `target` (as stored, for rule 1) from the note at `sourcePath`, which
        // must give this choice's query.
        std::optional<QString> from(QStringView target, QStringView sourcePath) const;
        // Whether the note at `path` is a candidate. The choice from a note that is none depends only on
        // the note's folder.
        bool isCandidate(const QString& path) const { return m_paths.contains(path); }

    private:
        struct Facts {
            qsizetype rootLength = 0; // the folder the candidate is read from: the first rootLength units
            qsizetype depth = 0;      // "/" in its path
            bool hasExtension = false;
            bool spelledWithExtension = false;
            bool spelled = false;
        };
        QStringList m_candidates;
        QSet<QString> m_paths;
        Query m_query;
        std::vector<Facts> m_facts;
    };
    // The keys a lookup of known targets needs to hold for a link of this key: the key, and for a key naming
    // folders its last component as well.
    static QStringList keysToLookUp(const QString& key);
    // The keys of links a note at `path` may answer to through its folders: the keys of its path with and
    // without its extension and every shorter tail of them that starts after a "/" ("a/b/plan", "b/plan",
    // "plan").
    static QStringList pathTails(const QString& path);
    // The path without its last component; empty for a note in the vault root.
    static QString folderOf(const QString& path);

};

} // namespace vesk
