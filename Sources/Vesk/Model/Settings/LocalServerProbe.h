#pragma once

// Finds out whether the language-model servers that run on the user's own machine (LM Studio and Ollama)
// are running and which models each offers. Both speak the OpenAI-compatible protocol at a fixed loopback
// address, so one probe is one GET of the server's model list ("/v1/models").
//
// The probe keeps no state, stores nothing and never fails: every error, time-out or unexpected answer is a
// status that is not reachable. Requests go through the shared HttpClient with a 2-second connection limit
// and a 3-second limit on the whole exchange; loopback requests never go through a proxy named in the
// environment. `probe` and `probeAll` block until they have their answer: call them off the GUI thread
// (`probeAllInBackground` does).

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <chrono>
#include <optional>

namespace vesk {

class HttpClient;

namespace LocalServerProbe {

enum class Kind { lmStudio, ollama };

// Every kind in declaration order: LM Studio, then Ollama.
const std::array<Kind, 2>& allKinds();
// "lmStudio", "ollama": also the kind's identity.
QString rawValue(Kind kind);
std::optional<Kind> kindFromRawValue(QStringView raw);
// "LM Studio", "Ollama".
QString displayName(Kind kind);
// http://127.0.0.1:1234/v1 and http://127.0.0.1:11434/v1 (no trailing slash).
QUrl baseURL(Kind kind);
// The vendor's home page.
QUrl homepage(Kind kind);

struct Status {
    Kind kind = Kind::lmStudio;
    bool reachable = false;   // the server answered the model-list request with a success status
    QStringList models;       // the model ids of that answer, in the server's order; empty when not reachable

    // "Not running", "Running, but no models loaded", "Connected · 1 model", "Connected · {n} models".
    QString summary() const;
    friend bool operator==(const Status&, const Status&) = default;
};

// Where and how long to ask; the defaults are the real servers' addresses and limits.
struct Options {
    QUrl lmStudio = baseURL(Kind::lmStudio);
    QUrl ollama = baseURL(Kind::ollama);
    std::chrono::milliseconds connectTimeout{2000};
    std::chrono::milliseconds totalTimeout{3000};
    HttpClient* client = nullptr; // default: HttpClient::shared()

    QUrl address(Kind kind) const { return kind == Kind::lmStudio ? lmStudio : ollama; }
};

// Probes one server. Blocks for at most the total time-out.
Status probe(Kind kind, const Options& options = {});
// Probes both servers at the same time; LM Studio's status first, Ollama's second, always both. Blocks for
// as long as the slower of the two.
QList<Status> probeAll(const Options& options = {});
// probeAll on the thread pool.
QFuture<QList<Status>> probeAllInBackground(const Options& options = {});

// The model ids of an OpenAI-compatible model list: the "id" texts of the objects in the top-level object's
// "data" array, in order, repeated and empty ids kept. Empty when the body is not JSON, not an object, has
// no "data", or "data" holds anything but objects.
QStringList parseModelIDs(const QByteArray& body);

} // namespace LocalServerProbe
} // namespace vesk
