#pragma once

// Conflicted versions of notes. A sync service that works through the platform's file versions can leave
// a note with unresolved conflict versions beside its current content. `ConflictResolver::scan` lists
// every note of the vault that has such versions; `ConflictResolver::resolve` settles one conflict by
// taking another version, keeping the current one, or keeping the current one and saving every other
// version as a note of its own named after the computer it came from.
//
// The version store is passed in (the platform's is `fileVersionStore()`). Every operation is synchronous,
// takes no lock and reads files: run it off the GUI thread.

#include "Platform/FileVersions.h"
#include "Vault/ConflictResolver.h"
#include "Vault/VaultWriteError.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace vesk {

class Vault;

struct NoteConflict {
    struct Version {
        QString identifier;                // the store's identifier; "current" for a current version it does not give
        QDateTime modified;                // distantPast() when the store gives none
        std::optional<QString> deviceName; // the computer that saved it, when known
        std::optional<QString> text;       // the bytes as UTF-8; absent when unreadable or not UTF-8
        qint64 byteSize = 0;               // bytes read; 0 when unreadable

        const QString& id() const { return identifier; }
        // No text, only white space and line breaks, or no bytes.
        bool looksEmpty() const;
        // "<medium date, short time> · <device> · <n> bytes" (or " · empty"), in the locale and zone given.
        QString summary(const QLocale& locale = QLocale(), const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

        friend bool operator==(const Version&, const Version&) = default;
    };

    QString relativePath;
    QString url; // absolute path of the note
    Version current;
    std::vector<Version> others; // in the store's order

    const QString& id() const { return relativePath; }
    // At least one version looks empty and at least one does not.
    bool hasEmptyVersionRisk() const;

    friend bool operator==(const NoteConflict&, const NoteConflict&) = default;
};

struct ConflictResolution {
    enum class Kind {
        keepOther,   // make the version `identifier` the note's content
        keepCurrent, // keep the current content
        keepBoth,    // keep the current content and save every other version as a note of its own
    };
    Kind kind = Kind::keepCurrent;
    QString identifier; // keepOther only

    static ConflictResolution keepOther(QString identifier) { return {Kind::keepOther, std::move(identifier)}; }
    static ConflictResolution keepCurrent() { return {Kind::keepCurrent, {}}; }
    static ConflictResolution keepBoth() { return {Kind::keepBoth, {}}; }

    friend bool operator==(const ConflictResolution&, const ConflictResolution&) = default;
};

// keepOther named a version the store no longer lists. Thrown before anything is written or marked.
class ConflictVersionGone : public Error {
public:
    explicit ConflictVersionGone(const QString& notePath);
    const QString& path() const noexcept { return m_path; }

private:
    QString m_path;
};

namespace ConflictResolver {

// What resolve() did.
enum class ResolveOutcome {
    resolved, // the resolution was applied and the versions resolved and removed
    waiting,  // keepBoth met a version it cannot read yet (or that is not UTF-8): nothing was written,
              // marked or removed, so that no version's content is lost; try again later
    settled,  // the store has no version list for the note; nothing was done
};

// Every note of the vault with unresolved conflict versions, in the order of the note listing; empty for
// a vault outside every sync service (no file examined). Never fails.
std::vector<NoteConflict> scan(const Vault& vault, FileVersionStore& store);
// The conflict of one note, or absent.
std::optional<NoteConflict> conflict(const QString& url, const QString& relativePath, FileVersionStore& store);
// Applies the resolution to the note's file. Throws ConflictVersionGone (keepOther with an identifier no
// listed version has), the store's replacement error (keepOther), or the write's error of a keepBoth copy
// (copies already written stay; nothing is marked). A failure to remove the other versions is ignored.
ResolveOutcome resolve(const NoteConflict& conflict, const ConflictResolution& resolution, const Vault& vault,
                       FileVersionStore& store);

} // namespace ConflictResolver
} // namespace vesk
