#pragma once

// The API keys of the remote model services, kept in the desktop's keyring (Secret Service) as items of
// one service with one account per provider, never in a plain file. `Keychain` writes, reads, tests and
// masks a key through the current `KeyStore`; `CustomEndpoint` is the settings record of a custom
// OpenAI-compatible endpoint.

#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

// Items identified by service and account. Implementations are safe to call from any thread.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // Deletes the item, if any. Returns a finished sentence when the store cannot be reached.
    virtual std::optional<QString> remove(const QString& service, const QString& account) = 0;
    // Stores an item with these bytes, replacing the item of the same service and account if there is one;
    // a failed store leaves that item as it was. Returns a finished sentence (never holding the secret) on
    // failure.
    virtual std::optional<QString> add(const QString& service, const QString& account, const QByteArray& secret) = 0;
    // The bytes of the one matching item; absent when there is none or the read fails. Once `stop` fires the
    // read gives up and returns absent at once, whatever the store is doing (a keyring waiting on an unlock
    // prompt nobody answers may take any time).
    virtual std::optional<QByteArray> read(const QString& service, const QString& account,
                                           std::stop_token stop = {}) = 0;
    // Whether the store answers a read of the item within `limit`, whatever the answer. A keyring service that
    // accepts the connection and never replies would hold a plain read for the bus's own limit (25 seconds a
    // call); this gives up after `limit`. Default: a plain read, which is taken as an answer.
    virtual bool answersWithin(const QString& service, const QString& account, std::chrono::milliseconds limit)
    {
        (void)limit;
        (void)read(service, account);
        return true;
    }
};

// The desktop keyring over libsecret's synchronous calls, in the default collection (the login keyring).
// A read that can be stopped runs its lookup on a helper thread of its own, with a cancellable that the stop
// cancels: the caller returns the moment the stop fires, and the helper ends when libsecret lets go (at once
// for a bus call; a prompt is dismissed first, which a keyring that never answers may never acknowledge).
class SecretServiceKeyStore : public KeyStore {
public:
    std::optional<QString> remove(const QString& service, const QString& account) override;
    std::optional<QString> add(const QString& service, const QString& account, const QByteArray& secret) override;
    std::optional<QByteArray> read(const QString& service, const QString& account,
                                   std::stop_token stop = {}) override;
    bool answersWithin(const QString& service, const QString& account, std::chrono::milliseconds limit) override;
};

// Items in memory, for tests.
class MemoryKeyStore : public KeyStore {
public:
    MemoryKeyStore();
    std::optional<QString> remove(const QString& service, const QString& account) override;
    std::optional<QString> add(const QString& service, const QString& account, const QByteArray& secret) override;
    std::optional<QByteArray> read(const QString& service, const QString& account,
                                   std::stop_token stop = {}) override;
    // How many items the store holds.
    int count() const;

    // Makes every later `add` fail with this sentence (absent: succeed again).
    void failAdds(std::optional<QString> sentence);
    // Makes every later `remove` report success while keeping the item, as a keyring that drops the request
    // does (false: remove again).
    void keepOnRemove(bool keep);
    // Makes every later `read` wait until `hang(false)` or its stop, and `answersWithin` give up after its
    // limit, as a keyring service that never replies does (false: answer again, releasing the waiting reads).
    void hang(bool hanging);
    // How many reads are waiting in a hang now.
    int waitingReads() const;
    bool answersWithin(const QString& service, const QString& account, std::chrono::milliseconds limit) override;

private:
    struct Data;
    std::shared_ptr<Data> m_data;
};

namespace Keychain {
inline constexpr const char* service = "com.harlund.vesk.apikeys";

// The store every function below uses: the Secret Service unless a test installed another.
std::shared_ptr<KeyStore> store();
// Installs a store for the whole process (tests); a null pointer puts the Secret Service back.
void setStore(std::shared_ptr<KeyStore> store);

// Replaces the account's key with `value` when present and not empty (stored exactly, untrimmed): the new
// key is written over the old one, so a failed write keeps the old key. With no value, or an empty one,
// removes the key and reads it back: a key still there is a failure. Returns the sentence of a failed write
// or removal (for example when no keyring is running), absent on success.
std::optional<QString> set(const std::optional<QString>& value, const QString& account);
// The sentence of a removal that left the key in place.
QString keptAfterRemovalSentence();
// The stored key; absent when there is none, the read fails, the bytes are not UTF-8 or the key is empty.
// Absent as well, at once, when `stop` fires or `cancelReads` was called: a request that is stopped, or an
// application that quits, never waits on the keyring.
std::optional<QString> get(const QString& account, std::stop_token stop = {});
bool has(const QString& account);
// Stops every read under way through `get`, `has` and `masked` and makes every later one find no key at once.
// The application calls it as it quits, before it waits for its workers, so none of them waits on a keyring
// that does not answer. For the rest of the process: tests call `resumeReads` after it.
void cancelReads();
void resumeReads();
// Whether the keyring answers a read within `limit` (an answer of no key counts). Blocks for up to `limit`:
// call it off the GUI thread.
bool answers(std::chrono::milliseconds limit);
// The sentence the window shows while the keyring does not answer.
QString unansweredSentence();
// A form safe to show: one bullet per character below 13 characters, else the first 7 characters, an
// ellipsis and the last 4. Absent when `get` gives none.
std::optional<QString> masked(const QString& account);
} // namespace Keychain

namespace CustomEndpoint {
inline constexpr const char* keychainAccount = "custom";

// "vesk.custom.baseURL" in the application settings; absent when unset, empty or not a URL.
std::optional<QUrl> baseURL();
void setBaseURL(const std::optional<QUrl>& url);
// "vesk.custom.model"; empty when unset.
QString model();
void setModel(const QString& model);
bool isConfigured();
// The base address for an address a user typed: scheme added, trailing slashes and a
// "/chat/completions" or "/completions" ending removed, "/v1" appended unless the path holds it.
std::optional<QUrl> normalise(const QString& text);
} // namespace CustomEndpoint

} // namespace vesk
