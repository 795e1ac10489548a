/*
 * Pins down the text and data the chat feature hands to a model: system prompts per scope,
 * passages cut from the open note, search results for a question, cancellation checks and one
 * refusal message. Expected prompts are assembled here from constants plus the output of
 * ChatRewrite, VaultPlanner and VaultContext::Coverage, so wording owned by those classes can
 * change without edits here, while the order and line breaks between blocks cannot. Most tests
 * walk a table of named cases and print the name on failure. The retrieval tests pair a real index
 * in a temporary directory with an embedder that counts its calls.
 */
#include "Brain/ChatPrompts.h"

#include "Brain/BrainProvider.h"
#include "Brain/ChatRewrite.h"
#include "Brain/VaultPlanner.h"
#include "Index/BrainError.h"
#include "Index/EmbeddingProvider.h"
#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Note.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace vesk;

namespace {

// The fixed pieces as the prompts must carry them, written out here independently of the resource files.
const QString chatExpectedVaultOpening = u"You answer questions about the user's own Markdown notes.\n\n"_qs;
// Follows the coverage description directly, hence the two leading line feeds, and ends in a blank
// line so that the reminder paragraph starts on its own. The source lines break in mid-word
// ("valu" then "e"), because adjacent literals are joined with nothing between them; adding a
// space at such a seam would change the text.
const QString chatExpectedVaultRules =
    u"\n\nDo not fill gaps from general knowledge. Cite the notes you use by their title as you go"
    u". Be concise; the answer is read in a narrow side panel. Never recite an inventory of the "
    u"vault \u2014 its folder tree or a list of its notes \u2014 unless the user explicitly asks for that "
    u"list; describing what you did or found beats enumerating what exists.\n\nNEVER invent a valu"
    u"e. If the notes do not contain the number, identifier, date or fact that was asked for, sa"
    u"y you could not find it \u2014 a guess presented as their own data is the worst answer you can "
    u"give. Notes may embed images (`![](\u2026)` lines); you cannot see inside an image, so when the"
    u" answer likely lives in one, point to the note that holds the picture instead of guessing."
    u"\n\nWhen the user asks for THEIR OWN number or identifier \u2014 \"my ABN\", \"my account number\", \""
    u"my policy number\" \u2014 a value recorded under another organisation's name (a fund, a bank, a "
    u"supplier, a client) is that organisation's identifier, not the user's. Prefer a value reco"
    u"rded without such attribution, and mention the other only to say whose it is.\n\n"_qs;
const QString chatExpectedSelectionOpening =
    u"You answer questions about the piece of the user's note that you are given.\n\nWork only fro"
    u"m that text. If it doesn't answer the question, say so \u2014 never invent a value the text doe"
    u"s not contain. Be concise; the answer is read in a narrow side panel.\n"_qs;
// One more line feed than the selection prompt, 251 units instead of 250, which leaves a blank
// line before the reminder paragraph. It reads the constant above during static initialisation,
// which runs in order of definition within a source file, so it has to stay below it.
const QString chatExpectedNoteOpening = chatExpectedSelectionOpening + u"\n"_qs;
// The lean form leaves out the sentence about remove_property, since the lean vault prompt carries
// no planning block that would explain such an operation.
const QString chatExpectedReminderLean =
    u"A note's reminder is set or removed with the bell in the toolbar, or removed with Remove R"
    u"eminder in its menu in the sidebar. "
    u"Never say a reminder was set, moved or removed unless a plan that does it was applied."_qs;
const QString chatExpectedReminderFull =
    u"A note's reminder is set or removed with the bell in the toolbar, or removed with Remove R"
    u"eminder in its menu in the sidebar. "
    u"In a plan, remove a reminder with remove_property and the key \"remind\"; its \"repeat\" goes "
    u"with it. "
    u"Never say a reminder was set, moved or removed unless a plan that does it was applied."_qs;
const QString chatExpectedGeneralKnowledge =
    u"You are answering from general knowledge. The user's notes were searched and nothing relev"
    u"ant came back, and they have chosen to be answered anyway.\n\nSay plainly when you are unsur"
    u"e. Do not claim anything comes from their notes, and do not cite a note title \u2014 you have n"
    u"ot been shown any. Be concise; the answer is read in a narrow side panel."_qs;
// Fills in just the path and title, which is enough for the chunk tests. The retrieval test adds
// the url and dates itself before indexing.
Note chatPromptNote(const QString& path, const QString& title)
{
    Note note;
    note.relativePath = path;
    note.title = title;
    return note;
}

} // namespace

TEST(ChatPrompts, PiecesHaveTheirLengths)
{
    EXPECT_EQ(chatExpectedVaultOpening.size(), 59);
    EXPECT_EQ(chatExpectedVaultRules.size(), 1069);
    EXPECT_EQ(chatExpectedSelectionOpening.size(), 250);
    EXPECT_EQ(chatExpectedNoteOpening.size(), 251);
}

// The argument is the lean flag: false gives the paragraph with the plan sentence, true the one
// without it.
TEST(ChatPrompts, ReminderParagraph)
{
    EXPECT_EQ(ChatPrompts::reminderInstructions(false), chatExpectedReminderFull);
    EXPECT_EQ(ChatPrompts::reminderInstructions(true), chatExpectedReminderLean);
}

// Compares whole prompts instead of searching for fragments, so a misplaced block, a doubled line
// feed or a missing one fails as surely as wrong words.
TEST(ChatPrompts, SystemPromptForEachScope)
{
    const QString rewrite = ChatRewrite::instructions();
    const QString noteFile = ChatRewrite::noteFileInstructions();
    const QString planning = VaultPlanner::planningInstructions();
    const VaultContext::Coverage whole = VaultContext::Coverage::whole(12);
    const VaultContext::Coverage partial = VaultContext::Coverage::partial(3, 40);
    // A vault prompt without coverage is expected to contain the same description as an empty
    // coverage, so std::nullopt must not simply leave a gap between the opening and the rules.
    const QString noCoverage = VaultContext::Coverage::empty(QString()).promptDescription();
    struct Case {
        const char* name;
        AIScope scope;
        std::optional<VaultContext::Coverage> coverage;
        bool lean;
        QString prompt;
    };
    // Lean drops the long blocks (planning, rewrite, note file) but keeps the separators: the full
    // note prompt is reminder, line feed, rewrite, line feed, file block, and its lean form
    // therefore ends in two line feeds. The selection prompt has no reminder paragraph in either
    // form. Coverage matters to the vault scope alone, which the "ignores coverage" rows check by
    // passing one to the others.
    const Case cases[] = {
        {"vault, no coverage", AIScope::vault, std::nullopt, false,
            chatExpectedVaultOpening + noCoverage + chatExpectedVaultRules + chatExpectedReminderFull + u"\n"_qs + planning},
        {"vault, no coverage, lean", AIScope::vault, std::nullopt, true,
            chatExpectedVaultOpening + noCoverage + chatExpectedVaultRules + chatExpectedReminderLean + u"\n"_qs},
        {"vault, whole", AIScope::vault, whole, false,
            chatExpectedVaultOpening + whole.promptDescription() + chatExpectedVaultRules + chatExpectedReminderFull + u"\n"_qs + planning},
        {"vault, whole, lean", AIScope::vault, whole, true,
            chatExpectedVaultOpening + whole.promptDescription() + chatExpectedVaultRules + chatExpectedReminderLean + u"\n"_qs},
        {"vault, partial", AIScope::vault, partial, false,
            chatExpectedVaultOpening + partial.promptDescription() + chatExpectedVaultRules + chatExpectedReminderFull + u"\n"_qs + planning},
        {"vault, partial, lean", AIScope::vault, partial, true,
            chatExpectedVaultOpening + partial.promptDescription() + chatExpectedVaultRules + chatExpectedReminderLean + u"\n"_qs},
        {"note", AIScope::note, std::nullopt, false,
            chatExpectedNoteOpening + chatExpectedReminderFull + u"\n"_qs + rewrite + u"\n"_qs + noteFile},
        {"note, lean", AIScope::note, std::nullopt, true, chatExpectedNoteOpening + chatExpectedReminderLean + u"\n\n"_qs},
        {"note ignores coverage", AIScope::note, whole, false,
            chatExpectedNoteOpening + chatExpectedReminderFull + u"\n"_qs + rewrite + u"\n"_qs + noteFile},
        {"selection", AIScope::selection, std::nullopt, false, chatExpectedSelectionOpening + rewrite},
        {"selection, lean", AIScope::selection, std::nullopt, true, chatExpectedSelectionOpening},
        {"selection ignores coverage", AIScope::selection, partial, true, chatExpectedSelectionOpening},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatPrompts::systemPrompt(c.scope, c.coverage, c.lean), c.prompt) << c.name;
    // The three blocks differ from one another and are not empty, so each row above tells them apart.
    EXPECT_FALSE(rewrite.isEmpty());
    EXPECT_NE(planning, noteFile);
    EXPECT_NE(noCoverage, whole.promptDescription());
}

TEST(ChatPrompts, GeneralKnowledgePrompt) { EXPECT_EQ(ChatPrompts::generalKnowledgePrompt(), chatExpectedGeneralKnowledge); }

// The lookup is case-sensitive: "Vault" is no scope although "vault" is. Unknown and empty names
// give std::nullopt instead of falling back to a default scope.
TEST(ChatPrompts, Scopes)
{
    EXPECT_EQ(rawValue(AIScope::vault), u"vault"_qs);
    EXPECT_EQ(rawValue(AIScope::note), u"note"_qs);
    EXPECT_EQ(rawValue(AIScope::selection), u"selection"_qs);
    EXPECT_EQ(aiScopeNamed(u"selection"), AIScope::selection);
    EXPECT_EQ(aiScopeNamed(u"Vault"), std::nullopt);
    EXPECT_EQ(aiScopeNamed(u""), std::nullopt);
}

TEST(ChatPrompts, Chunks)
{
    const QString longParagraph = QString(30000, u'x');
    // Exactly the character budget, so a following paragraph finds nothing left and yields no
    // chunk at all, not an empty one.
    const QString exactParagraph = QString(24000, u'y');
    // 24,001 characters of 24,002 UTF-16 units: the decomposed letter counts once.
    const QString decomposedFirst = u"e\u0301"_qs + QString(24000, u'z');
    struct Case {
        const char* name;
        QString text;
        std::vector<std::pair<int, QString>> chunks; // ordinal, text
    };
    // Ordinals number the pieces between double line feeds after the outer blanks are trimmed.
    // "A\n\n\n\nB" splits into A, an empty piece and B; the empty one is dropped but keeps its
    // number, so B is 2. With three line feeds the second piece is "\nB", trimmed to B with
    // ordinal 1. The budget counts paragraph text, not separators: 23,998 letters leave room for
    // two more, so "bcd" becomes "bc". In "\r\n\r\n" no two line feeds touch, so the text stays
    // one piece.
    const Case cases[] = {
        {"blank lines only", u"\n \n\t\n\n"_qs, {}},
        {"empty", u""_qs, {}},
        {"A, four line feeds, B", u"A\n\n\n\nB"_qs, {{0, u"A"_qs}, {2, u"B"_qs}}},
        {"A, three line feeds, B", u"A\n\n\nB"_qs, {{0, u"A"_qs}, {1, u"B"_qs}}},
        {"surrounding blanks are trimmed", u"  \n\nfirst \n\n second\n"_qs, {{0, u"first"_qs}, {1, u"second"_qs}}},
        {"a paragraph of 30,000 characters", longParagraph, {{0, longParagraph.left(24000)}}},
        {"after exactly 24,000 characters nothing more", exactParagraph + u"\n\nmore"_qs, {{0, exactParagraph}}},
        {"the budget is shared and cuts the last piece", QString(23998, u'a') + u"\n\nbcd"_qs,
            {{0, QString(23998, u'a')}, {1, u"bc"_qs}}},
        {"characters, not code units", decomposedFirst, {{0, decomposedFirst.left(24001)}}},
        {"CR LF pairs do not separate", u"a\r\n\r\nb"_qs, {{0, u"a\r\n\r\nb"_qs}}},
    };
    for (const Case& c : cases) {
        const std::vector<RetrievedChunk> chunks = ChatPrompts::chunks(c.text, std::nullopt, std::nullopt);
        // Must be an ASSERT: the loop below indexes the expected chunks by the actual count and
        // would run past their end if there were more chunks than expected.
        ASSERT_EQ(chunks.size(), c.chunks.size()) << c.name;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].ordinal, c.chunks[i].first) << c.name;
            EXPECT_EQ(chunks[i].text, c.chunks[i].second) << c.name;
            // Text taken straight from the note is not ranked, so its score is the constant 1.0,
            // which a double holds exactly and which can be compared with ==.
            EXPECT_EQ(chunks[i].score, 1.0) << c.name;
        }
    }
}

TEST(ChatPrompts, ChunkPathsAndTitles)
{
    struct Case {
        const char* name;
        std::optional<Note> note;
        std::optional<QString> label;
        QString path;
        QString title;
    };
    // Without a note the path is "current note", and the title is the label if there is one. With
    // a note the label is appended to the title after an em dash. The path stands in for an empty
    // title just when no label is given.
    const Case cases[] = {
        {"no note, no label", std::nullopt, std::nullopt, u"current note"_qs, u"current note"_qs},
        {"no note, selection", std::nullopt, u"selection"_qs, u"current note"_qs, u"selection"_qs},
        {"a note", chatPromptNote(u"Work/Plans.md"_qs, u"Plans"_qs), std::nullopt, u"Work/Plans.md"_qs, u"Plans"_qs},
        {"a note's selection", chatPromptNote(u"Work/Plans.md"_qs, u"Plans"_qs), u"selection"_qs, u"Work/Plans.md"_qs,
            u"Plans \u2014 selection"_qs},
        {"a note without a title", chatPromptNote(u"x/.md"_qs, u""_qs), std::nullopt, u"x/.md"_qs, u"x/.md"_qs},
        {"a selection of a note without a title", chatPromptNote(u"x/.md"_qs, u""_qs), u"selection"_qs, u"x/.md"_qs,
            u" \u2014 selection"_qs},
    };
    for (const Case& c : cases) {
        const std::vector<RetrievedChunk> chunks = ChatPrompts::chunks(u"one\n\ntwo"_qs, c.note, c.label);
        ASSERT_EQ(chunks.size(), 2u) << c.name;
        // Both paragraphs must carry the same path and title, so that any of them can be traced
        // back to its note.
        for (const RetrievedChunk& chunk : chunks) {
            EXPECT_EQ(chunk.notePath, c.path) << c.name;
            EXPECT_EQ(chunk.noteTitle, c.title) << c.name;
        }
    }
}

namespace {

// Stands in for a real provider and records how it is used. The mode selects between the
// situations retrieval has to cope with: no configuration, a usable vector, or an exception.
class ChatPromptsCountingEmbedder final : public EmbeddingProvider {
public:
    enum class Mode { unconfigured, answers, fails };
    explicit ChatPromptsCountingEmbedder(Mode mode) : m_mode(mode) {}
    QString id() const override { return u"counting"_qs; }
    QString displayName() const override { return u"Counting"_qs; }
    int dimensions() const override { return 3; }
    bool isConfigured() const override { return m_mode != Mode::unconfigured; }
    int maxChunkCharacters() const override { return 1000; }
    std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token) const override
    {
        // Counted before the throw, so a failing call still shows up as one attempt.
        ++calls;
        lastTexts = texts;
        if (m_mode == Mode::fails)
            throw BrainError::unavailable(u"The embedder is off."_qs);
        // One vector whatever the number of texts, which suits a single query, with as many
        // components as dimensions() reports.
        return {{1, 0, 0}};
    }
    // embed() is const in the interface, so the records it keeps have to be mutable.
    mutable std::atomic<int> calls = 0;
    mutable QStringList lastTexts;

private:
    Mode m_mode;
};

} // namespace

// With no engine there is nothing to search, so the result is empty and no embedding is requested,
// even though this embedder is configured and would answer.
TEST(ChatPrompts, RetrieveWithoutAnEngineNeverEmbeds)
{
    ChatPromptsCountingEmbedder embedder(ChatPromptsCountingEmbedder::Mode::answers);
    EXPECT_TRUE(ChatPrompts::retrieve(u"where is the plan"_qs, nullptr, embedder).empty());
    EXPECT_EQ(embedder.calls, 0);
}

// An embedder that is missing or broken must cost the user no results: the word search alone still
// has to fill the list.
TEST(ChatPrompts, RetrieveAsksTheEngineWhateverTheEmbedderDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto index = std::make_shared<NoteIndex>(dir.filePath(u"index.sqlite"_qs));
    // Twelve notes contain the query word, so the limit and not the supply decides how many
    // passages come back. Raising retrievalLimit above 12 means adding notes here. Only the index
    // is filled; no Markdown files are written.
    for (int i = 0; i < 12; ++i) {
        Note note = chatPromptNote(QStringLiteral("Garden %1.md").arg(i), QStringLiteral("Garden %1").arg(i));
        note.url = dir.filePath(note.relativePath);
        // A fixed, shared date keeps the data the same on every run.
        note.modified = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        note.created = note.modified;
        const FrontmatterDoc doc(QStringLiteral("The tomato bed number %1 needs water.\n").arg(i));
        ASSERT_TRUE(index->reindex(note, MarkdownScanner::scan(doc.body, true), doc));
    }
    const SearchEngine engine(index);
    struct Case { const char* name; ChatPromptsCountingEmbedder::Mode mode; int calls; };
    // An unconfigured embedder must not be called. A failing one is called once, and its exception
    // must stay inside retrieve(), or the test would end there.
    const Case cases[] = {
        {"not configured", ChatPromptsCountingEmbedder::Mode::unconfigured, 0},
        {"answers", ChatPromptsCountingEmbedder::Mode::answers, 1},
        {"fails", ChatPromptsCountingEmbedder::Mode::fails, 1},
    };
    for (const Case& c : cases) {
        ChatPromptsCountingEmbedder embedder(c.mode);
        const std::vector<RetrievedChunk> passages = ChatPrompts::retrieve(u"tomato"_qs, &engine, embedder);
        EXPECT_EQ(passages.size(), std::size_t(ChatPrompts::retrievalLimit)) << c.name;
        EXPECT_EQ(embedder.calls, c.calls) << c.name;
        // Without a call there is no recorded text to compare. With one, the question must arrive
        // unchanged and as the single text.
        if (c.calls > 0) {
            EXPECT_EQ(embedder.lastTexts, QStringList{u"tomato"_qs}) << c.name;
        }
    }
}

// Two unrelated exceptions mean that work was stopped: the provider's own cancelled error and
// TaskCancelled. Other BrainError kinds and foreign exceptions are real failures. The last row
// passes a null exception_ptr, which must be ruled out before any rethrow, since
// std::rethrow_exception requires a non-null one.
TEST(ChatPrompts, Cancellation)
{
    struct Case { const char* name; std::exception_ptr error; bool cancellation; };
    const Case cases[] = {
        {"the provider's cancellation", std::make_exception_ptr(BrainError::cancelled()), true},
        {"a stopped task", std::make_exception_ptr(TaskCancelled()), true},
        {"unavailable", std::make_exception_ptr(BrainError::unavailable(u"Off."_qs)), false},
        {"a status code", std::make_exception_ptr(BrainError::http(503, u"busy"_qs)), false},
        {"another kind of error", std::make_exception_ptr(std::runtime_error("disk")), false},
        {"no error", std::exception_ptr(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatPrompts::isCancellation(c.error), c.cancellation) << c.name;
}

// The count changes the grammar as well as the number: "1 change that isn't" against "2 changes
// that aren't".
TEST(ChatPrompts, OnlyNonFilingMessage)
{
    EXPECT_EQ(ChatPrompts::onlyNonFilingMessage(1),
        u"The model proposed 1 change that isn't filing \u2014 rewrites or deletions \u2014 and organising only moves "
        u"notes, so nothing was proposed. Nothing was changed."_qs);
    EXPECT_EQ(ChatPrompts::onlyNonFilingMessage(2),
        u"The model proposed 2 changes that aren't filing \u2014 rewrites or deletions \u2014 and organising only moves "
        u"notes, so nothing was proposed. Nothing was changed."_qs);
}
