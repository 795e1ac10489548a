/*
 * Turns the daily folder and date pattern of the capture settings into a note path inside the
 * vault, for a fixed time. No path comes back when the pattern leaves the vault or there is no
 * vault.
 */
#include "Model/Assistant/TodaysDailyPath.h"

#include "Model/Capture/CaptureSettings.h"
#include "Vault/Vault.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesk;

TEST(TodaysDailyPath, FromTheCaptureSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Vault vault(dir.path(), SyncProvider::none);
    const QDateTime now(QDate(2026, 3, 5), QTime(14, 7));
    struct Case {
        const char* name;
        QString folder;
        QString format;
        std::optional<QString> path;
    };
    // Quotes make text literal in a Qt date pattern, so the last one gives ../2026 and is refused,
    // while the plain slashes in the second become subfolders.
    const Case cases[] = {
        {"defaults", u"Daily"_qs, u"yyyy-MM-dd"_qs, u"Daily/2026-03-05.md"_qs},
        {"the vault root and subfolders of the pattern", u""_qs, u"yyyy/MM/dd"_qs, u"2026/03/05.md"_qs},
        {"a pattern that leaves the vault", u"Daily"_qs, u"'../'yyyy"_qs, std::nullopt},
    };
    // The cases share one settings file, so each sets both values.
    for (const Case& c : cases) {
        CaptureSettings settings(dir.filePath(u"settings.ini"_qs));
        settings.setDailyFolder(c.folder);
        settings.setDailyFormat(c.format);
        EXPECT_EQ(todaysDailyPath(vault, settings, now), c.path) << c.name;
    }
}

TEST(TodaysDailyPath, NoneWithoutAVault)
{
    QTemporaryDir dir;
    const CaptureSettings settings(dir.filePath(u"settings.ini"_qs));
    EXPECT_EQ(todaysDailyPath(std::nullopt, settings, QDateTime(QDate(2026, 3, 5), QTime(9, 0))), std::nullopt);
}
