#pragma once

// The platform's store of file versions, as far as the vault uses it: the unresolved conflict versions
// that a sync service recorded for an item, the item's current version, replacing the item with a
// version, marking versions resolved and removing the versions other than the current one. Linux has no
// such store: `LinuxFileVersionStore` reports no conflict list for any item, and an item's current
// version is the file itself, saved by this computer (the host name). Tests install a fake that supplies
// versions.
//
// Implementations must be callable from any thread.

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class FileVersionStore {
public:
    // One version: where its content can be read, the name of the computer that saved it, the text form
    // of its persistent identifier and its modification date (invalid when the store gives none).
    struct Version {
        // Callers that know only where a version is and who saved it may leave the rest out.
        Version(QString path = {}, std::optional<QString> savingComputerName = std::nullopt, QString identifier = {},
                QDateTime modified = {})
            : path(std::move(path))
            , savingComputerName(std::move(savingComputerName))
            , identifier(std::move(identifier))
            , modified(std::move(modified))
        {
        }

        QString path;
        std::optional<QString> savingComputerName;
        QString identifier;
        QDateTime modified;
        friend bool operator==(const Version&, const Version&) = default;
    };

    FileVersionStore() = default;
    FileVersionStore(const FileVersionStore&) = delete;
    FileVersionStore& operator=(const FileVersionStore&) = delete;
    virtual ~FileVersionStore() = default;

    // The unresolved conflict versions of the item, in the store's order; absent when the store has no
    // list for it.
    virtual std::optional<std::vector<Version>> unresolvedConflictVersions(const QString& itemPath) = 0;
    // Marks the versions resolved; the store forgets them.
    virtual void markResolved(const QString& itemPath, const std::vector<Version>& versions) = 0;

    // The item's current version; absent when the store gives none.
    virtual std::optional<Version> currentVersion(const QString& /*itemPath*/) { return std::nullopt; }
    // Replaces the item's content with the version's where the store does that itself (a platform store that
    // keeps versions out of the file system). False when it leaves that to the caller, which then writes the
    // version's content over the item as it writes any note. Throws (a vesk::Error) when replacing fails.
    virtual bool replaceItem(const QString& /*itemPath*/, const Version& /*version*/) { return false; }
    // Removes every version of the item other than the current one. Throws (a vesk::Error) when that fails.
    virtual void removeOtherVersions(const QString& /*itemPath*/) {}
};

class LinuxFileVersionStore final : public FileVersionStore {
public:
    std::optional<std::vector<Version>> unresolvedConflictVersions(const QString&) override { return std::nullopt; }
    void markResolved(const QString&, const std::vector<Version>&) override {}
    std::optional<Version> currentVersion(const QString& itemPath) override;
};

// The name of this computer as other devices see it: the host name.
QString localDeviceName();

// The store in use: the platform's, unless a test has installed another.
FileVersionStore& fileVersionStore();

// Test seam: installs `store` process-wide (nullptr restores the platform's). The caller keeps
// ownership and must restore it before `store` dies. Not for production code.
void setFileVersionStoreForTesting(FileVersionStore* store);

} // namespace vesk
