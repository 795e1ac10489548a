#pragma once

// A temporary folder with settings, per-device data and vault folders for the application's widget tests,
// and editors that answer the unsaved-text question as told.

#include "NoEmbedder.h"
#include "Brain/BrainProvider.h"
#include "TestSupport/TestFiles.h"
#include "Model/Workspace/Workspace.h"

#include <QFileInfo>
#include <QSettings>

namespace vesk::apptest {

using testsupport::NoEmbedder;

class AnsweringEditors : public UnsavedTextGuard {
public:
    void flushAllPendingSaves() override { ++flushes; }
    bool confirmLeavingUnsavedText(const QString& reason) override
    {
        asked << reason;
        return leave;
    }
    int flushes = 0;
    QStringList asked;
    bool leave = true;
};

class AppTest : public testsupport::TempDirTest {
protected:
    AppTest() : TempDirTest(QStringLiteral("app")) {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path(QStringLiteral("data")));
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        // These tests are about the window after the first run: the onboarding has its own.
        QSettings(settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("vesk.onboarded"), true);
    }

    // A vault folder with the given notes (relative path → text), its canonical path answered.
    QString makeVault(const QString& name, const std::vector<std::pair<QString, QByteArray>>& notes = {})
    {
        QDir().mkpath(path(name));
        for (const auto& [note, text] : notes)
            testsupport::writeFile(path(name + u'/' + note), text);
        return QFileInfo(path(name)).canonicalFilePath();
    }

    QString settingsFile() const { return path(QStringLiteral("settings.ini")); }

    Workspace::Options workspaceOptions()
    {
        Workspace::Options o;
        o.settingsFile = settingsFile();
        o.session.settingsFile = o.settingsFile;
        o.session.embedder = std::make_shared<NoEmbedder>();
        o.editors = &editors;
        return o;
    }

    AnsweringEditors editors;
};

} // namespace vesk::apptest
