/*
 * Runs link insertion, its undo history and the links pane against real note files in a temporary
 * vault, and judges the results by the bytes on disk. A mention found through the index becomes a
 * pending link, the editor writes it into the note, and a successful write leaves a step on the
 * undo stack. A refusal leaves the file alone and puts a sentence in the editor's last error,
 * which the tests compare exactly. Notes are usually written before the vault is opened, so that
 * the first indexing already holds them. The pane's delayed reloads run on a clock that the test
 * moves by hand.
 */
#include "WorkspaceFixture.h"

#include "Model/Links/LinkEditor.h"
#include "Model/Links/LinksPaneModel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// `editor` and `undo` stay null until openVault() has run, so tests write their notes with put(),
// open the vault and only then use insert(). Tests that need a workspace without a session, or one
// still indexing, build these objects themselves.
class LinkEditorTest : public WorkspaceFixture {
protected:
    LinkEditorTest() : WorkspaceFixture(QStringLiteral("linkeditor")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("V"));
    }

    QString file(const QString& relative) const { return root + u'/' + relative; }
    // Writes straight to disk, past the editor and the workspace. After the vault is open this
    // plays the part of a change made by another program.
    void put(const QString& relative, const QByteArray& bytes) { writeFile(file(relative), bytes); }
    QByteArray bytes(const QString& relative) const { return readFile(file(relative)); }

    void openVault()
    {
        workspace = std::make_unique<Workspace>(quickOptions());
        ASSERT_TRUE(workspace->open(root));
        // Mentions are read from the index, so the helper waits until the status line shows its
        // middle dot and then until indexing has ended. Scanning earlier could miss notes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->status().contains(u'\u00B7'); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->session()->indexing(); }, 30000));
        editor = std::make_unique<LinkEditor>(workspace.get());
        // The undo stack is built last, as it works through both the editor and the workspace.
        undo = std::make_unique<LinkUndoStack>(editor.get(), workspace.get());
    }

    // The scan's mention of `target` in `source` (the first one).
    std::optional<UnlinkedMention> mentionIn(const QString& target, const QString& source)
    {
        // Asks the index directly, without a pane. The result is empty if `source` does not
        // mention `target`; tests that dereference it at once rely on having just written such a
        // mention.
        const UnlinkedMentionScan scan = LinkQueries(workspace->session()->index()).unlinkedMentions(target);
        for (const UnlinkedMention& mention : scan.mentions)
            if (mention.sourcePath == source)
                return mention;
        return std::nullopt;
    }
    // Passes the undo stack along, so a successful insertion can be undone. The mention may be
    // older than the file's present content, which the refusal tests use on purpose.
    void insert(const UnlinkedMention& mention, const QString& name)
    {
        editor->insert(PendingLink::make(mention, name), file(mention.sourcePath), undo.get());
    }

    QString root;
    // Members are destroyed in reverse order: the undo stack, then the editor, then the workspace
    // that both point to.
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<LinkEditor> editor;
    std::unique_ptr<LinkUndoStack> undo;
};

TEST_F(LinkEditorTest, WritesOnlyTheMatchedTextByteForByte)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // Each case guards bytes that a rewrite line by line could change: CRLF endings and a
    // frontmatter block closed by "...", a missing final newline, and blank lines at both ends.
    // The first also shows the two link forms: "plan" differs from the note's name in case and
    // becomes [[Plan|plan]], while an exact "Plan" becomes [[Plan]].
    const std::vector<Case> cases = {
        {"frontmatter and CRLF", "---\r\ntags: [a]\r\n...\r\nfirst\r\nsee plan here\r\n",
         "---\r\ntags: [a]\r\n...\r\nfirst\r\nsee [[Plan|plan]] here\r\n"},
        {"no final newline", "x\nPlan", "x\n[[Plan]]"},
        {"blank lines kept", "\n\nPlan\n\n\n", "\n\n[[Plan]]\n\n\n"},
    };
    put(QStringLiteral("Plan.md"), "# Plan\n");
    // All sources are written before the vault opens, as Src0.md to Src2.md, so one indexing
    // covers them.
    for (std::size_t i = 0; i < cases.size(); ++i)
        put(QStringLiteral("Src%1.md").arg(i), cases[i].before);
    openVault();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString source = QStringLiteral("Src%1.md").arg(i);
        const std::optional<UnlinkedMention> mention = mentionIn(QStringLiteral("Plan.md"), source);
        ASSERT_TRUE(mention) << cases[i].name;
        insert(*mention, QStringLiteral("Plan"));
        EXPECT_EQ(editor->lastError(), std::nullopt) << cases[i].name;
        EXPECT_EQ(bytes(source), cases[i].after) << cases[i].name;
    }
}

TEST_F(LinkEditorTest, RefusalsWriteNothing)
{
    put(QStringLiteral("Plan.md"), "# Plan\n");
    put(QStringLiteral("Src.md"), "one Plan\n");
    openVault();
    // This one mention is reused for the whole test while the file changes underneath. It was read
    // from "one Plan", where the matched text starts at column 4.
    const UnlinkedMention mention = *mentionIn(QStringLiteral("Plan.md"), QStringLiteral("Src.md"));

    // An edit before the mention moves it.
    put(QStringLiteral("Src.md"), "one  Plan\n");
    // The added space pushes "Plan" from column 4 to column 5, so the text at the remembered place
    // no longer matches and the insertion is refused.
    insert(mention, QStringLiteral("Plan"));
    EXPECT_EQ(editor->lastError(), LinkEditor::movedMentionSentence(QStringLiteral("Src")));
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("one  Plan\n"));

    // An edit after it does not.
    put(QStringLiteral("Src.md"), "one Plan and more\n");
    // "Plan" is still at column 4, so the text added behind it does not matter and is kept.
    insert(mention, QStringLiteral("Plan"));
    EXPECT_EQ(editor->lastError(), std::nullopt);
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("one [[Plan]] and more\n"));

    // The file is gone.
    put(QStringLiteral("Src.md"), "one Plan\n");
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("Src.md"))));
    insert(mention, QStringLiteral("Plan"));
    EXPECT_EQ(editor->lastError(), LinkEditor::missingFileSentence(QStringLiteral("Src.md")));

    // A pending editor save lands first: the file no longer holds what was read.
    undo->clear();
    put(QStringLiteral("Src.md"), "one Plan\n");
    // The hook changes the file in the middle of the insertion. "Plan" still stands at column 4,
    // so its position would pass; the refusal comes from comparing the file with what was read
    // before.
    editor->flush = [&] { put(QStringLiteral("Src.md"), "one Plan typed\n"); };
    insert(mention, QStringLiteral("Plan"));
    EXPECT_EQ(editor->lastError(), LinkEditor::changedOnDiskSentence(QStringLiteral("Src")));
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("one Plan typed\n"));
    EXPECT_FALSE(undo->canUndo());
}

// In a wikilink the # begins a heading, so [[C# tips]] would not point to this note. The mention
// is still found and can be proposed; the refusal comes when it is confirmed.
TEST_F(LinkEditorTest, NameThatAWikilinkCannotCarryIsRefused)
{
    put(QStringLiteral("C# tips.md"), "x\n");
    put(QStringLiteral("Src.md"), "read C# tips today\n");
    openVault();
    const std::optional<UnlinkedMention> mention = mentionIn(QStringLiteral("C# tips.md"), QStringLiteral("Src.md"));
    ASSERT_TRUE(mention);
    LinksPaneModel pane(workspace.get(), editor.get());
    // The pane links to the selected note, so the mention's target has to be selected before the
    // mention is proposed.
    workspace->setSelection(QStringLiteral("C# tips.md"));
    pane.propose(*mention);
    ASSERT_TRUE(pane.pending());
    pane.confirmPending();
    EXPECT_EQ(editor->lastError(), PendingLink::unlinkableNameSentence(QStringLiteral("C# tips")));
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("read C# tips today\n"));
}

// A namesake in the mention's own folder would take a plain link: the path form is written, and it resolves.
TEST_F(LinkEditorTest, NamesakeBesideTheMentionGetsThePathForm)
{
    put(QStringLiteral("a/Plan.md"), "x\n");
    put(QStringLiteral("b/Plan.md"), "y\n");
    put(QStringLiteral("b/Src.md"), "the Plan\n");
    openVault();
    const std::optional<UnlinkedMention> mention = mentionIn(QStringLiteral("a/Plan.md"), QStringLiteral("b/Src.md"));
    ASSERT_TRUE(mention);
    LinksPaneModel pane(workspace.get(), editor.get());
    workspace->setSelection(QStringLiteral("a/Plan.md"));
    // A plain [[Plan]] in b/Src.md would go to b/Plan.md. The link therefore names a/Plan and
    // keeps "Plan" as the text shown, which gives [[a/Plan|Plan]].
    pane.propose(*mention);
    pane.confirmPending();
    EXPECT_EQ(editor->lastError(), std::nullopt);
    EXPECT_EQ(bytes(QStringLiteral("b/Src.md")), QByteArray("the [[a/Plan|Plan]]\n"));
    // The saved note reaches the index on the session's change queue.
    const LinkQueries links(workspace->session()->index());
    // The backlink turning up under a/Plan.md shows that the index resolves the written link to
    // the intended note and not to its namesake.
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.backlinks(QStringLiteral("a/Plan.md")).size() == 1; }, 30000));
    const auto backlinks = links.backlinks(QStringLiteral("a/Plan.md"));
    EXPECT_EQ(backlinks[0].sourcePath, QStringLiteral("b/Src.md"));
}

TEST_F(LinkEditorTest, UndoAndRedoAlternateAndARefusedStepLeavesTheHistory)
{
    put(QStringLiteral("Plan.md"), "x\n");
    // The name holds ".md" in the middle as well as a real extension at the end, which exposes
    // code that strips every ".md" when it works out a title.
    put(QStringLiteral("Src.md.markdown"), "one Plan\n");
    openVault();
    // The title from the first indexing is kept, to be compared with the one the index holds after
    // the editor's write.
    const std::optional<QString> title = workspace->session()->index()->title(QStringLiteral("Src.md.markdown"));
    insert(*mentionIn(QStringLiteral("Plan.md"), QStringLiteral("Src.md.markdown")), QStringLiteral("Plan"));
    ASSERT_EQ(bytes(QStringLiteral("Src.md.markdown")), QByteArray("one [[Plan]]\n"));
    // The write re-indexed the note with the title every save gives it (not its file name less every ".md").
    ASSERT_NE(title, QStringLiteral("Src.markdown"));
    EXPECT_EQ(workspace->session()->index()->title(QStringLiteral("Src.md.markdown")), title);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Insert Link"));
    // Two rounds show that a step survives being used: each undo makes a redo possible, and each
    // redo an undo, with the same bytes each time.
    for (int round = 0; round < 2; ++round) {
        undo->undo();
        EXPECT_EQ(bytes(QStringLiteral("Src.md.markdown")), QByteArray("one Plan\n"));
        EXPECT_TRUE(undo->canRedo());
        undo->redo();
        EXPECT_EQ(bytes(QStringLiteral("Src.md.markdown")), QByteArray("one [[Plan]]\n"));
        EXPECT_TRUE(undo->canUndo());
    }
    // Undo expects the file to hold exactly what the insertion wrote, "one [[Plan]]". With "
    // edited" added it is refused, and the step is dropped instead of staying on top and failing
    // again. It does not move to the redo side either.
    put(QStringLiteral("Src.md.markdown"), "one [[Plan]] edited\n");
    undo->undo();
    EXPECT_EQ(editor->lastError(), LinkEditor::changedOnDiskSentence(*title));
    EXPECT_EQ(bytes(QStringLiteral("Src.md.markdown")), QByteArray("one [[Plan]] edited\n"));
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo());
}

TEST_F(LinkEditorTest, UndoEntriesGoWhenAnotherVaultOpens)
{
    put(QStringLiteral("Plan.md"), "x\n");
    put(QStringLiteral("Src.md"), "one Plan\n");
    openVault();
    insert(*mentionIn(QStringLiteral("Plan.md"), QStringLiteral("Src.md")), QStringLiteral("Plan"));
    ASSERT_TRUE(undo->canUndo());
    const QString other = makeVaultFolder(QStringLiteral("Other"));
    // The second vault has a note at the same relative path, with the very text the insertion left
    // in the first. A step applied by relative path would find a match here and write into the
    // wrong vault.
    writeFile(other + QStringLiteral("/Src.md"), "one [[Plan]]\n");
    ASSERT_TRUE(workspace->open(other));
    EXPECT_FALSE(undo->canUndo());
    // Undoing with an empty history must do nothing, in either vault.
    undo->undo();
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("one [[Plan]]\n"));
    EXPECT_EQ(readFile(other + QStringLiteral("/Src.md")), QByteArray("one [[Plan]]\n"));
}

// An entry made in one vault never writes once another is open, even when the stack missed the change.
TEST_F(LinkEditorTest, StepOfAnotherVaultIsRefused)
{
    put(QStringLiteral("Src.md"), "a\n");
    openVault();
    const QString other = makeVaultFolder(QStringLiteral("Other"));
    writeFile(other + QStringLiteral("/Src.md"), "a\n");
    ASSERT_TRUE(workspace->open(other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->session()->indexing(); }, 30000));
    // The step is made by hand and given straight to the editor, past the undo stack. Its path
    // lies in the vault now open and one of its texts is just what the file holds; what does not
    // fit is the last value, the root of the vault opened first.
    const LinkEditor::Step step{QStringLiteral("b\n"), QStringLiteral("a\n"), other + QStringLiteral("/Src.md"),
                                QStringLiteral("Src.md"), QStringLiteral("Src"), QStringLiteral("Insert Link"), root};
    EXPECT_FALSE(editor->apply(step));
    EXPECT_EQ(editor->lastError(), LinkEditor::otherVaultSentence(QStringLiteral("Src")));
    EXPECT_EQ(readFile(other + QStringLiteral("/Src.md")), QByteArray("a\n"));
}

TEST_F(LinkEditorTest, WithoutASessionNothingIsWritten)
{
    put(QStringLiteral("Src.md"), "one Plan\n");
    // The workspace is created but no vault is opened, so there is no session for the editor to
    // write through.
    workspace = std::make_unique<Workspace>(quickOptions());
    editor = std::make_unique<LinkEditor>(workspace.get());
    // Without an index there is nothing to scan, so the mention is filled in by hand. "one " takes
    // four characters, so "Plan" starts at 4, and the range ends at 8, one past its last
    // character.
    UnlinkedMention mention;
    mention.sourcePath = QStringLiteral("Src.md");
    mention.sourceTitle = QStringLiteral("Src");
    mention.context = QStringLiteral("one Plan");
    mention.column = 4;
    mention.matchedText = QStringLiteral("Plan");
    mention.rangeStart = 4;
    mention.rangeEnd = 8;
    editor->insert(PendingLink::make(mention, QStringLiteral("Plan")), file(QStringLiteral("Src.md")), nullptr);
    EXPECT_EQ(editor->lastError(), LinkEditor::noSessionSentence(QStringLiteral("Src")));
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("one Plan\n"));
}

// ---- The pane's loads and the coalescer ----

// A clock of the test's own: callbacks run when the test moves time past them.
struct ManualScheduler {
    qint64 now = 0;
    // Callbacks are sorted by the time they are due. A multimap keeps those with equal times in
    // the order they were added.
    std::multimap<qint64, std::function<void()>> due;
    // Counts requests and not runs, so a test can show that nothing was even asked for.
    int scheduled = 0;
    LinksPaneModel::Scheduler scheduler()
    {
        // The function refers back to this object, so the clock has to outlive the pane that uses
        // it. The tests declare the clock first for that reason.
        return [this](int milliseconds, std::function<void()> callback) {
            ++scheduled;
            due.emplace(now + milliseconds, std::move(callback));
        };
    }
    void advance(qint64 milliseconds)
    {
        now += milliseconds;
        // The front of the map is looked at anew on each pass, so a callback added by another one
        // also runs if it is due by now. Time has already moved to its end by then, and such a
        // callback is counted from there.
        while (!due.empty() && due.begin()->first <= now) {
            // Moved out and erased before the call, because the callback may schedule more and
            // change the map while it runs.
            auto callback = std::move(due.begin()->second);
            due.erase(due.begin());
            callback();
        }
    }
};

TEST_F(LinkEditorTest, PaneListsBacklinksAndCoalescesChanges)
{
    put(QStringLiteral("Plan.md"), "x\n");
    put(QStringLiteral("Src.md"), "[[Plan]]\nPlan again\n");
    openVault();
    ManualScheduler clock;
    LinksPaneModel pane(workspace.get(), editor.get());
    pane.setScheduler(clock.scheduler());
    workspace->setSelection(QStringLiteral("Plan.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.overview() && pane.mentions(); }, 30000));
    ASSERT_EQ(pane.overview()->backlinks.size(), 1u);
    EXPECT_EQ(pane.overview()->backlinks[0].line, 0);
    ASSERT_EQ(pane.mentions()->mentions.size(), 1u);
    EXPECT_EQ(pane.overviewLoads(), 1);
    EXPECT_EQ(pane.mentionLoads(), 1);

    // Ten changes come at 0, 100 and so on up to 900, and the clock stands at 1000 after the loop.
    // This clock cannot cancel a callback, so any that a later change has overtaken still runs and
    // must not load.
    for (int i = 0; i < 10; ++i) {
        Q_EMIT workspace->session()->diskRevisionChanged();
        clock.advance(100);
    }
    // Brings the clock to 1299, and the millisecond below to 1300, which is 400 after the last
    // change. The ten changes end in a single load at that point.
    clock.advance(299);
    EXPECT_EQ(pane.overviewLoads(), 1);
    clock.advance(1);
    EXPECT_EQ(pane.overviewLoads(), 2);
    // Runs whatever is still waiting, to show that no late callback loads again.
    clock.advance(10000);
    EXPECT_EQ(pane.overviewLoads(), 2);
    EXPECT_EQ(pane.mentionLoads(), 1); // the mention scan never reloads this way

    // Another note: the previous lists are never shown for it, and the banner goes.
    editor->setLastError(QStringLiteral("A sentence."));
    workspace->setSelection(QStringLiteral("Src.md"));
    // Checked straight after the selection changes, without waiting: the old lists have to go at
    // once and not when the new ones arrive.
    EXPECT_FALSE(pane.overview());
    EXPECT_FALSE(pane.mentions());
    EXPECT_EQ(editor->lastError(), std::nullopt);
}

TEST_F(LinkEditorTest, ChangesWhileIndexingScheduleNothing)
{
    put(QStringLiteral("Plan.md"), "x\n");
    // openVault() is not used because it waits for indexing to end, and this test needs the time
    // before that.
    workspace = std::make_unique<Workspace>(quickOptions());
    editor = std::make_unique<LinkEditor>(workspace.get());
    ASSERT_TRUE(workspace->open(root));
    ASSERT_TRUE(workspace->session()->indexing()); // the start-up rebuild is owed from here on
    workspace->setSelection(QStringLiteral("Plan.md"));
    ManualScheduler clock;
    LinksPaneModel pane(workspace.get(), editor.get());
    pane.setScheduler(clock.scheduler());
    // The signals are sent without running the event loop in between, so indexing cannot be
    // reported as finished before the checks that follow.
    for (int i = 0; i < 3; ++i)
        Q_EMIT workspace->session()->diskRevisionChanged();
    EXPECT_EQ(clock.scheduled, 0);
    EXPECT_EQ(pane.refreshHelp(), QStringLiteral("Waiting for indexing to finish"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->session()->indexing() && pane.overview(); }, 30000));
    // The end of indexing loads once, through the key; nothing scheduled has run.
    EXPECT_EQ(pane.overviewLoads(), 1);
    EXPECT_EQ(pane.mentionLoads(), 1);
}

// The note a link written as a path from the linking note's folder is missing: the pane offers it at that path,
// creates it there (where Ctrl-click on the link does), and the link then resolves to it. Only a path that
// leaves the vault folder is said to point outside the vault.
TEST_F(LinkEditorTest, MissingNoteOfAPathLinkIsCreatedWhereTheLinkPoints)
{
    // Both links start from the folder A. "../C/y" goes up to the vault's root and down to C/y.md,
    // while "../../Out" climbs one level above the root.
    put(QStringLiteral("A/x.md"), "[[../C/y]] and [[../../Out]]\n");
    openVault();
    LinksPaneModel pane(workspace.get(), editor.get());
    workspace->setSelection(QStringLiteral("A/x.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.overview().has_value(); }, 30000));
    // Finds an outgoing link by its target exactly as written in the note, so the two links can be
    // told apart before either resolves.
    const auto outgoing = [&](const QString& target) -> std::optional<OutgoingLink> {
        for (const OutgoingLink& link : pane.overview()->outgoing)
            if (link.target == target)
                return link;
        return std::nullopt;
    };
    const std::optional<OutgoingLink> inside = outgoing(QStringLiteral("../C/y"));
    const std::optional<OutgoingLink> outside = outgoing(QStringLiteral("../../Out"));
    ASSERT_TRUE(inside && outside);
    EXPECT_FALSE(inside->resolvedPath);
    EXPECT_EQ(LinksPaneModel::creationMessage(inside->target, QStringLiteral("A/x.md")),
              QStringLiteral("Vesk will add C/y.md to your vault and open it. Every link waiting on that name resolves "
                             "once the file exists."));

    // The outside link is offered and then created like any other; the refusal is seen only in the
    // sentence it leaves.
    pane.offerCreation(*outside);
    pane.createNote(*outside);
    EXPECT_EQ(editor->lastError(), QStringLiteral("\u201C../../Out\u201D points outside the vault, so Vesk won't create "
                                                  "it. Rename the link to something inside the vault folder."));
    // A "." inside the path is refused with a different sentence than a path leading out of the
    // vault. No note holds this link, so it is built by hand.
    OutgoingLink dotted;
    dotted.target = QStringLiteral("a/./Plan");
    pane.createNote(dotted);
    EXPECT_EQ(editor->lastError(), QStringLiteral("\u201Ca/./Plan\u201D doesn't name a file inside the vault, so Vesk "
                                                  "can't create it. Rename the link to a note name in the vault folder."));

    // Clears the earlier refusals, so that the empty error further down belongs to this creation.
    editor->setLastError(std::nullopt);
    pane.offerCreation(*inside);
    pane.createNote(*inside);
    EXPECT_EQ(editor->lastError(), std::nullopt);
    EXPECT_EQ(bytes(QStringLiteral("C/y.md")), QByteArray("# y\n\n"));
    // "../C/y" must not be taken as C/y below the linking note's folder.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("A/C/y.md"))));
    // Creating the note also selects it, so the pane's overview below is that of C/y.md and no
    // longer that of A/x.md.
    EXPECT_EQ(workspace->selection(), QStringLiteral("C/y.md"));
    // The link that waited on that path lists A/x.md among the new note's backlinks once the index has it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The overview is tested first because it is empty between the change of selection and
            // the next load.
            return pane.overview() && pane.overview()->backlinks.size() == 1
                && pane.overview()->backlinks[0].sourcePath == QStringLiteral("A/x.md");
        },
        30000));
}

TEST_F(LinkEditorTest, ConfirmedMentionBecomesABacklinkAndUndoRestoresTheFile)
{
    put(QStringLiteral("Plan.md"), "x\n");
    put(QStringLiteral("Src.md"), "---\na: 1\n---\nsee plan\n");
    openVault();
    LinksPaneModel pane(workspace.get(), editor.get());
    // The pane needs the stack before the mention is confirmed, otherwise the undo at the end
    // would have no step to take back.
    pane.setUndoStack(undo.get());
    workspace->setSelection(QStringLiteral("Plan.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.overview() && pane.mentions(); }, 30000));
    ASSERT_EQ(pane.mentions()->mentions.size(), 1u);
    EXPECT_TRUE(pane.overview()->backlinks.empty());
    pane.propose(pane.mentions()->mentions[0]);
    ASSERT_TRUE(pane.pending() && pane.pending()->previewAvailable);
    // The preview holds the mention's line alone, without the frontmatter above it. The lower-case
    // "plan" stays as the text shown.
    EXPECT_EQ(pane.pending()->after, QStringLiteral("see [[Plan|plan]]"));
    pane.confirmPending();
    EXPECT_FALSE(pane.pending());
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("---\na: 1\n---\nsee [[Plan|plan]]\n"));
    // The overview and the mentions are read again on their own once the index holds the saved link.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits for both lists, since they are loaded separately. The mention has to vanish
            // because its text now sits inside a link.
            return pane.overview() && pane.mentions() && !pane.overview()->backlinks.empty()
                && pane.mentions()->mentions.empty();
        },
        30000));
    EXPECT_EQ(pane.overview()->backlinks[0].context, QStringLiteral("see [[Plan|plan]]"));
    // Undo brings back the whole file, frontmatter included, byte for byte.
    undo->undo();
    EXPECT_EQ(bytes(QStringLiteral("Src.md")), QByteArray("---\na: 1\n---\nsee plan\n"));
}

} // namespace
