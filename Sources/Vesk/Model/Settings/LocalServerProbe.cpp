/*
 * Asks each local model server for its model list over HTTP and turns the outcome into a Status. A
 * request is built from the address in Options, started on the client and read to its end in
 * finishProbe, where the HTTP status decides reachability and parseModelIDs extracts the ids.
 * probeAll starts both transfers before it reads either one, and probeAllInBackground moves that
 * blocking work to a pool thread. No state is kept here between calls.
 */
#include "Model/Settings/LocalServerProbe.h"

#include "Support/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace vesk::LocalServerProbe {

const std::array<Kind, 2>& allKinds()
{
    static constexpr std::array<Kind, 2> kinds{Kind::lmStudio, Kind::ollama};
    return kinds;
}

QString rawValue(Kind kind)
{
    return kind == Kind::lmStudio ? QStringLiteral("lmStudio") : QStringLiteral("ollama");
}

// The inverse of rawValue. The comparison is exact and case-sensitive, so "ollama" gives a kind
// while "Ollama", the display name, gives nullopt.
std::optional<Kind> kindFromRawValue(QStringView raw)
{
    for (Kind kind : allKinds())
        if (raw == rawValue(kind))
            return kind;
    return std::nullopt;
}

QString displayName(Kind kind)
{
    return kind == Kind::lmStudio ? QStringLiteral("LM Studio") : QStringLiteral("Ollama");
}

QUrl baseURL(Kind kind)
{
    return kind == Kind::lmStudio ? QUrl(QStringLiteral("http://127.0.0.1:1234/v1"))
                                  : QUrl(QStringLiteral("http://127.0.0.1:11434/v1"));
}

QUrl homepage(Kind kind)
{
    return kind == Kind::lmStudio ? QUrl(QStringLiteral("https://lmstudio.ai")) : QUrl(QStringLiteral("https://ollama.com"));
}

QString Status::summary() const
{
    // Tested first because an unreachable server has an empty model list too and would otherwise
    // be reported as running.
    if (!reachable)
        return QStringLiteral("Not running");
    if (models.isEmpty())
        return QStringLiteral("Running, but no models loaded");
    if (models.size() == 1)
        return QStringLiteral("Connected \u00B7 1 model");
    return QStringLiteral("Connected \u00B7 %1 models").arg(models.size());
}

QStringList parseModelIDs(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject top = document.object();
    const auto data = top.constFind(QStringLiteral("data"));
    if (data == top.constEnd() || !data->isArray())
        return {};
    const QJsonArray entries = data->toArray();
    // One element that is not an object makes the whole list unreadable, not just that element.
    if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue& entry) { return entry.isObject(); }))
        return {};
    QStringList ids;
    for (const QJsonValue& entry : entries) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        // An entry whose id is missing or not a string is skipped and its neighbours stay: ids
        // "a", 7, "b" give "a", "b".
        if (id.isString())
            ids << id.toString();
    }
    return ids;
}

namespace {

HttpRequest modelListRequest(Kind kind, const Options& options)
{
    HttpRequest request;
    QUrl url = options.address(kind);
    // Appended to the path, since resolving a relative "models" would replace the last segment:
    // "/v1" must become "/v1/models", not "/models".
    url.setPath(url.path() + QStringLiteral("/models"));
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.connectTimeout = options.connectTimeout;
    request.idleTimeout = options.totalTimeout;
    request.totalTimeout = options.totalTimeout;
    return request;
}

// Reads a started transfer to its end; every failure is "not reachable".
Status finishProbe(Kind kind, HttpTransfer& transfer)
{
    try {
        const int status = transfer.head().status;
        // Read inside the try as well: a connection that breaks after a good head still counts as
        // not reachable.
        const QByteArray body = transfer.readAll();
        if (status < 200 || status > 299)
            return {kind, false, {}};
        // A 2xx answer is reachable whatever its body holds; one that cannot be parsed just leaves
        // the model list empty.
        return {kind, true, parseModelIDs(body)};
    } catch (const HttpError&) {
        return {kind, false, {}};
    }
}

HttpClient& clientOf(const Options& options) { return options.client ? *options.client : HttpClient::shared(); }

} // namespace

Status probe(Kind kind, const Options& options)
{
    const std::unique_ptr<HttpTransfer> transfer = clientOf(options).start(modelListRequest(kind, options));
    return finishProbe(kind, *transfer);
}

QList<Status> probeAll(const Options& options)
{
    // The client's worker runs both transfers at once; reading them one after the other then waits only as
    // long as the slower server. The order of the result is fixed, whichever answers first.
    HttpClient& client = clientOf(options);
    std::vector<std::pair<Kind, std::unique_ptr<HttpTransfer>>> transfers;
    for (Kind kind : allKinds())
        transfers.emplace_back(kind, client.start(modelListRequest(kind, options)));
    QList<Status> statuses;
    for (auto& [kind, transfer] : transfers)
        statuses << finishProbe(kind, *transfer);
    return statuses;
}

QFuture<QList<Status>> probeAllInBackground(const Options& options)
{
    // Options is captured by copy because the caller's object, often the default temporary, may be
    // gone when the task runs. Its client is a plain pointer, so a client set there must outlive
    // the future.
    return QtConcurrent::run([options] { return probeAll(options); });
}

} // namespace vesk::LocalServerProbe
