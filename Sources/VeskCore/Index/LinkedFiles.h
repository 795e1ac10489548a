#pragma once

// The files of the vault other than notes that a link can name ("[[data.json]]", "![[Movies.base]]",
// "![[x.emf]]"), found by the rule by which a link names a note (LinkTargets): a file answers to its path
// and to its file name (letter case aside), so "[[data.json]]" in "Notes/A.md" finds
// "attachments/data.json", "[[attachments/data.json]]" finds it by its folder, and "[[./data.json]]" only
// the file beside the note. Of several files of one name, the choice is the one the rule makes among notes.
//
// Made by one walk of the vault (hidden and ignored folders, packages and hidden files left out; note files
// are not listed). Each listed folder's modification time is kept, so that whether a file has arrived or
// gone since is told by a look at the folders (no listing of them). Value type; any thread may read a
// lookup nobody changes.

#include "Index/LinkTargets.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace vesk {

class LinkedFiles {
public:
    LinkedFiles() = default;
    // Walks the vault at `root` (absolute). A folder changed less than `settleNanoseconds` before the walk
    // began may change again within the same tick of the file system's clock: it counts as changed at the
    // next look.
    static LinkedFiles read(const QString& root, qint64 settleNanoseconds = 0);

    const QString& root() const { return m_root; }
    // The vault-relative path of the file a link to `target` from the note at `sourcePath` names; none when
    // no file answers.
    std::optional<QString> find(QStringView target, QStringView sourcePath) const;
    // Whether no listed folder has changed (nor gone) since the walk.
    bool stillCurrent() const;
    // When folders changed since the walk but each still holds the files and folders it held (a note saved
    // in it changes its time, and no other file arrived or went): the same lookup with those folders' new
    // times, found by listing just them. None when a folder's files or folders changed, or it went: then the
    // vault is walked again.
    std::optional<LinkedFiles> refreshed(qint64 settleNanoseconds = 0) const;
    qsizetype size() const { return m_count; }

private:
    QString m_root;
    LinkTargets m_files;
    qsizetype m_count = 0;
    struct Folder {
        QByteArray path;   // absolute, file system bytes
        qint64 time = -1;  // modification time in nanoseconds; -1 when it must count as changed
        QStringList names; // its linked files and the folders walked into ("/" before a folder's name), sorted
    };
    std::vector<Folder> m_folders;
};

} // namespace vesk
