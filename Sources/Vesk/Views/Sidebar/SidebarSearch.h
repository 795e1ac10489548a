#pragma once

// The sidebar's search runner: one search per change of the search text, no delay and no minimum length.
// Each search runs off the GUI thread (the session's search is asynchronous) and hands its hits back to
// the GUI thread. Searches are never cancelled, so they can finish in any order; the hits of a search are
// stored only while its text is still the latest one asked for, so an older, slower search never replaces
// the hits of the current text. An empty text (or no session) stores no hits at once.
//
// GUI thread only.

#include "Index/SearchHit.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace vesk {

class Workspace;

class SidebarSearch final : public QObject {
    Q_OBJECT
public:
    using Searcher = std::function<QFuture<std::vector<SearchHit>>(const QString& text, int limit)>;

    // Without a searcher, the workspace's session searches (none while no session is open).
    explicit SidebarSearch(Workspace* workspace, QObject* parent = nullptr);
    void setSearcher(Searcher searcher);

    // Starts the search of `text`.
    void search(const QString& text);
    // Searches started and not finished yet.
    int running() const { return m_running; }

Q_SIGNALS:
    // The hits of the latest text.
    void finished(const std::vector<SearchHit>& hits);

private:
    QPointer<Workspace> m_workspace;
    Searcher m_searcher;
    quint64 m_latest = 0;
    int m_running = 0;
};

} // namespace vesk
