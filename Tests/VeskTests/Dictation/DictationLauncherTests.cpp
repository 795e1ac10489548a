/*
 * Checks that asking for a new dictated note starts dictation in that note's editor and in no
 * other. The launcher creates the note through the workspace, then polls the `editor` seam until
 * the view it gets shows the new note, and gives up after a fixed number of looks. The fixture
 * counts those looks and records the calls made to dictation, so a test can tell "never looked"
 * from "looked and found nothing". Timers drive the polling, so the tests must let the event loop
 * run.
 */
#include "Dictation/DictationLauncher.h"
#include "../Editor/EditorTestSupport.h"
#include "WorkspaceFixture.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Records what the launcher asks of dictation.
class RecordingDictation final : public DictationService {
public:
    bool isDictating() const override { return dictating; }
    void start(MarkdownTextView* view) override
    {
        calls << QStringLiteral("start ") + noteOf(view);
        dictating = true;
    }
    void stop(MarkdownTextView* view) override
    {
        calls << QStringLiteral("stop ") + noteOf(view);
        dictating = false;
    }
    // Names a view by the note its coordinator holds, so the recorded calls show which editor was
    // used. A null view, or one whose delegate is no `EditorCoordinator`, gives "?".
    static QString noteOf(MarkdownTextView* view)
    {
        auto* coordinator = view ? dynamic_cast<EditorCoordinator*>(view->mdDelegate) : nullptr;
        return coordinator ? coordinator->notePath : QStringLiteral("?");
    }
    QStringList calls;
    bool dictating = false;
};

class DictationLauncherTest : public WorkspaceFixture {
protected:
    DictationLauncherTest() : WorkspaceFixture(QStringLiteral("launcher")) {}

    std::unique_ptr<DictationLauncher> launcher()
    {
        DictationLauncher::Seams seams;
        seams.bringWindowForward = [this] { ++broughtForward; };
        // The window shows the note it was showing until the new note's editor appears after a few looks.
        seams.editor = [this]() -> MarkdownTextView* {
            ++looks;
            // The new editor wins as soon as a test sets it, even while the old one still exists;
            // with neither set the answer is null.
            if (newEditor)
                return &newEditor->text();
            return oldEditor ? &oldEditor->text() : nullptr;
        };
        seams.dictation = &dictation;
        // One millisecond between looks and no settling time keep the tests short; the waits below
        // are sized to this.
        seams.pollMilliseconds = 1;
        seams.settleMilliseconds = 0;
        return std::make_unique<DictationLauncher>(seams);
    }

    RecordingDictation dictation;
    std::unique_ptr<test::Editor> oldEditor;
    std::unique_ptr<test::Editor> newEditor;
    int broughtForward = 0;
    int looks = 0;
};

} // namespace

TEST_F(DictationLauncherTest, DictationStartsOnlyInTheEditorOfTheNewNote)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    auto l = launcher();
    l->setWorkspace(&workspace);
    oldEditor = test::makeEditor(QStringLiteral("old"), 0, QStringLiteral("Old.md"));
    dictation.dictating = true; // running in the old note
    l->dictateNewNote();
    // Three looks have met only "Old.md", so the launcher has had its chance to act on the wrong
    // editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return looks >= 3; }, 30000));
    EXPECT_TRUE(dictation.calls.isEmpty()) << dictation.calls.join(u',').toStdString();
    newEditor = test::makeEditor(QString(), 0, QStringLiteral("Untitled.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dictation.calls.size() == 2; }, 30000));
    // The stop has to come first, because the real controller ignores a start while it is
    // dictating. Both calls get the new note's view.
    EXPECT_EQ(dictation.calls, (QStringList{QStringLiteral("stop Untitled.md"), QStringLiteral("start Untitled.md")}));
    EXPECT_EQ(broughtForward, 1);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Untitled.md")));
}

TEST_F(DictationLauncherTest, AnEditorThatNeverShowsTheNoteStartsNothing)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    auto l = launcher();
    l->setWorkspace(&workspace);
    oldEditor = test::makeEditor(QStringLiteral("old"), 0, QStringLiteral("Old.md"));
    l->dictateNewNote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return looks >= 21; }, 30000));
    // At one look per millisecond this leaves time for about twenty more, so a count still at 21
    // shows that polling has ended.
    QTest::qWait(20);
    EXPECT_EQ(looks, 21);
    EXPECT_TRUE(dictation.calls.isEmpty());
}

TEST_F(DictationLauncherTest, ANoteThatCouldNotBeMadeStartsNothing)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    // The vault's folder is now a file: nothing can be made in it.
    ASSERT_TRUE(QDir(root).removeRecursively());
    QFile blocker(root);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto l = launcher();
    l->setWorkspace(&workspace);
    // The old editor carries the name a new note would get. If the launcher polled despite the
    // failure it would find a match and start, so zero looks proves it stopped before that.
    oldEditor = test::makeEditor(QStringLiteral("old"), 0, QStringLiteral("Untitled.md"));
    l->dictateNewNote();
    QTest::qWait(50);
    EXPECT_EQ(looks, 0);
    EXPECT_TRUE(dictation.calls.isEmpty());
}

TEST_F(DictationLauncherTest, WithNoVaultTheVaultChooserOpensAndNothingIsDictated)
{
    // The folder exists but is never opened, so the workspace has no vault when the note is asked
    // for.
    makeVaultFolder(QStringLiteral("Vault"));
    Workspace workspace(quickOptions());
    QSignalSpy chooser(&workspace, &Workspace::vaultChoiceRequested);
    auto l = launcher();
    l->setWorkspace(&workspace);
    l->dictateNewNote();
    // Checked before any waiting: the request for the chooser comes during the call itself.
    EXPECT_EQ(chooser.size(), 1);
    QTest::qWait(20);
    EXPECT_EQ(looks, 0);
    EXPECT_TRUE(dictation.calls.isEmpty());
}

TEST_F(DictationLauncherTest, WithoutAWorkspaceTheLauncherGivesUpAfterItsWait)
{
    auto l = launcher();
    l->newNote();
    l->dictateNewNote();
    QTest::qWait(100);
    // Both calls bring the window forward even though no workspace was set, so that step does not
    // depend on a note being made.
    EXPECT_EQ(broughtForward, 2);
    EXPECT_TRUE(dictation.calls.isEmpty());
}
