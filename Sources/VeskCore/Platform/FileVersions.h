#pragma once

// The platform's store of file versions, as far as the vault uses it: the unresolved conflict versions
// that a sync service recorded for an item, and marking them resolved. Linux has no such store:
// `LinuxFileVersionStore` reports no list for any item. Tests install a fake that supplies versions.
//
// Implementations must be callable from any thread.

#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class FileVersionStore {
public:
    // One conflict version: where its content can be read, and the name of the computer that saved it.
    struct Version {
        QString path;
        std::optional<QString> savingComputerName;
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
};

class LinuxFileVersionStore final : public FileVersionStore {
public:
    std::optional<std::vector<Version>> unresolvedConflictVersions(const QString&) override { return std::nullopt; }
    void markResolved(const QString&, const std::vector<Version>&) override {}
};

// The store in use: the platform's, unless a test has installed another.
FileVersionStore& fileVersionStore();

// Test seam: installs `store` process-wide (nullptr restores the platform's). The caller keeps
// ownership and must restore it before `store` dies. Not for production code.
void setFileVersionStoreForTesting(FileVersionStore* store);

} // namespace vesk
