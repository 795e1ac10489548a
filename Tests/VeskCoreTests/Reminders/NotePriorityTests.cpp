/*
 * Pins down how a note's priority is read from its frontmatter and written back. Single values go
 * to isFlagged, whole notes to raw and flagged, and edits to setting, whose result is compared as
 * complete text so that a stray change elsewhere in the note fails the test.
 */
#include "Reminders/NotePriority.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(NotePriority, ReadingValues)
{
    // A # after a space cuts off the rest, a leading # leaves the word readable, and one inside a
    // word spoils it.
    const std::pair<std::optional<QString>, bool> rows[] = {
        {QStringLiteral("High"), true},
        {QStringLiteral("  HIGHEST  "), true},
        {QStringLiteral("urgent # today"), true},
        {QStringLiteral("#urgent"), true},
        {QStringLiteral("hi#gh"), false},
        {QStringLiteral("medium"), false},
        {QStringLiteral("low"), false},
        {QStringLiteral("1"), false},
        {QStringLiteral("true"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("#"), false},
        {std::nullopt, false},
    };
    for (const auto& [value, flagged] : rows) {
        SCOPED_TRACE(value.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(NotePriority::isFlagged(value), flagged);
    }
}

TEST(NotePriority, ReadingNotes)
{
    EXPECT_TRUE(NotePriority::flagged(u"---\npriority: Urgent\n---\nB\n"));
    EXPECT_EQ(NotePriority::raw(u"---\npriority: 1\n---\n"), QStringLiteral("1"));
    EXPECT_FALSE(NotePriority::flagged(u"---\npriority: [high]\n---\n"));
    EXPECT_EQ(NotePriority::raw(u"---\npriority: [high]\n---\n"), std::nullopt);
    // The key is matched by case, unlike the value.
    EXPECT_FALSE(NotePriority::flagged(u"---\nPriority: high\n---\n"));
    EXPECT_FALSE(NotePriority::flagged(u"No frontmatter"));
}

TEST(NotePriority, Writing)
{
    EXPECT_EQ(NotePriority::setting(true, u"Body\n"), QStringLiteral("---\npriority: high\n---\nBody\n"));
    // Duplicate keys collapse into the place of the first.
    EXPECT_EQ(NotePriority::setting(true, u"---\na: 1\npriority: Urgent\npriority: x\n---\nB\n"),
              QStringLiteral("---\na: 1\npriority: high\n---\nB\n"));
    // With no key left the block goes, along with its comment and the blank lines after it.
    EXPECT_EQ(NotePriority::setting(false, u"---\npriority: high\n# c\n---\n\n\nBody\n"), QStringLiteral("Body\n"));
    EXPECT_EQ(NotePriority::setting(false, u"---\ntitle:   A\npriority: low\n---\nBody\n"),
              QStringLiteral("---\ntitle:   A\n---\nBody\n"));
    const QString untouched = QStringLiteral("---\nPriority: high\n---\nBody");
    EXPECT_EQ(NotePriority::setting(false, untouched), untouched);
    EXPECT_EQ(NotePriority::setting(false, u"Plain"), QStringLiteral("Plain"));
}
