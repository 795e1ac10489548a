#include "Model/Documents/PageReloadPacer.h"

#include "Documents/FakeTaskClock.h"
#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// A shown page over real files: page.html with its stylesheet and image, as served. A reload serves them again
// (their stamps now) and is recorded with the clock's time.
class PageReloadPacerTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        root = path(QStringLiteral("vault"));
        for (const char* file : {"page.html", "style.css", "image.png"})
            writeFile(root + u'/' + QString::fromUtf8(file), "first");
        serveAll();
        PageReloadPacer::Page page;
        page.served = [this] { return served; };
        page.owed = [this] { return owed; };
        page.isDownloading = [this] { return downloading; };
        page.isOnScreen = [this] { return onScreen; };
        page.isLoading = [this] { return loading; };
        page.loadFailed = [this] { return failed; };
        page.reload = [this] {
            reloads.push_back(clock.now());
            serveAll();
        };
        pacer = std::make_unique<PageReloadPacer>(root, QStringLiteral("page.html"), page, clock);
    }

    void serveAll()
    {
        served.clear();
        for (const char* file : {"page.html", "style.css", "image.png"})
            if (const auto stamp = VaultPageFile::stamp(root + u'/' + QString::fromUtf8(file)))
                served.insert(QString::fromUtf8(file), *stamp);
    }
    // Rewrites a file with content of another length, so its stamp moves whatever the clock's resolution.
    void change(const QString& file)
    {
        static int generation = 0;
        writeFile(root + u'/' + file, QByteArray(10 + ++generation, 'x'));
    }
    // Runs the check to its end: timers up to `until`, and the change test on the pool.
    void runUntil(double until)
    {
        for (;;) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pacer->isChecking() || clock.pending() > 0; }, 10'000));
            const auto next = clock.nextDue();
            if (!pacer->isChecking() || !next || *next > until + 1e-9)
                break;
            clock.advanceTo(*next);
        }
        clock.advanceTo(std::max(until, clock.now()));
    }

    QString root;
    FakeTaskClock clock;
    QHash<QString, VaultPageFile::Stamp> served;
    QSet<QString> owed;
    bool downloading = false, onScreen = true, loading = false, failed = false;
    std::vector<double> reloads;
    // The reload times in whole milliseconds.
    std::vector<long long> ms() const
    {
        std::vector<long long> out;
        for (const double t : reloads)
            out.push_back(std::llround(t * 1000));
        return out;
    }
    std::unique_ptr<PageReloadPacer> pacer;
};

} // namespace

// Two changes of the stylesheet 200 ms apart: the second reload waits for the 1.0-second spacing. A change 0.3 s
// after a reload is checked 0.7 s later, not at once.
TEST_F(PageReloadPacerTest, ReloadsStayOneSecondApart)
{
    change(QStringLiteral("style.css"));
    pacer->filesChanged({QStringLiteral("style.css")});
    runUntil(0);
    EXPECT_EQ(ms(), (std::vector<long long>{0}));

    clock.advance(0.2);
    change(QStringLiteral("style.css"));
    pacer->filesChanged({QStringLiteral("style.css")});
    ASSERT_TRUE(clock.nextDue().has_value());
    EXPECT_NEAR(*clock.nextDue(), 1.0, 1e-9);
    runUntil(0.99);
    EXPECT_EQ(reloads.size(), 1u);
    runUntil(1.0);
    EXPECT_EQ(ms(), (std::vector<long long>{0, 1000}));

    clock.advance(0.3);
    change(QStringLiteral("page.html"));
    pacer->filesChanged({QStringLiteral("page.html")});
    ASSERT_TRUE(clock.nextDue().has_value());
    EXPECT_DOUBLE_EQ(*clock.nextDue() - clock.now(), 0.7);
    runUntil(2.0);
    EXPECT_EQ(ms(), (std::vector<long long>{0, 1000, 2000}));
}

// What the change test counts as a change of a served file, and that the page's own deletion is none.
TEST_F(PageReloadPacerTest, TheChangeTestComparesStampsAndKeepsAGonePage)
{
    const QString style = root + QStringLiteral("/style.css");
    // A whole second, so that setting it again restores the served stamp exactly.
    const QDateTime servedTime = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const auto setTime = [&](const QDateTime& time) {
        QFile f(style);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        bool reloads;
    };
    const std::vector<Case> cases{
        {"rewritten with the same size and time", [&] {
             writeFile(style, "FIRST");
             setTime(servedTime);
         }, false},
        {"time moved", [&] { setTime(servedTime.addSecs(5)); }, true},
        {"size changed", [&] { change(QStringLiteral("style.css")); }, true},
        {"deleted", [&] { QFile::remove(style); }, true},
        {"the page itself deleted", [&] {
             change(QStringLiteral("style.css"));
             QFile::remove(root + QStringLiteral("/page.html"));
         }, false},
    };
    for (const Case& c : cases) {
        writeFile(style, "first");
        setTime(servedTime);
        writeFile(root + QStringLiteral("/page.html"), "first");
        serveAll();
        c.act();
        EXPECT_EQ(PageReloadPacer::changed(root, QStringLiteral("page.html"), {QStringLiteral("style.css")}, served, owed),
                  c.reloads)
            << c.name;
    }

    // Through the pacer: a deleted page is not reloaded.
    change(QStringLiteral("style.css"));
    QFile::remove(root + QStringLiteral("/page.html"));
    pacer->filesChanged({QStringLiteral("style.css")});
    runUntil(5);
    EXPECT_TRUE(reloads.empty());
}

// Paths the page does not depend on start no check at all.
TEST_F(PageReloadPacerTest, ChangesElsewhereStartNothing)
{
    pacer->filesChanged({QStringLiteral("other.html"), QStringLiteral("Pages/theme.css")});
    EXPECT_FALSE(pacer->isChecking());
    EXPECT_EQ(clock.pending(), 0);
}

// A served image that changes is announced by nobody: no reload while shown; once the pane comes back for the
// same attempt, `resume` finds the change and reloads. An unchanged page comes back without a reload.
TEST_F(PageReloadPacerTest, AChangedImageReloadsOnlyOnResume)
{
    pacer->stop();
    pacer->resume();
    runUntil(3);
    EXPECT_TRUE(reloads.empty());

    change(QStringLiteral("image.png"));
    runUntil(6);
    EXPECT_TRUE(reloads.empty());
    pacer->stop();
    pacer->resume();
    runUntil(6);
    EXPECT_EQ(ms(), (std::vector<long long>{6000}));
}

// An owed subresource reloads the page once it is here: not while it is still a placeholder or downloading.
TEST_F(PageReloadPacerTest, AnOwedFileReloadsOnceItsContentIsHere)
{
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(root);
    owed = {QStringLiteral("font.woff2")};
    const QString font = root + QStringLiteral("/font.woff2");
    writeFile(font, "font");
    for (const UbiquityStatus status : {UbiquityStatus::placeholder, UbiquityStatus::downloading}) {
        icloud.setStatus(font, status);
        pacer->filesChanged(owed);
        runUntil(clock.now() + 2);
        EXPECT_TRUE(reloads.empty()) << int(status);
    }
    icloud.setStatus(font, UbiquityStatus::materialised);
    pacer->filesChanged(owed);
    runUntil(clock.now() + 2);
    EXPECT_EQ(reloads.size(), 1u);
}

// While a request of the page waits for a download, the check waits in 0.25-second steps, then reloads, still
// at least a second after the last reload.
TEST_F(PageReloadPacerTest, APendingDownloadPostponesTheCheck)
{
    pacer->reload();
    downloading = true;
    change(QStringLiteral("style.css"));
    pacer->filesChanged({QStringLiteral("style.css")});
    std::vector<double> polls;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(clock.nextDue().has_value());
        polls.push_back(*clock.nextDue());
        clock.advanceTo(*clock.nextDue());
    }
    EXPECT_EQ(polls, (std::vector<double>{0.25, 0.5, 0.75, 1.0, 1.25, 1.5}));
    EXPECT_EQ(ms(), (std::vector<long long>{0}));
    downloading = false; // seen at the poll of 1.75
    runUntil(2);
    EXPECT_EQ(ms(), (std::vector<long long>{0, 1750}));

    pacer->reload(); // at 2.0
    downloading = true;
    change(QStringLiteral("style.css"));
    pacer->filesChanged({QStringLiteral("style.css")});
    clock.advance(0.25);
    downloading = false;
    runUntil(3.5);
    EXPECT_EQ(ms(), (std::vector<long long>{0, 1750, 2000, 3000}));
}

// The pane disappears during a check: it is cancelled and its candidates dropped; coming back checks all files.
// A page that was still loading when it disappeared reloads in full on coming back, as does one that failed.
TEST_F(PageReloadPacerTest, DisappearingCancelsAndComingBackChecksAgain)
{
    pacer->reload();
    change(QStringLiteral("style.css"));
    pacer->filesChanged({QStringLiteral("style.css")});
    ASSERT_TRUE(pacer->isChecking());
    pacer->stop();
    EXPECT_FALSE(pacer->isChecking());
    EXPECT_TRUE(pacer->candidates().isEmpty());
    runUntil(5);
    EXPECT_EQ(ms(), (std::vector<long long>{0}));
    pacer->resume();
    runUntil(5);
    EXPECT_EQ(ms(), (std::vector<long long>{0, 5000}));

    loading = true;
    pacer->stop();
    loading = false;
    pacer->resume();
    EXPECT_EQ(ms(), (std::vector<long long>{0, 5000, 5000}));

    failed = true;
    pacer->stop();
    pacer->resume();
    EXPECT_EQ(reloads.size(), 4u);
}

// A check that finds the page off screen reloads nothing; the change is found again by `resume`.
TEST_F(PageReloadPacerTest, OffScreenChecksReloadNothing)
{
    onScreen = false;
    change(QStringLiteral("style.css"));
    pacer->filesChanged({QStringLiteral("style.css")});
    runUntil(3);
    EXPECT_TRUE(reloads.empty());
    EXPECT_FALSE(pacer->isChecking());
    onScreen = true;
    pacer->resume();
    runUntil(3);
    EXPECT_EQ(ms(), (std::vector<long long>{3000}));
}
