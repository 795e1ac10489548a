/*
 * Turns facts about the session and the vault into what the assistant panel shows: menu rows,
 * enabled flags, notices, icons, shortcuts and fixed texts. Nothing changes between calls, and
 * apart from openCitation each result follows from the arguments alone. The provider menu is built
 * in steps: models are stripped of repeats, then counted to choose the row's shape, then labelled.
 * Opening a citation is the one operation with effects, and it reaches the workspace only through
 * the callbacks it is handed.
 */
#include "Model/Assistant/PanelModel.h"

#include <QSet>

namespace vesk::assistantpanel {

namespace {

// Affects only the icon. An id not listed here counts as local, so a new remote provider has to be
// added or it gets the computer icon.
bool panelProviderIsRemote(BrainProviderID id)
{
    return id == BrainProviderID::anthropic || id == BrainProviderID::gemini || id == BrainProviderID::openai;
}

QString panelProviderIcon(BrainProviderID id)
{
    return panelProviderIsRemote(id) ? QStringLiteral("network-server") : QStringLiteral("computer");
}

} // namespace

// The first model with an id wins: ids a, b, a give a, b, with the name and price of the first a.
std::vector<BrainModel> uniqueModels(const ProviderOption& option)
{
    std::vector<BrainModel> kept;
    QSet<QString> seen;
    for (const BrainModel& model : option.models) {
        if (seen.contains(model.id))
            continue;
        seen.insert(model.id);
        kept.push_back(model);
    }
    return kept;
}

QString modelLabel(const BrainModel& model, bool selected)
{
    return (selected ? QStringLiteral("✓ ") : QString()) + model.displayName + QStringLiteral(" — ")
        + model.priceLabel();
}

QList<ProviderMenuEntry> providerMenu(const std::vector<ProviderOption>& options,
    const std::optional<BrainProviderID>& activeProvider, const QString& activeModelID)
{
    QList<ProviderMenuEntry> entries;
    for (const ProviderOption& option : options) {
        ProviderMenuEntry entry;
        entry.provider = option.providerID;
        const QString name = brainprovider::displayName(option.providerID);
        // Repeats go before the count: two models sharing one id leave a single model, so the
        // provider becomes a plain button and not a submenu.
        const std::vector<BrainModel> models = uniqueModels(option);
        if (option.isReady && models.size() >= 2) {
            entry.isSubmenu = true;
            entry.text = name;
            entry.iconName = panelProviderIcon(option.providerID);
            for (const BrainModel& model : models) {
                // Both halves must match, so a model id offered by two providers is ticked only
                // under the active one. An empty activeProvider equals no provider, and nothing is
                // ticked.
                const bool selected = activeProvider == option.providerID && activeModelID == model.id;
                entry.models.append({model.id, modelLabel(model, selected), selected});
            }
        } else if (option.isReady) {
            entry.text = name;
            entry.iconName = panelProviderIcon(option.providerID);
        } else {
            // A blocked provider keeps its row, disabled, and never becomes a submenu, however
            // many models it has.
            entry.text = name + QStringLiteral(" — ")
                + option.blockedReason.value_or(QStringLiteral("not available"));
            entry.iconName = QStringLiteral("dialog-warning");
            entry.enabled = false;
        }
        entries.append(entry);
    }
    return entries;
}

ProviderLabel providerLabel(
    bool canAsk, bool discovering, const QString& activeSummary, const std::optional<BrainModel>& activeModel)
{
    // Being able to ask outranks discovery: the active summary stays while a search is still
    // running. The price is empty when no active model is given, even though the label is ready.
    if (canAsk)
        return {true, activeSummary, activeModel ? activeModel->priceLabel() : QString()};
    return {
        false, discovering ? QStringLiteral("Looking for a model…") : QStringLiteral("No model"), QString()};
}

Enablement enablement(const PanelFacts& facts)
{
    Enablement e;
    // While an answer streams, the actions and scope items are all off; newConversation depends on
    // hasTurns alone and stays available.
    const bool free = facts.canAsk && !facts.isStreaming;
    e.noteActions = free && facts.hasNote;
    e.vaultActions = free;
    e.scopeItems = !facts.isStreaming;
    e.selectionScope = !facts.isStreaming && facts.hasSelection;
    e.newConversation = facts.hasTurns;
    return e;
}

std::optional<QString> inlineNote(const PanelFacts& facts)
{
    // Order matters: with selection scope, no selection and no note, this message wins over the
    // one about the missing note.
    if (facts.scope == AIScope::selection && !facts.hasSelection)
        return QStringLiteral("Nothing is selected in the editor. Select some text, or switch scope.");
    if (facts.scope != AIScope::vault && !facts.hasNote)
        return QStringLiteral("No note is open. Pick one in the sidebar, or ask about the whole vault.");
    // A note is known to be open here, since the check above returned otherwise. Selection scope
    // gets no download notice.
    if (facts.scope == AIScope::note && facts.noteNeedsDownload)
        return QStringLiteral("The latest version of ") + facts.noteTitle
            + (facts.iCloudVault ? QStringLiteral(" hasn't finished downloading from iCloud")
                                 : QStringLiteral(" isn't readable yet"))
            + QStringLiteral(", so there is nothing to send yet.");
    return std::nullopt;
}

bool shouldSend(const QString& text, bool isStreaming)
{
    // Trimming serves the test only; the caller's text is not changed.
    return !text.trimmed().isEmpty() && !isStreaming;
}

QString citationGoneTitle()
{
    return QStringLiteral("Can't open that note");
}

QString citationGoneMessage(const QString& path)
{
    return QStringLiteral("“") + path
        + QStringLiteral("” isn't in the vault any more. It may have been renamed or deleted since this "
                         "answer was written.");
}

QKeyCombination newConversationShortcut()
{
    return Qt::CTRL | Qt::ALT | Qt::Key_K;
}

std::optional<QKeyCombination> quickActionShortcut(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise:
        return Qt::META | Qt::CTRL | Qt::Key_U;
    case QuickAction::tighten:
        return Qt::META | Qt::CTRL | Qt::Key_T;
    case QuickAction::actionItems:
        return Qt::META | Qt::CTRL | Qt::Key_A;
    case QuickAction::whatAmIMissing:
        return Qt::META | Qt::CTRL | Qt::Key_M;
    case QuickAction::clarify:
    case QuickAction::deepen:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new action is not handled.
    return std::nullopt;
}

QString quickActionIconName(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise:
        return QStringLiteral("format-justify-left");
    case QuickAction::tighten:
        return QStringLiteral("edit-cut");
    case QuickAction::clarify:
        return QStringLiteral("tools-check-spelling");
    case QuickAction::deepen:
        return QStringLiteral("list-add");
    case QuickAction::actionItems:
        return QStringLiteral("checkbox");
    case QuickAction::whatAmIMissing:
        return QStringLiteral("help-about");
    }
    return {};
}

} // namespace vesk::assistantpanel

namespace vesk::emptystate {

QString introTitle()
{
    return QStringLiteral("Ask about your notes");
}

QString introText()
{
    return QStringLiteral(
        "Answers are drawn from your vault and cite the notes they came from. Nothing is written to "
        "a note without your approval.");
}

QString reviewTitle()
{
    return QStringLiteral("Review my day");
}

QString reviewText()
{
    return QStringLiteral("Recap today, capture tasks, file notes where they belong, polish what needs it.");
}

QString reviewHelp(const QString& keys)
{
    return QStringLiteral("Review today's notes (%1)").arg(keys);
}

QKeyCombination reviewDayShortcut()
{
    return Qt::CTRL | Qt::ALT | Qt::Key_3;
}

const QStringList& sampleQuestions()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QStringList questions {
        QStringLiteral("What did I decide about pricing, and where did I write it down?"),
        QStringLiteral("Summarise everything I've written about this project."),
        QStringLiteral("Which of my notes contradict each other?"),
    };
    return questions;
}

bool showsSetupHint(bool canAsk, bool discovering)
{
    // True in exactly the state where providerLabel reads "No model".
    return !canAsk && !discovering;
}

} // namespace vesk::emptystate

#include "Vault/Vault.h"

namespace vesk::assistantpanel {

// An empty result means the citation was opened. The callbacks on the path taken must be set, as
// calling an empty std::function throws.
std::optional<QString> openCitation(const QString& path, const CitationTarget& target)
{
    const auto kind = Vault::indexedKind(path);
    // Pages and stylesheets skip the listing and the relist; openDocument's answer alone decides.
    if (kind == VaultIndexedKind::page || kind == VaultIndexedKind::stylesheet) {
        if (target.openDocument(path))
            return std::nullopt;
        return citationGoneMessage(path);
    }
    if (!target.isListed(path))
        target.relist(path);
    // Asked again because relist returns nothing: its effect must be visible to isListed by the
    // time it returns, or a note just found is still reported as gone.
    if (target.isListed(path)) {
        target.select(path);
        return std::nullopt;
    }
    return citationGoneMessage(path);
}

} // namespace vesk::assistantpanel
