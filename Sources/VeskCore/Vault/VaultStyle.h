#pragma once

// Presentation choices that travel with the vault: a colour per folder, kept in ".vesk/style.json"
// as {"folderColors": {"<folder path>": "<colour>"}}. Note icons live in each note's frontmatter
// (see Charms.h).

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vesk {

class Vault;

// The fixed palette of folder colours, in menu order.
enum class FolderColor { red, orange, yellow, green, teal, blue, indigo, purple, pink, brown, gray };

const std::array<FolderColor, 11>& allFolderColors();
// The raw value (also the id): the case name, "red" ... "gray".
QString rawValue(FolderColor color);
// The raw value with its first letter capitalised: "Red" ... "Gray".
QString displayName(FolderColor color);
// Exact match of a raw value; anything else ("Blue", "grey") is absent.
std::optional<FolderColor> folderColorFromRawValue(QStringView raw);

struct VaultStyle {
    // Folder vault-relative path to colour raw value. Entries are kept as read: neither the colours nor
    // the folders are checked against the palette or the vault.
    QHash<QString, QString> folderColors;

    friend bool operator==(const VaultStyle&, const VaultStyle&) = default;

    // The style file: the vault root, ".vesk", "style.json".
    static QString fileURL(const Vault& vault);

    // Reads the style file. A missing, unreadable or malformed file (not a JSON object, no
    // "folderColors" object, a value that is not text) reads as the empty style. Never fails.
    static VaultStyle load(const Vault& vault);

    // Writes this style's colours into the style file atomically, creating ".vesk" when missing.
    // Keys of the file other than "folderColors" are kept. A file that exists but cannot be read, or
    // does not decode as a style, is left untouched: overwriting it would drop colours the user set
    // (the load that preceded this save saw none of them). Returns whether the file was written; a
    // failure is otherwise not reported, and the previous file stays in place.
    bool save(const Vault& vault) const;
};

} // namespace vesk
