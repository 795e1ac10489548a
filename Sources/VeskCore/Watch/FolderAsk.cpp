/*
 * Chooses which vault folders a pass asks, and recognises note names among what a folder holds. A
 * choice starts with the root, then adds candidates from the scope, which go through a set that
 * drops duplicates, the eligibility test and a sort before the cap cuts them. No state changes
 * between calls, so a caller that wants other folders in the next pass must change the rotation
 * itself.
 */
#include "Watch/FolderAsk.h"

#include "Vault/VaultFileTypes.h"

#include <algorithm>

namespace vesk {

const std::array<FolderAskMode, 3>& allFolderAskModes()
{
    static const std::array<FolderAskMode, 3> modes{FolderAskMode::off, FolderAskMode::metadataOnly,
                                                     FolderAskMode::full};
    return modes;
}

QString rawValue(FolderAskMode mode)
{
    switch (mode) {
    case FolderAskMode::off: return QStringLiteral("off");
    case FolderAskMode::metadataOnly: return QStringLiteral("metadataOnly");
    case FolderAskMode::full: return QStringLiteral("full");
    }
    return {};
}

std::optional<FolderAskMode> folderAskModeFromRawValue(QStringView raw)
{
    for (FolderAskMode mode : allFolderAskModes()) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

namespace FolderAsks {

namespace {

// A note at the root yields an empty string, which isEligibleFolder rejects, so the root is not
// listed twice.
QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The sort gives a fixed order, which a set's iteration lacks and the rotation in foldersToAsk
// relies on.
QStringList sortedEligible(QSet<QString> folders)
{
    QStringList result;
    for (const QString& folder : folders) {
        if (isEligibleFolder(folder))
            result.append(folder);
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

bool isEligibleFolder(QStringView folder)
{
    if (folder.isEmpty())
        return false;
    const auto components = folder.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return false;
    // Only the first component counts: "Attachments/a" is refused here, "Work/Attachments" is not.
    if (components.front() == u"Attachments")
        return false;
    return std::none_of(components.begin(), components.end(), [](QStringView component) {
        return component.startsWith(u'.') || VaultFileTypes::isIgnoredDirectory(component);
    });
}

QStringList foldersToAsk(const QStringList& folders, const AskScope& scope, int cap)
{
    QStringList result{QString()};
    // One place is the root's: a cap of 64 leaves 63, and a cap of 0 still returns the root.
    const qsizetype room = std::max(cap - 1, 0);
    switch (scope.kind) {
    case AskScope::Kind::rootOnly:
        break;
    case AskScope::Kind::containing: {
        QSet<QString> parents;
        for (const QString& note : scope.notes)
            parents.insert(parentFolder(note));
        const QStringList eligible = sortedEligible(std::move(parents));
        result.append(eligible.mid(0, room));
        break;
    }
    case AskScope::Kind::all: {
        const QStringList eligible = sortedEligible(QSet<QString>(folders.begin(), folders.end()));
        const qint64 n = eligible.size();
        if (n <= room) {
            result.append(eligible);
            break;
        }
        // In C++ the remainder takes the dividend's sign, so n is added: rotation -1 with 5
        // folders starts at 4, and room for 2 then picks indexes 4 and 0. Here n exceeds room, so
        // it is not zero and no folder repeats.
        const qint64 start = ((scope.rotation % n) + n) % n;
        for (qint64 i = 0; i < room; ++i)
            result.append(eligible[qsizetype((start + i) % n)]);
        break;
    }
    }
    return result;
}

bool isNoteOrNotePlaceholder(QStringView name)
{
    if (name.startsWith(u'.')) {
        if (name.size() <= 8 || !name.endsWith(u".icloud", Qt::CaseInsensitive))
            return false;
        // The 8 characters removed are the leading dot and ".icloud": ".Idea.md.icloud" has 15 and
        // leaves the 7 of "Idea.md".
        const QStringView inner = name.mid(1, name.size() - 8);
        if (inner.startsWith(u'.'))
            return false;
        const QStringView extension = VaultFileTypes::pathExtension(inner);
        if (!VaultFileTypes::isNoteExtension(extension))
            return false;
        // The inner name without its extension must not be empty.
        return inner.size() - extension.size() - 1 > 0;
    }
    return VaultFileTypes::isNoteExtension(VaultFileTypes::pathExtension(name));
}

} // namespace FolderAsks
} // namespace vesk
