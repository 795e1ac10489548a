/*
 * Turns the unresolved conflict versions of a note into separate notes in two passes. The first
 * pass reads and decodes all versions into memory, so an unreadable one ends the call before
 * anything is written. The second picks a free name for each version and writes it, and the
 * versions are marked resolved only after the last write. An exception on the way therefore leaves
 * them unresolved, and a later call would write copies of all of them again.
 */
#include "Vault/ConflictResolver.h"

#include "Platform/FileVersions.h"
#include "Platform/UbiquityService.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QStringDecoder>

#include <exception>

namespace vesk::ConflictResolver {

namespace {

// The path without the extension of its last component.
QString withoutExtension(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const qsizetype dot = relativePath.lastIndexOf(u'.');
    // The dot must come after the first character of the last component. "Work/note.md" has its
    // slash at 4 and dot at 9 and gives "Work/note"; "Work/.note" (dot at 5) and "a.b/note" (dot
    // before the slash) stay whole.
    return dot > slash + 1 ? relativePath.left(dot) : relativePath;
}

std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so without this test a partly read version
    // would pass as complete.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data count as an error instead of
    // being held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString keepBothCopyPath(const QString& relativePath, const std::optional<QString>& device, int index,
                         const std::function<bool(const QString&)>& isTaken)
{
    const QString base = withoutExtension(relativePath);
    // With no device and index 0, "Work/note.md" gives "Work/note (conflict from device 1).md",
    // and if that is taken, "Work/note (conflict from device 1) 2.md".
    const QString label = device ? Vault::sanitiseFilename(*device) : QStringLiteral("device %1").arg(index + 1);
    const QString stem = base + QStringLiteral(" (conflict from ") + label + u')';
    const QString first = stem + QStringLiteral(".md");
    if (!isTaken(first))
        return first;
    // The loop has no upper limit; it ends when isTaken answers false.
    for (int n = 2;; ++n) {
        const QString candidate = stem + u' ' + QString::number(n) + QStringLiteral(".md");
        if (!isTaken(candidate))
            return candidate;
    }
}

KeepBothResult keepBothKeepingVersions(const QString& path, const QString& relativePath, const Vault& vault)
{
    FileVersionStore& store = fileVersionStore();
    const auto versions = store.unresolvedConflictVersions(path);
    if (!versions || versions->empty())
        return KeepBothResult::settled();

    // Every version must be readable before anything is written.
    QStringList texts;
    for (const auto& version : *versions) {
        const auto text = readUtf8(version.path);
        if (!text)
            return KeepBothResult::waiting();
        texts.append(*text);
    }

    QStringList copies;
    for (size_t i = 0; i < versions->size(); ++i) {
        // The name is chosen after the previous copy was written, not for all versions up front,
        // because two versions saved by one computer start from the same name.
        const QString copy = keepBothCopyPath(relativePath, (*versions)[i].savingComputerName, int(i),
                                              [&](const QString& candidate) {
                                                  return vault.isNameTaken(vault.url(candidate));
                                              });
        const QString copyPath = vault.url(copy);
        AtomicWrite::refuseDocument(copyPath);
        CoordinatedIO::write(texts[qsizetype(i)], copyPath, CoordinatedIO::needsCoordination(copyPath));
        copies.append(copy);
    }

    ubiquityService().coordinateWriting(path, [&](const QString&) { store.markResolved(path, *versions); });
    return KeepBothResult::kept(copies);
}

} // namespace vesk::ConflictResolver
