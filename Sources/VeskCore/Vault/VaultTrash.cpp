#include "Vault/TrashedNote.h"

#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/FolderWalk.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"
#include "Vault/VaultFileTypes.h"
#include "Vault/VaultWriteError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace vesk {

namespace {

constexpr qsizetype kMaxNameBytes = 255;

QString entryNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString parentFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// Stem and extension as the path-extension rule splits a name: the extension is what follows the last
// ".", empty when there is none.
std::pair<QString, QString> splitName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

// `base` with `suffix` after it, the base cut between characters so the name fits in 255 UTF-8 bytes.
QString fitted(const QString& base, const QString& suffix)
{
    const qsizetype room = kMaxNameBytes - suffix.toUtf8().size();
    if (base.toUtf8().size() <= room)
        return base + suffix;
    qsizetype count = unicode::graphemeCount(base);
    QStringView cut = base;
    while (count > 0 && cut.toUtf8().size() > room)
        cut = unicode::graphemePrefix(base, --count);
    return cut.toString() + suffix;
}

// "Plan 2.md" for "Plan.md", "README 2" for "README".
QString numberedName(const QString& name, int number)
{
    const auto [stem, extension] = splitName(name);
    const QString suffix = u' ' + QString::number(number) + (extension.isEmpty() ? QString() : u'.' + extension);
    return fitted(stem, suffix);
}

// "Archive.2024 2": the number goes after the whole name.
QString numberedFolderName(const QString& name, int number)
{
    return fitted(name, u' ' + QString::number(number));
}

bool isKnownKind(const QString& name)
{
    const QStringView extension = VaultFileTypes::pathExtension(name);
    return VaultFileTypes::isNoteExtension(extension) || VaultFileTypes::isDocumentExtension(extension);
}

bool coordinatedMove(const QString& source, const QString& destination)
{
    return CoordinatedIO::needsCoordination(source) || CoordinatedIO::needsCoordination(destination);
}

// Moves `source` into `folder` under the first free name that `nameFor(n)` gives (n = 1 is the plain
// name), as tested by `taken`. A destination that appears between the test and the move is never
// replaced: the move refuses it and the next number is tried. Returns the name used.
template <typename NameFor, typename Taken>
QString moveUnderFreeName(const QString& source, const QString& folder, NameFor nameFor, Taken taken)
{
    for (int number = 1;; ++number) {
        const QString name = nameFor(number);
        const QString destination = folder + u'/' + name;
        if (taken(destination))
            continue;
        try {
            CoordinatedIO::move(source, destination, coordinatedMove(source, destination));
        } catch (const VaultWriteError& error) {
            if (error.kind() == VaultWriteError::Kind::alreadyExists && number < 100000)
                continue;
            throw;
        }
        return name;
    }
}

} // namespace

QString TrashedNote::name() const
{
    const QString last = entryNameOf(trashPath);
    const auto kind = Vault::indexedKind(last);
    if (kind && *kind != VaultIndexedKind::note)
        return last;
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? last : last.left(dot);
}

QString Vault::trashURL() const
{
    return m_root + u'/' + trashFolderName();
}

bool Vault::isSafeFolder(const QString& folder) const
{
    try {
        requireSafePath(folder, true);
        return true;
    } catch (const VaultWriteError&) {
        return false;
    }
}

void Vault::trashNote(const QString& notePath) const
{
    if (leavesVault(notePath))
        throw VaultWriteError::outsideVault(url(notePath));
    requireSafePath(notePath);
    requireSafePath(trashFolderName(), true);
    const QString source = url(notePath);
    requireMaterialisedForMove(source);
    const QString trash = trashURL();
    FileSystem::createDirectories(trash);
    const QString name = entryNameOf(notePath);
    const QString used = moveUnderFreeName(
        source, trash, [&](int n) { return n == 1 ? name : numberedName(name, n); },
        [&](const QString& path) { return isNameTaken(path); });
    // A file system without `user.` attributes leaves the note trashed without an origin.
    setTrashOrigin(notePath, trash + u'/' + used);
}

void Vault::trashFolder(const QString& folderPath) const
{
    if (folderPath.isEmpty() || leavesVault(folderPath))
        throw VaultWriteError::outsideVault(url(folderPath));
    requireSafePath(folderPath);
    requireSafePath(trashFolderName(), true);
    const QString source = url(folderPath);
    const QString trash = trashURL();
    FileSystem::createDirectories(trash);
    const QString name = entryNameOf(folderPath);
    moveUnderFreeName(
        source, trash, [&](int n) { return n == 1 ? name : numberedFolderName(name, n); },
        [](const QString& path) { return FileSystem::itemExists(path); });
}

TrashListing Vault::trashedNotes() const
{
    TrashListing listing;
    const QString trash = trashURL();
    try {
        ubiquity::startDownload(trash);
    } catch (...) {
        // Not an iCloud item, or the service refused: the listing shows what is here.
    }

    // The prefix is the trash folder with links resolved; an entry that is itself a link is resolved
    // too and must stay below it.
    const QString resolvedTrash = QFileInfo(trash).canonicalFilePath();
    if (resolvedTrash.isEmpty())
        return listing;
    const QString prefix = resolvedTrash + u'/';
    const qsizetype walkPrefix = trash.size() + 1;

    FolderWalk::walk(trash, [&](const FolderWalk::Entry& entry) {
        if (entry.isDirectory)
            return FolderWalk::Next::enter;
        if (entry.name.startsWith(u'.'))
            return FolderWalk::Next::skip;
        if (ubiquity::of(entry.path) == UbiquityStatus::placeholder) {
            try {
                ubiquity::startDownload(entry.path);
            } catch (...) {
            }
        }
        if (!isKnownKind(entry.name)) {
            ++listing.otherItems;
            return FolderWalk::Next::skip;
        }
        QString resolved = prefix + entry.path.mid(walkPrefix);
        if (entry.isSymLink || !entry.typeKnown)
            resolved = QFileInfo(entry.path).canonicalFilePath();
        if (!resolved.startsWith(prefix))
            return FolderWalk::Next::skip;
        TrashedNote note;
        note.trashPath = resolved.mid(prefix.size());
        note.url = entry.path;
        note.origin = trashOrigin(entry.path);
        note.trashedAt = FileSystem::modificationTime(entry.path).value_or(distantPast());
        listing.notes.push_back(std::move(note));
        return FolderWalk::Next::skip;
    });

    std::stable_sort(listing.notes.begin(), listing.notes.end(),
                     [](const TrashedNote& a, const TrashedNote& b) { return a.trashedAt > b.trashedAt; });
    return listing;
}

std::optional<TrashedNote> Vault::trashedNote(const QString& notePath, const std::vector<TrashedNote>& trashed)
{
    const QString name = entryNameOf(notePath);
    const auto [stem, extension] = splitName(name);
    if (isUntitled(stem))
        return std::nullopt;

    for (const TrashedNote& entry : trashed) {
        if (entry.origin && *entry.origin == notePath)
            return entry;
    }

    // Copies trashed without an origin (inside a folder, or on a file system without attributes):
    // the same stem, perhaps numbered ("Plan 2", "Plan 2 3"), and the same extension in any case. The
    // stem is escaped, so names such as "C++ (v2)" match only themselves.
    const QRegularExpression pattern(QStringLiteral("\\A") + QRegularExpression::escape(stem) + QStringLiteral("(?: \\d+)*\\z"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return std::nullopt;
    const QString lowerExtension = unicode::lowercased(extension);
    for (const TrashedNote& entry : trashed) {
        if (entry.origin)
            continue;
        const auto [entryStem, entryExtension] = splitName(entryNameOf(entry.trashPath));
        if (unicode::lowercased(entryExtension) != lowerExtension)
            continue;
        if (pattern.match(entryStem).hasMatch())
            return entry;
    }
    return std::nullopt;
}

bool Vault::trashHolds(const QString& notePath) const
{
    return trashedNote(notePath, trashedNotes().notes).has_value();
}

QString Vault::restoreTrashedNote(const TrashedNote& trashed) const
{
    // The record may be forged or stale: only a file inside this vault's own trash comes back, and it comes
    // back as itself (a link stays a link) from a trash reached through no link.
    const std::optional<QString> inVault = relativePath(trashed.url);
    const QString trashPrefix = trashFolderName() + u'/';
    if (!inVault || !inVault->startsWith(trashPrefix) || inVault->size() == trashPrefix.size())
        throw VaultWriteError::outsideVault(trashed.url);
    requireSafePath(*inVault);
    // The file is moved by the path just checked: "x/.." in the record is resolved as written, not through
    // whatever link "x" may be on disk.
    const QString trashedFile = url(*inVault);
    if (trashed.trashPath.contains(QChar(0)))
        throw VaultWriteError::invalidPath(trashed.url);

    QString fallback = entryNameOf(trashed.trashPath);
    if (isDocument(trashed.trashPath) && trashed.trashPath.contains(u'/') && !leavesVault(trashed.trashPath))
        fallback = trashed.trashPath;
    if (!isSafeFolder(parentFolderOf(fallback)))
        fallback = entryNameOf(fallback);

    QString chosen = trashed.origin.value_or(fallback);
    if (leavesVault(chosen) || !isSameKind(chosen, trashed.trashPath) || entryNameOf(chosen).isEmpty()
        || !isSafeFolder(parentFolderOf(chosen)))
        chosen = fallback;

    const QString parent = parentFolderOf(chosen);
    const QString folder = url(parent);
    FileSystem::createDirectories(folder);
    const QString name = entryNameOf(chosen);
    const QString used = moveUnderFreeName(
        trashedFile, folder, [&](int n) { return n == 1 ? name : numberedName(name, n); },
        [&](const QString& path) { return isNameTaken(path); });
    // The origin belongs to the trip that just ended: a file that kept it would show this old place
    // when it is trashed again inside a folder (which records no origin of its own).
    FileSystem::removeAttribute(folder + u'/' + used, trashOriginAttribute);
    return parent.isEmpty() ? used : parent + u'/' + used;
}

QString Vault::keepInTrash(const QString& text, const QString& notePath) const
{
    if (notePath.contains(QChar(0)))
        throw VaultWriteError::invalidPath(url(notePath));
    requireSafePath(trashFolderName(), true);
    const QString trash = trashURL();
    FileSystem::createDirectories(trash);
    const QString name = entryNameOf(notePath);
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? name : numberedName(name, number);
        const QString destination = trash + u'/' + candidate;
        if (isNameTaken(destination))
            continue;
        AtomicWrite::refuseDocument(destination);
        try {
            CoordinatedIO::write(text, destination, CoordinatedIO::needsCoordination(destination));
        } catch (const VaultWriteError& error) {
            // A file that appeared under this name meanwhile is never replaced: take the next number.
            if (error.kind() == VaultWriteError::Kind::alreadyExists && number < 100000)
                continue;
            throw;
        }
        setTrashOrigin(notePath, destination);
        return QStringLiteral(".trash/") + candidate;
    }
}

void Vault::emptyTrash() const
{
    const QString trash = trashURL();
    const QByteArray encoded = QFile::encodeName(trash);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0)
        return;
    // std::filesystem::remove_all never follows links: a ".trash" that is a link loses only the link,
    // and links inside the trash are removed, not their targets.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(encoded.toStdString()), error);
    if (error)
        throw FileSystemError(QStringLiteral("remove"), trash, error.value());
}

void Vault::setTrashOrigin(const QString& origin, const QString& filePath)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray value = encoder.encode(origin);
    if (encoder.hasError())
        return;
    FileSystem::setAttribute(filePath, trashOriginAttribute, value);
}

std::optional<QString> Vault::trashOrigin(const QString& filePath)
{
    const std::optional<QByteArray> value = FileSystem::attribute(filePath, trashOriginAttribute);
    if (!value || value->isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*value);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace vesk
