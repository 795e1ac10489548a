#pragma once

// Saved web pages and stylesheets in a vault: listed, shown read-only and indexed, never written.

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <optional>

namespace vesk {

// The three kinds of file the index holds (also `Vault::IndexedKind`).
enum class VaultIndexedKind { note, page, stylesheet };

// The case name: "note", "page", "stylesheet".
QString rawValue(VaultIndexedKind kind);
// Exactly one of the three raw values; absent otherwise.
std::optional<VaultIndexedKind> indexedKindFromRawValue(QStringView raw);

struct VaultDocument {
    QString relativePath; // "/"-separated, no leading "/"
    QString url;          // absolute path of the file
    VaultIndexedKind kind = VaultIndexedKind::page; // page or stylesheet
    QDateTime modified;   // content modification date
    qint64 size = 0;      // bytes

    const QString& id() const { return relativePath; }
    // The last path component, extension included.
    QString fileName() const { return relativePath.mid(relativePath.lastIndexOf(u'/') + 1); }
    // The path without its last component; "/" for a document directly in the root.
    QString folder() const
    {
        const qsizetype slash = relativePath.lastIndexOf(u'/');
        return slash < 0 ? QStringLiteral("/") : relativePath.left(slash);
    }

    friend bool operator==(const VaultDocument&, const VaultDocument&) = default;
};

// Combines all five fields, so documents can be members of a QSet or keys of a QHash.
inline size_t qHash(const VaultDocument& document, size_t seed = 0) noexcept
{
    return qHashMulti(seed, document.relativePath, document.url, int(document.kind), document.modified,
                      document.size);
}

} // namespace vesk
