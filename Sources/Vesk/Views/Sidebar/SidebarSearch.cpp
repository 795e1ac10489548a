/*
 * Numbers each request and emits hits only when the search that ends still carries the newest
 * number, while a count of running searches rises at the start and falls in the continuation that
 * ends it.
 */
#include "Views/Sidebar/SidebarSearch.h"

#include "Views/Sidebar/SidebarModel.h"
#include "Model/Workspace/Workspace.h"

namespace vesk {

SidebarSearch::SidebarSearch(Workspace* workspace, QObject* parent) : QObject(parent), m_workspace(workspace) {}

void SidebarSearch::setSearcher(Searcher searcher) { m_searcher = std::move(searcher); }

void SidebarSearch::search(const QString& text)
{
    // Raised before the empty-text check, so clearing the field also outdates searches still
    // running: with search 4 running, clearing the text makes m_latest 5, and 4 later ends without
    // emitting.
    const quint64 generation = ++m_latest;
    QFuture<std::vector<SearchHit>> future;
    bool started = false;
    if (!text.isEmpty()) {
        if (m_searcher) {
            future = m_searcher(text, SidebarModel::searchRequestLimit);
            started = true;
        } else if (m_workspace && m_workspace->session()) {
            future = m_workspace->session()->searchNotes(text, SidebarModel::searchRequestLimit);
            started = true;
        }
    }
    if (!started) {
        Q_EMIT finished({});
        return;
    }
    ++m_running;
    future.then(this, [this, generation](const std::vector<SearchHit>& hits) {
        --m_running;
        if (generation == m_latest)
            Q_EMIT finished(hits);
    }).onFailed(this, [this, generation] {
        // A failed search yields no hits.
        --m_running;
        if (generation == m_latest)
            Q_EMIT finished({});
    }).onCanceled(this, [this, generation] {
        --m_running;
        if (generation == m_latest)
            Q_EMIT finished({});
    });
}

} // namespace vesk
