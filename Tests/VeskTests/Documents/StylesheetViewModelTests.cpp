// The stylesheet pane's loading and following of the disk, without widgets: the phases it goes through for a
// file that is here, owed, stale or gone; re-reads on the session's announcements that cost nothing when the
// file did not move; a pane shown again keeping its text; "Try Again".

#include "Model/Documents/StylesheetViewModel.h"

#include "Documents/FakeTaskClock.h"
#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"
#include "Viewer/PreparedStylesheet.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

using Phase = StylesheetViewModel::Phase;
using Kind = StylesheetViewModel::Phase::Kind;

class StylesheetViewModelTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        icloud.addUbiquitousFolder(dir.path());
        file = path(QStringLiteral("styles/site.css"));
        writeFile(file, "a{color:red}");
    }

    std::unique_ptr<StylesheetViewModel> make()
    {
        VaultDocument document;
        document.relativePath = QStringLiteral("styles/site.css");
        document.url = file;
        document.kind = VaultIndexedKind::stylesheet;
        StylesheetViewModel::Seams seams;
        seams.indexDocuments = [this](const QSet<QString>& paths) { indexed.append(paths); };
        auto model = std::make_unique<StylesheetViewModel>(document, seams, clock);
        QObject::connect(model.get(), &StylesheetViewModel::phaseChanged,
                         [this, m = model.get()] { kinds.push_back(m->phase().kind); });
        return model;
    }

    static bool reaches(StylesheetViewModel& model, const Phase& phase)
    {
        return QTest::qWaitFor([&] { return model.phase() == phase; }, 10'000);
    }
    // Lets what the pool posted arrive.
    static void drain()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Runs the clock in small steps, letting the pool's answers in between.
    void advance(double seconds)
    {
        for (double run = 0; run < seconds - 1e-9; run += 0.25) {
            clock.advance(0.25);
            drain();
        }
    }

    fakes::FakeUbiquity icloud;
    FakeTaskClock clock;
    QString file;
    QList<QSet<QString>> indexed;
    std::vector<Kind> kinds;
};

} // namespace

TEST_F(StylesheetViewModelTest, AStylesheetHereIsShownStraightAway)
{
    auto model = make();
    EXPECT_EQ(model->phase(), Phase::checking());
    model->appear();
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:red}"), std::nullopt)));
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::shown});
    EXPECT_EQ(model->reads(), 1);
    EXPECT_TRUE(indexed.isEmpty());
    EXPECT_FALSE(model->followingNewerCopy());

    // One line too long: reformatted, and said so.
    QByteArray rules;
    while (rules.size() <= PreparedStylesheet::longLineUnits)
        rules += "b{margin:0}";
    writeFile(file, rules);
    model->documentsChanged({QStringLiteral("styles/site.css")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().note.has_value(); }, 10'000));
    EXPECT_EQ(model->phase().note, PreparedStylesheet::reformattedNote());
    EXPECT_TRUE(model->phase().text.startsWith(QStringLiteral("b{\nmargin:0}\n")));
}

TEST_F(StylesheetViewModelTest, ChangesOnDiskAreReadOnlyWhenTheFileMoved)
{
    auto model = make();
    model->appear();
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:red}"), std::nullopt)));

    // Another document, and this one unchanged: nothing read.
    model->documentsChanged({QStringLiteral("other.css")});
    model->documentsChanged({QStringLiteral("styles/site.css")});
    drain();
    EXPECT_EQ(model->reads(), 1);

    // Saved by another editor: the new text replaces the old.
    writeFile(file, "a{color:blue}");
    model->documentsChanged({QStringLiteral("styles/site.css")});
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:blue}"), std::nullopt)));
    EXPECT_EQ(model->reads(), 2);

    // Rewritten with the same size and modification time: not read again.
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
    writeFile(file, "a{color:pink}");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    model->documentsChanged({QStringLiteral("styles/site.css")});
    drain();
    EXPECT_EQ(model->reads(), 2);
    EXPECT_EQ(model->phase().text, QStringLiteral("a{color:blue}"));

    // Deleted while shown: the re-read fails and the last text stays.
    ASSERT_TRUE(QFile::remove(file));
    model->documentsChanged({QStringLiteral("styles/site.css")});
    drain();
    EXPECT_EQ(model->reads(), 3);
    EXPECT_EQ(model->phase(), Phase::shown(QStringLiteral("a{color:blue}"), std::nullopt));
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::shown, Kind::shown}));
}

TEST_F(StylesheetViewModelTest, AGoneStylesheetSaysSoAndTryAgainStartsOver)
{
    ASSERT_TRUE(QFile::remove(file));
    auto model = make();
    model->appear();
    const Phase gone = Phase::failed(u"\u201Csite.css\u201D isn't in the vault any more. It may have been moved or deleted."_qs);
    ASSERT_TRUE(reaches(*model, gone));

    writeFile(file, "a{}");
    model->tryAgain();
    EXPECT_EQ(model->attempt(), 1);
    EXPECT_EQ(model->phase(), Phase::checking());
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{}"), std::nullopt)));
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::failed, Kind::checking, Kind::shown}));
}

TEST_F(StylesheetViewModelTest, AnUnreadableStylesheetFails)
{
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    auto model = make();
    model->appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().kind == Kind::failed; }, 10'000));
    EXPECT_TRUE(model->phase().text.startsWith(PreparedStylesheet::failurePrefix())) << model->phase().text.toStdString();
}

TEST_F(StylesheetViewModelTest, AnOwedStylesheetShowsOnceDownloadedAndIsIndexedOnce)
{
    icloud.setStatus(file, UbiquityStatus::placeholder);
    auto model = make();
    model->appear();
    ASSERT_TRUE(reaches(*model, Phase::downloading()));
    advance(1.0);
    EXPECT_EQ(model->phase(), Phase::downloading());

    icloud.setStatus(file, UbiquityStatus::materialised);
    advance(2.0);
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:red}"), std::nullopt)));
    EXPECT_EQ(indexed, QList<QSet<QString>>{{QStringLiteral("styles/site.css")}});
}

TEST_F(StylesheetViewModelTest, AnOwedStylesheetDeletedWhileDownloadingIsGone)
{
    icloud.setStatus(file, UbiquityStatus::placeholder);
    auto model = make();
    model->appear();
    ASSERT_TRUE(reaches(*model, Phase::downloading()));
    ASSERT_TRUE(QFile::remove(file));
    icloud.itemValuesByPath.clear();
    advance(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().kind == Kind::failed; }, 10'000));
    EXPECT_EQ(model->phase().text, StylesheetViewModel::goneSentence(QStringLiteral("site.css")));
    EXPECT_TRUE(indexed.isEmpty());
}

// The copy here is older than the service's: shown at once, then the newer copy followed until it lands, indexed,
// announced and shown without going back to checking.
TEST_F(StylesheetViewModelTest, AStaleStylesheetFollowsItsNewerCopy)
{
    icloud.setStatus(file, UbiquityStatus::stale);
    auto model = make();
    model->appear();
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:red}"), std::nullopt)));
    drain();
    EXPECT_TRUE(model->followingNewerCopy());
    advance(3.0);
    EXPECT_TRUE(indexed.isEmpty());

    writeFile(file, "a{color:green}");
    icloud.setStatus(file, UbiquityStatus::materialised);
    advance(2.0);
    ASSERT_EQ(indexed, QList<QSet<QString>>{{QStringLiteral("styles/site.css")}});
    EXPECT_FALSE(model->followingNewerCopy());
    model->documentsChanged({QStringLiteral("styles/site.css")});
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:green}"), std::nullopt)));
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::shown, Kind::shown}));
}

// Hidden and shown again for the same attempt: no checking, no read unless the file moved; an interrupted watch of
// the newer copy resumes.
TEST_F(StylesheetViewModelTest, ShownAgainKeepsItsText)
{
    icloud.setStatus(file, UbiquityStatus::stale);
    auto model = make();
    model->appear();
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:red}"), std::nullopt)));
    drain();
    model->disappear();
    advance(5.0);
    EXPECT_TRUE(model->followingNewerCopy());

    model->appear();
    drain();
    EXPECT_EQ(model->reads(), 1);
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::shown});
    icloud.setStatus(file, UbiquityStatus::materialised);
    advance(2.0);
    EXPECT_EQ(indexed, QList<QSet<QString>>{{QStringLiteral("styles/site.css")}});

    // Moved while hidden: read again on showing, still without checking.
    model->disappear();
    writeFile(file, "a{color:blue;}");
    model->appear();
    ASSERT_TRUE(reaches(*model, Phase::shown(QStringLiteral("a{color:blue;}"), std::nullopt)));
    EXPECT_EQ(model->reads(), 2);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::shown, Kind::shown}));
}
