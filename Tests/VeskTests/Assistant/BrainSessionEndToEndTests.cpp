// The assistant end to end over a real vault, index, vault session and workspace: a loopback server plays a
// local model behind Ollama's OpenAI-compatible API and answers each chat request from a script, while a
// second loopback server poses as OpenAI, whose key is saved but which was never chosen: it must never be
// asked anything. A vault question streams into its turn with its passages; Tighten proposes an edit that
// the inspector writes; a plan answer and an organise pass are approved and applied; a title is suggested.

#include "Assistant/BrainSessionFixture.h"

#include "Brain/Keychain.h"
#include "Brain/NoteTitler.h"
#include "Brain/OpenAICompatibleProvider.h"
#include "Brain/ProviderTestSupport.h"
#include "Views/NotePane/InspectorPane.h"

#include <QFile>
#include <QJsonArray>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Drives one BrainSession through a question, a rewrite, a plan, an organise pass and a title,
// with HTTP requests going to loopback servers. The steps share one vault and build on each other:
// the rewrite changes the draft, the plan moves the changed draft out of Inbox, and organising
// then finds a single note left there. They also share one list of replies, handed out in the
// order of the chat requests, so a step that is added, removed or moved shifts the replies of
// those after it. The key store is replaced for the length of the test.
class BrainSessionEndToEnd : public BrainSessionFixture {
protected:
    BrainSessionEndToEnd() : BrainSessionFixture(QStringLiteral("brain-end-to-end")) {}

    void SetUp() override
    {
        BrainSessionFixture::SetUp();
        // The store is set through a static call and so applies beyond this object. It has to be
        // in place before the test saves a key or builds a session.
        Keychain::setStore(keys);
    }
    void TearDown() override
    {
        // Taken out before the base class cleans up, so that the next test does not find this
        // one's key.
        Keychain::setStore(nullptr);
        BrainSessionFixture::TearDown();
    }

    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
};

TEST_F(BrainSessionEndToEnd, AQuestionARewriteAPlanAnOrganisePassAndATitle)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    const QByteArray garden = "Tomatoes need six hours of sun.\n\nWater them in the morning.\n";
    const QByteArray draft = "This is a really very long-winded sentence that says almost nothing at all.\n";
    const QByteArray tomatoes = "When to plant tomatoes and beans in the garden, and which side gets the sun.\n";
    writeFile(root + QStringLiteral("/Home/Garden.md"), garden);
    writeFile(root + QStringLiteral("/Work/Budget.md"), "Quarterly budget review with the finance team.\n");
    writeFile(root + QStringLiteral("/Projects/Roadmap.md"), "Client roadmap and milestones.\n");
    writeFile(root + QStringLiteral("/Inbox/Draft.md"), draft);
    writeFile(root + QStringLiteral("/Inbox/Tomatoes.md"), tomatoes);

    // In order: the vault question, Tighten, the plan, the folder for the organise pass, and the
    // title.
    const QStringList replies{
        QStringLiteral("Six hours of sun, from Garden."),
        QStringLiteral("A long-winded sentence that says nothing.\n"),
        QStringLiteral("File it.\n```json\n{\"summary\": \"File the draft\", \"operations\": [{\"op\": \"move_note\", "
                       "\"from\": \"Inbox/Draft.md\", \"to\": \"Projects/Draft.md\"}]}\n```"),
        QStringLiteral("Home"),
        QStringLiteral("Tomato Planting Notes"),
    };
    std::mutex lock;
    int next = 0;
    std::vector<RecordedRequest> chats;
    LoopbackServer ollama([&](const RecordedRequest& request) {
        // Listing the models is answered before the counter is touched, so discovery can ask
        // repeatedly without using up a reply.
        if (request.target == "/v1/models")
            return ScriptedReply::plain(200, R"({"data":[{"id":"llama3.2:latest"}]})");
        if (request.target != "/v1/chat/completions")
            return ScriptedReply::plain(404, "");
        std::lock_guard guard(lock);
        chats.push_back(request);
        // A sixth chat request gets a server error instead of reading past the end of the list.
        if (next >= replies.size())
            return ScriptedReply::plain(500, R"({"error":{"message":"unexpected question"}})");
        // The counter moves on while the lock is held, so two overlapping requests cannot receive
        // the same reply.
        return ScriptedReply::chunked(200, ScriptedReply::split(ollamaStream(replies[next++]), 40));
    });
    LoopbackServer remote([](const RecordedRequest&) { return ScriptedReply::plain(500, "{}"); });
    // Saved before the session is built, because OpenAI is expected to be ready straight after
    // construction.
    Keychain::set(QStringLiteral("sk-never-used"), "openai");

    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 5; }, 30000));
    // The question draws its passages from the index, so asking before indexing ends could miss
    // Garden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.session() && !workspace.session()->indexing(); }, 30000));

    BrainSession::Options options = sessionOptions(nullptr);
    // Only Ollama's address is changed. LM Studio keeps the fixture's refusing port, so discovery
    // finds one local server.
    options.ollamaURL = QUrl(ollama.url(QStringLiteral("/v1")));
    // Holds the remote server by reference, which works because that server is declared before the
    // session and outlives it.
    options.makeProvider = [&remote](BrainProviderID id) -> std::shared_ptr<BrainProvider> {
        if (id == BrainProviderID::openai)
            return OpenAICompatibleProvider::openAI(QStringLiteral("gpt-5-mini"), loopbackTransport(remote, QStringLiteral("/v1")));
        if (id == BrainProviderID::apple)
            return nullptr;
        return std::make_shared<ScriptedBrain>(id, false, ScriptedBrain::twoModels());
    };
    BrainSession session(options);
    ASSERT_TRUE(session.options()[5].isReady); // the key makes OpenAI an offer, not a choice
    // Nothing was stored as a choice and the fixture turns off the probe at start, so no provider
    // is active until the refresh below finds Ollama.
    EXPECT_FALSE(session.activeProviderID().has_value());
    session.askVesk(workspace);
    EXPECT_EQ(workspace.inspectorTab(), Workspace::InspectorTab::ai);
    session.refreshProviders(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.discovering(); }, 30000));
    ASSERT_EQ(session.activeProviderID(), BrainProviderID::ollama);
    ASSERT_TRUE(session.canAsk());

    // A vault question: the whole small vault is packed, and the answer streams into its turn.
    session.ask(QStringLiteral("How much sun do tomatoes need?"), std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(settled(session));
    const ChatTurn answer = session.turns().back();
    EXPECT_EQ(answer.text, replies[0]);
    EXPECT_EQ(answer.failure, std::nullopt);
    EXPECT_TRUE(std::any_of(answer.citations.begin(), answer.citations.end(), [](const RetrievedChunk& chunk) {
        return chunk.notePath == u"Home/Garden.md" && chunk.text.contains(QStringLiteral("six hours"));
    }));
    ASSERT_EQ(chats.size(), 1u);
    // A citation shows only what the turn lists; this shows that the note's text really went to
    // the model.
    EXPECT_TRUE(chats[0].body.contains("Tomatoes need six hours of sun."));

    // Tighten the draft and approve it through the inspector.
    std::optional<Note> draftNote;
    for (const Note& note : workspace.notes()) {
        if (note.relativePath == u"Inbox/Draft.md")
            draftNote = note;
    }
    ASSERT_TRUE(draftNote.has_value());
    session.setScope(AIScope::note);
    session.run(QuickAction::tighten, draftNote, session.noteText(draftNote), std::nullopt);
    ASSERT_TRUE(settled(session));
    ASSERT_TRUE(session.pendingEdit().has_value());
    // A copy, because the pending edit is cleared two lines down while the inspector still needs
    // its contents.
    const NoteEdit edit = *session.pendingEdit();
    EXPECT_EQ(edit.original, QString::fromUtf8(draft));
    session.setPendingEdit(std::nullopt);
    InspectorPane inspector(&workspace);
    std::optional<QString> alerted;
    inspector.alert = [&](const QString& sentence) { alerted = sentence; };
    inspector.applyAIEdit(edit);
    EXPECT_EQ(alerted, std::nullopt);
    EXPECT_EQ(readFile(root + QStringLiteral("/Inbox/Draft.md")), edit.replacement.toUtf8());
    // Without this the check above would also pass for a rewrite equal to the draft.
    EXPECT_NE(readFile(root + QStringLiteral("/Inbox/Draft.md")), draft);

    // A plan answer, reviewed and applied.
    session.setScope(AIScope::vault);
    // Tighten left the scope on the note, so it was set back to the vault before this question.
    session.ask(QStringLiteral("Where should the draft go?"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.pendingPlan().empty(); }, 30000));
    EXPECT_EQ(session.turns().back().planOperations, 1);
    session.applyPendingPlan(session.pendingPlan(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.lastPlanReport().has_value(); }, 30000));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Inbox/Draft.md")));
    // The moved file must hold the rewritten text, which shows that the plan acted on what the
    // inspector wrote.
    EXPECT_EQ(readFile(root + QStringLiteral("/Projects/Draft.md")), edit.replacement.toUtf8());
    EXPECT_TRUE(session.pendingPlan().empty());

    // Organising the vault: the real filing run asks the model about the one waiting note.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.session()->indexing(); }, 30000));
    // The draft is now in Projects, so Tomatoes is the only note left in Inbox. The reply "Home"
    // should give exactly one move, to Home/Tomatoes.md.
    session.organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isOrganising(); }, 20000));
    ASSERT_EQ(session.turns().back().failure, std::nullopt) << session.turns().back().text.toStdString();
    ASSERT_EQ(session.pendingPlan().size(), 1u);
    ASSERT_TRUE(session.organiseResult().has_value());
    session.applyPendingPlan(session.pendingPlan(), {});
    // Waits for the plan to empty rather than for a report, since the report of the first plan may
    // still be set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.pendingPlan().empty(); }, 30000));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Inbox/Tomatoes.md")));
    EXPECT_EQ(readFile(root + QStringLiteral("/Home/Tomatoes.md")), tomatoes);
    EXPECT_EQ(readFile(root + QStringLiteral("/Home/Garden.md")), garden);

    // A title for an untitled note, through the workspace's proposal.
    workspace.setTitleSuggester(session.titleSuggester());
    workspace.proposeTitle(QStringLiteral("Home/Tomatoes.md"), QStringLiteral("Tomatoes"), QString::fromUtf8(tomatoes));
    // Holding the shared pointer keeps the proposal alive for the checks, whatever the workspace
    // does with its own.
    const std::shared_ptr<TitleProposal> proposal = workspace.pendingTitleProposal();
    ASSERT_NE(proposal, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !proposal->loading(); }, 30000));
    EXPECT_EQ(proposal->suggestion(), NoteTitler::parse(replies[4]));
    // Two empty values would compare equal above, so a title must also be present.
    EXPECT_TRUE(proposal->suggestion().has_value());

    EXPECT_EQ(next, 5);
    EXPECT_EQ(remote.requestCount(), 0);
}

} // namespace
