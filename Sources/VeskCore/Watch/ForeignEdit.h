#pragma once

// The rules of a save when the note's file may have changed on disk while it was open: from the baseline
// (the text the editor last loaded or saved; absent for a note it never read), the text on disk now and the
// editor's text, a save writes the editor's text, accepts the disk's, merges the two when they differ only
// in reminder keys, or keeps both by saving the disk's version as a copy beside the note. A note gone from
// disk is followed to where it moved, reported trashed, or its text is saved as a recovered copy. Also the
// names of those kept copies.
//
// Stateless: all file access goes through the caller's callbacks, so the rules run without a file system.
// Synchronous on the caller's thread. Texts are compared under Unicode canonical equivalence; paths are
// vault-relative, "/"-separated, and compared exactly.

#include "Support/Error.h"
#include "Watch/Departures.h"
#include "Watch/ForeignEditReminderKeys.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::ForeignEdit {

// "(conflict from another device" and "(recovered": the words of the two kinds of kept copy.
const QString& conflictMarker();
const QString& recoveredMarker();

// What the caller's reader found at a path.
struct Disk {
    enum class Kind { text, unreadable, gone };
    Kind kind = Kind::gone;
    QString content; // for text

    static Disk text(QString content) { return {Kind::text, std::move(content)}; }
    static Disk unreadable() { return {Kind::unreadable, {}}; }
    static Disk gone() { return {Kind::gone, {}}; }
    std::optional<QString> readable() const
    {
        return kind == Kind::text ? std::optional<QString>(content) : std::nullopt;
    }
    friend bool operator==(const Disk&, const Disk&) = default;
};

struct Decision {
    enum class Kind { merged, write, alreadyOnDisk, diskWins, keepBoth, noteGone };
    Kind kind = Kind::write;
    QString text; // the merged text, for merged

    friend bool operator==(const Decision&, const Decision&) = default;
};

// What a save did.
struct Outcome {
    enum class Kind {
        diskWins,      // the disk's text (`text`) stands; nothing was written
        keptBoth,      // the disk's version was saved at `path`; the editor's text went to the note
        merged,        // the note now holds `text`, combining both sides
        followedMove,  // the note had moved to `path`; `inner` says what the save did there
        keptAsCopy,    // the note is gone; the editor's text was written to a new file at `path`
        wrote,         // the editor's text was written to the note
        alreadyOnDisk, // the disk held exactly the editor's text; nothing was written
        noteTrashed,   // the note was trashed; nothing was written
    };
    Kind kind = Kind::wrote;
    QString text;
    QString path;
    std::shared_ptr<const Outcome> inner;

    static Outcome diskWins(QString text) { return {Kind::diskWins, std::move(text), {}, {}}; }
    static Outcome keptBoth(QString copyPath) { return {Kind::keptBoth, {}, std::move(copyPath), {}}; }
    static Outcome merged(QString text) { return {Kind::merged, std::move(text), {}, {}}; }
    static Outcome followedMove(QString to, Outcome inner)
    {
        return {Kind::followedMove, {}, std::move(to), std::make_shared<const Outcome>(std::move(inner))};
    }
    static Outcome keptAsCopy(QString copyPath) { return {Kind::keptAsCopy, {}, std::move(copyPath), {}}; }
    static Outcome wrote() { return {Kind::wrote, {}, {}, {}}; }
    static Outcome alreadyOnDisk() { return {Kind::alreadyOnDisk, {}, {}, {}}; }
    static Outcome noteTrashed() { return {Kind::noteTrashed, {}, {}, {}}; }

    friend bool operator==(const Outcome& a, const Outcome& b)
    {
        if (a.kind != b.kind || a.text != b.text || a.path != b.path || bool(a.inner) != bool(b.inner))
            return false;
        return !a.inner || *a.inner == *b.inner;
    }
};

// Keeping both wrote the disk's version as a copy, but the editor's text could not be written to the note.
class CopyKeptButSaveFailed : public Error {
public:
    CopyKeptButSaveFailed(QString copyPath, QString preservedText, std::exception_ptr underlying,
                          const QString& underlyingDescription);
    const QString& copyPath() const noexcept { return m_copyPath; }
    const QString& preservedText() const noexcept { return m_preservedText; }
    std::exception_ptr underlying() const noexcept { return m_underlying; }

private:
    QString m_copyPath;
    QString m_preservedText;
    std::exception_ptr m_underlying;
};

// The caller's file access. Each may throw; their errors end the save (see save()).
using ReadDisk = std::function<Disk(const QString& path)>;
using Write = std::function<void(const QString& text, const QString& path)>; // whole text, creating the file
using Exists = std::function<bool(const QString& path)>;                       // whether the name is taken

// The save. Reads the disk once for `path` (once more per followed move), then acts on the decision:
// write, adopt the disk, merge, keep both (the copy first; the note only when the copy was written), or,
// for a note gone from disk, follow `departures`. Errors of the callbacks propagate unchanged, except that
// a failed note write after a written conflict copy throws CopyKeptButSaveFailed.
Outcome save(const QString& text, const QString& path, const std::optional<QString>& baseline,
             const ReadDisk& readDisk, const Write& write, const Exists& exists, const Departures& departures);

// The same decision without side effects.
Decision decide(const std::optional<QString>& baseline, const Disk& onDisk, const QString& incoming);

// Whether a newer disk version may take the place of the conflict copy an earlier save of the same burst
// wrote (`copyText`), instead of going to a copy of its own. It may when nothing of the copy is lost: each of
// its lines is still in the disk's new version or in the editor's text (`incoming`). It may also when the
// other program wrote a whole new version of its own, one that holds none of the lines only the editor had
// (those of `baseline`, the editor's last saved text, that the copy lacks): its earlier version is then
// superseded by its later one. A version built on the editor's saved text (an append, an in-place edit of
// the note as Vesk wrote it) never replaces the copy, which alone holds what the other program did before.
bool mayReplaceBurstCopy(const QString& copyText, const QString& diskNow, const QString& incoming,
                         const std::optional<QString>& baseline);

// The first free kept-copy path beside a note: "Notes/Idea (conflict from another device).md", then
// "... device 2).md" and upward; the extension is kept when it is a note extension, else "md".
QString conflictCopyPath(const QString& path, const Exists& exists);
QString recoveredCopyPath(const QString& path, const Exists& exists);

// Kept copies by their file-name stem (the name without extension): " (recovered)", " (recovered 2)",
// " (conflict from ...)", each perhaps followed by numbers a sync service added (" 2").
bool isKeptCopy(const QString& stem);
std::optional<QString> originalStem(const QString& keptCopyStem);
bool isConflictCopy(const QString& stem);

} // namespace vesk::ForeignEdit
