#pragma once

// The base of the tests that open a workspace over a temporary vault: the vault folder, a private data home
// (remembered vaults, held text), and options with settings in the test's folder, keyword-only indexing and the
// watcher's and reload's delays cut to what a test can wait for.

#include "NoEmbedder.h"
#include "TestSupport/TestFiles.h"
#include "Model/Workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace vesk::testsupport {

class WorkspaceFixture : public TempDirTest {
protected:
    using TempDirTest::TempDirTest;

    // Makes the vault folder `name` inside the test's folder and points XDG_DATA_HOME at "data" beside it;
    // answers the vault's canonical path.
    QString makeVaultFolder(const QString& name)
    {
        QDir().mkpath(path(name));
        QDir().mkpath(path(QStringLiteral("data")));
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        return QFileInfo(path(name)).canonicalFilePath();
    }

    Workspace::Options quickOptions() const
    {
        Workspace::Options o;
        o.settingsFile = path(QStringLiteral("settings.ini"));
        o.session.settingsFile = o.settingsFile;
        o.session.embedder = std::make_shared<NoEmbedder>();
        o.session.timing.watcherDebounce = 0.05;
        o.session.timing.watcherIgnoreWindow = 0.3;
        o.externalReloadDelay = 50;
        return o;
    }
};

} // namespace vesk::testsupport
