#include "Model/Workspace/WorkspaceTitles.h"

#include "Model/Workspace/Workspace.h"

namespace vesk {

TitleProposal::TitleProposal(QString path, QString noteName, QString text, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_noteName(std::move(noteName)), m_text(std::move(text))
{
}

void TitleProposal::settle(const std::optional<QString>& suggestion)
{
    if (m_cancelled)
        return;
    m_suggestion = suggestion;
    Q_EMIT suggestionChanged();
    m_loading = false;
    Q_EMIT loadingChanged();
}

bool Workspace::canSuggestTitles() const { return m_titleSuggester && m_titleSuggester->canAsk(); }

void Workspace::proposeTitle(const QString& path, const QString& noteName, const QString& text)
{
    auto proposal = std::make_shared<TitleProposal>(path, noteName, text);
    // The answer holds the proposal weakly: a proposal nobody shows any more needs no answer.
    std::weak_ptr<TitleProposal> asked = proposal;
    auto answer = [asked](std::optional<QString> title) {
        if (const auto shown = asked.lock())
            shown->settle(title);
    };
    if (m_titleSuggester) {
        m_titleSuggester->suggestTitle(text, std::move(answer));
    } else {
        // No assistant: the request answers "no title", as an assistant without a usable provider does,
        // after this call has returned.
        QMetaObject::invokeMethod(
            proposal.get(), [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
    }
    setPendingTitleProposal(std::move(proposal));
}

void Workspace::setPendingTitleProposal(std::shared_ptr<TitleProposal> proposal)
{
    if (proposal == m_pendingTitleProposal)
        return;
    if (m_pendingTitleProposal)
        m_pendingTitleProposal->cancel();
    m_pendingTitleProposal = std::move(proposal);
    Q_EMIT pendingTitleProposalChanged();
}

} // namespace vesk
