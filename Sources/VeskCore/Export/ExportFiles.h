#pragma once

// The file calls of the exporter, written so that nothing outside the vault ever reaches an export: every
// file read or copied is first resolved to its canonical path, which must lie under the vault's canonical
// root, and is then opened by that path without following links (a link swapped in between fails the open)
// and without blocking (a pipe named like a picture is refused, never waited on). Also the removal of a
// staging folder that never follows links, and the path order exports use.
//
// Paths are absolute. Synchronous, stateless; any thread. Nothing here throws.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace vesk::ExportFiles {

// The path with every link resolved; absent when it does not exist.
std::optional<QString> canonicalPath(const QString& path);
// Whether `path` is `root` or lies below it ("/v/NotesOld" is not below "/v/Notes").
bool isWithin(QStringView path, QStringView root);
// The canonical path of an existing item whose canonical path lies within `canonicalRoot`; absent otherwise.
std::optional<QString> canonicalInside(const QString& path, const QString& canonicalRoot);

// The size of a regular file inside the root (see canonicalInside); absent for anything else.
std::optional<qint64> regularFileSize(const QString& path, const QString& canonicalRoot);
// The bytes of a regular file inside the root, when it holds at most `limit` bytes; absent otherwise (outside,
// missing, not a regular file, a link swapped in, too large, unreadable).
std::optional<QByteArray> readInside(const QString& path, const QString& canonicalRoot, qint64 limit);
// Copies a regular file inside the root to `target`, which must not exist yet (it is created exclusively and
// never through a link). False on any failure, leaving no partial target behind.
bool copyInside(const QString& source, const QString& target, const QString& canonicalRoot);

// Removes a folder and everything in it without following any link (a link is removed as a link). A path
// that is itself a link loses only the link. Errors are ignored.
void removeTree(const QString& path);

// The sort key of "canonical ordering": the code points of the NFC form.
QList<uint> orderKey(const QString& path);
// True when a sorts before b in that order.
bool precedes(const QString& a, const QString& b);

} // namespace vesk::ExportFiles
