#pragma once

// The remembered vault folders, newest first, at most 10, in the user settings under one key.
//
// Linux has no file bookmarks: each entry keeps the folder's path with its device and inode. A folder
// renamed in place (same parent, same file system) is followed by finding that inode again in its old
// parent. A folder moved to another parent, or copied and replaced, cannot be followed: its entry then
// names the old path only and the launch restore reports it unavailable.
//
// Two entries name the same vault when their cleaned absolute paths are equal as whole strings. Only
// absolute paths are stored; an entry that is not one never resolves.
//
// Threading: call from the GUI thread (a copy may be read from any thread). Writing the settings file
// syncs it to disk, which can take long on a busy disk, so `store` only records the folder's identity and
// hands the rest (reading the list, following the older entries, writing) to the settings writer thread,
// where stores run one after another in the order they were made. Reads see every store made
// before them: `entries` and `olderVaultsThatOpen` wait for the writer only while a store of the same list
// is pending, and `restoreMostRecent` answers a pending store from memory (its folder is the newest entry).
// Nothing reports an error.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

class VaultBookmarks {
public:
    struct Restored {
        enum class Kind { vault, unavailable, nothingRemembered };
        Kind kind = Kind::nothingRemembered;
        std::optional<QString> path; // the folder to open (vault) or the remembered path (unavailable)
        friend bool operator==(const Restored&, const Restored&) = default;
    };
    struct Entry {
        QString path;
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // `settingsFile` empty: the application's settings (of the organisation and application names set when
    // this is made).
    explicit VaultBookmarks(QString key = QStringLiteral("vesk.vault.bookmarks"), QString settingsFile = {});

    const QString& key() const { return m_key; }
    // Makes `folder` the newest entry. Returns at once: the list is rewritten on the writer thread.
    void store(const QString& folder) const;
    // Blocks until every store of any list made so far is on disk (quitting, tests).
    static void waitForStores();
    Restored restoreMostRecent() const;
    // The folder restoreMostRecent() would open now (absent when it would open none), without remembering
    // where a renamed folder is now. The program asks a copy on the thread pool which vault's index to open
    // ahead of the window.
    std::optional<QString> mostRecentVault() const;
    QStringList olderVaultsThatOpen(int limit) const;
    std::vector<Entry> entries() const;

    static bool isInTrash(const QString& path);
    // Where an entry's folder is now, and whether that differs from what the entry recorded.
    struct Resolution {
        QString path;
        bool stale = false;
    };
    static std::optional<Resolution> resolve(const Entry& entry);
    static std::optional<Entry> entryFor(const QString& folder);

private:
    struct Located {
        Restored restored;
        bool stale = false; // the folder was found under another name than the entry records
    };
    Located locateMostRecent() const;
    std::vector<Entry> readEntries() const;
    void write(const std::vector<Entry>& entries) const;
    void storeNow(const Entry& entry) const;
    QString listIdentity() const;

    QString m_key;
    QString m_settingsFile;
    QString m_organization;
    QString m_application;
};

} // namespace vesk
