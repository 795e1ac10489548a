#pragma once

// What the AI setup needs of the API-key store: the masked form of an account's key, and storing or
// removing it. The default goes straight to the keyring (Keychain); the assistant's session may supply its
// own so that it hears of a change. Both calls may block on the keyring: the setup calls them off the GUI
// thread, so implementations must be safe to call from any thread.

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class APIKeyAccess {
public:
    virtual ~APIKeyAccess() = default;
    // Absent when the account has no key (or it cannot be read).
    virtual std::optional<QString> masked(const QString& account) = 0;
    // Stores `key` for the account, or removes the account's key when absent. Returns the finished sentence
    // of a failure: a refused write (the old key is then kept) or a key still stored after a removal.
    virtual std::optional<QString> store(const std::optional<QString>& key, const QString& account) = 0;

    // The keyring through Keychain.
    static std::shared_ptr<APIKeyAccess> keychain();
};

} // namespace vesk
