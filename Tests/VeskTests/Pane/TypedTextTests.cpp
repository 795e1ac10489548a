// Typed text against other programs: the real note pane (its model and the editor, offscreen) over a real
// vault session, with the test as the other program writing the note while a typed line waits in the save
// delay.

#include "WorkspaceFixture.h"

#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"
#include "Views/NotePane/NotePane.h"
#include "Watch/HeldTextStore.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

const QByteArray original = "# Plan\n\nFirst line\n";

class TypedTextTest : public WorkspaceFixture {
protected:
    TypedTextTest() : WorkspaceFixture(QStringLiteral("typedtext")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        vault = makeVaultFolder(QStringLiteral("vault"));
        writeFile(note(), original);
    }

    // A failed run keeps its folder (the vault, and the held text under "data"), and a copy of both as they
    // were when the test failed, before closing the workspace saves anything; the path and what the files
    // held go into the test's output.
    void TearDown() override
    {
        if (HasFailure()) {
            dir.setAutoRemove(false);
            const QString kept = path(QStringLiteral("at-failure"));
            copyTree(vault, kept + QStringLiteral("/vault"));
            copyTree(path(QStringLiteral("data")), kept + QStringLiteral("/data"));
            std::fprintf(stderr, "The failed run's folder is kept: %s (as it was at the failure: %s)\n%s",
                         qPrintable(dir.path()), qPrintable(kept), whereThingsStand().c_str());
        }
        WorkspaceFixture::TearDown();
    }

    static void copyTree(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + u'/' + QDir(from).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(file, target);
        }
    }

    // Every file of the vault and of the held-text folder with what it holds (a held file also as the text
    // the next start reads back from it), for the message of a failed check.
    std::string whereThingsStand() const
    {
        QString out = QStringLiteral("vault: ") + vault + u'\n';
        QDirIterator files(vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList names;
        while (files.hasNext())
            names << files.next();
        names.sort();
        for (const QString& file : names)
            if (!file.contains(QStringLiteral("/.vesk/")))
                out += QStringLiteral("--- ") + QDir(vault).relativeFilePath(file) + QStringLiteral(":\n")
                    + QString::fromUtf8(readFile(file)) + u'\n';
        out += QStringLiteral("held text: ") + heldFolder() + u'\n';
        for (const QString& name : heldFiles())
            out += QStringLiteral("--- ") + name + QStringLiteral(":\n") + QString::fromUtf8(readFile(heldFolder() + u'/' + name))
                + u'\n';
        for (const HeldTextStore::Leftover& leftover : HeldTextStore::inDirectory(heldFolder())->leftovers(true))
            out += QStringLiteral("--- read back from ") + QFileInfo(leftover.file).fileName() + QStringLiteral(" (")
                + leftover.entry.relativePath + QStringLiteral("):\n") + leftover.entry.text + u'\n';
        if (pane)
            out += QStringLiteral("--- the editor shows:\n") + view()->string() + u'\n';
        return out.toStdString();
    }

    Workspace::Options options() const
    {
        Workspace::Options o = quickOptions();
        o.session.timing.echoRecheck = echoRecheck;
        if (ignoreWindow)
            o.session.timing.watcherIgnoreWindow = *ignoreWindow;
        return o;
    }

    // A workspace over the vault with the note pane showing Plan.md; typing waits in a save delay that only
    // the test ends.
    void open()
    {
        workspace = std::make_unique<Workspace>(options());
        ASSERT_TRUE(workspace->open(vault));
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(QStringLiteral("Plan.md")); }, 30000));
        pane = std::make_unique<NotePane>(workspace.get(), seams);
        pane->resize(600, 400);
        pane->show();
        // The first window a process shows activates the application, and activation makes the pane flush
        // and follow the disk: let that happen before anything is typed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        QCoreApplication::processEvents();
        workspace->setSelection(QStringLiteral("Plan.md"));
        ASSERT_EQ(pane->page(), NotePane::Page::loaded);
        ASSERT_EQ(view()->string(), QString::fromUtf8(original));
        coordinator()->setSaveDelay(60 * 60 * 1000);
        QTextCursor cursor = view()->textCursor();
        cursor.movePosition(QTextCursor::End);
        view()->setTextCursor(cursor);
    }

    void close()
    {
        pane.reset();
        workspace.reset();
    }

    bool listed(const QString& path) const
    {
        const auto& notes = workspace->notes();
        return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.relativePath == path; });
    }

    MarkdownTextView* view() const { return pane->editor()->textView(); }
    EditorCoordinator* coordinator() const { return pane->editor()->coordinator(); }
    QString note() const { return vault + QStringLiteral("/Plan.md"); }
    QString heldFolder() const { return HeldTextStore::directoryFor(vault); }
    QString shownFile() const { return QString::fromUtf8(readFile(note())); }

    // The vault's notes that hold `text`.
    QStringList filesHolding(const QString& text) const
    {
        QStringList found;
        QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (QString::fromUtf8(readFile(file)).contains(text))
                found << QDir(vault).relativeFilePath(file);
        }
        return found;
    }

    QStringList heldFiles() const { return QDir(heldFolder()).entryList({QStringLiteral("*.json")}, QDir::Files); }

    // The held entries on disk, read as the next start reads them.
    std::vector<HeldTextStore::Leftover> held() const
    {
        return HeldTextStore::inDirectory(heldFolder())->leftovers(false);
    }

    int echoRecheck = 100;
    std::optional<double> ignoreWindow; // seconds in which the watcher drops the events of the session's own write
    NotePaneModel::Seams seams;
    QString vault;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<NotePane> pane;
};

// A save that makes the editor take over the merged or the disk's text replaces the editor's inputs, the save
// callback among them, while that callback still runs.
TEST_F(TypedTextTest, ASaveThatHandsTheEditorNewTextKeepsTheEditorWorking)
{
    enum class Through { saveDelay, followingTheDisk };
    const struct Row {
        const char* name;
        bool takeBack; // a key typed and deleted again: the text equals the saved text
        QByteArray outside;
        Through through;
    } rows[] = {
        {"merged, save delay", false, "---\npriority: high\n---\n# Plan\n\nFirst line\n", Through::saveDelay},
        {"merged, following the disk", false, "---\npriority: high\n---\n# Plan\n\nFirst line\n",
         Through::followingTheDisk},
        {"disk wins, save delay", true, "# Plan\n\nFirst line\nFrom outside\n", Through::saveDelay},
        {"disk wins, following the disk", true, "# Plan\n\nFirst line\nFrom outside\n", Through::followingTheDisk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(note(), original);
        open();
        if (row.takeBack) {
            QTest::keyClicks(view(), QStringLiteral("x"));
            QTest::keyClick(view(), Qt::Key_Backspace);
        } else {
            QTest::keyClicks(view(), QStringLiteral("Typed line"));
        }
        ASSERT_TRUE(coordinator()->isEditing);
        writeFile(note(), row.outside);
        if (row.through == Through::saveDelay)
            coordinator()->setSaveDelay(0); // the pending save runs out now
        else
            pane->model().applicationActivated();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator()->isEditing && !coordinator()->savePending(); }, 30000));

        // The editor shows what the save left in the note, and what is typed next is saved too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view()->string() == shownFile(); }, 30000)) << view()->string().toStdString();
        const QString saved = shownFile();
        if (row.takeBack) {
            EXPECT_EQ(saved, QString::fromUtf8(row.outside));
        } else {
            EXPECT_TRUE(saved.contains(QStringLiteral("priority: high"))) << saved.toStdString();
            EXPECT_TRUE(saved.contains(QStringLiteral("First line\nTyped line"))) << saved.toStdString();
        }
        QTextCursor cursor = view()->textCursor();
        cursor.movePosition(QTextCursor::End);
        view()->setTextCursor(cursor);
        QTest::keyClicks(view(), QStringLiteral("Next"));
        coordinator()->setSaveDelay(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownFile().endsWith(QStringLiteral("Next")); }, 30000)) << shownFile().toStdString();
        close();
    }
}

// Keys for the editor: text, with "\n" for Return, "\t" for Tab and "\b" for Backspace.
void typeKeys(QWidget* view, const QString& keys)
{
    for (const QChar c : keys) {
        if (c == u'\n')
            QTest::keyClick(view, Qt::Key_Return);
        else if (c == u'\t')
            QTest::keyClick(view, Qt::Key_Tab);
        else if (c == u'\b')
            QTest::keyClick(view, Qt::Key_Backspace);
        else
            QTest::keyClicks(view, QString(c));
    }
}

// The note is written by another program while a line waits to be saved: that version is kept as a conflict
// copy and the line goes into the note. The other program then writes the note again, before the session's
// own write has been confirmed (a sync service rewriting the note every few hundred milliseconds). While the
// editor still shows the line (idle, or with more keys waiting in the save delay), the line stays in the note
// and on screen: the editor saves it again, the other version goes into the one conflict copy, no recovered
// copy is made, and the banner's "your text is in the note" is true. So too when the keys typed since changed
// the saved text itself (a list item nested with Tab, which numbers it anew; a word taken back): the editor's
// text is the later state of the same typing, and an earlier state of it is kept nowhere. Once the editor has
// left the note, the line lives on in a recovered copy, as the banner says.
TEST_F(TypedTextTest, TextKeptOverAnOutsideChangeSurvivesTheNextOutsideWrite)
{
    const struct Row {
        const char* name;
        int laterWrites;
        const char* typedOn; // keys typed after the first save, still waiting in the save delay
        bool leftTheNote;
        int rounds = 1; // bursts of later writes, each after the editor saved the line again
        const char* typed = "Typed line"; // the keys of the first save
        const char* noteAfter = nullptr;  // what the note ends with, when not the two keys' texts one after the other
    } rows[] = {
        {"one more write, the editor idle", 1, "", false},
        {"a burst of writes, the editor idle", 50, "", false},
        {"a burst of writes, typing on", 50, " and more", false},
        {"three bursts, each after the line was saved again", 5, "", false, 3},
        {"a burst of writes, the editor on another note", 50, "", true},
        {"a burst of writes, the saved list item nested with Tab", 50, "\t", false, 1, "1. one\nLK3c",
         "1. one\n   1. LK3c"},
        {"a burst of writes, a word of the saved line taken back", 50, "\b\b\b\bword", false, 1, "Typed line",
         "Typed word"},
    };
    // The later writes come within the window in which the watcher drops the events of the session's own
    // write, as a sync service's next write does in the application: only the session's re-read finds them.
    ignoreWindow = 60;
    const QString conflict = QStringLiteral("Plan (conflict from another device).md");
    const QString recovered = QStringLiteral("Plan (recovered).md");
    for (const Row& row : rows) {
        if (HasFailure())
            return; // the failed row's vault is kept as it was
        SCOPED_TRACE(row.name);
        for (const QString& file : QDir(vault).entryList({QStringLiteral("*.md")}, QDir::Files))
            QFile::remove(vault + u'/' + file);
        writeFile(note(), original);
        writeFile(vault + QStringLiteral("/Other.md"), "# Other\n");
        open();
        typeKeys(view(), QString::fromUtf8(row.typed));
        const QString firstSaved = view()->string();
        writeFile(note(), "# Plan\n\nFirst line\nOther device\n");
        pane->model().applicationActivated(); // the pane follows the change: the pending line is saved now
        EXPECT_EQ(shownFile(), firstSaved);
        EXPECT_EQ(readFile(vault + u'/' + conflict), QByteArray("# Plan\n\nFirst line\nOther device\n"));
        if (*row.typedOn)
            typeKeys(view(), QString::fromUtf8(row.typedOn));
        if (row.leftTheNote) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return listed(QStringLiteral("Other.md")); }, 30000));
            workspace->setSelection(QStringLiteral("Other.md"));
            ASSERT_EQ(pane->model().loadedPath(), QStringLiteral("Other.md"));
        }
        QByteArray last;
        for (int round = 0; round < row.rounds; ++round) {
            if (round > 0)
                ASSERT_TRUE(QTest::qWaitFor([&] { return shownFile().contains(QStringLiteral("Typed line")); }, 30000));
            for (int i = 0; i < row.laterWrites; ++i) {
                last = "# Plan\n\nFirst line\nOther device again " + QByteArray::number(round) + "."
                    + QByteArray::number(i) + "\n";
                writeFile(note(), last);
            }
        }

        if (row.leftTheNote) {
            // The line lives on beside the note, as the banner says.
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane->model().notice().has_value()
                                                     && pane->model().notice()->kind == SaveNotice::Kind::replaced; },
                                        30000));
            EXPECT_EQ(pane->model().notice()->notePath, QStringLiteral("Plan.md"));
            EXPECT_EQ(pane->model().notice()->payload, recovered);
            EXPECT_EQ(filesHolding(QStringLiteral("Typed line")), QStringList{recovered});
            EXPECT_EQ(readFile(vault + u'/' + recovered), QByteArray("# Plan\n\nFirst line\nTyped line"));
            EXPECT_EQ(readFile(note()), last);
            close();
            continue;
        }
        // Settled: the session no longer waits to confirm a write of typed text, and nothing waits to be saved
        // (keys still in the save delay are saved when the session finds the note written over).
        const QString typed =
            row.noteAfter ? QString::fromUtf8(row.noteAfter) : QStringLiteral("Typed line") + QString::fromUtf8(row.typedOn);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !workspace->session()->guardsTypedText(QStringLiteral("Plan.md")) && !coordinator()->isEditing
                && !coordinator()->savePending() && shownFile().contains(typed);
        }, 30000)) << whereThingsStand();
        EXPECT_EQ(shownFile(), QStringLiteral("# Plan\n\nFirst line\n") + typed);
        EXPECT_EQ(view()->string(), shownFile());
        EXPECT_FALSE(QFile::exists(vault + u'/' + recovered));
        EXPECT_EQ(QDir(vault).entryList({QStringLiteral("Plan (*")}, QDir::Files), QStringList{conflict});
        EXPECT_EQ(readFile(vault + u'/' + conflict), last);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->model().notice().has_value(); }, 30000));
        EXPECT_EQ(pane->model().notice()->kind, SaveNotice::Kind::keptBoth);
        EXPECT_EQ(pane->model().notice()->payload, conflict);
        close();
    }
}

// The same, when the watcher reports the other program's next write before the session has confirmed its own
// write of the typed text (the re-read comes late on a busy machine): the editor, idle, does not take a text
// that lacks the typed line, but saves the line again over it.
TEST_F(TypedTextTest, TypedTextStaysOnScreenWhenTheNextOutsideWriteIsReported)
{
    echoRecheck = 60 * 60 * 1000;
    open();
    QTest::keyClicks(view(), QStringLiteral("Typed line"));
    writeFile(note(), "# Plan\n\nFirst line\nOther device\n");
    pane->model().applicationActivated();
    ASSERT_EQ(shownFile(), QStringLiteral("# Plan\n\nFirst line\nTyped line"));
    // Written again and again, as a sync service does (a temporary file renamed over the note), until the
    // note holds the typed line again.
    int i = 0;
    QByteArray last;
    const bool answered = QTest::qWaitFor([&] {
        if (!last.isEmpty() && shownFile().contains(QStringLiteral("Typed line")))
            return true;
        last = "# Plan\n\nFirst line\nOther device again " + QByteArray::number(++i) + "\n";
        writeFile(note() + QStringLiteral(".part"), last);
        EXPECT_EQ(std::rename(QFile::encodeName(note() + QStringLiteral(".part")).constData(),
                              QFile::encodeName(note()).constData()), 0);
        return false;
    }, 30000);
    ASSERT_TRUE(answered) << whereThingsStand();
    EXPECT_EQ(readFile(vault + QStringLiteral("/Plan (conflict from another device).md")), last);
    EXPECT_EQ(view()->string(), QStringLiteral("# Plan\n\nFirst line\nTyped line"));
    EXPECT_EQ(shownFile(), view()->string());
    EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/Plan (recovered).md")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->model().notice().has_value(); }, 30000));
    EXPECT_EQ(pane->model().notice()->kind, SaveNotice::Kind::keptBoth);
    close();
}

// A look at the disk that reads the other program's last write, but reaches the pane only after the session
// has saved the line again over that write and its re-check has ended (its thread held up on a busy
// machine), is older than the note: the editor goes on showing the line the note holds, rather than taking
// the other program's version that the note no longer holds (while the banner says the line is in the
// note).
TEST_F(TypedTextTest, ALookOvertakenByTheSaveOverTheOtherWriteIsLeftAside)
{
    std::vector<std::function<void()>> looks; // looks read, waiting to be handed to the pane
    seams.look = [&looks](const QString& url, std::function<void(DiskLook)> done) {
        looks.push_back([look = DiskLook::at(url), done = std::move(done)] { done(look); });
    };
    open();
    QTest::keyClicks(view(), QStringLiteral("Typed line"));
    writeFile(note(), "# Plan\n\nFirst line\nOther device\n");
    pane->model().applicationActivated();
    ASSERT_EQ(shownFile(), QStringLiteral("# Plan\n\nFirst line\nTyped line"));
    writeFile(note(), "# Plan\n\nFirst line\nOther device again\n");
    pane->model().applicationActivated(); // the user comes back to the window: a look at the note starts
    ASSERT_FALSE(looks.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return shownFile().contains(QStringLiteral("Typed line"))
            && !workspace->session()->guardsTypedText(QStringLiteral("Plan.md"));
    }, 30000)) << whereThingsStand();
    while (!looks.empty()) {
        const std::function<void()> look = looks.front();
        looks.erase(looks.begin());
        look();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shownFile(), QStringLiteral("# Plan\n\nFirst line\nTyped line"));
    EXPECT_EQ(view()->string(), shownFile());
    EXPECT_EQ(readFile(vault + QStringLiteral("/Plan (conflict from another device).md")),
              QByteArray("# Plan\n\nFirst line\nOther device again\n"));
    close();
}

// Another program renames or deletes the note while a line is typed into it, at a steady pace: the pane
// follows the note (or keeps the text as a recovered copy) without the editor leaving the screen, so every key
// typed meanwhile lands in the file the banner names, and the editor shows it.
TEST_F(TypedTextTest, EveryKeyTypedWhileTheNoteIsRenamedOrDeletedLandsWhereTheBannerSays)
{
    const struct Row {
        const char* name;
        bool deleted;
        QString landsIn;
        SaveNotice::Kind notice;
    } rows[] = {
        {"renamed", false, QStringLiteral("Plan renamed.md"), SaveNotice::Kind::followed},
        {"deleted", true, QStringLiteral("Plan (recovered).md"), SaveNotice::Kind::recovered},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& file : QDir(vault).entryList({QStringLiteral("*.md")}, QDir::Files))
            QFile::remove(vault + u'/' + file);
        writeFile(note(), original);
        open();
        view()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view()->hasFocus(); }, 30000));
        // Keys go where the keyboard is, as they do on a desktop: to the focused widget, if any.
        QString line;
        int word = 0;
        const auto typeWord = [&] {
            const QString next = QStringLiteral("w%1 ").arg(++word, 3, 10, QChar(u'0'));
            line += next;
            if (QWidget* focused = QApplication::focusWidget())
                QTest::keyClicks(focused, next);
            QTest::qWait(10);
        };
        for (int i = 0; i < 5; ++i)
            typeWord();
        if (row.deleted)
            ASSERT_TRUE(QFile::remove(note()));
        else
            ASSERT_TRUE(QFile::rename(note(), vault + u'/' + row.landsIn));
        // Typing goes on until the pane shows the note where the text went and the list holds it, and a few
        // keys beyond.
        while (word < 400 && !(pane->model().loadedPath() == row.landsIn && listed(row.landsIn)))
            typeWord();
        for (int i = 0; i < 5; ++i)
            typeWord();
        coordinator()->setSaveDelay(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator()->isEditing && !coordinator()->savePending(); }, 30000));

        EXPECT_EQ(filesHolding(QStringLiteral("w001")), QStringList{row.landsIn});
        EXPECT_EQ(readFile(vault + u'/' + row.landsIn), (QString::fromUtf8(original) + line).toUtf8());
        EXPECT_EQ(view()->string(), QString::fromUtf8(original) + line);
        EXPECT_EQ(pane->page(), NotePane::Page::loaded);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->model().notice().has_value(); }, 30000));
        EXPECT_EQ(pane->model().notice()->kind, row.notice);
        EXPECT_EQ(pane->model().notice()->notePath, QStringLiteral("Plan.md"));
        EXPECT_EQ(pane->model().notice()->payload, row.landsIn);
        close();
    }
}

// Typed text waiting in the save delay is held on disk within a moment, and goes once it is saved; a text
// typed and taken back holds nothing.
TEST_F(TypedTextTest, TypedTextIsHeldUntilItsSaveLands)
{
    open();
    QTest::keyClicks(view(), QStringLiteral("x"));
    HeldTextStore::settle(); // each key was handed to the writer as it was typed: its last text is written
    ASSERT_TRUE(QTest::qWaitFor([&] { return held().size() == 1; }, 30000));
    EXPECT_EQ(held().front().entry.text, QStringLiteral("# Plan\n\nFirst line\nx"));
    QTest::keyClick(view(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldFiles().isEmpty(); }, 30000));

    QTest::keyClicks(view(), QStringLiteral("Typed line"));
    HeldTextStore::settle(); // each key was handed to the writer as it was typed: its last text is written
    ASSERT_TRUE(QTest::qWaitFor([&] { return held().size() == 1; }, 30000));
    const HeldTextStore::Entry entry = held().front().entry;
    EXPECT_EQ(entry.relativePath, QStringLiteral("Plan.md"));
    EXPECT_EQ(entry.text, QStringLiteral("# Plan\n\nFirst line\nTyped line"));
    EXPECT_EQ(entry.baseline, QString::fromUtf8(original));
    coordinator()->setSaveDelay(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator()->savePending(); }, 30000));
    EXPECT_EQ(shownFile(), entry.text);
    EXPECT_TRUE(heldFiles().isEmpty());

    // Typing and quitting inside the save delay saves on the way out and leaves nothing held.
    coordinator()->setSaveDelay(60 * 60 * 1000);
    QTest::keyClicks(view(), QStringLiteral("!"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heldFiles().isEmpty(); }, 30000));
    close();
    EXPECT_EQ(shownFile(), QStringLiteral("# Plan\n\nFirst line\nTyped line!"));
    EXPECT_TRUE(heldFiles().isEmpty());
}

// The session sees the note renamed while typed text is held, and moves the held file to the new name before
// the pane's save follows the note there: once that save lands nothing is held, under either name, and
// nothing is left for the next start.
TEST_F(TypedTextTest, TextHeldAcrossARenameGoesOnceTheSaveFollowingTheNoteLands)
{
    open();
    QTest::keyClicks(view(), QStringLiteral("Typed line"));
    HeldTextStore::settle(); // each key was handed to the writer as it was typed: its last text is written
    ASSERT_TRUE(QTest::qWaitFor([&] { return held().size() == 1; }, 30000));
    ASSERT_TRUE(QFile::rename(note(), vault + QStringLiteral("/Plan renamed.md")));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto entries = held();
        return entries.size() == 1 && entries.front().entry.relativePath == QStringLiteral("Plan renamed.md");
    }, 30000));

    coordinator()->setSaveDelay(0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !coordinator()->savePending() && pane->model().loadedPath() == QStringLiteral("Plan renamed.md");
    }, 30000));
    HeldTextStore::settle();
    EXPECT_EQ(readFile(vault + QStringLiteral("/Plan renamed.md")), QByteArray("# Plan\n\nFirst line\nTyped line"));
    EXPECT_TRUE(heldFiles().isEmpty()) << heldFiles().join(u' ').toStdString();
    close();
    EXPECT_TRUE(heldFiles().isEmpty()) << heldFiles().join(u' ').toStdString();
}

// A process killed inside the save delay leaves the held file behind; the next start gives the text back as
// a recovered copy, or drops the file when the text had reached the note after all.
TEST_F(TypedTextTest, TextHeldByAKilledRunComesBackAtTheNextStart)
{
    const struct Row {
        const char* name;
        bool reachedTheNote;
    } rows[] = {{"the save never landed", false}, {"the save had landed", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(note(), original);
        QFile::remove(vault + QStringLiteral("/Plan (recovered).md"));
        open();
        QTest::keyClicks(view(), QStringLiteral("Typed line"));
        HeldTextStore::settle(); // each key was handed to the writer as it was typed: its last text is written
        ASSERT_TRUE(QTest::qWaitFor([&] { return heldFiles().size() == 1; }, 30000));
        // What a kill leaves: the held file as it is now. The test's own run then ends normally.
        const QString file = heldFolder() + u'/' + heldFiles().front();
        const QByteArray leftover = readFile(file);
        close();
        ASSERT_TRUE(heldFiles().isEmpty());
        writeFile(file, leftover);
        if (!row.reachedTheNote)
            writeFile(note(), original);
        else
            ASSERT_EQ(shownFile(), QStringLiteral("# Plan\n\nFirst line\nTyped line"));

        workspace = std::make_unique<Workspace>(options());
        ASSERT_TRUE(workspace->open(vault));
        VaultSession* session = workspace->session();
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(heldFiles().isEmpty());
        if (row.reachedTheNote) {
            EXPECT_TRUE(session->recoveredHeldText().empty());
            EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/Plan (recovered).md")));
        } else {
            ASSERT_EQ(session->recoveredHeldText().size(), 1u);
            EXPECT_EQ(session->recoveredHeldText().front().copy, QStringLiteral("Plan (recovered).md"));
            EXPECT_EQ(readFile(vault + QStringLiteral("/Plan (recovered).md")),
                      QByteArray("# Plan\n\nFirst line\nTyped line"));
        }
        EXPECT_EQ(shownFile(), row.reachedTheNote ? QStringLiteral("# Plan\n\nFirst line\nTyped line")
                                                  : QString::fromUtf8(original));
        close();
    }
}

// A killed run's last edit only removed lines (a paragraph deleted inside the save delay). The next start
// finishes it in the note while the note is still what the edit started from; when the note changed since,
// the note's text stands and the window says the edit wasn't kept. The same is said when the held text has
// no known start (the pane's save over another program's change drops it). Either way nothing is held any
// more.
TEST_F(TypedTextTest, AKilledRunsEditThatOnlyRemovedLinesIsFinishedOrReported)
{
    const struct Row {
        const char* name;
        QByteArray noteAtStart; // what the next start finds in the note
        QByteArray noteAfter;
        bool reported;
        bool startKnown = true;
    } rows[] = {
        {"the note as the edit found it", original, "# Plan\n\n", false},
        {"the note changed since", original + "From elsewhere\n", original + "From elsewhere\n", true},
        {"no known start, the note changed since", original + "From elsewhere\n", original + "From elsewhere\n",
         true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(note(), original);
        open();
        for (int i = 0; i < int(QStringLiteral("First line\n").size()); ++i)
            QTest::keyClick(view(), Qt::Key_Backspace);
        ASSERT_EQ(view()->string(), QStringLiteral("# Plan\n\n"));
        HeldTextStore::settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return heldFiles().size() == 1; }, 30000));
        // What a kill leaves: the held file as it is now, and the note as it was.
        const QString file = heldFolder() + u'/' + heldFiles().front();
        QByteArray leftover = readFile(file);
        if (!row.startKnown) {
            // The entry is the file's first line; changes appended after it stay as they are.
            const qsizetype end = leftover.indexOf('\n');
            QJsonObject entry = QJsonDocument::fromJson(leftover.left(end < 0 ? leftover.size() : end)).object();
            ASSERT_TRUE(entry.contains(QStringLiteral("baseline")));
            entry.remove(QStringLiteral("baseline"));
            leftover = QJsonDocument(entry).toJson(QJsonDocument::Compact) + (end < 0 ? QByteArray() : leftover.mid(end));
        }
        close();
        writeFile(file, leftover);
        writeFile(note(), row.noteAtStart);

        workspace = std::make_unique<Workspace>(options());
        ASSERT_TRUE(workspace->open(vault));
        VaultSession* session = workspace->session();
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(heldFiles().isEmpty());
        EXPECT_EQ(readFile(note()), row.noteAfter);
        EXPECT_TRUE(session->recoveredHeldText().empty());
        EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/Plan (recovered).md")));
        const auto& warnings = workspace->warnings();
        const auto released = std::find_if(warnings.begin(), warnings.end(),
                                           [](const VaultWarning& w) { return w.code == QStringLiteral("released"); });
        if (row.reported) {
            ASSERT_NE(released, warnings.end());
            EXPECT_EQ(released->detail,
                      QStringLiteral("Your last edit to \u201CPlan\u201D removed or moved lines and wasn't kept, because "
                                     "the note changed elsewhere since; make it again if you still want it."));
        } else {
            EXPECT_EQ(released, warnings.end());
        }
        close();
    }
}

} // namespace
