/*
 * Routes reads, writes and moves either straight to the plain file functions or through the
 * ubiquity service's coordinator. The choice comes from a walk up the path to the nearest item
 * that can answer, or from a flag the caller passes. Coordinated work runs inside a callback, on
 * the path granted there, and its exception is carried out of the callback and thrown again
 * afterwards. Reading for a save is stricter than plain reading: it refuses a file whose content
 * is not current.
 */
#include "Vault/CoordinatedIO.h"

#include "Markdown/FrontmatterDoc.h"
#include "Platform/FileSystem.h"
#include "Platform/UbiquityService.h"
#include "Vault/AtomicWrite.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultWriteError.h"

#include <QDir>

#include <cerrno>
#include <exception>

namespace vesk::CoordinatedIO {

namespace {

QString standardised(const QString& path)
{
    // Cleaning removes "..", doubled and trailing slashes as text, without resolving links, so
    // that parentOf goes up one real level per step.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, which is how the walk up the folders
// notices the root. A bare name gives an empty string.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Runs the work under the coordinator; the coordinator's error wins over the work's.
template <class Coordinate>
void coordinated(Coordinate&& coordinate)
{
    // The work stores its exception here instead of throwing through the coordinator's callback.
    // If the coordinator itself throws, the rethrow below is not reached, and so its error wins.
    std::exception_ptr workFailure;
    coordinate(workFailure);
    if (workFailure)
        std::rethrow_exception(workFailure);
}

void moveItem(const QString& source, const QString& destination)
{
    try {
        FileSystem::renameNoReplace(source, destination);
    } catch (const FileSystemError& error) {
        // Only a taken destination becomes a vault error; other failures pass on unchanged with
        // their error code.
        if (error.errorCode() == EEXIST)
            throw VaultWriteError::alreadyExists(destination);
        throw;
    }
    // The rename is flushed through the folders that hold the names. The destination goes first,
    // so the new name is on disk before the removal of the old one is forced out; within one
    // folder a single sync covers both.
    FileSystem::syncDirectory(parentOf(destination));
    if (parentOf(source) != parentOf(destination))
        FileSystem::syncDirectory(parentOf(source));
}

} // namespace

bool needsCoordination(const QString& path)
{
    const QString start = standardised(path);
    UbiquityService& service = ubiquityService();
    if (service.isInSynchronisedStorage(start))
        return true;
    return needsCoordination(start, [&service](const QString& item) -> std::optional<bool> {
        // A missing item gives no answer and sends the walk to its parent, while an existing one
        // settles it, even with false. For "/v/new/a.md" with only "/v" present, "/v" decides.
        if (!FileSystem::exists(item))
            return std::nullopt;
        return service.isUbiquitousItem(item);
    });
}

bool needsCoordination(const QString& path, const std::function<std::optional<bool>(const QString&)>& isUbiquitous)
{
    QString current = standardised(path);
    for (;;) {
        if (const std::optional<bool> answer = isUbiquitous(current))
            return *answer;
        if (current.isEmpty())
            return false;
        const QString parent = parentOf(current);
        // The root is its own parent; without this test the loop would not end there.
        if (parent == current || parent.isEmpty())
            return false;
        current = parent;
    }
}

std::optional<QString> read(const QString& path)
{
    // Files whose content is not here, and files outside synchronised storage, are read directly,
    // so the call does not wait for the coordinator. The remaining states take the coordinated
    // path.
    const UbiquityStatus status = ubiquity::of(path);
    if (status == UbiquityStatus::placeholder || status == UbiquityStatus::downloading
        || status == UbiquityStatus::notUbiquitous)
        return AtomicWrite::read(path);
    std::optional<QString> text;
    coordinated([&](std::exception_ptr& failure) {
        ubiquityService().coordinateReading(path, [&](const QString& granted) {
            try {
                // The granted path is used, not the requested one, since the coordinator may hand
                // over a different location.
                text = AtomicWrite::read(granted);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    });
    return text;
}

std::optional<QString> readForSave(const QString& path)
{
    const UbiquityStatus status = ubiquity::of(path);
    // Any other status means the local content is missing or outdated, and a save based on it
    // could overwrite the newer version.
    if (status != UbiquityStatus::materialised && status != UbiquityStatus::notUbiquitous) {
        try {
            ubiquity::startDownload(path);
        } catch (const std::exception&) {
            // The caller waits for the newer version either way.
        }
        throw VaultWriteError::notCurrent(path);
    }
    try {
        return read(path);
    } catch (const VaultWriteError& error) {
        // Evicted between the two steps: still not a base for a save.
        if (error.kind() == VaultWriteError::Kind::notMaterialised)
            throw VaultWriteError::notCurrent(path);
        throw;
    }
}

void write(const QString& text, const QString& path)
{
    // The two-argument form refuses here as well as in the overload, because needsCoordination
    // already looks at the disk.
    AtomicWrite::refuseDocument(path);
    write(text, path, needsCoordination(path));
}

void write(const QString& text, const QString& path, bool isCoordinated)
{
    AtomicWrite::refuseDocument(path);
    if (!isCoordinated) {
        AtomicWrite::write(text, path);
        return;
    }
    coordinated([&](std::exception_ptr& failure) {
        ubiquityService().coordinateWriting(path, [&](const QString& granted) {
            try {
                AtomicWrite::write(text, granted);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    });
}

void write(const QByteArray& bytes, const QString& path)
{
    // The refusal comes before needsCoordination for the same reason as in the text version.
    AtomicWrite::refuseDocument(path);
    if (!needsCoordination(path)) {
        AtomicWrite::write(bytes, path);
        return;
    }
    coordinated([&](std::exception_ptr& failure) {
        ubiquityService().coordinateWriting(path, [&](const QString& granted) {
            try {
                AtomicWrite::write(bytes, granted);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    });
}

void move(const QString& source, const QString& destination)
{
    // The destination is looked up only when the source does not need coordination; one of the two
    // is enough.
    move(source, destination, needsCoordination(source) || needsCoordination(destination));
}

void move(const QString& source, const QString& destination, bool isCoordinated)
{
    if (!isCoordinated) {
        moveItem(source, destination);
        return;
    }
    coordinated([&](std::exception_ptr& failure) {
        ubiquityService().coordinateMoving(source, destination, [&](const QString& from, const QString& to) {
            try {
                moveItem(from, to);
                // The result tells the coordinator whether the move took place; on failure the
                // error is kept for coordinated() to throw.
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        });
    });
}

std::optional<FrontmatterDoc> readNote(const QString& path)
{
    // This calls AtomicWrite::read directly, not read() above, so it takes no coordination even in
    // synchronised storage, whereas writeNote does.
    const std::optional<QString> text = AtomicWrite::read(path);
    if (!text)
        return std::nullopt;
    return FrontmatterDoc(*text);
}

void writeNote(const FrontmatterDoc& document, const QString& path)
{
    const QString text = document.serialized();
    // Must stay ahead of the write call, whose needsCoordination argument is evaluated before
    // write can refuse the path itself.
    AtomicWrite::refuseDocument(path);
    write(text, path, needsCoordination(path));
}

} // namespace vesk::CoordinatedIO
