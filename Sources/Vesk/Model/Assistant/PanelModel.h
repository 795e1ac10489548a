#pragma once

// The decisions of the assistant panel, without widgets: the provider and model menu, what is enabled, the
// one inline note under the header, what sending passes to the session, the text of a citation that cannot be
// opened, and the panel's shortcuts. The panel's widgets draw what these return.

#include "Model/Assistant/BrainSessionTypes.h"

#include <QKeyCombination>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::assistantpanel {

// One row of the provider and model menu: a submenu of models (a ready provider with two or more distinct
// models) or a button that chooses the provider with its default model.
struct ProviderMenuEntry {
    struct ModelRow {
        QString id;
        QString text; // modelLabel()
        bool selected = false;
        friend bool operator==(const ModelRow&, const ModelRow&) = default;
    };
    BrainProviderID provider = BrainProviderID::ollama;
    bool isSubmenu = false;
    QString text; // the provider's name; a provider not ready adds " — " and why
    QString iconName; // freedesktop icon name
    bool enabled = true;
    QList<ModelRow> models; // submenus only
    friend bool operator==(const ProviderMenuEntry&, const ProviderMenuEntry&) = default;
};

// The option's models without later repeats of an id, order kept.
std::vector<BrainModel> uniqueModels(const ProviderOption& option);
// "✓ " when selected, the model's name, " — ", its price.
QString modelLabel(const BrainModel& model, bool selected);
QList<ProviderMenuEntry> providerMenu(const std::vector<ProviderOption>& options,
    const std::optional<BrainProviderID>& activeProvider, const QString& activeModelID);

// The provider menu's own label: the active summary while a model can answer; otherwise why not.
struct ProviderLabel {
    bool ready = false;
    QString text;
    QString price; // empty unless ready
    friend bool operator==(const ProviderLabel&, const ProviderLabel&) = default;
};
ProviderLabel providerLabel(bool canAsk, bool discovering, const QString& activeSummary,
    const std::optional<BrainModel>& activeModel);

struct PanelFacts {
    bool canAsk = false;
    bool isStreaming = false;
    bool hasNote = false; // a note is selected in the workspace
    bool hasSelection = false; // the focused editor has a non-empty selection
    bool hasTurns = false;
    bool noteNeedsDownload = false;
    bool iCloudVault = false; // the vault is kept by iCloud Drive
    QString noteTitle; // the selected note's title
    AIScope scope = AIScope::vault;
};

struct Enablement {
    bool noteActions = false; // quick actions and "File This Note"
    bool vaultActions = false; // "Organise My Notes", "Review My Day"
    bool scopeItems = false; // "Whole Vault", "This Note"
    bool selectionScope = false; // "Selection"
    bool newConversation = false;
    friend bool operator==(const Enablement&, const Enablement&) = default;
};
Enablement enablement(const PanelFacts& facts);

// The note under the header, the first that applies: nothing selected for the selection scope, no note open
// for a note or selection question, the note's newest version not downloaded yet.
std::optional<QString> inlineNote(const PanelFacts& facts);

// Whether a submitted text goes to the session: not blank, and nothing streaming.
bool shouldSend(const QString& text, bool isStreaming);

// The alert of a cited path that is not in the vault (after relisting once).
QString citationGoneTitle();
QString citationGoneMessage(const QString& path);

// The panel's shortcuts. Command maps to Ctrl, Option to Alt, Control to Meta (the Super key).
QKeyCombination newConversationShortcut();
std::optional<QKeyCombination> quickActionShortcut(QuickAction action);
QString quickActionIconName(QuickAction action);

} // namespace vesk::assistantpanel

namespace vesk::emptystate {

QString introTitle();
QString introText();
QString reviewTitle();
QString reviewText();
// The review card's tooltip; `keys` is the native text of the shortcut of "Review My Day".
QString reviewHelp(const QString& keys);
// Ctrl+Alt+3, the application's "Review My Day".
QKeyCombination reviewDayShortcut();
const QStringList& sampleQuestions();
// The setup hint shows once the search for providers ended without one that can answer.
bool showsSetupHint(bool canAsk, bool discovering);

} // namespace vesk::emptystate

namespace vesk::assistantpanel {

// What opening a cited path needs of the workspace.
struct CitationTarget {
    std::function<bool(const QString& path)> isListed; // a note with this vault-relative path is listed
    std::function<void(const QString& path)> relist; // lists the vault again, the note at `path` at once
    std::function<void(const QString& path)> select; // selects the note
    std::function<bool(const QString& path)> openDocument; // opens a saved page or stylesheet
};
// Opens a cited note, relisting the vault once when it is not listed, or a saved page or stylesheet; returns
// the alert's message when the path is not in the vault.
std::optional<QString> openCitation(const QString& path, const CitationTarget& target);

} // namespace vesk::assistantpanel
