#pragma once

// Conflicted versions of notes. Keeping both turns every unresolved conflict version of a note into a
// note of its own beside it, named after the computer that saved it, and then marks the versions
// resolved, so nothing the user wrote is lost and the conflict disappears.
//
// Stateless; synchronous on the calling thread (coordinated steps block until access is granted).

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

class Vault;

namespace ConflictResolver {

struct KeepBothResult {
    enum class Kind {
        kept,    // the versions were written as new notes, `copies` in the order of the versions
        waiting, // a version's content is not readable yet; nothing was written
        settled, // the note has no unresolved conflict versions; nothing was done
    };
    Kind kind = Kind::settled;
    QStringList copies; // vault-relative paths; empty unless kept

    static KeepBothResult kept(QStringList copies) { return {Kind::kept, std::move(copies)}; }
    static KeepBothResult waiting() { return {Kind::waiting, {}}; }
    static KeepBothResult settled() { return {Kind::settled, {}}; }
    friend bool operator==(const KeepBothResult&, const KeepBothResult&) = default;
};

// The first free copy path for a version: the note's path without its extension, " (conflict from ",
// the sanitised device name (or "device " and index + 1 when it names none), ")" and ".md"; when taken,
// the same with " 2", " 3"... before ".md". `index` counts from 0.
QString keepBothCopyPath(const QString& relativePath, const std::optional<QString>& device, int index,
                         const std::function<bool(const QString&)>& isTaken);

// Writes every unresolved conflict version of the note at `path` as a copy beside it and marks the
// versions resolved. Returns waiting, with nothing written, when any version cannot be read or is not
// UTF-8. Throws the error of a copy write (copies written before it stay; the versions stay unresolved)
// or of the coordinator.
KeepBothResult keepBothKeepingVersions(const QString& path, const QString& relativePath, const Vault& vault);

} // namespace ConflictResolver
} // namespace vesk
