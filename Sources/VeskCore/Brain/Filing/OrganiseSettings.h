#pragma once

// The per-vault filing settings, kept in the vault as ".vesk/organise.json" so that they travel with it:
// which folders count as inbox, which never do, which filing must leave alone, and where junk goes.
//
// Reading never fails: a missing, unreadable or damaged file, or a key holding a value of the wrong type,
// gives the default settings. Writing goes through the vault's atomic write (a reader sees the whole old or
// the whole new file) with the keys in alphabetical order and slashes unescaped, so equal values give
// byte-identical files. Plain value; load and save may run on any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class Vault;

struct OrganiseSettings {
    static constexpr int currentVersion = 1;
    static QString defaultJunkFolder() { return QStringLiteral("Junk"); }
    // The entry that stands for the vault root in the lists.
    static QString rootEntry() { return QStringLiteral("/"); }

    int version = currentVersion;
    QStringList inbox;      // treated as inbox besides the folders whose names look like one
    QStringList notInbox;   // never treated as inbox
    QStringList protected_; // never filed into or from, with everything beneath ("protected" in the file)
    std::optional<QString> junkFolder = defaultJunkFolder(); // absent: no junk folder

    friend bool operator==(const OrganiseSettings&, const OrganiseSettings&) = default;

    // <vault root>/.vesk/organise.json
    static QString fileURL(const Vault& vault);
    // The settings of the vault's file, by the reading rules; the defaults on any failure.
    static OrganiseSettings load(const Vault& vault);
    // The settings a file's bytes hold; absent when they are not a JSON object of the expected types.
    static std::optional<OrganiseSettings> decode(const QByteArray& bytes);
    // Pretty-printed JSON with all five keys in alphabetical order ("junkFolder" null without a junk folder).
    QByteArray encoded() const;
    // Writes the file (making the support folders first, a failure there ignored). Says nothing to the user;
    // returns whether the file was written.
    bool save(const Vault& vault) const;
};

} // namespace vesk
