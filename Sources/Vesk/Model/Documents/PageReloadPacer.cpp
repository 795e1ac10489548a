/*
 * Decides when a shown page reloads after files it uses have changed. `filesChanged` gathers the
 * relevant paths in `m_candidates` and starts `check`, which waits on the clock, tests the disk on
 * the thread pool and comes back to the main thread, going round until no candidates are left.
 * `m_checking` keeps this to one check at a time, and the token in `m_check` lets `stop` and the
 * destructor silence its late callbacks.
 */
#include "Model/Documents/PageReloadPacer.h"

#include "Model/Documents/KeyedTask.h"
#include "Model/Documents/TaskClock.h"
#include "Vault/UbiquityStatus.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

PageReloadPacer::PageReloadPacer(QString root, QString pagePath, Page page, TaskClock& clock, QObject* parent)
    : QObject(parent), m_root(std::move(root)), m_pagePath(std::move(pagePath)), m_page(std::move(page)),
      m_clock(clock)
{
}

PageReloadPacer::~PageReloadPacer()
{
    if (m_check)
        m_check->cancel();
}

bool PageReloadPacer::changed(const QString& root, const QString& pagePath, const QSet<QString>& candidates,
                              const QHash<QString, VaultPageFile::Stamp>& served, const QSet<QString>& owed)
{
    const auto at = [&root](const QString& relative) { return root + u'/' + relative; };
    if (!VaultPageFile::stamp(at(pagePath)))
        return false; // the page itself is gone: keep what is shown
    for (const QString& candidate : candidates) {
        // A served path that has vanished yields no stamp, which differs from the recorded one and
        // so counts as a change. A path in both sets is judged as served.
        if (const auto was = served.constFind(candidate); was != served.constEnd()) {
            if (VaultPageFile::stamp(at(candidate)) != *was)
                return true;
        } else if (owed.contains(candidate)) {
            // A stamp alone doesn't prove arrival: a file can exist while its content is still to
            // be downloaded.
            if (VaultPageFile::stamp(at(candidate)) && hasLocalContent(ubiquity::of(at(candidate))))
                return true;
        }
    }
    return false;
}

void PageReloadPacer::filesChanged(const QSet<QString>& paths)
{
    QSet<QString> watched = m_page.owed();
    const auto served = m_page.served();
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        watched.insert(it.key());
    const QSet<QString> hits = watched.intersect(paths);
    if (hits.isEmpty())
        return;
    // Paths that arrive during a running check are only added here; its next round takes them up.
    m_candidates.unite(hits);
    if (m_checking)
        return;
    m_checking = true;
    m_check = std::make_unique<TaskToken>();
    check(*m_check);
}

void PageReloadPacer::check(const TaskToken& token)
{
    const auto finish = [this] {
        m_checking = false;
        m_check.reset();
    };
    if (m_candidates.isEmpty()) {
        finish();
        return;
    }
    if (m_page.isDownloading()) {
        m_clock.after(downloadPoll, this, [this, token] {
            if (!token.isCancelled())
                check(token);
        });
        return;
    }
    // With the last reload at 10.0 and the clock at 10.3, 0.7 seconds remain. Before the first
    // reload `m_lastReload` is minus infinity, so the result is negative and the test runs at
    // once.
    const double wait = reloadSpacing - (m_clock.now() - m_lastReload);
    const auto test = [this, token] {
        if (token.isCancelled())
            return;
        // Taking the set empties it, so while the pool works `m_candidates` gathers only newly
        // reported paths, which the closing call to `check` picks up.
        const QSet<QString> candidates = std::exchange(m_candidates, {});
        QPointer<PageReloadPacer> guard(this);
        QThreadPool::globalInstance()->start(
            [guard, token, root = m_root, page = m_pagePath, candidates, served = m_page.served(),
             owed = m_page.owed()] {
                const bool found = changed(root, page, candidates, served, owed);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, token, found] {
                        if (!guard || token.isCancelled())
                            return;
                        if (!guard->m_page.isOnScreen()) {
                            // Off screen: what was taken is dropped; `resume` checks everything again.
                            guard->m_checking = false;
                            guard->m_check.reset();
                            return;
                        }
                        if (found)
                            guard->reload();
                        guard->check(token);
                    },
                    Qt::QueuedConnection);
            },
            0);
    };
    if (wait > 0)
        m_clock.after(wait, this, [token, test] {
            if (!token.isCancelled())
                test();
        });
    else
        test();
}

void PageReloadPacer::reload()
{
    m_lastReload = m_clock.now();
    m_page.reload();
}

void PageReloadPacer::stop()
{
    if (m_check)
        m_check->cancel();
    // The next check makes its own token, so a late callback of this cancelled one returns before
    // it can touch the new check's state.
    m_check.reset();
    m_checking = false;
    m_candidates.clear();
    // The mark is sticky: a second stop with no load running must not erase it before `resume` has
    // acted on it.
    m_interrupted = m_interrupted || m_page.isLoading();
}

void PageReloadPacer::resume()
{
    if (m_interrupted || m_page.loadFailed()) {
        m_interrupted = false;
        reload();
        return;
    }
    QSet<QString> everything = m_page.owed();
    const auto served = m_page.served();
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        everything.insert(it.key());
    filesChanged(everything);
}

} // namespace vesk
