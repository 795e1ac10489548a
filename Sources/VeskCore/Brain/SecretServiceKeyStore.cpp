#include "Brain/Keychain.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// libsecret adapter: every call is synchronous, so a key can be read from any thread at the moment a
// request needs it. Secrets pass as bytes (SecretValue) and never appear in an error sentence.

namespace vesk {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema definition = [] {
        SecretSchema schema{};
        schema.name = "com.harlund.vesk.apikeys";
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &definition;
}

QString sentenceFor(GError* error)
{
    if (error && error->domain == SECRET_ERROR) {
        return QStringLiteral("The keyring refused to store the key (%1).").arg(QString::fromUtf8(error->message));
    }
    return QStringLiteral("Vesk couldn't store the key because no keyring (Secret Service) is running. "
                          "Start your desktop's keyring, then save the key again.");
}

} // namespace

std::optional<QString> SecretServiceKeyStore::remove(const QString& service, const QString& account)
{
    GError* error = nullptr;
    const QByteArray serviceUtf8 = service.toUtf8(), accountUtf8 = account.toUtf8();
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceUtf8.constData(), "account",
                               accountUtf8.constData(), nullptr);
    if (!error)
        return std::nullopt;
    const QString sentence = sentenceFor(error);
    g_error_free(error);
    return sentence;
}

std::optional<QString> SecretServiceKeyStore::add(const QString& service, const QString& account,
                                                  const QByteArray& secret)
{
    GError* error = nullptr;
    const QByteArray serviceUtf8 = service.toUtf8(), accountUtf8 = account.toUtf8();
    const QByteArray label = QStringLiteral("Vesk API key (%1)").arg(account).toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &error, "service",
        serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    secret_value_unref(value);
    if (stored && !error)
        return std::nullopt;
    const QString sentence = sentenceFor(error);
    if (error)
        g_error_free(error);
    return sentence;
}

namespace {

// The lookup of `read`, on the calling thread; `cancellable` may be null.
std::optional<QByteArray> lookup(const QByteArray& serviceUtf8, const QByteArray& accountUtf8,
                                 GCancellable* cancellable)
{
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), cancellable, &error, "service",
                                                            serviceUtf8.constData(), "account",
                                                            accountUtf8.constData(), nullptr);
    if (error) {
        g_error_free(error);
        if (value)
            secret_value_unref(value);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray secret(bytes, qsizetype(length));
    secret_value_unref(value);
    return secret;
}

// What a stoppable read and its helper thread share; whichever lets go last frees it.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable_any done;
    bool finished = false;                // under mutex
    std::optional<QByteArray> secret;     // under mutex
    GCancellable* cancellable = g_cancellable_new();

    ~PendingLookup() { g_object_unref(cancellable); }
};

} // namespace

std::optional<QByteArray> SecretServiceKeyStore::read(const QString& service, const QString& account,
                                                      std::stop_token stop)
{
    const QByteArray serviceUtf8 = service.toUtf8(), accountUtf8 = account.toUtf8();
    if (!stop.stop_possible())
        return lookup(serviceUtf8, accountUtf8, nullptr);
    if (stop.stop_requested())
        return std::nullopt;

    // libsecret's synchronous lookup honours its cancellable for bus calls, but a cancelled prompt is first
    // dismissed over the bus and waits for that answer: the lookup runs on a helper the caller can leave
    // behind, so the stop returns the caller at once whatever the keyring does. The helper is detached; it
    // holds nothing of the caller's.
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, serviceUtf8, accountUtf8] {
            std::optional<QByteArray> secret = lookup(serviceUtf8, accountUtf8, pending->cancellable);
            {
                const std::lock_guard lock(pending->mutex);
                pending->secret = std::move(secret);
                pending->finished = true;
            }
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup runs here, its cancellable cancelled by the stop.
        const std::stop_callback cancel(stop, [&pending] { g_cancellable_cancel(pending->cancellable); });
        return lookup(serviceUtf8, accountUtf8, pending->cancellable);
    }

    std::unique_lock lock(pending->mutex);
    if (pending->done.wait(lock, stop, [&pending] { return pending->finished; }))
        return std::move(pending->secret);
    lock.unlock();
    g_cancellable_cancel(pending->cancellable);
    return std::nullopt;
}

bool SecretServiceKeyStore::answersWithin(const QString& service, const QString& account,
                                          std::chrono::milliseconds limit)
{
    // The same lookup as `read`, with a cancellable that a watchdog cancels once `limit` has passed: libsecret
    // hands it to every bus call it makes, and a cancelled call returns at once with G_IO_ERROR_CANCELLED.
    GCancellable* cancellable = g_cancellable_new();
    struct Watch {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    } watch;
    std::thread watchdog([&watch, cancellable, limit] {
        std::unique_lock lock(watch.mutex);
        if (!watch.done.wait_for(lock, limit, [&watch] { return watch.finished; }))
            g_cancellable_cancel(cancellable);
    });

    GError* error = nullptr;
    const QByteArray serviceUtf8 = service.toUtf8(), accountUtf8 = account.toUtf8();
    SecretValue* value = secret_password_lookup_binary_sync(schema(), cancellable, &error, "service",
                                                            serviceUtf8.constData(), "account",
                                                            accountUtf8.constData(), nullptr);
    {
        const std::lock_guard lock(watch.mutex);
        watch.finished = true;
    }
    watch.done.notify_all();
    watchdog.join();

    const bool answered = !g_cancellable_is_cancelled(cancellable)
                          && !(error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
    if (error)
        g_error_free(error);
    if (value)
        secret_value_unref(value);
    g_object_unref(cancellable);
    return answered;
}

} // namespace vesk
