#pragma once

// A workspace over a small temporary vault for the sidebar's tests, and helpers to find rows.

#include "WorkspaceFixture.h"
#include "Brain/BrainProvider.h"
#include "TestSupport/TestFiles.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::sidebartest {

using testsupport::NoEmbedder;

class SidebarTest : public testsupport::WorkspaceFixture {
protected:
    SidebarTest() : WorkspaceFixture(QStringLiteral("sidebar")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("vault"));
    }

    Workspace::Options options() const { return quickOptions(); }

    // Writes the note with a modification date `daysAgo` days back.
    void note(const QString& relative, int daysAgo = 0)
    {
        const QString file = root + u'/' + relative;
        testsupport::writeFile(file, "text");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-daysAgo), QFileDevice::FileModificationTime);
    }

    // Opens the vault and waits for its notes (and folders) to be listed.
    std::unique_ptr<Workspace> openWorkspace(size_t notes)
    {
        auto workspace = std::make_unique<Workspace>(options());
        EXPECT_TRUE(workspace->open(root));
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->notes().size() == notes; }, 30000));
        // The tree, the trash and the folders are listed on the thread pool after the notes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->tree().root()->totalNoteCount() == qsizetype(notes); }, 30000));
        // The first full index runs after the listing and may publish the notes once more when it ends; a
        // test that hands the workspace its own list must not have it replaced by that late publish.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return workspace->session() && !workspace->session()->indexing(); }, 30000));
        EXPECT_TRUE(quiet(*workspace));
        return workspace;
    }

    // Runs the event loop until the workspace has published no notes for a quarter of a second.
    static bool quiet(Workspace& workspace)
    {
        int published = 0;
        const auto connection = QObject::connect(&workspace, &Workspace::notesChanged, [&] { ++published; });
        bool settled = false;
        for (int round = 0; round < 100 && !settled; ++round) {
            const int before = published;
            QTest::qWait(250);
            settled = published == before;
        }
        QObject::disconnect(connection);
        return settled;
    }

    QString root;
};

// Runs the event loop until the list shows the home sections made from the latest notes and reminders (they
// are made off the GUI thread). The time limit only bounds a failure.
inline ::testing::AssertionResult homeSettled(const SidebarModel& model)
{
    if (QTest::qWaitFor([&] { return !model.waitingForHome(); }, 30000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the home sections never arrived";
}

inline QModelIndex childWithKey(const QAbstractItemModel& model, const QModelIndex& parent, const QString& key)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data(SidebarModel::KeyRole).toString() == key)
            return index;
    }
    return {};
}

inline QStringList keys(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList result;
    for (int row = 0; row < model.rowCount(parent); ++row)
        result << model.index(row, 0, parent).data(SidebarModel::KeyRole).toString();
    return result;
}

inline QStringList titles(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList result;
    for (int row = 0; row < model.rowCount(parent); ++row)
        result << model.index(row, 0, parent).data().toString();
    return result;
}

inline Note makeNote(const QString& path, int minutesAgo = 0)
{
    Note n;
    n.relativePath = path;
    n.url = QStringLiteral("/v/") + path;
    n.title = path.mid(path.lastIndexOf(u'/') + 1).chopped(3);
    n.modified = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    n.created = n.modified;
    return n;
}

} // namespace vesk::sidebartest
