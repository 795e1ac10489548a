#pragma once

// The vault's folders sorted for automatic filing: targets (notes may be filed into them), staging folders
// (inbox-like: their notes wait to be filed) and protected folders (left alone), the junk folder, and the
// notes waiting to be filed. Computed from the folder paths, the notes and the per-vault settings by a pure
// function; the filing pass and the sidebar's unfiled list use the same computation and so always agree.
//
// Folders are vault-relative with "/" between components and no leading or trailing "/"; the empty string
// is the vault root. The rules compare folders without regard to letter case (Unicode lower case); the
// targets hash and every sort compare exactly, by code point. All types are plain values.

#include "Brain/Filing/OrganiseSettings.h"
#include "Support/Error.h"
#include "Vault/Note.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

// What a folder is to filing. `protected_` is stored as "protected".
enum class FilingScope { staging, filed, protected_, excluded };
QString rawValue(FilingScope scope);

// Why a filing pass cannot start; its description is the sentence the assistant shows.
class FilingRefusal : public Error {
public:
    enum class Kind { tooFewFolders, nothingToFile };
    static FilingRefusal tooFewFolders(int targets);
    static FilingRefusal nothingToFile(int noteCount);

    Kind kind() const noexcept { return m_kind; }
    int count() const noexcept { return m_count; } // the targets, or the notes of the vault
    const QString& message() const noexcept { return description(); }
    // Nothing to file ends an organise request as a normal answer; too few folders as a failure.
    bool isSuccess() const noexcept { return m_kind == Kind::nothingToFile; }

    friend bool operator==(const FilingRefusal& a, const FilingRefusal& b)
    {
        return a.m_kind == b.m_kind && a.m_count == b.m_count;
    }

private:
    FilingRefusal(Kind kind, int count);
    Kind m_kind;
    int m_count;
};

struct FilingTaxonomy {
    using Refusal = FilingRefusal;

    // The settings in the form the rules use: normalised and lower-cased entries.
    struct Rules {
        QSet<QString> inbox;      // may hold "" (the root)
        QSet<QString> notInbox;   // may hold ""
        QSet<QString> protected_; // never holds ""
        std::optional<QString> junkFolder; // normalised, letter case kept; absent when none or empty

        Rules() = default;
        explicit Rules(const OrganiseSettings& settings);
        friend bool operator==(const Rules&, const Rules&) = default;

        static const QStringList& protectedNames();
        static const QStringList& inboxWords();
        static const std::vector<QStringList>& inboxPhrases();

        // The folder tests, on a normalised, non-empty folder path.
        bool isProtected(const QString& folder) const;
        bool isStaging(const QString& folder) const;
        static bool looksLikeInbox(QStringView name);

    private:
        QString m_junkLower; // the junk folder lower-cased, for the protection test
    };

    QStringList targets;          // discovery order
    QStringList stagingFolders;   // discovery order
    QStringList stagingSources;   // staging folders whose parent is not staging
    bool rootIsStaging = false;
    QStringList protectedFolders; // discovery order, then the junk folder when it does not exist yet
    std::optional<QString> junkFolder;
    QString targetsHash;          // 16 lowercase hex digits
    QStringList candidatePaths;   // newest first, equal dates by path
    int noteCount = 0;
    Rules rules;

    friend bool operator==(const FilingTaxonomy&, const FilingTaxonomy&) = default;

    // Never fails. `folders` are the vault tree's note destinations; notes contribute their parent folders.
    static FilingTaxonomy detect(const QStringList& folders, const std::vector<Note>& notes,
                                 const OrganiseSettings& settings);

    // Absent when a filing pass may start.
    std::optional<FilingRefusal> refusal() const;
    // The scope of a folder in any form (normalised first). For any folder but the root the answer depends
    // only on the folder and `rules`.
    FilingScope scope(QStringView folder) const;
    FilingScope scopeOfNote(QStringView path) const { return scope(folderOf(path)); }
    // The protected folders without the junk folder: what no proposed move may target.
    QStringList forbiddenFolders() const;
    // "Treated as inbox: …", the preflight's summary of what waits to be filed.
    QString treatedAsInboxLine() const;

    static QString folderOf(QStringView path);
    static QString normalise(QStringView folder);
    // The first 16 hex digits of the SHA-256 of the targets sorted by code point and joined with line feeds.
    static QString hash(const QStringList& folders);
};

} // namespace vesk
