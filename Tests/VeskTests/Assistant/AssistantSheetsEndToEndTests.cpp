// The assistant's sheets end to end over a real vault, index, workspace and session, with a loopback server
// playing a local model behind Ollama's OpenAI-compatible API: a question streams; Tighten's edit opens in
// the approval sheet and Approve writes the note through the inspector; an answer's plan opens in the review
// sheet, one step is unticked and the rest applied; organising opens the sheet again, and Decide again while
// another thread holds the index lock asks the model afresh once the lock is free.

#include "Assistant/BrainSessionFixture.h"

#include "AI/AssistantSheets.h"
#include "AI/DiffApprovalView.h"
#include "AI/PlanReviewView.h"
#include "Brain/Keychain.h"
#include "Brain/ProviderTestSupport.h"
#include "Index/NoteIndex.h"
#include "Views/NotePane/InspectorPane.h"

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>

#include <future>
#include <thread>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class AssistantSheetsEndToEnd : public BrainSessionFixture {
protected:
    AssistantSheetsEndToEnd() : BrainSessionFixture(QStringLiteral("assistant-sheets-end-to-end")) {}
    void SetUp() override
    {
        BrainSessionFixture::SetUp();
        Keychain::setStore(std::make_shared<MemoryKeyStore>());
    }
    void TearDown() override
    {
        Keychain::setStore(nullptr);
        BrainSessionFixture::TearDown();
    }
};

TEST_F(AssistantSheetsEndToEnd, ApproveARewriteApplyAPlanAndDecideAgain)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    const QByteArray draft = "This is a really very long-winded sentence that says almost nothing at all.\n";
    const QByteArray tomatoes = "When to plant tomatoes and beans in the garden, and which side gets the sun.\n";
    writeFile(root + QStringLiteral("/Home/Garden.md"), "Tomatoes need six hours of sun.\n");
    writeFile(root + QStringLiteral("/Work/Budget.md"), "Quarterly budget review with the finance team.\n");
    writeFile(root + QStringLiteral("/Projects/Roadmap.md"), "Client roadmap and milestones.\n");
    writeFile(root + QStringLiteral("/Inbox/Draft.md"), draft);
    writeFile(root + QStringLiteral("/Inbox/Tomatoes.md"), tomatoes);

    const QStringList replies{
        QStringLiteral("Six hours of sun, from Garden."),
        QStringLiteral("This sentence says almost nothing.\n"),
        QStringLiteral("File it.\n```json\n{\"summary\": \"File the draft\", \"operations\": ["
                       "{\"op\": \"move_note\", \"from\": \"Inbox/Draft.md\", \"to\": \"Projects/Draft.md\"}, "
                       "{\"op\": \"create_note\", \"path\": \"Ideas.md\", \"content\": \"Some ideas.\\n\"}]}\n```"),
        QStringLiteral("Home"),
        QStringLiteral("Home"),
    };
    std::mutex lock;
    int next = 0;
    LoopbackServer ollama([&](const RecordedRequest& request) {
        if (request.target == "/v1/models")
            return ScriptedReply::plain(200, R"({"data":[{"id":"llama3.2:latest"}]})");
        if (request.target != "/v1/chat/completions")
            return ScriptedReply::plain(404, "");
        std::lock_guard guard(lock);
        if (next >= replies.size())
            return ScriptedReply::plain(500, R"({"error":{"message":"unexpected question"}})");
        return ScriptedReply::chunked(200, ScriptedReply::split(ollamaStream(replies[next++]), 40));
    });
    auto asked = [&] {
        std::lock_guard guard(lock);
        return next;
    };

    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 5; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.session() && !workspace.session()->indexing(); }, 30000));

    BrainSession::Options options = sessionOptions(nullptr);
    options.ollamaURL = QUrl(ollama.url(QStringLiteral("/v1")));
    BrainSession session(options);
    session.attach(workspace.session());
    session.refreshProviders(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.discovering(); }, 30000));
    ASSERT_EQ(session.activeProviderID(), BrainProviderID::ollama);

    // Ask, and the answer streams into its turn.
    session.ask(QStringLiteral("How much sun do tomatoes need?"), std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(settled(session));
    EXPECT_EQ(session.turns().back().text, replies[0]);

    // Tighten: the edit opens in the approval sheet; Approve writes it through the inspector.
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
    InspectorPane inspector(&workspace);
    std::optional<QString> alerted;
    inspector.alert = [&](const QString& sentence) { alerted = sentence; };
    std::vector<NoteEdit> handed;
    QPointer<DiffApprovalView> approval = presentPendingEdit(nullptr, session, [&](const NoteEdit& edit) {
        handed.push_back(edit);
        inspector.applyAIEdit(edit);
    });
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return approval->comparison().has_value(); }, 30000));
    const WordDiff::Result& result = *approval->comparison();
    EXPECT_TRUE(result.hasChanges);
    EXPECT_GT(result.removed, 0);
    EXPECT_GT(result.added, 0);
    EXPECT_EQ(approval->findChild<QLabel*>(u"addedCount"_qs)->text(), QString::number(result.added) + u" added"_qs);
    EXPECT_EQ(approval->findChild<QLabel*>(u"removedCount"_qs)->text(), QString::number(result.removed) + u" removed"_qs);
    // The struck-out text joined is what was removed, the underlined text what was added.
    QString struck, underlined, removedRuns, addedRuns;
    QTextDocument* document = approval->findChild<QTextEdit*>(u"comparisonText"_qs)->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().fontStrikeOut())
                struck += it.fragment().text();
            if (it.fragment().charFormat().fontUnderline())
                underlined += it.fragment().text();
        }
    }
    for (const WordDiff::Run& run : result.runs) {
        if (run.kind == WordDiff::Kind::removed)
            removedRuns += run.text;
        else if (run.kind == WordDiff::Kind::added)
            addedRuns += run.text;
    }
    EXPECT_EQ(struck, removedRuns.remove(u'\n'));
    EXPECT_EQ(underlined, addedRuns.remove(u'\n'));
    const QUuid proposedID = session.pendingEdit()->id;
    approval->findChild<QPushButton*>(u"approveButton"_qs)->click();
    EXPECT_FALSE(session.pendingEdit().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handed.empty(); }, 30000));
    EXPECT_NE(handed[0].id, proposedID);
    EXPECT_EQ(handed[0].replacement, replies[1]);
    EXPECT_EQ(alerted, std::nullopt);
    EXPECT_EQ(readFile(root + QStringLiteral("/Inbox/Draft.md")), replies[1].toUtf8());

    // A plan answer: untick the new note, apply the move.
    session.setScope(AIScope::vault);
    session.ask(QStringLiteral("Where should the draft go?"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.pendingPlan().empty(); }, 30000));
    QPointer<PlanReviewView> review = presentPendingPlan(nullptr, session);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->titleText(), u"Proposed changes"_qs);
    EXPECT_EQ(review->height(), 520);
    ASSERT_EQ(review->review().plan().size(), 2u);
    const int ideas = review->review().plan()[1].id;
    EXPECT_EQ(review->review().plan()[1].operation.kind, VaultOperation::Kind::createNote);
    ASSERT_TRUE(review->rows().setData(review->rows().index(review->rows().rowOfPreview(ideas)), Qt::Unchecked,
                                       Qt::CheckStateRole));
    EXPECT_EQ(review->countText(), u"1 of 2 selected"_qs);
    review->findChild<QPushButton*>(u"apply"_qs)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.lastPlanReport().has_value(); }, 30000));
    EXPECT_TRUE(session.pendingPlan().empty());
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Inbox/Draft.md")));
    EXPECT_EQ(readFile(root + QStringLiteral("/Projects/Draft.md")), replies[1].toUtf8());
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Ideas.md")));

    // Organise: the sheet offers Decide again. With the index lock held elsewhere, the remembered decision
    // is forgotten once the lock is free, and only then is the model asked again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.session()->indexing(); }, 30000));
    session.organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isOrganising(); }, 20000));
    ASSERT_FALSE(session.pendingPlan().empty()) << session.turns().back().text.toStdString();
    const int askedBefore = asked();
    review = presentPendingPlan(nullptr, session);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->titleText(), u"Organise my notes"_qs);
    EXPECT_EQ(review->height(), 580);

    std::promise<void> held, letGo;
    std::thread holder([&] {
        const std::lock_guard<IndexLock> guard(workspace.session()->index()->lock());
        held.set_value();
        letGo.get_future().wait();
    });
    held.get_future().wait();
    // No events are processed while the lock is held elsewhere: a late watcher event would read the index on this
    // thread and wait for the holder, which waits for this thread. A pass started at once (the fault) shows here
    // as organising already.
    review->findChild<QAction*>(u"decideAgain"_qs)->trigger();
    EXPECT_TRUE(session.pendingPlan().empty());
    EXPECT_EQ(asked(), askedBefore); // nothing asked while the decisions cannot be forgotten
    EXPECT_FALSE(session.isOrganising());
    letGo.set_value();
    holder.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() > askedBefore; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isOrganising(); }, 20000));
    ASSERT_FALSE(session.pendingPlan().empty());
    // The new plan was decided by the model, not taken from what was remembered.
    for (const VaultPlanExecutor::Preview& preview : session.pendingPlan()) {
        ASSERT_TRUE(preview.annotation.has_value());
        EXPECT_FALSE(preview.annotation->fromCache);
    }
}

} // namespace
