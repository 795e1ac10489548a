/*
 * Answers whether a file's content is here, stale or only promised by a placeholder, and asks for
 * downloads. A query goes from the file system to the dataless test and then to the service's item
 * values, which classify turns into one status. stubURL and logicalName convert between a file's
 * name and its placeholder's, and materialiseAll uses both directions: it maps placeholders found
 * in a folder to the files they stand for, then checks and requests each under its real path.
 */
#include "Vault/UbiquityStatus.h"

#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/CoordinatedIO.h"

#include <QDir>
#include <QFileInfo>

namespace vesk {

bool needsDownload(UbiquityStatus status)
{
    return status == UbiquityStatus::stale || status == UbiquityStatus::placeholder
        || status == UbiquityStatus::downloading;
}

bool hasLocalContent(UbiquityStatus status)
{
    // A stale file satisfies needsDownload as well: it can be read now and still has a newer
    // version to fetch. A downloading one does not count as readable.
    return status == UbiquityStatus::materialised || status == UbiquityStatus::stale
        || status == UbiquityStatus::notUbiquitous;
}

namespace ubiquity {

UbiquityStatus of(const QString& path)
{
    UbiquityService& service = ubiquityService();
    if (!FileSystem::exists(path)) {
        // A placeholder alone is not enough: the path must also be one that needs coordination,
        // otherwise the file simply counts as missing.
        if (FileSystem::exists(stubURL(path)) && CoordinatedIO::needsCoordination(path))
            return UbiquityStatus::placeholder;
        return UbiquityStatus::notUbiquitous;
    }
    // The dataless test comes first and alone: asking the service anything else about an evicted
    // file could bring its content back.
    if (service.isDataless(path))
        return UbiquityStatus::placeholder;
    const std::optional<UbiquityService::ItemValues> values = service.itemValues(path);
    if (!values)
        return UbiquityStatus::notUbiquitous;
    return classify(values->isUbiquitous, values->isDownloading, values->downloadingStatus);
}

void startDownload(const QString& path)
{
    UbiquityService& service = ubiquityService();
    try {
        service.startDownloading(path);
        return;
    } catch (...) {
        // Kept before the second attempt, because inside the inner handler the current exception
        // would be the placeholder's.
        const std::exception_ptr first = std::current_exception();
        const QString stub = stubURL(path);
        if (FileSystem::exists(stub)) {
            try {
                service.startDownloading(stub);
                return;
            } catch (...) {
                // The file's own error is the one worth reporting.
            }
        }
        std::rethrow_exception(first);
    }
}

bool isEvictionError(const std::exception& error)
{
    return ubiquityService().isEvictionError(error);
}

bool isDataless(const QString& path)
{
    return FileSystem::itemExists(path) && ubiquityService().isDataless(path);
}

QString stubURL(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes would leave an empty name: "/v/Plan.md/" must give "/v/.Plan.md.icloud".
    // The size test keeps a lone "/" from being emptied.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : trimmed.left(slash + 1);
    const QString name = slash < 0 ? trimmed : trimmed.mid(slash + 1);
    return folder + u'.' + name + QStringLiteral(".icloud");
}

UbiquityStatus classify(bool isUbiquitous, bool isDownloading, std::optional<UbiquityDownloadingStatus> downloadingStatus)
{
    if (!isUbiquitous)
        return UbiquityStatus::notUbiquitous;
    // A running download outranks the reported status, so an item both downloading and not
    // downloaded is "downloading".
    if (isDownloading)
        return UbiquityStatus::downloading;
    if (!downloadingStatus)
        return UbiquityStatus::materialised;
    switch (*downloadingStatus) {
    case UbiquityDownloadingStatus::notDownloaded:
        return UbiquityStatus::placeholder;
    case UbiquityDownloadingStatus::downloaded:
        return UbiquityStatus::stale;
    case UbiquityDownloadingStatus::current:
    case UbiquityDownloadingStatus::other:
        break;
    }
    return UbiquityStatus::materialised;
}

std::optional<QString> logicalName(QStringView stubName)
{
    static constexpr qsizetype suffixCharacters = 7; // ".icloud"
    const std::vector<TextRange> characters = unicode::graphemeClusters(stubName);
    if (characters.empty() || stubName.mid(characters.front().location, characters.front().length) != u".")
        return std::nullopt;
    // The leading dot and the suffix take 8 characters, so at least 9 are needed for a name to
    // remain; this also keeps both indexes below in range.
    if (qsizetype(characters.size()) <= suffixCharacters + 1)
        return std::nullopt;
    if (!unicode::lowercased(stubName).endsWith(QStringLiteral(".icloud")))
        return std::nullopt;
    const qsizetype start = characters[1].location;
    // For ".Plan.md.icloud", 15 characters long, the cut runs from character 1 up to character 15
    // - 7 = 8, which leaves "Plan.md".
    const qsizetype end = characters[characters.size() - suffixCharacters].location;
    const QStringView inner = stubName.mid(start, end - start);
    if (inner.startsWith(u'.'))
        return std::nullopt;
    return inner.toString();
}

namespace {

// The lower-cased text after the last "." of the last path component ("" without one).
QString extensionOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // With neither a dot nor a slash both positions are -1, and a dot in a folder name lies before
    // the slash; both cases give "".
    return dot > slash ? path.mid(dot + 1).toLower() : QString();
}

void materialiseBelow(const QString& folder, const std::optional<QSet<QString>>& extensions, int& started)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // isDir follows links, so the link test is what keeps the recursion from leaving the
        // folder or circling through a link.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!name.startsWith(u'.'))
                materialiseBelow(entry.filePath(), extensions, started);
            continue;
        }
        QString target = entry.filePath();
        if (name.startsWith(u'.')) {
            const std::optional<QString> standsFor = logicalName(name);
            if (!standsFor)
                continue;
            target = folder + u'/' + *standsFor;
            // The real file has its own entry in this listing, so handling it here too could
            // request and count it twice.
            if (FileSystem::exists(target))
                continue;
        }
        // Tested on the name stood for, since a placeholder's own extension would be "icloud". An
        // empty set matches nothing; an absent one lets every file through.
        if (extensions && !extensions->contains(extensionOf(target)))
            continue;
        if (!needsDownload(of(target)))
            continue;
        try {
            startDownload(target);
            ++started;
        } catch (const std::exception&) {
            // Refused requests are left out of the count; the rest go on.
        }
    }
}

} // namespace

int materialiseAll(const QString& folder, const std::optional<QSet<QString>>& extensions)
{
    int started = 0;
    if (!FileSystem::isDirectory(folder))
        return 0;
    materialiseBelow(QDir::cleanPath(folder), extensions, started);
    return started;
}

} // namespace ubiquity
} // namespace vesk
