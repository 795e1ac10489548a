// Counts in sentences: the English plural rule decides the noun's form.

#include "Markdown/CountText.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(CountTextTests, TheCountTakesItsForm)
{
    // Only 1 and -1 take the singular. 21 and 101 end in one but stay plural, and large counts are
    // written without group separators.
    const struct {
        qint64 count;
        const char* counted;
    } rows[] = {
        {0, "0 notes"}, {1, "1 note"}, {2, "2 notes"}, {11, "11 notes"}, {21, "21 notes"},
        {-1, "-1 note"}, {1000000, "1000000 notes"}, {101, "101 notes"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(counttext::counted(row.count, u"note", u"notes"), QString::fromUtf8(row.counted)) << row.count;
    // choose() only picks the template and leaves `%1` in it, so the caller fills in the number.
    EXPECT_EQ(counttext::choose(1, u"%1 note is", u"%1 notes are").arg(1), QStringLiteral("1 note is"));
    EXPECT_EQ(counttext::choose(3, u"%1 note is", u"%1 notes are").arg(3), QStringLiteral("3 notes are"));
}

} // namespace
} // namespace vesk
