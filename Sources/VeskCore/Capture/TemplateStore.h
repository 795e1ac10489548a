#pragma once

// The note templates of the vault: the note files under the template folder that the capture settings name.
// Nothing is kept between calls; both operations read the disk anew, block on it, touch no shared state and
// may run on any thread (the pickers list off the GUI thread). Neither fails: what cannot be read is left
// out.

#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class Vault;

struct TemplateFile {
    QString name; // the file name without its last extension
    QString relativePath; // vault-relative, "/"-separated: the template's identity
    QString url; // absolute path

    const QString& id() const { return relativePath; }
    friend bool operator==(const TemplateFile&, const TemplateFile&) = default;
};

namespace TemplateStore {

inline QString defaultFolder()
{
    return QStringLiteral("Templates");
}

// Every note file (by extension, in any case) below the folder (an empty setting: "Templates"; not trimmed;
// slashes reach into nested folders), at any depth, sorted by name as a file manager sorts (case ignored,
// digit runs by value), files of equal names in walk order. Hidden entries, links and the insides of
// packages are passed over; so are files outside the vault (a setting leading out through ".."). Folders are
// walked into but never listed themselves, whatever their name.
std::vector<TemplateFile> list(const Vault& vault, const QString& folderSetting);

// The file at a vault-relative path (any extension, the path kept as passed), or absent when the path is
// empty, nothing is there, or it is a folder.
std::optional<TemplateFile> named(const QString& relativePath, const Vault& vault);

} // namespace TemplateStore

} // namespace vesk
