#pragma once

// The rules a vault-relative note path must satisfy before capture, daily notes or templates write to it,
// and the failures those operations report as finished sentences.

#include "Support/Error.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

class Vault;

class CaptureError : public Error {
public:
    enum class Kind {
        outsideVault, // the path (payload) is not inside the vault
        unusablePath, // the payload is the finished message
        noVault,
        noChosenNote,
        notANote, // the chosen capture note (payload) is not a note file
    };

    static CaptureError outsideVault(const QString& path);
    static CaptureError unusablePath(const QString& message);
    static CaptureError noVault();
    static CaptureError noChosenNote();
    static CaptureError notANote(const QString& path);

    Kind kind() const noexcept { return m_kind; }

private:
    CaptureError(Kind kind, QString description)
        : Error(std::move(description))
        , m_kind(kind)
    {
    }
    Kind m_kind;
};

namespace CapturePath {

// Absent when the path is usable, else the message of the first rule it breaks: it is empty; a component is
// empty (a leading, trailing or doubled "/"), "." or "..", starts with a dot, or holds a colon.
std::optional<QString> problem(QStringView relativePath);

// The absolute path of the note in the vault; absent when the path breaks a rule or leads outside the vault.
std::optional<QString> url(const QString& relativePath, const Vault& vault);

// The absolute paths of the entries on disk that a vault-relative path names up to canonical equivalence:
// the path as written when something is there (file, folder or link), else every spelling whose components
// are canonically equivalent to the path's (another program may have written a name decomposed, and Linux
// names are byte strings). Folders on the way are never links. Empty when nothing matches.
QStringList existingSpellings(const QString& root, QStringView relativePath);

} // namespace CapturePath

} // namespace vesk
