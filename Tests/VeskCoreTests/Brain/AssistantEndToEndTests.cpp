// The assistant's note work end to end over real HTTP: a loopback server plays a model behind Ollama's
// OpenAI-compatible API and streams its scripted replies as server-sent events cut at awkward bytes (inside
// "data:" prefixes, JSON and multi-byte UTF-8). A vault question is packed from a real vault and index and
// sent with the planning prompt; a rewrite reply whose replacement holds a code block becomes a note edit
// that is approved and written; a plan in the next reply (create a note, move one into a new folder, set a
// property) is validated against the vault and applied; every file's bytes are then checked on disk.
//
// Opt-in: with VESK_TEST_OPENAI_COMPATIBLE_URL (a base URL such as http://127.0.0.1:11434/v1) and
// VESK_TEST_OPENAI_COMPATIBLE_MODEL set, one more test sends the packed vault question to that server.

#include "Brain/ChatRewrite.h"
#include "Brain/NoteEdit.h"
#include "Brain/OpenAICompatibleProvider.h"
#include "Brain/ProviderTestSupport.h"
#include "Brain/VaultContext.h"
#include "Brain/VaultPlanExecutor.h"
#include "Brain/VaultPlanner.h"
#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "TestSupport/TestFiles.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"

#include <QJsonArray>
#include <QProcessEnvironment>

#include <chrono>
#include <mutex>
#include <thread>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// The model's reply as an OpenAI-compatible server streams it: one chunk per piece of text, then the end.
QByteArray assistantSseBody(const QStringList& pieces)
{
    QByteArray body;
    for (const QString& piece : pieces) {
        const QJsonObject delta{{QStringLiteral("content"), piece}};
        const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
        const QJsonObject chunk{{QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                                {QStringLiteral("choices"), QJsonArray{choice}}};
        body += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }
    body += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
    body += "data: [DONE]\n\n";
    return body;
}

// The text of every message of a captured chat-completions request, joined.
QString assistantRequestText(const RecordedRequest& request)
{
    QString all;
    for (const QJsonValue& message : jsonObject(request.body).value(QStringLiteral("messages")).toArray()) {
        const QJsonValue content = message.toObject().value(QStringLiteral("content"));
        if (content.isString()) {
            all += content.toString() + u'\n';
        } else {
            for (const QJsonValue& part : content.toArray())
                all += part.toObject().value(QStringLiteral("text")).toString() + u'\n';
        }
    }
    return all;
}

// A scripted local model: the listing says which model is loaded; each chat request gets the next reply.
class AssistantScriptedModel {
public:
    explicit AssistantScriptedModel(QStringList replies) : m_replies(std::move(replies)) {}

    ScriptedReply answer(const RecordedRequest& request)
    {
        if (request.target == "/v1/models")
            return ScriptedReply::plain(200, R"({"data":[{"id":"llama3.2:latest"}]})");
        if (request.target != "/v1/chat/completions")
            return ScriptedReply::plain(404, "");
        std::lock_guard guard(m_mutex);
        const QString reply = m_next < m_replies.size() ? m_replies.at(m_next++) : QString();
        // Pieces of a few words, then the body cut every 7 bytes.
        QStringList pieces;
        for (qsizetype at = 0; at < reply.size(); at += 11)
            pieces << reply.mid(at, 11);
        return ScriptedReply::chunked(200, ScriptedReply::split(assistantSseBody(pieces), 7), 0);
    }

private:
    std::mutex m_mutex;
    QStringList m_replies;
    qsizetype m_next = 0;
};

class AssistantEndToEnd : public ProviderTest {
protected:
    // A keyless provider probes its server once it is made, holding itself until the probe ends: wait for
    // that, so that no probe of this test reaches a server of a later test on a reused port.
    static void awaitStartUpRefresh(const std::shared_ptr<OpenAICompatibleProvider>& provider)
    {
        for (int i = 0; i < 20000 && provider.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(provider.use_count(), 1);
    }

    void SetUp() override
    {
        ProviderTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(root());
        NoteIndex::setStampSettleTimeForTesting(0);
    }
    void TearDown() override
    {
        NoteIndex::setStampSettleTimeForTesting(NoteIndex::defaultStampSettleNanoseconds);
        ProviderTest::TearDown();
    }
    QString root() const { return dir.path() + QStringLiteral("/vault"); }
    QString file(const QString& relative) const { return root() + u'/' + relative; }

    QTemporaryDir dir{diskTempTemplate(QStringLiteral("assistant"))};
};

const QByteArray assistantPlanNote = "# Plan\n\nship the parser 1st\n\n```cpp\nint main() { return 0; }\n```\n\nthen the review"
                            " - after tests\n";

TEST_F(AssistantEndToEnd, VaultQuestionRewriteAndPlanReachTheDisk)
{
    writeFile(file(QStringLiteral("Projects/Plan.md")), assistantPlanNote);
    writeFile(file(QStringLiteral("Inbox.md")), "---\ntags: inbox\n---\nCall the bank about the caf\xC3\xA9 lease.\n");
    const Vault vault(root(), SyncProvider::none);
    auto index = std::make_shared<NoteIndex>(dir.path() + QStringLiteral("/index.sqlite"));
    index->fullReindex(vault);
    const SearchEngine search(index);

    const QString rewriteReply = QStringLiteral(
        "I tidied the wording and kept the code \u2014 nothing else changed.\n"
        "```replacement\n# Plan\n\nShip the parser first.\n\n```cpp\nint main() { return 0; }\n```\n\n"
        "Then the review, after the tests.\n```\nHope this helps.");
    const QString planReply = QStringLiteral(
        "I will file the inbox note and record the task.\n```json\n{\"summary\": \"File the inbox\", \"operations\": [\n"
        "  {\"op\": \"create\", \"path\": \"Tasks/Call the bank.md\", \"content\": \"# Call the bank\\n\\n- [ ] caf\u00E9 lease\\n\"},\n"
        "  {\"op\": \"rename\", \"from\": \"Inbox.md\", \"to\": \"Archive/2026/Inbox.md\"},\n"
        "  {\"op\": \"set_property\", \"path\": \"Projects/Plan.md\", \"key\": \"status\", \"value\": \"active\"}\n"
        "]}\n```");
    AssistantScriptedModel model({QStringLiteral("You have two notes: a plan and an inbox note about the caf\u00E9 lease."),
                                  rewriteReply, planReply});
    LoopbackServer server([&](const RecordedRequest& request) { return model.answer(request); });
    auto provider = OpenAICompatibleProvider::ollama(QUrl(server.url(QStringLiteral("/v1"))));
    awaitStartUpRefresh(provider);

    // The vault question: the whole vault fits, its notes and the planning prompt travel in the request.
    const VaultContext context = VaultContextPacker::pack(vault, *index, search, QStringLiteral("What is in my vault?"),
                                                          std::nullopt, VaultContextPacker::budget(8000, 4096));
    ASSERT_EQ(context.coverage, VaultContext::Coverage::whole(2));
    EXPECT_EQ(context.summary(), QStringLiteral("Reading all 2 notes (~0k tokens)"));
    BrainRequest question = ask(QStringLiteral("What is in my vault?"), 4096);
    question.system = context.coverage.promptDescription() + VaultPlanner::planningInstructions();
    question.context = context.chunks;
    const StreamOutcome answer = collect(provider->stream(question, QStringLiteral("llama3.2:latest")));
    ASSERT_EQ(answer.error, std::nullopt);
    EXPECT_EQ(answer.text(), QStringLiteral("You have two notes: a plan and an inbox note about the caf\u00E9 lease."));

    std::vector<RecordedRequest> chats;
    for (const RecordedRequest& request : server.requests()) {
        if (request.target == "/v1/chat/completions")
            chats.push_back(request);
    }
    ASSERT_EQ(chats.size(), 1u);
    const QString sent = assistantRequestText(chats[0]);
    EXPECT_TRUE(sent.contains(QStringLiteral("Call the bank about the caf\u00E9 lease.")));
    EXPECT_FALSE(sent.contains(QStringLiteral("tags: inbox"))); // notes are quoted without frontmatter
    EXPECT_TRUE(sent.contains(QStringLiteral("int main() { return 0; }")));
    EXPECT_TRUE(sent.contains(VaultPlanner::planningInstructions().trimmed()));
    EXPECT_TRUE(sent.contains(QStringLiteral("every one of their 2 notes")));

    // The rewrite of one note: the replacement keeps its inner code block and its tail.
    const QString noteText = QString::fromUtf8(assistantPlanNote);
    BrainRequest rewrite = ask(QStringLiteral("Tidy this note."), 4096);
    rewrite.system = ChatRewrite::instructions() + ChatRewrite::noteFileInstructions();
    const StreamOutcome rewritten = collect(provider->stream(rewrite, QStringLiteral("llama3.2:latest")));
    ASSERT_EQ(rewritten.error, std::nullopt);
    ASSERT_EQ(rewritten.text(), rewriteReply);
    const std::optional<QString> block = ChatRewrite::extract(rewritten.text());
    ASSERT_TRUE(block);
    EXPECT_EQ(ChatRewrite::removing(rewritten.text()),
              QStringLiteral("I tidied the wording and kept the code \u2014 nothing else changed.\n\nHope this helps."));
    NoteEdit edit;
    edit.notePath = QStringLiteral("Projects/Plan.md");
    edit.noteTitle = QStringLiteral("Plan");
    edit.action = QStringLiteral("AI edit");
    edit.original = noteText;
    edit.replacement = unicode::trimmedWhitespaceAndNewlines(*block);
    edit.noteTextAtAsk = noteText;

    // Approval: read the note for saving, place the edit, write it.
    const QString path = vault.url(edit.notePath);
    const std::optional<QString> current = CoordinatedIO::readForSave(path);
    ASSERT_TRUE(current);
    const std::optional<QString> next = edit.applied(*current);
    ASSERT_TRUE(next);
    AtomicWrite::write(*next, path);
    EXPECT_EQ(readFile(path), QByteArray("# Plan\n\nShip the parser first.\n\n```cpp\nint main() { return 0; }\n```\n\n"
                                         "Then the review, after the tests."));

    // A second approval of the same edit finds the note changed since asking and writes nothing.
    const QByteArray written = readFile(path);
    EXPECT_EQ(edit.applied(*CoordinatedIO::readForSave(path)), std::nullopt);
    EXPECT_EQ(readFile(path), written);
    EXPECT_EQ(readFile(file(QStringLiteral("Inbox.md"))),
              QByteArray("---\ntags: inbox\n---\nCall the bank about the caf\xC3\xA9 lease.\n"));

    // A plan: parsed from the streamed reply, validated against the vault, approved whole and applied.
    BrainRequest planning = ask(QStringLiteral("File my inbox."), 4096);
    planning.system = context.coverage.promptDescription() + VaultPlanner::planningInstructions();
    const StreamOutcome planned = collect(provider->stream(planning, QStringLiteral("llama3.2:latest")));
    ASSERT_EQ(planned.error, std::nullopt);
    ASSERT_EQ(planned.text(), planReply);
    const VaultPlan plan = VaultPlanner::parse(planned.text());
    ASSERT_EQ(plan.operations.size(), 3u);
    const VaultPlanExecutor executor;
    const std::vector<VaultPlanExecutor::Preview> previews = executor.validate(plan, vault);
    ASSERT_EQ(previews.size(), 3u);
    for (const VaultPlanExecutor::Preview& preview : previews)
        EXPECT_TRUE(preview.isApplicable()) << preview.description.toStdString();
    const VaultPlanExecutor::Report report =
        executor.apply(previews, vault, [](const QString& text, const QString& target) { AtomicWrite::write(text, target); });
    EXPECT_EQ(report.summary(), QStringLiteral("3 applied"));
    EXPECT_EQ(report.renamed.value(QStringLiteral("Inbox.md")), QStringLiteral("Archive/2026/Inbox.md"));

    EXPECT_EQ(readFile(file(QStringLiteral("Tasks/Call the bank.md"))), QByteArray("# Call the bank\n\n- [ ] caf\xC3\xA9 lease\n"));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("Inbox.md"))));
    EXPECT_EQ(readFile(file(QStringLiteral("Archive/2026/Inbox.md"))),
              QByteArray("---\ntags: inbox\n---\nCall the bank about the caf\xC3\xA9 lease.\n"));
    const QByteArray withStatus = readFile(path);
    EXPECT_EQ(withStatus, QByteArray("---\nstatus: active\n---\n") + written) << withStatus.toStdString();
}

TEST_F(AssistantEndToEnd, OptInAgainstARealServer)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString base = environment.value(QStringLiteral("VESK_TEST_OPENAI_COMPATIBLE_URL"));
    const QString modelID = environment.value(QStringLiteral("VESK_TEST_OPENAI_COMPATIBLE_MODEL"));
    if (base.isEmpty() || modelID.isEmpty())
        GTEST_SKIP() << "Set VESK_TEST_OPENAI_COMPATIBLE_URL and VESK_TEST_OPENAI_COMPATIBLE_MODEL to run this.";
    writeFile(file(QStringLiteral("Plan.md")), assistantPlanNote);
    const Vault vault(root(), SyncProvider::none);
    auto index = std::make_shared<NoteIndex>(dir.path() + QStringLiteral("/index.sqlite"));
    index->fullReindex(vault);
    const SearchEngine search(index);
    const VaultContext context = VaultContextPacker::pack(vault, *index, search, QStringLiteral("Summarise my vault."),
                                                          std::nullopt, VaultContextPacker::budget(8000, 4096));
    BrainRequest question = ask(QStringLiteral("Summarise my vault in one sentence."), 256);
    question.system = context.coverage.promptDescription() + VaultPlanner::planningInstructions();
    question.context = context.chunks;
    auto provider = OpenAICompatibleProvider::ollama(QUrl(base));
    awaitStartUpRefresh(provider);
    const StreamOutcome answer = collect(provider->stream(question, modelID));
    EXPECT_EQ(answer.error, std::nullopt);
    EXPECT_FALSE(answer.text().isEmpty());
}

} // namespace
