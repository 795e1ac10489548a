#pragma once

// One export's answers about links: which note a wikilink target names, which attachment an embed or image
// names, where a relative resource reference points on disk, how to write a relative path between exported
// files, how to percent-encode it and how a heading becomes an anchor, so that every format agrees.
//
// Built once per export from a snapshot of the vault (notes and attachments, in canonical path order, so the
// "first listed" of two equal names is the same on every run), then only read: any thread may read it at
// once. Nothing throws; a failed lookup is absent. Paths are vault-relative with "/" separators.

#include "Index/LinkTargets.h"
#include "Vault/Vault.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vesk {

class LinkResolver {
public:
    explicit LinkResolver(const Vault& vault);
    // The same over notes the caller has listed already (a vault export lists them once for both).
    LinkResolver(const Vault& vault, const std::vector<Note>& notes);

    const Vault& vault() const { return m_vault; }
    // The vault root with every link resolved: what every file read or copied must lie under.
    const QString& canonicalRoot() const { return m_canonicalRoot; }

    // The note a wikilink target names in a link from the note at `from` (vault-relative), by the rule the
    // index resolves links by (Index/LinkTargets.h).
    std::optional<QString> note(QStringView target, QStringView from) const;
    // The attachment a target names: exact path (any case), else the first attachment of that file name.
    std::optional<QString> file(QStringView target) const;
    // The absolute, standardised path of an existing file or folder a reference names, seen from a note (one
    // beginning "./" or "../" only from the note's folder); absent for references with a scheme, ones that
    // climb out of the vault, and ones whose real location (links resolved) lies outside it.
    std::optional<QString> fileURL(QStringView reference, QStringView notePath) const;

    // The relative path from the folder of `source` to `target`; folders compared ignoring case.
    static QString relativePath(QStringView source, QStringView target);
    // Each "/"-separated segment percent-encoded with the URL path set less "(", ")" and ":".
    static QString encodePath(QStringView path);
    // Lower-cased; letters and numbers kept, space, "-" and "_" made "-", everything else dropped; dashes
    // trimmed at both ends. Works on characters (grapheme clusters), so a decomposed "é" stays whole.
    static QString slug(QStringView text);
    // Vault-relative paths of every file that is not a note, hidden, or inside an ignored, hidden or linked
    // folder or a package, in canonical path order. A link to a file is listed only when its real location
    // is a regular file inside the vault.
    static QStringList attachmentPaths(const Vault& vault);

    // Whether a reference begins with a URL scheme ("https:", "data:", "javascript:").
    static bool hasScheme(QStringView reference);
    // The scheme in lower case, or empty.
    static QString scheme(QStringView reference);
    // Percent-escapes removed; absent when an escape is malformed or the bytes are not UTF-8.
    static std::optional<QString> percentDecoded(QStringView text);

private:
    Vault m_vault;
    QString m_canonicalRoot;
    LinkTargets m_notes;
    QHash<QString, QString> m_filesByPath;
    QHash<QString, QString> m_filesByName;
};

} // namespace vesk
