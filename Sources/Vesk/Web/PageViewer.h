#pragma once

// The viewer of one saved page: a locked web view that reaches nothing but the vault, loading the page's
// "vesk-vault" address. Every navigation goes to the page navigation policy: the page may load and follow
// anchors in itself; a link to another vault file is handed to `open` on a later turn of the event loop; a web
// or mail address goes to the desktop; all else is refused. Downloads are cancelled, file choosers answer
// nothing, new windows never open.
//
// The view stays blank (covered) until the first load ends, so a page never shows half drawn. The page server reports
// when the page itself was answered "not found" (`loadFailed`, cleared by the next load that succeeds); the end
// of the engine's render process sets `contentStopped` (the pane then offers a new viewer; this one is not
// restarted).
//
// While followed, changes of the files the page pulled in (the session's document announcements and the
// server's arrivals of owed files) go to a PageReloadPacer, which reloads at most once a second.
//
// Main thread only. The viewer owns its view, also while the page view hosts it.

#include "Model/Documents/ShownPage.h"
#include "Viewer/VaultPageAddress.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class QWebEngineView;

namespace vesk {

class LockedPageWebView;
class LockedWebPage;
class PageReloadPacer;
class TaskClock;
class VaultSession;

class PageViewer final : public ShownPage {
    Q_OBJECT
public:
    // How long a request waits for a file still downloading before it answers without it.
    static constexpr double subresourceDownloadWait = 3.0;

    // Starts loading the page at once and follows the disk from the start. `session` (may be null) announces
    // changed documents.
    PageViewer(const VaultPageAddress& address, const QString& pagePath, std::function<void(const QString&)> open,
               VaultSession* session, TaskClock& clock, QObject* parent = nullptr);
    ~PageViewer() override;

    QWidget* view() const override;
    bool contentStopped() const override { return m_contentStopped; }
    bool loadFailed() const override { return m_loadFailed; }
    void follow() override;
    void stop() override;
    void resume() override;

    // Reloads the page now (afresh when the last load failed or nothing is shown).
    void reload();
    // Changed vault-relative paths from either source.
    void filesChanged(const QSet<QString>& paths);

    LockedWebPage* page() const { return m_page; }
    QWebEngineView* webView() const;
    // The first load has ended and the web view is shown.
    bool revealed() const { return m_revealed; }
    PageReloadPacer& pacer() const { return *m_pacer; }

Q_SIGNALS:
    void revealedChanged();

private:
    void reveal();
    void loadEnded(bool ok);
    void setLoadFailed(bool failed);

    const VaultPageAddress m_address;
    const QString m_pagePath;
    const std::function<void(const QString&)> m_open;
    QPointer<VaultSession> m_session;
    QPointer<QWidget> m_container;
    QWidget* m_cover = nullptr; // blank, over the web view until the first load ends
    LockedPageWebView* m_webView = nullptr;
    LockedWebPage* m_page = nullptr;
    PageReloadPacer* m_pacer = nullptr;
    QMetaObject::Connection m_documentChanges;
    QMetaObject::Connection m_owedArrivals;
    bool m_following = false;
    bool m_loading = false;
    bool m_revealed = false;
    bool m_contentStopped = false;
    bool m_loadFailed = false;
};

} // namespace vesk
