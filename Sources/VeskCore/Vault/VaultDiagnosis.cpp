#include "Vault/VaultDiagnosis.h"

#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/FolderWalk.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"
#include "Vault/VaultFileTypes.h"

#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace vesk {

namespace VaultDiagnosis {

bool isConflictCopyName(QStringView fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QStringView base = dot < 0 ? fileName : fileName.first(dot);
    // Dropbox: "Plan (Alex's conflicted copy 2024-01-01).md", in any case.
    if (unicode::lowercased(base).contains(QStringLiteral("conflicted copy")))
        return true;
    // Syncthing: "Plan.sync-conflict-20240101-101010-ABCDEF1.md".
    if (base.contains(QStringLiteral("sync-conflict")))
        return true;
    // Vesk's own kept copies: "Plan (conflict from Laptop).md", "Plan (conflict from another device 2).md",
    // and recovered unsaved text, whose later copies are numbered inside the parenthesis
    // ("Plan (recovered).md", "Plan (recovered 2).md").
    if (base.contains(QStringLiteral("(conflict from ")))
        return true;
    static const QRegularExpression recovered(QStringLiteral("\\(recovered(?: \\d+)?\\)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    return recovered.match(base).hasMatch();
}

VaultWarning missingWarning(const QString& rootPath)
{
    return {QStringLiteral("missing"), QStringLiteral("Vault folder is missing"),
            rootPath + QStringLiteral(" no longer exists."), VaultWarning::Severity::critical};
}

VaultWarning readOnlyWarning(const QString& rootPath)
{
    const qsizetype slash = rootPath.lastIndexOf(u'/');
    const QString name = rootPath.mid(slash + 1);
    return {QStringLiteral("readonly"), QStringLiteral("Vault is read-only"),
            QStringLiteral("Vesk can't save changes to ") + name + u'.', VaultWarning::Severity::critical};
}

VaultWarning doubleSyncWarning(const QString& providerDisplayName)
{
    return {QStringLiteral("double-sync"), QStringLiteral("Two sync systems on one folder"),
            QStringLiteral("This vault is in ") + providerDisplayName
                + QStringLiteral(" and is also a Git repository. ")
                + QStringLiteral("If both write at once, edits can be lost. Consider one or the other."),
            VaultWarning::Severity::warning};
}

VaultWarning evictedWarning()
{
    return {QStringLiteral("evicted"), QStringLiteral("Some notes aren't downloaded"),
            QStringLiteral("iCloud has moved the contents of some notes off this computer. "
                           "Vesk will download them on demand, but search stays incomplete until it does."),
            VaultWarning::Severity::warning};
}

VaultWarning conflictsWarning(qsizetype count, const QString& firstFileName)
{
    return {QStringLiteral("conflicts"),
            QString::number(count) + QStringLiteral(" possible conflict ")
                + (count == 1 ? QStringLiteral("copy") : QStringLiteral("copies")),
            QStringLiteral("Files like \"") + firstFileName + QStringLiteral("\" look like sync conflicts. ")
                + QStringLiteral("Compare them with the originals, then merge or delete them."),
            VaultWarning::Severity::info};
}

std::vector<VaultWarning> diagnose(const Vault& vault, const Probe& probe)
{
    const QString& root = vault.root();
    // Follows a final link: a vault opened through a link whose target has gone (an unmounted drive) is
    // missing too.
    if (!FileSystem::exists(root))
        return {missingWarning(root)};

    std::vector<VaultWarning> warnings;
    if (probe.isWritable && !probe.isWritable(root))
        warnings.push_back(readOnlyWarning(root));
    if (vault.provider() != SyncProvider::none && FileSystem::itemExists(root + QStringLiteral("/.git")))
        warnings.push_back(doubleSyncWarning(displayName(vault.provider())));
    if (vault.provider() == SyncProvider::iCloudDrive && vault.countEvicted(1) >= 1)
        warnings.push_back(evictedWarning());
    const QStringList conflicts = vault.conflictFiles();
    if (!conflicts.isEmpty()) {
        const QString& first = conflicts.first();
        warnings.push_back(conflictsWarning(conflicts.size(), first.mid(first.lastIndexOf(u'/') + 1)));
    }
    return warnings;
}

Probe systemProbe()
{
    return Probe{[](const QString& path) {
        return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
    }};
}

} // namespace VaultDiagnosis


// Both walks skip hidden entries (every name beginning with ".") and package contents, but not the
// folders the note walk ignores: "node_modules" is entered. ".trash" is hidden, so trashed copies are
// never counted.

std::vector<VaultWarning> Vault::diagnose() const
{
    return VaultDiagnosis::diagnose(*this, VaultDiagnosis::systemProbe());
}

QStringList Vault::conflictFiles() const
{
    QStringList found;
    FolderWalk::walk(m_root, [&](const FolderWalk::Entry& entry) {
        if (entry.name.startsWith(u'.'))
            return FolderWalk::Next::skip;
        // Folders are tested by name like files, then entered.
        if (VaultFileTypes::isNoteExtension(VaultFileTypes::pathExtension(entry.name))
            && VaultDiagnosis::isConflictCopyName(entry.name))
            found.append(entry.path);
        return FolderWalk::Next::enter;
    });
    return found;
}

int Vault::countEvicted(int limit) const
{
    int count = 0;
    FolderWalk::walk(m_root, [&](const FolderWalk::Entry& entry) {
        if (entry.name.startsWith(u'.'))
            return FolderWalk::Next::skip;
        if (VaultFileTypes::isNoteExtension(VaultFileTypes::pathExtension(entry.name))
            && ubiquity::of(entry.path) == UbiquityStatus::placeholder) {
            if (++count >= limit)
                return FolderWalk::Next::stop;
        }
        return FolderWalk::Next::enter;
    });
    return count;
}

} // namespace vesk
