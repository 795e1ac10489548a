/*
 * Checks how notes are ordered by modification date and how a short list is then picked from them.
 * Sorting puts the newest first and settles equal dates by path; picking walks a list in the order
 * given, leaves out hidden paths and stops at a limit. The two steps are tested apart because
 * picking does not sort, so a caller that wants the newest notes has to sort first.
 */
#include "Vault/RecentlyChanged.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The size keeps its default, which EqualKeysKeepTheirOrder expects to be 0.
Note noteAt(const QString& path, const QDateTime& modified)
{
    Note note;
    note.relativePath = path;
    note.url = QStringLiteral("/v/") + path;
    note.title = path;
    note.modified = modified;
    note.created = modified;
    return note;
}

QStringList paths(const std::vector<Note>& notes)
{
    QStringList result;
    for (const Note& note : notes)
        result << note.relativePath;
    return result;
}

// A fixed UTC time keeps the rows independent of the clock and the local time zone.
const QDateTime kTen(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

} // namespace

TEST(RecentlyChangedTest, NewestFirstThenScalarPathOrder)
{
    struct Row {
        const char* name;
        std::vector<Note> notes;
        QStringList expected;
    };
    const QDateTime eleven = kTen.addSecs(3600);
    const QDateTime twelve = kTen.addSecs(7200);
    const Row rows[] = {
        {"dates decide", {noteAt("a.md", kTen), noteAt("b.md", twelve), noteAt("c.md", eleven)},
         {"b.md", "c.md", "a.md"}},
        {"equal dates by path", {noteAt("b/a.md", kTen), noteAt("a/z.md", kTen)}, {"a/z.md", "b/a.md"}},
        {"upper case first", {noteAt("a.md", kTen), noteAt("B.md", kTen)}, {"B.md", "a.md"}},
        // U+1F600 (surrogates in UTF-16) is a larger scalar than U+FF5A, though its units sort lower.
        {"scalars above U+FFFF", {noteAt(QString::fromUtf8("\xF0\x9F\x98\x80.md"), kTen),
                                  noteAt(QString::fromUtf8("\xEF\xBD\x9A.md"), kTen)},
         {QString::fromUtf8("\xEF\xBD\x9A.md"), QString::fromUtf8("\xF0\x9F\x98\x80.md")}},
        // NFD "é" (e + U+0301) compares as its NFC form U+00E9, which sorts after "f".
        {"compared in NFC", {noteAt(QString::fromUtf8("e\xCC\x81.md"), kTen), noteAt("f.md", kTen)},
         {"f.md", QString::fromUtf8("e\xCC\x81.md")}},
        {"a millisecond counts", {noteAt("a.md", kTen), noteAt("b.md", kTen.addMSecs(1))}, {"b.md", "a.md"}},
        {"empty", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(paths(RecentlyChanged::byRecency(row.notes)), row.expected);
    }
}

TEST(RecentlyChangedTest, EqualKeysKeepTheirOrder)
{
    Note first = noteAt("same.md", kTen);
    Note second = first;
    // The size takes no part in the ordering, so it serves as a tag that tells two notes with
    // equal date and path apart. A sort that is not stable could swap them.
    second.size = 42;
    const auto sorted = RecentlyChanged::byRecency({first, second});
    // Fatal, because the lines below index the result.
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].size, 0);
    EXPECT_EQ(sorted[1].size, 42);
}

TEST(RecentlyChangedTest, PickSkipsHiddenAndStopsAtTheLimit)
{
    // Each note is one second older than the one before, so n1 is the newest and the list is
    // already in recency order.
    std::vector<Note> eight;
    for (int i = 1; i <= 8; ++i)
        eight.push_back(noteAt(QStringLiteral("n%1.md").arg(i), kTen.addSecs(-i)));
    QSet<QString> everything;
    for (const Note& note : eight)
        everything.insert(note.relativePath);

    EXPECT_EQ(RecentlyChanged::limit, 5);
    // Hidden notes do not use up the limit: n1 and n2 are skipped, n3 to n7 make five, and n8 is
    // left out.
    EXPECT_EQ(paths(RecentlyChanged::pick(eight, {QStringLiteral("n1.md"), QStringLiteral("n2.md")})),
              (QStringList{"n3.md", "n4.md", "n5.md", "n6.md", "n7.md"}));
    EXPECT_TRUE(RecentlyChanged::pick(eight, {}, 0).empty());
    EXPECT_TRUE(RecentlyChanged::pick(eight, everything).empty());
    EXPECT_EQ(RecentlyChanged::pick(eight, {}, 20).size(), 8u);
    // pick keeps the given order; it does not sort.
    std::vector<Note> reversed(eight.rbegin(), eight.rend());
    EXPECT_EQ(paths(RecentlyChanged::pick(reversed, {}, 2)), (QStringList{"n8.md", "n7.md"}));
}
