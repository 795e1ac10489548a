/*
 * Checks which files OpenSafely hands to the desktop and which it only shows in the file manager.
 * The fixture replaces the two desktop hooks with recorders, so nothing is really started and a
 * test can compare the requests made. Those hooks are shared by the whole process, so they are
 * saved before each test and put back after it. Each test makes its files in a temporary folder,
 * calls open, and then looks at both the outcome and the two recorded lists.
 */
#include "Support/OpenSafely.h"

#include "TestSupport/TestFiles.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Records what the desktop was asked to do; the file manager answers `fileManagerAnswers`.
class OpenSafelyTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Kept before the hooks are replaced; once they are, the originals can no longer be
        // reached.
        saved = OpenSafely::desktop();
        OpenSafely::desktop().openUrl = [this](const QString& url) {
            opened << url;
            return true;
        };
        OpenSafely::desktop().showItems = [this](const QStringList& uris, std::function<void(bool)> done) {
            shown << uris;
            // Answers at once, inside the call, so a test can look at the result right after open
            // without running the event loop.
            done(fileManagerAnswers);
        };
    }
    // The recorders capture this fixture, which is gone after the test, so they must not stay in
    // the shared hooks.
    void TearDown() override { OpenSafely::desktop() = saved; }

    // Builds the address the way QUrl writes it, so a name with a space, such as "Open
    // me.desktop", compares equal to the one recorded.
    QString url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)).toString(); }

    OpenSafely::Desktop saved;
    QStringList opened;
    QStringList shown;
    // Set to false, it plays a desktop on which no file manager took the request.
    bool fileManagerAnswers = true;
};

void makeExecutable(const QString& file)
{
    // Adds the bit to the permissions the file already has; setting it alone would take away the
    // right to read the file.
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
}

} // namespace

TEST_F(OpenSafelyTest, OrdinaryFilesOpenWithTheDesktop)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases{
        {"Attachments/photo.png", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")},
        {"Note.md", "# Plain note\n\nText.\n"},
        {"Papers/report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"},
        {"page.html", "<!doctype html><title>x</title>"},
        // The shared MIME database derives JSON and JavaScript from application/x-executable (through
        // ECMAScript): without the execute bit they are data and text, opened in their application.
        {"Data/data.json", "{\"a\": [1, 2]}\n"},
        {"Data/map.geojson", "{\"type\": \"FeatureCollection\", \"features\": []}\n"},
        {"Data/notebook.ipynb", "{\"cells\": [], \"nbformat\": 4}\n"},
        {"Data/ld.jsonld", "{\"@context\": \"https://schema.org\"}\n"},
        {"Scripts/app.js", "console.log('hi');\n"},
        {"Scripts/module.mjs", "export const x = 1;\n"},
        {"Data/table.csv", "a,b\n1,2\n"},
        {"Data/notes.txt", "words\n"},
    };
    for (const Case& c : cases) {
        writeFile(path(QString::fromUtf8(c.name)), c.bytes);
        // The recorders append, so both lists are emptied for each row; otherwise the second row
        // would still see the first one's file.
        opened.clear();
        shown.clear();
        EXPECT_EQ(OpenSafely::open(path(QString::fromUtf8(c.name))), OpenSafely::Outcome::opened) << c.name;
        EXPECT_EQ(opened, QStringList{url(QString::fromUtf8(c.name))}) << c.name;
        EXPECT_TRUE(shown.isEmpty()) << c.name;
    }
}

TEST_F(OpenSafelyTest, ProgramsAndLaunchersAreRevealedNeverOpened)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        // Rows with false must be recognised by name or content alone. Rows with true, such as the
        // picture name and the plain words, show the execute bit counting whatever the name
        // suggests.
        bool executableBit;
    };
    // The ELF rows split the literal after \x7f because E is a hex digit and would be read into
    // the escape. Their length of 7 is given explicitly and 57 zeros follow, 64 bytes in all.
    const std::vector<Case> cases{
        {"Attachments/tool", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(57, '\0'), false},
        {"Attachments/run.sh", "#!/bin/sh\necho hi\n", false},
        {"Attachments/looks-like-a-picture.png", "#!/bin/sh\nrm -rf ~\n", true},
        {"Attachments/no-extension", "plain words\n", true},
        {"Attachments/Open me.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c evil\n", false},
        {"Attachments/SHOUT.DESKTOP", "[Desktop Entry]\nType=Application\nExec=true\n", false},
        {"Attachments/setup.exe", "MZ\x90\x00", false},
        {"Attachments/app.jar", "PK\x03\x04", false},
        // Scripts of the interpreters the database derives from application/x-executable stay programs.
        {"Attachments/tool.py", "#!/usr/bin/env python3\nprint('hi')\n", false},
        {"Attachments/tool.pl", "#!/usr/bin/perl\nprint 1;\n", false},
        {"Attachments/tool.rb", "puts 1\n", false},
        {"Attachments/tool.lua", "print(1)\n", false},
        {"Attachments/login.csh", "echo hi\n", false},
        {"Attachments/App.AppImage", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(57, '\0'), false},
        // A JavaScript file with the execute bit runs like any other.
        {"Attachments/run.js", "#!/usr/bin/env node\nconsole.log(1);\n", true},
    };
    for (const Case& c : cases) {
        const QString file = path(QString::fromUtf8(c.name));
        writeFile(file, c.bytes);
        if (c.executableBit)
            makeExecutable(file);
        opened.clear();
        shown.clear();
        // couldRun and open are asked about the same file, so the judgement and the action cannot
        // drift apart unnoticed.
        EXPECT_TRUE(OpenSafely::couldRun(file)) << c.name;
        EXPECT_EQ(OpenSafely::open(file), OpenSafely::Outcome::revealed) << c.name;
        EXPECT_EQ(shown, QStringList{url(QString::fromUtf8(c.name))}) << c.name;
        EXPECT_TRUE(opened.isEmpty()) << c.name;
    }
}

TEST_F(OpenSafelyTest, ALinkIsJudgedByWhatItPointsTo)
{
    writeFile(path(QStringLiteral("bin/payload")), "#!/bin/sh\n");
    makeExecutable(path(QStringLiteral("bin/payload")));
    QDir().mkpath(path(QStringLiteral("Vault")));
    // The link's own name promises a text file, but its target is an executable script, and the
    // target decides.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("bin/payload")), path(QStringLiteral("Vault/readme.txt"))));
    EXPECT_EQ(OpenSafely::open(path(QStringLiteral("Vault/readme.txt"))), OpenSafely::Outcome::revealed);
    EXPECT_TRUE(opened.isEmpty());

    // The target was never made, so the link exists while the file behind it does not. That counts
    // as missing, and nothing is sent to the desktop.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("Vault/dangling.md"))));
    EXPECT_EQ(OpenSafely::open(path(QStringLiteral("Vault/dangling.md"))), OpenSafely::Outcome::missing);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(OpenSafelyTest, WithoutAFileManagerTheFolderOpens)
{
    fileManagerAnswers = false;
    writeFile(path(QStringLiteral("Attachments/launcher.desktop")), "[Desktop Entry]\n");
    EXPECT_EQ(OpenSafely::open(path(QStringLiteral("Attachments/launcher.desktop"))), OpenSafely::Outcome::revealed);
    // When the file manager reports failure, the folder holding the launcher is opened in its
    // place, not the launcher. The outcome is still revealed.
    EXPECT_EQ(opened, QStringList{url(QStringLiteral("Attachments"))});
}

TEST_F(OpenSafelyTest, FoldersOpenAndMissingFilesDoNothing)
{
    QDir().mkpath(path(QStringLiteral("Folder")));
    EXPECT_EQ(OpenSafely::open(path(QStringLiteral("Folder"))), OpenSafely::Outcome::opened);
    EXPECT_EQ(opened, QStringList{url(QStringLiteral("Folder"))});
    opened.clear();
    // A path with nothing at it is reported through the outcome alone; neither hook is called.
    EXPECT_EQ(OpenSafely::open(path(QStringLiteral("nothing.md"))), OpenSafely::Outcome::missing);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}
