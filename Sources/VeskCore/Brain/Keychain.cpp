/*
 * Stores API keys through a replaceable process-wide store and keeps a custom endpoint's address
 * and model in the application settings. Key reads pass through one helper, which ends a read when
 * either the caller's stop or the process-wide quit signal fires. One mutex guards both the
 * installed store and the quit signal, and it is released before a store is called to read, write
 * or remove. The in-memory store imitates failing, forgetful and silent keyrings through flags
 * kept under its own mutex.
 */
#include "Brain/Keychain.h"

#include "Markdown/UnicodeText.h"

#include <QMap>
#include <QSettings>
#include <QStringDecoder>
#include <condition_variable>
#include <mutex>

namespace vesk {

// Every field but the condition variable is read and written under `mutex`; `answered` is notified
// whenever `hanging` changes.
struct MemoryKeyStore::Data {
    std::mutex mutex;
    QMap<std::pair<QString, QString>, QByteArray> items;
    std::optional<QString> addFailure;
    bool keepOnRemove = false;
    bool hanging = false;
    int waiting = 0;
    std::condition_variable_any answered;
};

MemoryKeyStore::MemoryKeyStore() : m_data(std::make_shared<Data>()) {}

std::optional<QString> MemoryKeyStore::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_data->mutex);
    if (!m_data->keepOnRemove)
        m_data->items.remove({service, account});
    return std::nullopt;
}

std::optional<QString> MemoryKeyStore::add(const QString& service, const QString& account, const QByteArray& secret)
{
    std::lock_guard lock(m_data->mutex);
    // The failure is returned before the insert, so a refused add leaves the earlier item
    // untouched.
    if (m_data->addFailure)
        return m_data->addFailure;
    m_data->items.insert({service, account}, secret);
    return std::nullopt;
}

std::optional<QByteArray> MemoryKeyStore::read(const QString& service, const QString& account, std::stop_token stop)
{
    std::unique_lock lock(m_data->mutex);
    ++m_data->waiting;
    // Waiting releases the mutex, so other calls can go on during a hang. The result is the
    // predicate's value, not whether a stop came: a store that isn't hanging answers even if
    // `stop` has already fired.
    const bool answered = m_data->answered.wait(lock, stop, [this] { return !m_data->hanging; });
    --m_data->waiting;
    if (!answered)
        return std::nullopt;
    const auto it = m_data->items.constFind({service, account});
    if (it == m_data->items.cend())
        return std::nullopt;
    return *it;
}

int MemoryKeyStore::count() const
{
    std::lock_guard lock(m_data->mutex);
    return int(m_data->items.size());
}

void MemoryKeyStore::failAdds(std::optional<QString> sentence)
{
    std::lock_guard lock(m_data->mutex);
    m_data->addFailure = std::move(sentence);
}

void MemoryKeyStore::keepOnRemove(bool keep)
{
    std::lock_guard lock(m_data->mutex);
    m_data->keepOnRemove = keep;
}

int MemoryKeyStore::waitingReads() const
{
    std::lock_guard lock(m_data->mutex);
    // Reads released by `hang(false)` stay in `waiting` until each wakes and takes the mutex
    // again, so the count only means something during a hang.
    return m_data->hanging ? m_data->waiting : 0;
}

void MemoryKeyStore::hang(bool hanging)
{
    {
        std::lock_guard lock(m_data->mutex);
        m_data->hanging = hanging;
    }
    // Notifying after the lock is gone lets woken reads take the mutex at once; each checks
    // `hanging` again before it goes on.
    m_data->answered.notify_all();
}

bool MemoryKeyStore::answersWithin(const QString&, const QString&, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_data->mutex);
    return m_data->answered.wait_for(lock, limit, [this] { return !m_data->hanging; });
}

namespace Keychain {

namespace {
std::mutex storeMutex;
std::shared_ptr<KeyStore>& installedStore()
{
    static std::shared_ptr<KeyStore> store;
    return store;
}

// Fired by `cancelReads`; replaced by `resumeReads`. Under storeMutex.
std::stop_source& quitting()
{
    static std::stop_source source;
    return source;
}

// A read of the account that gives up when `stop` fires or the application quits.
std::optional<QByteArray> readStopping(KeyStore& keys, const QString& account, const std::stop_token& stop)
{
    std::stop_token quit;
    {
        // The lock covers only taking the token. Held during the read, it would block
        // `cancelReads`, the call meant to end that read.
        std::lock_guard lock(storeMutex);
        quit = quitting().get_token();
    }
    if (quit.stop_requested() || stop.stop_requested())
        return std::nullopt;
    // The store accepts one token, so both signals feed `either`. A callback whose signal has
    // already fired runs as it is constructed, so a stop arriving after the check above isn't
    // lost. `either` must be declared before the callbacks, so that they are destroyed first.
    std::stop_source either;
    const std::stop_callback onQuit(quit, [&either] { either.request_stop(); });
    const std::stop_callback onStop(stop, [&either] { either.request_stop(); });
    return keys.read(QString::fromUtf8(service), account, either.get_token());
}
} // namespace

std::shared_ptr<KeyStore> store()
{
    std::lock_guard lock(storeMutex);
    // The default store is created on first use. Returning a shared pointer keeps a store alive
    // for a caller still using it when `setStore` swaps it.
    auto& installed = installedStore();
    if (!installed)
        installed = std::make_shared<SecretServiceKeyStore>();
    return installed;
}

void setStore(std::shared_ptr<KeyStore> newStore)
{
    std::lock_guard lock(storeMutex);
    installedStore() = std::move(newStore);
}

// The check after a removal looks at the raw item rather than calling `get`, which reports an
// empty or non-UTF-8 item as absent.
std::optional<QString> set(const std::optional<QString>& value, const QString& account)
{
    const auto keys = store();
    const QString serviceName = QString::fromUtf8(service);
    // Writing over the old key, rather than deleting it first, means a refused write never leaves the
    // account without the key it had.
    if (value && !value->isEmpty())
        return keys->add(serviceName, account, value->toUtf8());
    const auto removeFailure = keys->remove(serviceName, account);
    if (removeFailure)
        return removeFailure;
    // A keyring may answer a removal without removing (a locked collection, a refused prompt): only a read
    // that finds nothing shows the key gone.
    if (readStopping(*keys, account, {}))
        return keptAfterRemovalSentence();
    return std::nullopt;
}

QString keptAfterRemovalSentence()
{
    return QStringLiteral("Vesk couldn't remove that key from your keyring, so it is still stored. Try again, "
                          "or remove it in Passwords and Keys.");
}

std::optional<QString> get(const QString& account, std::stop_token stop)
{
    const auto bytes = readStopping(*store(), account, stop);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    // Stateless decoding makes a sequence cut off at the end an error instead of holding it for a
    // next call. The conversion to `QString` does the decoding, so `hasError` has to come after
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool has(const QString& account)
{
    return get(account).has_value();
}

void cancelReads()
{
    std::lock_guard lock(storeMutex);
    // This runs the registered callbacks on the calling thread with `storeMutex` held, so nothing
    // they reach may take that mutex.
    quitting().request_stop();
}

void resumeReads()
{
    std::lock_guard lock(storeMutex);
    // A stop source can't be reset, only replaced. An unfired one is kept, since reads under way
    // hold its tokens and a later `cancelReads` must still reach them.
    if (quitting().stop_requested())
        quitting() = std::stop_source();
}

bool answers(std::chrono::milliseconds limit)
{
    // Any account will do: the question is whether the service replies at all.
    return store()->answersWithin(QString::fromUtf8(service), QStringLiteral("anthropic"), limit);
}

QString unansweredSentence()
{
    return QStringLiteral("The keyring didn't answer: API keys are unavailable until it does.");
}

std::optional<QString> masked(const QString& account)
{
    const auto key = get(account);
    if (!key)
        return std::nullopt;
    // Counting grapheme clusters keeps a character from being cut in half. With 13 clusters, the
    // text before cluster 7 and from cluster 9 on is shown, which hides two.
    const auto clusters = unicode::graphemeClusters(*key);
    if (clusters.size() < 13)
        return QString(qsizetype(clusters.size()), QChar(0x2022));
    const TextRange& lastFourStart = clusters[clusters.size() - 4];
    return key->left(clusters[7].location) + QChar(0x2026) + key->mid(lastFourStart.location);
}

} // namespace Keychain

namespace CustomEndpoint {

std::optional<QUrl> baseURL()
{
    const QString stored = QSettings().value(QStringLiteral("vesk.custom.baseURL")).toString();
    if (stored.isEmpty())
        return std::nullopt;
    const QUrl url(stored, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void setBaseURL(const std::optional<QUrl>& url)
{
    QSettings settings;
    if (url)
        settings.setValue(QStringLiteral("vesk.custom.baseURL"), url->toString(QUrl::FullyEncoded));
    else
        settings.remove(QStringLiteral("vesk.custom.baseURL"));
}

QString model()
{
    return QSettings().value(QStringLiteral("vesk.custom.model")).toString();
}

void setModel(const QString& model)
{
    QSettings().setValue(QStringLiteral("vesk.custom.model"), model);
}

bool isConfigured()
{
    return baseURL().has_value();
}

std::optional<QUrl> normalise(const QString& typed)
{
    QString text = unicode::trimmedWhitespaceAndNewlines(typed);
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    while (text.endsWith(u'/'))
        text.chop(1);
    if (text.endsWith(QStringLiteral("/chat/completions")))
        text.chop(int(qstrlen("/chat/completions")));
    if (text.endsWith(QStringLiteral("/completions")))
        text.chop(int(qstrlen("/completions")));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.path().contains(QStringLiteral("/v1")))
        return url;
    url.setPath(url.path() + QStringLiteral("/v1"));
    return url;
}

} // namespace CustomEndpoint

} // namespace vesk
