/*
 * Checks where a followed link ends up: in the workspace's selection, in a request to the desktop
 * to open or reveal a file, or nowhere. The fixture opens a workspace on a real folder and passes
 * in two desktop callbacks that only write to a list, so a test reads the outcome from the
 * selection and that list. The last test takes the application's own route instead, which goes
 * through the hooks shared by OpenSafely; it replaces them for its duration and puts them back.
 */
#include "Model/Documents/DocumentLinks.h"
#include "Views/Documents/DocumentLinkOpening.h"

#include "WorkspaceFixture.h"
#include "Support/OpenSafely.h"
#include "TestSupport/TestFiles.h"

#include <QFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class DocumentLinksTest : public WorkspaceFixture {
protected:
    DocumentLinksTest() : WorkspaceFixture(QStringLiteral("doclinks")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        vault = makeVaultFolder(QStringLiteral("Vault"));
        writeFile(vault + QStringLiteral("/Note.md"), "# Note\n");
        writeFile(vault + QStringLiteral("/Café.md"), "# Café\n"); // NFC on disk
        writeFile(vault + QStringLiteral("/Pages/Guide.html"), "<p>guide</p>");
        // Lies in the folder that goes with Guide.html. The table below expects a link to it to be
        // revealed, not selected, although its extension is that of a page.
        writeFile(vault + QStringLiteral("/Pages/Guide_files/inner.html"), "<p>inner</p>");
        writeFile(vault + QStringLiteral("/Pages/Guide_files/site.css"), "p{}");
        writeFile(vault + QStringLiteral("/theme.css"), "body{}");
        // The extension is in capitals, and both tests that link to this picture expect it to
        // open, so the choice can't depend on the case of the suffix.
        writeFile(vault + QStringLiteral("/Attachments/Photo.PNG"), QByteArray::fromHex("89504e470d0a1a0a"));
        writeFile(vault + QStringLiteral("/data/report.xlsx"), "PK\x03\x04");
        workspace = std::make_unique<Workspace>(quickOptions());
        ASSERT_TRUE(workspace->open(vault));
        // Waits until both notes and at least two documents are listed, so that no test runs
        // against a half-read vault.
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->notes().size() == 2 && workspace->documents().size() >= 2; },
                                    10'000));
        desktop.open = [this](const QString& file) { effects << QStringLiteral("open ") + file; };
        desktop.reveal = [this](const QString& file) { effects << QStringLiteral("reveal ") + file; };
    }

    QString vault;
    std::unique_ptr<Workspace> workspace;
    DocumentLinks::Desktop desktop;
    QStringList effects;
};

} // namespace

// Each kind of link target, and what following it does: the selection moves, or the desktop is asked.
TEST_F(DocumentLinksTest, EachTargetGoesWhereItBelongs)
{
    struct Case {
        const char* link;
        const char* selection; // "" for unchanged
        const char* effect;    // "" for none; "%1" is the vault folder
    };
    // The first three rows point out of the vault and expect silence. missing.html, Nowhere.md and
    // launch.desktop are not written by SetUp, and still a reveal is expected for each, with the
    // path the file would have.
    const std::vector<Case> cases{
        {"../outside.md", "", ""},
        {"/etc/hosts", "", ""},
        {"~/notes.md", "", ""},
        {"Pages/Guide.html", "Pages/Guide.html", ""},
        {"theme.css", "theme.css", ""},
        {"Pages/Guide_files/inner.html", "", "reveal %1/Pages/Guide_files/inner.html"},
        {"missing.html", "", "reveal %1/missing.html"},
        {"Note.md", "Note.md", ""},
        {"Cafe\u0301.md", "Café.md", ""}, // a decomposed spelling names the same note
        {"Nowhere.md", "", "reveal %1/Nowhere.md"},
        {"Attachments/Photo.PNG", "", "open %1/Attachments/Photo.PNG"},
        {"data/report.xlsx", "", "reveal %1/data/report.xlsx"},
        {"Attachments/launch.desktop", "", "reveal %1/Attachments/launch.desktop"},
    };
    for (const Case& c : cases) {
        // Without the reset, a row that expects no selection would see the one before it:
        // inner.html comes right after theme.css, which was selected.
        workspace->setSelection(std::nullopt);
        effects.clear();
        DocumentLinks::open(QString::fromUtf8(c.link), *workspace, desktop);
        const QString selection = QString::fromUtf8(c.selection);
        EXPECT_EQ(workspace->selection().value_or(QString()), selection) << c.link;
        const QStringList expected = *c.effect ? QStringList{QString::fromUtf8(c.effect).arg(vault)} : QStringList();
        EXPECT_EQ(effects, expected) << c.link;
    }
}

// A note made after the list was read: the notes are listed again once, and the note opens.
TEST_F(DocumentLinksTest, ANoteTheListDoesNotKnowYetIsListedAndOpened)
{
    writeFile(vault + QStringLiteral("/Later.md"), "# Later\n");
    int listings = 0;
    QObject::connect(workspace.get(), &Workspace::notesChanged, [&] { ++listings; });
    DocumentLinks::open(QStringLiteral("Later.md"), *workspace, desktop);
    // Checked with no wait, so the new listing and the selection have to be done by the time open
    // returns; only the signal may come later.
    EXPECT_EQ(workspace->selection(), QStringLiteral("Later.md"));
    EXPECT_TRUE(workspace->selectedNote());
    // The views hear of the new list with its tree, built on the thread pool.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listings >= 1; }, 30000));
    EXPECT_TRUE(effects.isEmpty());
}

TEST_F(DocumentLinksTest, WithoutAVaultNothingHappens)
{
    // Never opened, so it has no vault. In the fixture's open workspace the same two links select
    // a note and reveal a file.
    Workspace closed(quickOptions());
    DocumentLinks::open(QStringLiteral("Note.md"), closed, desktop);
    DocumentLinks::open(QStringLiteral("data/report.xlsx"), closed, desktop);
    EXPECT_FALSE(closed.selection().has_value());
    EXPECT_TRUE(effects.isEmpty());
}

// In the application, a link to a program or launcher that a sync delivered is shown in the file manager and
// never handed to the desktop's opener, whatever its name claims; an ordinary picture opens.
TEST_F(DocumentLinksTest, TheApplicationNeverRunsALinkedProgram)
{
    const OpenSafely::Desktop saved = OpenSafely::desktop();
    QStringList opened, shown;
    OpenSafely::desktop().openUrl = [&](const QString& url) {
        opened << url;
        return true;
    };
    OpenSafely::desktop().showItems = [&](const QStringList& uris, std::function<void(bool)> done) {
        shown << uris;
        done(true);
    };
    writeFile(vault + QStringLiteral("/Attachments/run.png"), "#!/bin/sh\necho owned\n");
    QFile::setPermissions(vault + QStringLiteral("/Attachments/run.png"),
                          QFile::permissions(vault + QStringLiteral("/Attachments/run.png")) | QFileDevice::ExeOwner);
    writeFile(vault + QStringLiteral("/Attachments/Open me.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n");
    // The literal is split because E is a hex digit and would be read as part of the escape before
    // it. 7 bytes and 57 zeros make 64. The name has no extension, so only the content tells what
    // the file is.
    writeFile(vault + QStringLiteral("/bin/tool"), QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(57, '\0'));

    const auto uri = [&](const char* relative) { return QUrl::fromLocalFile(vault + u'/' + QString::fromUtf8(relative)).toString(); };
    struct Case {
        const char* link;
        bool opens;
    };
    for (const Case& c : std::vector<Case>{{"Attachments/run.png", false},
                                           {"Attachments/Open me.desktop", false},
                                           {"bin/tool", false},
                                           {"Attachments/Photo.PNG", true}}) {
        opened.clear();
        shown.clear();
        DocumentLinkOpening::open(QString::fromUtf8(c.link), *workspace);
        EXPECT_EQ(opened, c.opens ? QStringList{uri(c.link)} : QStringList()) << c.link;
        EXPECT_EQ(shown, c.opens ? QStringList() : QStringList{uri(c.link)}) << c.link;
    }
    // The hooks installed above refer to locals of this test, so they must not stay behind. The
    // body uses EXPECT alone, since a failing ASSERT would return before this line.
    OpenSafely::desktop() = saved;
}
