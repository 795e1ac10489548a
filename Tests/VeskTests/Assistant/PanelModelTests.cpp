/*
 * Checks the decisions behind the assistant panel as plain functions: values go in, and a menu,
 * label, set of enabled controls or message comes out. Most tests run a table of cases whose name
 * is printed on failure. Opening a citation is the exception to plain input and output, since it
 * acts through callbacks that the test supplies and watches.
 */
#include "Model/Assistant/PanelModel.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::assistantpanel;

namespace {

// Only the id and name vary between models; the prices are fixed, so models made here differ in
// nothing else that a label could show.
BrainModel panelTestModel(const QString& id, const QString& name)
{
    return BrainModel {id, name, 1000, 100, 3.0, 15.0, {}};
}

// Builds an option as a provider would report it. The models and the reason are taken by value and
// moved in, so callers can pass braced lists directly.
ProviderOption panelTestOption(BrainProviderID id, bool ready, std::vector<BrainModel> models,
    std::optional<QString> blocked = std::nullopt)
{
    ProviderOption option;
    option.providerID = id;
    option.isReady = ready;
    option.models = std::move(models);
    option.blockedReason = std::move(blocked);
    return option;
}

} // namespace

TEST(AssistantPanelModel, UniqueModelsKeepsTheFirstOfEachIdInOrder)
{
    const auto a = panelTestModel(u"a"_qs, u"A"_qs);
    const auto b = panelTestModel(u"b"_qs, u"B"_qs);
    const auto a2 = panelTestModel(u"a"_qs, u"A again"_qs);
    // Both a and b occur twice. The second a carries another name, which shows that the id alone
    // decides what counts as a duplicate and that the first entry's name survives.
    const auto kept = uniqueModels(panelTestOption(BrainProviderID::ollama, true, {a, b, a2, b}));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].displayName, u"A"_qs);
    EXPECT_EQ(kept[1].id, u"b"_qs);
}

TEST(AssistantPanelModel, ProviderMenu)
{
    const auto a = panelTestModel(u"a"_qs, u"A"_qs);
    const auto b = panelTestModel(u"b"_qs, u"B"_qs);
    // The expected labels take the price text from the model itself, so this test does not fix its
    // format. Both models have the same prices, so one string serves for a and b.
    const QString price = a.priceLabel();
    struct Case {
        const char* name;
        ProviderOption option;
        ProviderMenuEntry entry;
    };
    // Duplicates are dropped before the choice between button and submenu: {a, a} counts as one
    // model and gives a button, {a, b} gives a submenu. A provider that is not ready gets a
    // disabled entry without a submenu even when it lists two models, and its text ends with the
    // reason or, lacking one, with a fixed phrase.
    const Case cases[] = {
        {"ready with one model: a button", panelTestOption(BrainProviderID::ollama, true, {a}),
            {BrainProviderID::ollama, false, u"Ollama"_qs, u"computer"_qs, true, {}}},
        {"ready with the same model twice: a button",
            panelTestOption(BrainProviderID::anthropic, true, {a, a}),
            {BrainProviderID::anthropic, false, u"Anthropic"_qs, u"network-server"_qs, true, {}}},
        {"ready with two models: a submenu, the active one checked",
            panelTestOption(BrainProviderID::anthropic, true, {a, b}),
            {BrainProviderID::anthropic, true, u"Anthropic"_qs, u"network-server"_qs, true,
                {{u"a"_qs, u"A — "_qs + price, false}, {u"b"_qs, u"✓ B — "_qs + price, true}}}},
        {"not ready with a reason",
            panelTestOption(BrainProviderID::gemini, false, {a, b}, u"Add a key first."_qs),
            {BrainProviderID::gemini, false, u"Gemini — Add a key first."_qs, u"dialog-warning"_qs, false,
                {}}},
        {"not ready without a reason", panelTestOption(BrainProviderID::lmstudio, false, {}),
            {BrainProviderID::lmstudio, false, u"LM Studio — not available"_qs, u"dialog-warning"_qs, false,
                {}}},
    };
    for (const Case& c : cases) {
        ProviderMenuEntry expected = c.entry;
        // The table spells provider names out for reading. Swapping them for the names the program
        // uses keeps the test valid if a display name changes, while the rest of the text is still
        // compared exactly.
        expected.text
            = expected.text.replace(u"Ollama"_qs, brainprovider::displayName(BrainProviderID::ollama))
                  .replace(u"Anthropic"_qs, brainprovider::displayName(BrainProviderID::anthropic))
                  .replace(u"Gemini"_qs, brainprovider::displayName(BrainProviderID::gemini))
                  .replace(u"LM Studio"_qs, brainprovider::displayName(BrainProviderID::lmstudio));
        // The active choice is the same in every case: Anthropic with model b. That is why only b
        // carries the check mark in the submenu case.
        const auto entries = providerMenu({c.option}, BrainProviderID::anthropic, u"b"_qs);
        ASSERT_EQ(entries.size(), 1) << c.name;
        EXPECT_EQ(entries[0], expected) << c.name << ": " << entries[0].text.toStdString();
    }
}

TEST(AssistantPanelModel, ProviderLabel)
{
    const auto a = panelTestModel(u"a"_qs, u"A"_qs);
    // The first flag decides whether a model is shown as available. The price comes from the
    // model, so it is empty when none is given, and also in the two unavailable states below even
    // though a model is passed.
    EXPECT_EQ(providerLabel(true, false, u"Anthropic · A"_qs, a),
        (ProviderLabel {true, u"Anthropic · A"_qs, a.priceLabel()}));
    EXPECT_EQ(providerLabel(true, false, u"X"_qs, std::nullopt), (ProviderLabel {true, u"X"_qs, QString()}));
    // The second flag matters here, where nothing is available yet: true means a search is still
    // running, false means it ended without a model. The given text X is ignored in both cases.
    EXPECT_EQ(providerLabel(false, true, u"X"_qs, a),
        (ProviderLabel {false, u"Looking for a model…"_qs, QString()}));
    EXPECT_EQ(providerLabel(false, false, u"X"_qs, a), (ProviderLabel {false, u"No model"_qs, QString()}));
}

TEST(AssistantPanelModel, Enablement)
{
    struct Case {
        const char* name;
        PanelFacts facts;
        Enablement expected;
    };
    // The five arguments follow the order in which the table below lists them: can ask, streaming,
    // note, selection, turns. Facts not set here keep their defaults.
    const auto facts = [](bool canAsk, bool streaming, bool note, bool selection, bool turns) {
        PanelFacts f;
        f.canAsk = canAsk;
        f.isStreaming = streaming;
        f.hasNote = note;
        f.hasSelection = selection;
        f.hasTurns = turns;
        return f;
    };
    // Reading the expected flags by column: the first needs a model and a note, the second only a
    // model, the fourth a selection, and the fifth existing turns. Streaming switches off the
    // first four but leaves the fifth, so a new conversation can be started in the middle of an
    // answer.
    const Case cases[] = {
        {"idle with a note and a selection", facts(true, false, true, true, true),
            {true, true, true, true, true}},
        {"no note: no note actions", facts(true, false, false, false, false),
            {false, true, true, false, false}},
        {"no model: no actions, scopes stay", facts(false, false, true, true, false),
            {false, false, true, true, false}},
        {"streaming: nothing but a new conversation", facts(true, true, true, true, true),
            {false, false, false, false, true}},
        {"no selection: the selection scope is off", facts(true, false, true, false, true),
            {true, true, true, false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enablement(c.facts), c.expected) << c.name;
}

TEST(AssistantPanelModel, InlineNotePrecedence)
{
    const QString nothingSelected
        = u"Nothing is selected in the editor. Select some text, or switch scope."_qs;
    const QString noNote = u"No note is open. Pick one in the sidebar, or ask about the whole vault."_qs;
    const QString download = u"The latest version of Plans isn't readable yet, so there is nothing to send yet."_qs;
    const QString iCloudDownload
        = u"The latest version of Plans hasn't finished downloading from iCloud, so there is nothing to send yet."_qs;
    struct Case {
        const char* name;
        AIScope scope;
        bool hasNote;
        bool hasSelection;
        bool needsDownload;
        std::optional<QString> note;
        bool iCloudVault = false;
    };
    // Scope is looked at first. A selection scope asks for a selection, then for a note, and never
    // for the download; the note scope asks for a note, then for readable text. In the second case
    // both selection and note are missing, and the message about the selection wins.
    const Case cases[] = {
        {"vault needs nothing", AIScope::vault, false, false, true, std::nullopt},
        {"selection without one comes first", AIScope::selection, false, false, false, nothingSelected},
        {"selection with one but no note", AIScope::selection, false, true, false, noNote},
        {"note scope without a note", AIScope::note, false, false, true, noNote},
        {"note scope, not readable yet", AIScope::note, true, false, true, download},
        {"note scope, not downloaded from iCloud", AIScope::note, true, false, true, iCloudDownload, true},
        {"selection scope ignores the download", AIScope::selection, true, true, true, std::nullopt},
        {"note scope, all there", AIScope::note, true, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        PanelFacts f;
        f.scope = c.scope;
        f.hasNote = c.hasNote;
        f.hasSelection = c.hasSelection;
        f.noteNeedsDownload = c.needsDownload;
        f.iCloudVault = c.iCloudVault;
        // The title appears in the two download messages, so it must match the name written into
        // the expected texts above.
        f.noteTitle = u"Plans"_qs;
        EXPECT_EQ(inlineNote(f), c.note) << c.name;
    }
}

TEST(AssistantPanelModel, SendingAndCitationAlert)
{
    // Whitespace alone does not count as a question, and the second argument blocks sending even
    // when there is text. Spaces around a real question do no harm.
    EXPECT_FALSE(shouldSend(u"  \n "_qs, false));
    EXPECT_FALSE(shouldSend(u"question"_qs, true));
    EXPECT_TRUE(shouldSend(u" question "_qs, false));

    EXPECT_EQ(citationGoneMessage(u"x/y.md"_qs),
        u"“x/y.md” isn't in the vault any more. It may have been renamed or deleted since this answer was written."_qs);
}

TEST(AssistantPanelModel, OpeningACitation)
{
    struct Case {
        const char* name;
        QString path;
        bool listedAtFirst;
        bool listedAfterRelist;
        bool documentOpens;
        int relists;
        std::optional<QString> selected;
        bool alert;
    };
    // A note missing from the list gets exactly one relist before the alert, because the list may
    // be out of date. Other files skip the relist and go straight to opening as a document, so
    // their count stays 0 whether or not that works.
    const Case cases[] = {
        {"a listed note", u"a.md"_qs, true, true, false, 0, u"a.md"_qs, false},
        {"a note that a relist finds", u"new.md"_qs, false, true, false, 1, u"new.md"_qs, false},
        {"a note moved away relists once, then alerts", u"gone.md"_qs, false, false, false, 1, std::nullopt,
            true},
        {"a saved page opens as a document", u"web/p.html"_qs, false, false, true, 0, std::nullopt, false},
        {"a stylesheet that will not open alerts", u"s.css"_qs, false, false, false, 0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        int relists = 0;
        std::optional<QString> selected;
        CitationTarget target;
        // The answer depends on how often relist has run, which imitates a list that is refreshed
        // in between. The callbacks capture locals of this iteration by reference, so the target
        // must not be used beyond it.
        target.isListed
            = [&](const QString&) { return relists == 0 ? c.listedAtFirst : c.listedAfterRelist; };
        target.relist = [&](const QString&) { ++relists; };
        target.select = [&](const QString& p) { selected = p; };
        target.openDocument = [&](const QString&) { return c.documentOpens; };
        // An empty result means the citation was opened, either as a selected note or as a
        // document; otherwise it holds the message to show.
        const auto problem = openCitation(c.path, target);
        EXPECT_EQ(relists, c.relists) << c.name;
        EXPECT_EQ(selected, c.selected) << c.name;
        EXPECT_EQ(problem.has_value(), c.alert) << c.name;
        if (problem) {
            EXPECT_EQ(*problem, citationGoneMessage(c.path)) << c.name;
        }
    }
}
