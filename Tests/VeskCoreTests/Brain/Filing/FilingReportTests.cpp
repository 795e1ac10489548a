// The preflight, coverage and report lines of a filing pass, and the remembered seconds per question.

#include "Brain/Filing/FilingReport.h"
#include "Brain/Filing/FilingTiming.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

namespace vesk {
namespace {

// Makes folders F0 to F(n-1). The headline uses just their number, so the names are free.
FilingTaxonomy reportTaxonomy(int targets)
{
    QStringList folders;
    for (int i = 0; i < targets; ++i)
        folders.append(QStringLiteral("F%1").arg(i));
    return FilingTaxonomy::detect(folders, {}, {});
}

TEST(FilingPreflight, Headlines)
{
    // Each count has its own wording, and a single junk note "looks like junk" where any other
    // number "look like junk".
    FilingPreflight preflight;
    preflight.taxonomy = reportTaxonomy(5);
    preflight.askable = 12;
    preflight.junk = 1;
    preflight.decidedEarlier = 3;
    preflight.undelivered = 2;
    preflight.estimatedSeconds = 40;
    // Notes that could not be read are said to be unreadable: nothing here is downloading from a cloud.
    EXPECT_EQ(preflight.headline(), QStringLiteral("12 notes waiting to be filed into 5 folders \u00B7 1 looks like junk "
                                                   "\u00B7 3 decided earlier \u00B7 2 couldn't be read \u00B7 about 40 seconds"));

    FilingPreflight single;
    single.taxonomy = reportTaxonomy(1);
    single.askable = 1;
    single.userPlaced = 2;
    single.hintsUnavailable = QStringLiteral("the index hasn't finished reading your notes yet");
    // Junk and decided earlier are written even at 0, while unreadable notes are left out here and
    // notes placed by the user appear because there are 2. The reason for having no hints goes in
    // brackets at the end.
    EXPECT_EQ(single.headline(),
              QStringLiteral("1 note waiting to be filed into 1 folder \u00B7 0 look like junk \u00B7 0 decided earlier "
                             "\u00B7 2 placed by you \u00B7 a few seconds \u2014 without similar-note hints, so nothing "
                             "will be ticked for you (the index hasn't finished reading your notes yet)"));
    EXPECT_EQ(single.lines().size(), 2);
    // The taxonomy was detected without an inbox folder, which leaves the vault root as the inbox.
    EXPECT_EQ(single.lines()[1], QStringLiteral("Treated as inbox: notes at the vault root"));
    single.ledgerNote = QStringLiteral("Decisions won't be remembered this pass \u2014 the index is still being built");
    EXPECT_EQ(single.lines().size(), 3);
    EXPECT_EQ(single.lines().last(), *single.ledgerNote);
}

TEST(FilingPreflight, DurationsInWords)
{
    // Below 10 seconds no number is given. Up to 90 the time is rounded to the nearest 5, so 12.4
    // gives 10 and 12.5 gives 15. From 90 on it is rounded to whole minutes with halves going up:
    // 90 / 60 = 1.5 gives 2 and 150 / 60 = 2.5 gives 3.
    const struct {
        double seconds;
        const char* words;
    } cases[] = {
        {0, "a few seconds"},        {9.9, "a few seconds"},     {10, "about 10 seconds"},
        {12.4, "about 10 seconds"},  {12.5, "about 15 seconds"}, {89.9, "about 90 seconds"},
        {90, "about 2 minutes"},     {150, "about 3 minutes"},   {3600, "about 60 minutes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilingRunner::describe(c.seconds), QString::fromUtf8(c.words)) << c.seconds;
}

TEST(FilingCoverage, LinesAndIdentity)
{
    // The identity says that every note in scope is counted in exactly one group: 4 + 1 + 0 + 2 +
    // 1 + 1 + 1 = 10. The 7 after the empty optional is not part of the sum.
    const FilingCoverage normal{10, 4, 1, 0, 2, 1, 1, 1, std::nullopt, 7, std::nullopt};
    EXPECT_TRUE(normal.identityHolds());
    EXPECT_EQ(normal.lines("Ollama"),
              QStringList{QStringLiteral("Checked 10 notes in your inbox \u00B7 4 decided now \u00B7 1 from last time "
                                         "\u00B7 2 declined by Ollama \u00B7 1 looks like junk \u00B7 1 couldn't be read "
                                         "\u00B7 1 not looked at")});
    // One more note in scope with the same groups, 11 against 10, stands for a note that dropped
    // out of the count.
    FilingCoverage lost = normal;
    lost.inScope = 11;
    EXPECT_FALSE(lost.identityHolds());

    // With both a stopping point and a reason set, the stopping point decides the second line and
    // the reason is not shown.
    FilingCoverage stopped{10, 4, 0, 1, 0, 0, 0, 5, 4, 9, QStringLiteral("ignored")};
    EXPECT_TRUE(stopped.identityHolds());
    EXPECT_EQ(stopped.lines("Claude"),
              (QStringList{QStringLiteral("Checked 10 notes in your inbox \u00B7 4 decided now \u00B7 0 from last time "
                                          "\u00B7 1 placed by you \u00B7 0 declined by Claude \u00B7 0 look like junk "
                                          "\u00B7 0 couldn't be read \u00B7 5 not looked at"),
                           QStringLiteral("Stopped after 4 of 9 \u2014 run again to finish; decisions so far are kept")}));
    // A reason without a stopping point gives the "Stopped early" wording instead.
    FilingCoverage aborted{1, 0, 0, 0, 0, 0, 0, 1, std::nullopt, 1, QStringLiteral("The model is busy")};
    EXPECT_EQ(aborted.lines("X").last(),
              QStringLiteral("Stopped early \u2014 The model is busy. Run again to finish; decisions so far are kept"));
    EXPECT_TRUE(aborted.lines("X").first().startsWith(QStringLiteral("Checked 1 note in your inbox")));
}

TEST(FilingTiming, RememberedSecondsPerProvider)
{
    QTemporaryDir dir;
    // The settings file lies in a temporary folder, so the test neither reads nor changes the
    // timings remembered for the user.
    QSettings settings(dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(FilingTiming::key(BrainProviderID::ollama), QStringLiteral("vesk.organise.secondsPerCall.ollama"));
    // With nothing remembered yet, the flag chooses between two starting values.
    EXPECT_EQ(FilingTiming::perCallEstimate(BrainProviderID::ollama, true, settings), 1.5);
    EXPECT_EQ(FilingTiming::perCallEstimate(BrainProviderID::ollama, false, settings), 0.5);

    FilingReport report;
    EXPECT_EQ(report.meanCallSeconds(), std::nullopt);
    // Four timings are too few to be remembered. Their mean would be 2.5, yet the estimate stays
    // at 1.5.
    report.callSeconds = {1, 2, 3, 4};
    FilingTiming::remember(report, BrainProviderID::ollama, settings);
    EXPECT_EQ(FilingTiming::perCallEstimate(BrainProviderID::ollama, true, settings), 1.5);
    // The fifth timing is enough: (1 + 2 + 3 + 4 + 5) / 5 = 3.0. The measured value then replaces
    // both starting values, whichever way the flag is set.
    report.callSeconds.push_back(5);
    FilingTiming::remember(report, BrainProviderID::ollama, settings);
    EXPECT_EQ(FilingTiming::perCallEstimate(BrainProviderID::ollama, true, settings), 3.0);
    EXPECT_EQ(FilingTiming::perCallEstimate(BrainProviderID::ollama, false, settings), 3.0);
    // Timings are kept per provider, so another one still gets its starting value.
    EXPECT_EQ(FilingTiming::perCallEstimate(BrainProviderID::anthropic, true, settings), 1.5);

    // Five timings would be enough in number, but a mean of 0 is not stored, so the earlier 3.0
    // stays.
    report.callSeconds = {0, 0, 0, 0, 0};
    FilingTiming::remember(report, BrainProviderID::ollama, settings);
    EXPECT_EQ(FilingTiming::perCallEstimate(BrainProviderID::ollama, true, settings), 3.0);
    // The mean is (1 + 2) / 2. The extra brackets keep the commas inside the braces from being
    // read as separate macro arguments.
    EXPECT_EQ((FilingReport{2, {1, 2}, 0, 0, 0, {}, {}}.meanCallSeconds()), 1.5);
}

} // namespace
} // namespace vesk
