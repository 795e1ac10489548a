#pragma once

// Serves "vesk-vault" requests of a locked web view from one vault through the page server. Every request runs
// on the thread pool; refusals fail the job with UrlNotFound; a served file is answered with a VaultPageDevice
// that dies, closing its descriptor, with the job. The web engine of Qt 6.4 takes no response headers from a
// scheme handler: the Content-Security-Policy the server builds cannot be sent, and the view's own locks (no
// script, the request interceptor) stand in for it. Owed files that arrive are announced on the handler's
// thread through `owedArrived`; every address answered "not found" (refused, missing or too large) through
// `notFound`, on the main thread, since the web engine itself sees only a failed load.

#include "Viewer/VaultPageServer.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

namespace vesk {

class VaultPageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    VaultPageSchemeHandler(const VaultPageAddress& address, double downloadWait, QObject* parent = nullptr);
    ~VaultPageSchemeHandler() override;

    VaultPageServer& server() { return *m_server; }
    void requestStarted(QWebEngineUrlRequestJob* job) override;

Q_SIGNALS:
    // Owed paths that have become available; the page that depends on them may reload.
    void owedArrived(const QSet<QString>& paths);
    // A request was answered "not found".
    void notFound(const QUrl& address);

private:
    std::shared_ptr<VaultPageServer> m_server;
};

} // namespace vesk
