/*
 * Takes a page view through its life: the checks before anything is shown, the building of a
 * viewer, the notices over it, hiding and coming back, and the wait for a file that is still to be
 * downloaded. Files are real, while the clock, the indexing and the viewer are replaced through
 * the seams given to the view's model. Start-up work runs on the thread pool in real time and the
 * timed waits run on the fake clock, so a test first settles the view and then advances the clock
 * itself.
 */
#include "Views/Documents/PageView.h"

#include "Documents/FakeTaskClock.h"
#include "Model/Documents/ShownPage.h"
#include "Support/Error.h"
#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// A viewer that draws a label and records what the pane asked of it.
class FakeShownPage final : public ShownPage {
public:
    FakeShownPage() : label(new QLabel(QStringLiteral("page"))) {}
    // A widget that took the label as its child may have deleted it already; the QPointer is then
    // null and the delete does nothing.
    ~FakeShownPage() override { delete label.data(); }
    QWidget* view() const override { return label; }
    bool contentStopped() const override { return stopped; }
    bool loadFailed() const override { return failed; }
    void follow() override { calls << QStringLiteral("follow"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void resume() override { calls << QStringLiteral("resume"); }
    // Both flags are set before the single signal, so a listener that reads them back sees the new
    // pair and no mixture of old and new.
    void set(bool contentStopped, bool loadFailed)
    {
        stopped = contentStopped;
        failed = loadFailed;
        Q_EMIT stateChanged();
    }

    QPointer<QLabel> label;
    bool stopped = false;
    bool failed = false;
    QStringList calls;
};

class PageViewTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        root = path(QStringLiteral("vault"));
        QDir().mkpath(root);
    }

    // Only describes a page; the file need not exist. The address and the file path are made to
    // agree here, and a test that wants them to differ changes url afterwards.
    VaultDocument document(const QString& relativePath) const
    {
        return VaultDocument{relativePath, root + u'/' + relativePath, VaultIndexedKind::page, {}, 0};
    }

    std::unique_ptr<PageView> make(const VaultDocument& page)
    {
        PageViewModel::Seams seams;
        seams.clock = &clock;
        seams.indexDocuments = [this](const QSet<QString>& paths) { indexed.push_back(paths); };
        seams.makeViewer = [this]() -> std::shared_ptr<ShownPage> {
            // Read when a viewer is asked for, not when the view is made. The exception stands for
            // an engine that can't be prepared, and its text is expected at the end of the message
            // the user sees.
            if (refuse)
                throw Error(QStringLiteral("The engine is missing."));
            auto viewer = std::make_shared<FakeShownPage>();
            viewers.push_back(viewer);
            return viewer;
        };
        return std::make_unique<PageView>(page, VaultPageAddress(root, true), seams);
    }

    // Waits for the start-up to leave the checking phase (the look and the page check run on the pool).
    static void settle(PageView& view)
    {
        // Returns once the phase is anything but checking, so downloading and failed count as
        // settled too. It must be called after the view has entered the checking phase, or it
        // would return at once on the old result. A failed ASSERT leaves only this helper, not the
        // test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().phase().kind != PageViewModel::Phase::Kind::checking; },
                                    10'000));
    }

    QString root;
    FakeTaskClock clock;
    std::vector<QSet<QString>> indexed;
    // Weak, so that this list keeps no viewer alive and expired() tells whether the view has let
    // go of it.
    std::vector<std::weak_ptr<FakeShownPage>> viewers;
    bool refuse = false;
};

} // namespace

// The sentences of the checks, as the user reads them; a page of exactly 64 MiB is shown, one byte more refused.
TEST_F(PageViewTest, EachRefusalHasItsSentence)
{
    const auto sized = [&](const char* name, qint64 size) {
        QFile file(root + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: no 64 MiB written
    };
    // 64 × 1024 × 1024 = 67,108,864 is the largest size still shown, and the next line goes one
    // byte over it.
    sized("exactly.html", 67'108'864);
    sized("larger.html", 67'108'865);
    writeFile(root + QStringLiteral("/.hidden/page.html"), "<p>");
    QDir().mkpath(root + QStringLiteral("/folder.html"));
    writeFile(path(QStringLiteral("outside.html")), "<p>");
    // The link itself lies in the vault, but its target is beside it, outside the root. The page
    // is refused even though the target is a readable file.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside.html")), root + QStringLiteral("/linked.html")));

    struct Case {
        VaultDocument page;
        const char* sentence; // "" when shown
    };
    VaultDocument movedAway = document(QStringLiteral("moved.html")); // here by its file, gone by its address
    movedAway.url = root + QStringLiteral("/exactly.html");
    const std::vector<Case> cases{
        {document(QStringLiteral("exactly.html")), ""},
        {document(QStringLiteral("larger.html")),
         "\u201Clarger.html\u201D is larger than Vesk's page viewer can show (64 MB)."},
        {document(QStringLiteral("deleted.html")),
         "\u201Cdeleted.html\u201D isn't in the vault any more. It may have been moved or deleted."},
        {movedAway, "\u201Cmoved.html\u201D isn't in the vault any more. It may have been moved or deleted."},
        {document(QStringLiteral(".hidden/page.html")),
         "\u201Cpage.html\u201D isn't an ordinary file inside the vault, so Vesk's page viewer won't show it."},
        {document(QStringLiteral("folder.html")),
         "\u201Cfolder.html\u201D isn't an ordinary file inside the vault, so Vesk's page viewer won't show it."},
        {document(QStringLiteral("linked.html")),
         "\u201Clinked.html\u201D isn't an ordinary file inside the vault, so Vesk's page viewer won't show it."},
    };
    for (const Case& c : cases) {
        auto view = make(c.page);
        view->show();
        settle(*view);
        const PageViewModel::Phase& phase = view->model().phase();
        if (!*c.sentence) {
            EXPECT_EQ(phase.kind, PageViewModel::Phase::Kind::shown) << c.page.relativePath.toStdString();
            continue;
        }
        EXPECT_EQ(phase.kind, PageViewModel::Phase::Kind::failed) << c.page.relativePath.toStdString();
        EXPECT_EQ(phase.message, QString::fromUtf8(c.sentence));
        EXPECT_EQ(view->current(), view->failedPage());
        EXPECT_EQ(view->failedMessage()->text(), QString::fromUtf8(c.sentence));
    }

    // exactly.html passed every check in the table, so the failure here can come only from the
    // viewer that could not be built.
    refuse = true;
    auto view = make(document(QStringLiteral("exactly.html")));
    view->show();
    settle(*view);
    EXPECT_EQ(view->model().phase().message,
              QStringLiteral("Vesk couldn't prepare its page viewer, so nothing was loaded. The engine is missing."));
}

// "Try Again" on a failure, on a stopped page and on a page not found each builds a new viewer, and the old one
// goes; the notices cover the page.
TEST_F(PageViewTest, TryAgainBuildsANewViewer)
{
    // The file is not written yet, so the first look fails before any viewer is built. That is why
    // the list holds one viewer, not two, after the first click.
    auto view = make(document(QStringLiteral("page.html")));
    view->show();
    settle(*view);
    ASSERT_EQ(view->model().phase().kind, PageViewModel::Phase::Kind::failed);

    writeFile(root + QStringLiteral("/page.html"), "<p>");
    view->failedTryAgain()->click();
    // The click has to bring back the checking phase before it returns; settle below relies on it,
    // as it would otherwise accept the earlier failure.
    EXPECT_EQ(view->current(), view->checkingPage());
    settle(*view);
    ASSERT_EQ(viewers.size(), 1u);
    auto first = viewers[0].lock();
    ASSERT_TRUE(first);
    EXPECT_EQ(view->current(), first->view());

    first->set(false, true);
    EXPECT_EQ(view->current(), view->notFoundPage());
    // The test's own strong reference would keep the viewer alive and make the expired() check
    // below fail.
    first.reset();
    view->notFoundTryAgain()->click();
    settle(*view);
    ASSERT_EQ(viewers.size(), 2u);
    EXPECT_TRUE(viewers[0].expired());
    auto second = viewers[1].lock();
    EXPECT_EQ(view->current(), second->view());

    second->set(true, false);
    EXPECT_EQ(view->current(), view->stoppedPage());
    second.reset();
    view->stoppedTryAgain()->click();
    settle(*view);
    ASSERT_EQ(viewers.size(), 3u);
    EXPECT_TRUE(viewers[1].expired());
    // Three clicks bring the attempt to 3; the look made when the view was first shown does not
    // add to it.
    EXPECT_EQ(view->model().attempt(), 3);
}

// Hiding stops the viewer; showing again for the same attempt resumes it rather than building another.
TEST_F(PageViewTest, ComingBackResumesTheSameViewer)
{
    writeFile(root + QStringLiteral("/page.html"), "<p>");
    auto view = make(document(QStringLiteral("page.html")));
    view->show();
    settle(*view);
    ASSERT_EQ(viewers.size(), 1u);
    auto viewer = viewers[0].lock();
    view->hide();
    view->show();
    EXPECT_EQ(viewers.size(), 1u);
    // The first showing leaves no entry, hiding adds the stop, and coming back adds follow and
    // then resume. There is no wait after hide or show, so the calls must be made directly.
    EXPECT_EQ(viewer->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("follow"), QStringLiteral("resume")}));
    EXPECT_EQ(view->current(), viewer->view());
}

// An owed page shows the download with its name, then the page; the session indexes that one path. One that
// disappears while awaited is gone.
TEST_F(PageViewTest, AnOwedPageIsAwaitedAndIndexed)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(root);
    // The placeholder stands in for Web/page.html, which does not exist yet: a dot before the name
    // and .icloud after it.
    writeFile(root + QStringLiteral("/Web/.page.html.icloud"), "stub");
    auto view = make(document(QStringLiteral("Web/page.html")));
    view->show();
    settle(*view);
    EXPECT_EQ(view->current(), view->downloadingPage());
    EXPECT_FALSE(view->downloadingPage()->findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(view->downloadingPage()->findChildren<QLabel*>().last()->text(), QStringLiteral("page.html"));

    // Lets some fake time and some real event handling pass while only the placeholder is there,
    // so the wait goes on for a while before the page arrives.
    clock.advance(0.5);
    QTest::qWait(50);
    writeFile(root + QStringLiteral("/Web/page.html"), "<p>");
    // Removed only after the page is written. With neither file present the page would count as
    // gone, which is what the second half of this test brings about.
    QFile::remove(root + QStringLiteral("/Web/.page.html.icloud"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Advanced on each poll, because timers on the fake clock run only when it moves, while
        // results from the pool arrive between polls.
        clock.advance(0.25);
        return view->model().phase().kind == PageViewModel::Phase::Kind::shown;
    }, 10'000));
    EXPECT_EQ(indexed, std::vector<QSet<QString>>{{QStringLiteral("Web/page.html")}});

    writeFile(root + QStringLiteral("/.gone.html.icloud"), "stub");
    auto goneView = make(document(QStringLiteral("gone.html")));
    goneView->show();
    settle(*goneView);
    QFile::remove(root + QStringLiteral("/.gone.html.icloud"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        clock.advance(0.25);
        return goneView->model().phase().kind == PageViewModel::Phase::Kind::failed;
    }, 10'000));
    EXPECT_EQ(goneView->model().phase().message,
              QStringLiteral("\u201Cgone.html\u201D isn't in the vault any more. It may have been moved or deleted."));
}

// A copy older than the service's is shown at once and its newer copy followed; once it lands the session indexes
// the page and the watch ends.
TEST_F(PageViewTest, AStalePageIsShownAndItsNewerCopyFollowed)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(root);
    writeFile(root + QStringLiteral("/page.html"), "<p>");
    icloud.setStatus(root + QStringLiteral("/page.html"), UbiquityStatus::stale);
    auto view = make(document(QStringLiteral("page.html")));
    view->show();
    settle(*view);
    EXPECT_EQ(view->model().phase().kind, PageViewModel::Phase::Kind::shown);
    EXPECT_TRUE(view->model().followingNewerCopy());
    // Showing the older copy must not index anything; that waits until the newer copy has landed.
    EXPECT_TRUE(indexed.empty());

    icloud.setStatus(root + QStringLiteral("/page.html"), UbiquityStatus::materialised);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        clock.advance(1);
        return !view->model().followingNewerCopy();
    }, 10'000));
    EXPECT_EQ(indexed, std::vector<QSet<QString>>{{QStringLiteral("page.html")}});
    // The arrival of the newer copy ends the watch without a second viewer being built.
    EXPECT_EQ(viewers.size(), 1u);
}
