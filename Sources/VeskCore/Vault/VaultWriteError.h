#pragma once

// The refused or impossible file operations of the vault, each with the finished sentence the user
// sees. Every case carries the absolute path of the file concerned.

#include "Support/Error.h"

#include <QString>

namespace vesk {

class VaultWriteError : public Error {
public:
    enum class Kind {
        notMaterialised,  // an iCloud item whose content is not on this computer yet
        outsideVault,     // the path lies outside the open vault
        encodingFailed,   // the text cannot be encoded as UTF-8
        alreadyExists,    // an item of that name is already in the target folder
        notCurrent,       // a newer version is still downloading: the text on disk must not be saved over
        readOnlyDocument, // a saved web page or stylesheet, which Vesk never writes
        throughLink,      // one of the path's folders is a symbolic link, which Vesk never follows
        invalidPath,      // the path holds NUL, which no file name can hold
    };

    VaultWriteError(Kind kind, QString path);

    static VaultWriteError notMaterialised(const QString& path) { return {Kind::notMaterialised, path}; }
    static VaultWriteError outsideVault(const QString& path) { return {Kind::outsideVault, path}; }
    static VaultWriteError encodingFailed(const QString& path) { return {Kind::encodingFailed, path}; }
    static VaultWriteError alreadyExists(const QString& path) { return {Kind::alreadyExists, path}; }
    static VaultWriteError notCurrent(const QString& path) { return {Kind::notCurrent, path}; }
    static VaultWriteError readOnlyDocument(const QString& path) { return {Kind::readOnlyDocument, path}; }
    static VaultWriteError throughLink(const QString& path) { return {Kind::throughLink, path}; }
    static VaultWriteError invalidPath(const QString& path) { return {Kind::invalidPath, path}; }

    Kind kind() const noexcept { return m_kind; }
    const QString& path() const noexcept { return m_path; }

    friend bool operator==(const VaultWriteError& a, const VaultWriteError& b)
    {
        return a.m_kind == b.m_kind && a.m_path == b.m_path;
    }

private:
    Kind m_kind;
    QString m_path;
};

} // namespace vesk
