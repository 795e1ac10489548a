/*
 * Runs HTTP transfers on one worker thread per client and lets callers read the replies with
 * blocking calls. HttpClient::start() fills a shared State and queues it; the worker's loop hands
 * it to curl, whose callbacks store the head and body there and wake the readers. Redirects are
 * followed here by starting a new curl handle for the same State, so the caller sees one transfer.
 * Curl handles belong to the worker thread: other threads only queue starts and cancellations and
 * wake it. Each transfer ends in complete(), which records the outcome for the readers.
 */
#include "Support/HttpClient.h"

#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

using Clock = std::chrono::steady_clock;

namespace {

// The sixteenth redirect is still followed; the seventeenth ends the transfer with an error.
constexpr int maxRedirects = 16;

// Clients may be created on several threads, while curl's global set-up has to run once and before
// any other use of curl.
std::once_flag curlInitialised;

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QUrl returns an IPv6 host without its brackets, hence the bare form.
    return host.startsWith(QStringLiteral("127.")) || host == u"::1";
}

// Folds curl's many codes into the few kinds callers tell apart: every handshake or certificate
// failure becomes one code, as does every way of losing an open connection. A code not listed
// keeps curl's own text in the message.
HttpError errorFor(CURLcode code, const QUrl& url)
{
    using Code = HttpError::Code;
    const QString host = url.host();
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {Code::cannotFindHost, QStringLiteral("A server with the name %1 couldn't be found.").arg(host)};
    case CURLE_COULDNT_CONNECT:
        return {Code::cannotConnectToHost, QStringLiteral("Couldn't connect to the server %1.").arg(host)};
    case CURLE_OPERATION_TIMEDOUT: return {Code::timedOut, QStringLiteral("The request timed out.")};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return {Code::networkConnectionLost, QStringLiteral("The network connection was lost.")};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return {Code::secureConnectionFailed,
                QStringLiteral("A secure connection to %1 couldn't be made.").arg(host)};
    case CURLE_ABORTED_BY_CALLBACK: return {Code::cancelled, QStringLiteral("Cancelled.")};
    default:
        return {Code::other, QStringLiteral("The request failed (%1).").arg(QString::fromUtf8(curl_easy_strerror(code)))};
    }
}

} // namespace

// One transfer, shared by the worker (callbacks, completion) and the caller's handle (reads).
struct HttpTransfer::State {
    std::mutex mutex;
    // Signalled when the head is published, body bytes arrive, the transfer finishes or a cancel
    // is requested. Readers recheck their own condition after each wake-up.
    std::condition_variable changed;

    // Fixed at the start; the worker alone touches `easy`, `headerList` and the redirect fields.
    HttpRequest request;
    // Not owned. cancel() calls through it, so the client must outlive every handle whose transfer
    // is unfinished.
    HttpWorker* worker = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    QUrl currentUrl;
    // Method and body of the current hop. A redirect may change them, while `request` keeps the
    // originals, which considerRedirect() still consults.
    QByteArray currentMethod;
    QByteArray currentBody;
    int redirectsFollowed = 0;
    std::optional<QUrl> redirectTarget; // set while a redirect response is being skipped
    // Start of the idle period: set when a hop begins and again on every header line or piece of
    // body.
    Clock::time_point lastActivity;

    // The header block being received (several arrive for 1xx responses).
    int blockStatus = 0;
    QList<std::pair<QByteArray, QByteArray>> blockHeaders;

    // Shared with readers, under `mutex`.
    bool headReady = false;
    HttpResponseHead head;
    QByteArray buffer;   // unread body bytes
    qsizetype readAt = 0; // offset of the first unread byte in `buffer`
    bool finished = false;
    std::optional<HttpError> error;
    bool cancelRequested = false;
};

// The worker thread and its two inboxes. `mutex` guards the queues and `quit`; it is separate from
// each State's mutex, which guards what readers see.
struct HttpWorker {
    std::mutex mutex;
    std::deque<std::shared_ptr<HttpTransfer::State>> toStart;
    std::deque<std::shared_ptr<HttpTransfer::State>> toCancel;
    bool quit = false;
    CURLM* multi = nullptr;
    std::vector<std::shared_ptr<HttpTransfer::State>> running; // worker thread only
    std::thread thread;

    HttpWorker()
    {
        std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
        // Started last, because run() uses `multi` at once.
        thread = std::thread([this] { run(); });
    }

    ~HttpWorker()
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        // Without the wake-up the loop could sleep on in its poll for up to a second. The join
        // comes before the cleanup because run() still releases its remaining handles from `multi`
        // on the way out.
        curl_multi_wakeup(multi);
        thread.join();
        curl_multi_cleanup(multi);
    }

    void enqueueStart(std::shared_ptr<HttpTransfer::State> state)
    {
        {
            std::lock_guard lock(mutex);
            toStart.push_back(std::move(state));
        }
        // Queued first, woken second, so the pass that follows the wake-up finds the entry.
        curl_multi_wakeup(multi);
    }

    void enqueueCancel(std::shared_ptr<HttpTransfer::State> state)
    {
        {
            std::lock_guard lock(mutex);
            toCancel.push_back(std::move(state));
        }
        curl_multi_wakeup(multi);
    }

    void run();
    bool begin(const std::shared_ptr<HttpTransfer::State>& state);
    void release(HttpTransfer::State& state);
    void complete(const std::shared_ptr<HttpTransfer::State>& state, std::optional<HttpError> error);
    void transferDone(const std::shared_ptr<HttpTransfer::State>& state, CURLcode result);
};

namespace {

// The first call fixes the head and later ones do nothing, so the header callback, the body
// callback and complete() can all call it, and the reference HttpTransfer::head() returns keeps
// its contents.
void publishHead(HttpTransfer::State& state)
{
    // Called with state.mutex held.
    if (state.headReady)
        return;
    state.head.status = state.blockStatus;
    state.head.headers = state.blockHeaders;
    state.head.url = state.currentUrl;
    state.headReady = true;
}

// Decides whether the finished header block is a redirect to follow; sets `redirectTarget` when it is.
void considerRedirect(HttpTransfer::State& state)
{
    state.redirectTarget.reset();
    const int status = state.blockStatus;
    if (state.request.redirects != HttpRequest::Redirects::follow)
        return;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return;
    QByteArray location;
    for (const auto& [name, value] : state.blockHeaders) {
        if (name.compare("location", Qt::CaseInsensitive) == 0) {
            location = value;
            break;
        }
    }
    if (location.isEmpty())
        return;
    // A relative Location is resolved against the current hop, not the first URL: "/b" received
    // after a move to another host stays on that host.
    const QUrl target = state.currentUrl.resolved(QUrl::fromEncoded(location));
    const QString scheme = target.scheme().toLower();
    // Each early return leaves `redirectTarget` unset, so the response goes to the caller as an
    // ordinary reply.
    if (!target.isValid() || (scheme != u"http" && scheme != u"https") || target.host().isEmpty())
        return;
    // A key, and a body (the note text of a chat, a choice or an embedding), stay with the origin they were
    // sent to: keyed or not, such a request follows only a redirect to the same scheme, host and port, for
    // as long as it lasts (a 303 that drops the body does not free the requests after it).
    if (state.request.carriesSecret || !state.request.body.isEmpty()) {
        const QString currentScheme = state.currentUrl.scheme().toLower();
        // Missing ports are filled in by scheme, so an https URL with an explicit 443 equals one
        // without a port.
        const bool sameHost = target.host().compare(state.currentUrl.host(), Qt::CaseInsensitive) == 0
                              && target.port(scheme == u"https" ? 443 : 80)
                                     == state.currentUrl.port(currentScheme == u"https" ? 443 : 80);
        // Any change of scheme counts, from http to https as well.
        const bool downgrade = scheme != currentScheme;
        if (!sameHost || downgrade)
            return; // the redirect response is the reply
    }
    state.redirectTarget = target;
}

// Curl calls this once per header line and aborts the transfer unless the full length is returned.
// A status line opens a new block, and the empty line closes it and decides what happens to the
// response.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto& state = *static_cast<HttpTransfer::State*>(user);
    const size_t length = size * count;
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    state.lastActivity = Clock::now();
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.split(' ');
        // "HTTP/1.1 404 Not Found" gives 404; a status line without a number gives 0, which the
        // check for 200 and above below rejects.
        state.blockStatus = parts.size() > 1 ? parts[1].toInt() : 0;
        state.blockHeaders.clear();
        return length;
    }
    if (line.isEmpty()) {
        // An interim 1xx block is ignored; the next status line clears it.
        if (state.blockStatus >= 200) {
            considerRedirect(state);
            if (!state.redirectTarget) {
                std::lock_guard lock(state.mutex);
                publishHead(state);
                state.changed.notify_all();
            }
        }
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        state.blockHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& state = *static_cast<HttpTransfer::State*>(user);
    const size_t length = size * count;
    state.lastActivity = Clock::now();
    // Read without the lock, as only the worker thread touches this field.
    if (state.redirectTarget)
        return length; // the body of a redirect being followed is dropped
    {
        std::lock_guard lock(state.mutex);
        publishHead(state);
        state.buffer.append(data, qsizetype(length));
    }
    state.changed.notify_all();
    return length;
}

} // namespace

// Starts one hop: the first request or a followed redirect, each with a fresh curl handle. On
// false the transfer is not running and the caller must call complete(), or readers would wait on.
bool HttpWorker::begin(const std::shared_ptr<HttpTransfer::State>& state)
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return false;
    state->easy = easy;
    state->blockStatus = 0;
    state->blockHeaders.clear();
    state->redirectTarget.reset();
    state->lastActivity = Clock::now();
    const HttpRequest& request = state->request;

    // Curl copies string options, so this local may go away once the options are set.
    const QByteArray url = state->currentUrl.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // Lets run() find the State again from the handle named in a completion message.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, state.get());
    // Keeps curl from using signals for its time-outs, which would be unsound in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // redirects are decided here, not by curl
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeout.count()));
    // Zero leaves curl's default, which is no limit on the total time.
    if (request.totalTimeout.count() > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(request.totalTimeout.count()));
    // The asterisk turns off proxies for this handle, including one named in the environment: a
    // proxy elsewhere could not reach a server on this machine.
    if (isLoopbackHost(state->currentUrl.host()))
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");

    // Curl copies each line into the list but not the list itself, so the list stays in the State
    // until release() frees it.
    for (const auto& [name, value] : request.headers)
        state->headerList = curl_slist_append(state->headerList, (name + ": " + value).constData());
    // curl would otherwise add "Expect: 100-continue" to large bodies and wait for it.
    state->headerList = curl_slist_append(state->headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state->headerList);

    if (state->currentMethod == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size must be set before the copy is requested; otherwise curl would measure the body
        // as a C string and cut it at the first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(state->currentBody.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, state->currentBody.constData());
        // Replaces only the method word; the body is still sent as for a POST.
        if (state->currentMethod != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, state->currentMethod.constData());
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        release(*state);
        return false;
    }
    return true;
}

// The handle leaves `multi` before it is destroyed, and the header list goes last because the
// handle refers to it. Calling this twice is harmless since both pointers are reset, and
// complete() relies on that after transferDone() or a failed begin() has already released.
void HttpWorker::release(HttpTransfer::State& state)
{
    if (state.easy) {
        curl_multi_remove_handle(multi, state.easy);
        curl_easy_cleanup(state.easy);
        state.easy = nullptr;
    }
    curl_slist_free_all(state.headerList);
    state.headerList = nullptr;
}

void HttpWorker::complete(const std::shared_ptr<HttpTransfer::State>& state, std::optional<HttpError> error)
{
    release(*state);
    {
        std::lock_guard lock(state->mutex);
        // A success without a published head still needs one, or head() would return an empty
        // response.
        if (!error && !state->headReady)
            publishHead(*state);
        // Set under the same lock as the error, so a reader that sees the end also sees its cause.
        // An error already recorded is kept.
        state->finished = true;
        if (!state->error)
            state->error = std::move(error);
    }
    state->changed.notify_all();
    // Erasing shifts the elements of `running`, so callers pass a pointer of their own and not a
    // reference into that vector.
    std::erase(running, state);
}

void HttpWorker::transferDone(const std::shared_ptr<HttpTransfer::State>& state, CURLcode result)
{
    if (result == CURLE_OK && state->redirectTarget) {
        // Copied because begin() resets `redirectTarget`.
        const QUrl target = *state->redirectTarget;
        const int status = state->blockStatus;
        release(*state);
        if (++state->redirectsFollowed > maxRedirects) {
            complete(state, HttpError(HttpError::Code::tooManyRedirects, QStringLiteral("Too many redirects.")));
            return;
        }
        // 301, 302 and 303 turn a POST into a GET without a body, as browsers do; 307 and 308 keep both.
        if ((status == 301 || status == 302 || status == 303) && state->currentMethod != "GET") {
            state->currentMethod = "GET";
            state->currentBody.clear();
        }
        state->currentUrl = target;
        // The State stays in `running` between hops, so a cancel or an idle time-out still finds
        // it.
        if (!begin(state))
            complete(state, HttpError(HttpError::Code::other, QStringLiteral("The request couldn't be started.")));
        return;
    }
    if (result == CURLE_OK)
        complete(state, std::nullopt);
    else
        complete(state, errorFor(result, state->currentUrl));
}

// Each pass takes over the queues, starts and cancels transfers, lets curl work, handles
// completions, enforces idle limits and then sleeps until something happens.
void HttpWorker::run()
{
    while (true) {
        std::deque<std::shared_ptr<HttpTransfer::State>> starting, cancelling;
        {
            std::lock_guard lock(mutex);
            if (quit)
                break;
            // Swapping keeps the lock short, so callers are not held up while transfers start.
            starting.swap(toStart);
            cancelling.swap(toCancel);
        }
        for (auto& state : starting) {
            // Added before begin(), because complete() takes it out again if the start fails.
            running.push_back(state);
            if (!begin(state))
                complete(state, HttpError(HttpError::Code::other, QStringLiteral("The request couldn't be started.")));
        }
        // Handled after the starts, so a request queued and cancelled within one pass is found in
        // `running`. A cancel for a transfer that has already completed is ignored.
        for (const auto& state : cancelling) {
            if (std::find(running.begin(), running.end(), state) != running.end())
                complete(state, HttpError(HttpError::Code::cancelled, QStringLiteral("Cancelled.")));
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            HttpTransfer::State* raw = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
            // Read before transferDone(), as the message becomes invalid once its handle is
            // removed.
            const CURLcode result = message->data.result;
            auto it = std::find_if(running.begin(), running.end(), [raw](const auto& s) { return s.get() == raw; });
            if (it != running.end()) {
                const auto state = *it; // a copy: completing removes it from `running`
                transferDone(state, result);
            }
        }

        // Idle time-outs are kept here rather than with curl's low-speed limit, which counts whole seconds.
        const auto now = Clock::now();
        auto wait = std::chrono::milliseconds(1000);
        for (size_t i = 0; i < running.size();) {
            auto state = running[i];
            const auto idle = state->request.idleTimeout;
            if (idle.count() > 0) {
                const auto deadline = state->lastActivity + idle;
                // With a 30 s limit and the last activity 29.4 s ago, 600 ms remain and the poll
                // below sleeps at most 601 ms.
                if (now >= deadline) {
                    complete(state, HttpError(HttpError::Code::timedOut, QStringLiteral("The request timed out.")));
                    // The index stays put: complete() removed this entry and the next one moved
                    // into its place.
                    continue;
                }
                // The cast rounds down, so 0.4 ms left would become a wait of 0 and the loop would
                // spin; the extra millisecond carries it past the deadline.
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                                          + std::chrono::milliseconds(1));
            }
            ++i;
        }
        // Returns early on socket activity or a wake-up, so the wait is an upper bound.
        curl_multi_poll(multi, nullptr, 0, int(wait.count()), nullptr);
    }
    // Iterates over a copy because complete() erases from `running`. Readers still blocked on
    // these transfers wake with a cancellation.
    for (auto& state : std::vector(running))
        complete(state, HttpError(HttpError::Code::cancelled, QStringLiteral("Cancelled.")));
}

// The name is compared without regard to case, and the first of repeated headers wins.
std::optional<QByteArray> HttpResponseHead::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Dropping the handle stops an unfinished transfer. The worker holds its own reference to the
// State, so this does not wait for it.
HttpTransfer::~HttpTransfer()
{
    cancel();
}

// Readers wake and throw at once, without waiting for the worker to drop the connection. After the
// end this does nothing, so buffered data stays readable. The State's lock is released before the
// worker's is taken, so the two are not nested.
void HttpTransfer::cancel()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->finished || m_state->cancelRequested)
            return;
        m_state->cancelRequested = true;
    }
    m_state->changed.notify_all();
    m_state->worker->enqueueCancel(m_state);
}

const HttpResponseHead& HttpTransfer::head()
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return m_state->headReady || m_state->finished || m_state->cancelRequested; });
    if (m_state->cancelRequested)
        throw HttpError(HttpError::Code::cancelled, QStringLiteral("Cancelled."));
    // A head that arrived before a failure is still returned; readLine() or readAll() then reports
    // the error.
    if (!m_state->headReady && m_state->error)
        throw *m_state->error;
    return m_state->head;
}

// Lines end in LF, CR or CRLF, which is not included. An empty line comes back as an empty array
// and the end as no value. Complete lines already buffered are delivered before an error is
// thrown.
std::optional<QByteArray> HttpTransfer::readLine()
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    while (true) {
        if (s.cancelRequested)
            throw HttpError(HttpError::Code::cancelled, QStringLiteral("Cancelled."));
        const char* begin = s.buffer.constData() + s.readAt;
        const qsizetype available = s.buffer.size() - s.readAt;
        qsizetype end = -1;
        for (qsizetype i = 0; i < available; ++i) {
            if (begin[i] == '\n' || begin[i] == '\r') {
                end = i;
                break;
            }
        }
        if (end >= 0) {
            qsizetype skip = 1;
            if (begin[end] == '\r') {
                // "a\rb" consumes one terminator byte and "a\r\n" two. If the CR is the last byte
                // so far, taking it at once would make a late LF look like an extra empty line.
                if (end + 1 < available)
                    skip = begin[end + 1] == '\n' ? 2 : 1;
                else if (!s.finished)
                    end = -1; // a CR at the end of what arrived: wait to see whether LF follows
            }
            if (end >= 0) {
                QByteArray line(begin, end);
                s.readAt += end + skip;
                // Dropping read bytes only when they exceed 64 KiB and half the buffer keeps the
                // copying cheap: at offset 70000 of 100000, 30000 bytes move.
                if (s.readAt > 65536 && s.readAt * 2 > s.buffer.size()) {
                    s.buffer.remove(0, s.readAt);
                    s.readAt = 0;
                }
                return line;
            }
        }
        if (s.finished) {
            if (s.error)
                throw *s.error;
            // A last line without a terminator is still delivered, but only after a success.
            if (available > 0) {
                QByteArray line(begin, available);
                s.readAt = s.buffer.size();
                return line;
            }
            return std::nullopt;
        }
        s.changed.wait(lock);
    }
}

// Returns what earlier reads left over. A failed transfer throws even if part of the body arrived.
QByteArray HttpTransfer::readAll()
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.finished || s.cancelRequested; });
    if (s.cancelRequested)
        throw HttpError(HttpError::Code::cancelled, QStringLiteral("Cancelled."));
    if (s.error)
        throw *s.error;
    QByteArray rest = s.buffer.mid(s.readAt);
    s.readAt = s.buffer.size();
    return rest;
}

// Waits for `maxBytes` unread bytes or the end. It does not throw: after a failure or a cancel it
// returns what is buffered, possibly nothing, and later reads continue from there.
QByteArray HttpTransfer::readUpTo(qsizetype maxBytes)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] {
        return s.finished || s.cancelRequested || s.buffer.size() - s.readAt >= maxBytes;
    });
    const qsizetype take = std::min(maxBytes, s.buffer.size() - s.readAt);
    QByteArray bytes = s.buffer.mid(s.readAt, take);
    s.readAt += take;
    return bytes;
}

HttpClient::HttpClient() : m_worker(std::make_unique<HttpWorker>()) {}

// Defined here because deleting the worker needs the complete HttpWorker type.
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    // Never destroyed: streams and background refreshes may still run on detached threads at exit.
    static HttpClient* const client = new HttpClient;
    return *client;
}

// Returns without waiting for the network; a failure to start or connect surfaces in the handle's
// reads.
std::unique_ptr<HttpTransfer> HttpClient::start(HttpRequest request)
{
    auto state = std::make_shared<HttpTransfer::State>();
    state->worker = m_worker.get();
    state->currentUrl = request.url;
    state->currentMethod = request.method;
    state->currentBody = request.body;
    // Moved only after the URL, method and body were copied from it.
    state->request = std::move(request);
    // Must stay after the fields are filled in, since the worker may begin reading them without a
    // lock from here on.
    m_worker->enqueueStart(state);
    return std::make_unique<HttpTransfer>(state);
}

} // namespace vesk
