#pragma once

// The workspace as the import controller sees it: the open vault, switching to another vault folder,
// remembering it, and listing the vault again after an import. GUI thread only.

#include "Vault/Vault.h"

#include <QString>

#include <optional>

namespace vesk {

class ImportWorkspace {
public:
    virtual ~ImportWorkspace() = default;
    virtual std::optional<Vault> vault() const = 0;
    // Makes the folder the open vault; false when the user chose to stay (unsaved text).
    virtual bool open(const QString& folder) = 0;
    // Adds the folder to the remembered vaults.
    virtual void rememberVault(const QString& folder) = 0;
    virtual void reload() = 0;
};

} // namespace vesk
