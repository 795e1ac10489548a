// Filing candidates: the excerpt and hash a note is filed by, and the stored form of a tier.

#include "Brain/Filing/FilingCandidate.h"
#include "Index/FilingLedger.h"
#include "Index/NoteIndex.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// No assertion here reads the date; one fixed UTC value keeps the candidates the same on each run.
const QDateTime candidateDate(QDate(2025, 1, 2), QTime(3, 4), Qt::UTC);

TEST(FilingCandidate, Excerpts)
{
    // The ellipsis comes on top of the limit, so a cut excerpt holds 1,201 characters: 1,200 from
    // the note and this one.
    const QString ellipsis(QChar(0x2026));
    const struct {
        const char* name;
        QString text;
        QString excerpt;
    } cases[] = {
        {"empty body", "", "(empty note)"},
        {"blank lines only", "\n \n\t\n", "(empty note)"},
        {"frontmatter alone", "---\ntags: [a]\n---\n\n", "(empty note)"},
        {"frontmatter then body", "---\nx: 1\n---\n\nHello\n", "Hello"},
        {"1,200 characters stay whole", QString(1200, u'a'), QString(1200, u'a')},
        {"1,201 characters are cut", QString(1201, u'a'), QString(1200, u'a') + ellipsis},
        {"surrounding blank lines do not count", "\n\n" + QString(1200, u'a') + "\n\n", QString(1200, u'a')},
        // A character is a grapheme cluster: 1,200 decomposed "é" are 2,400 units and stay whole.
        {"clusters, not units", QString("e\u0301").repeated(1200), QString("e\u0301").repeated(1200)},
        {"cut between clusters", QString("e\u0301").repeated(1201), QString("e\u0301").repeated(1200) + ellipsis},
    };
    for (const auto& c : cases) {
        const FilingCandidate candidate = FilingCandidate::fromText("Inbox/a.md", "a", c.text, candidateDate);
        EXPECT_EQ(candidate.excerpt, c.excerpt) << c.name;
        // The hash is taken over the whole text as given, so trimming, cutting or the "(empty
        // note)" placeholder must not change it.
        EXPECT_EQ(candidate.contentHash, NoteIndex::contentHash(c.text)) << c.name;
    }
}

TEST(FilingCandidate, HashCoversFrontmatterAndPartsOfThePath)
{
    // The two texts differ only in a frontmatter value. Both excerpts become "(empty note)", so
    // the hash alone can show that the note was edited.
    const auto a = FilingCandidate::fromText("a.md", "a", "---\nx: 1\n---\n", candidateDate);
    const auto b = FilingCandidate::fromText("a.md", "a", "---\nx: 2\n---\n", candidateDate);
    EXPECT_EQ(a.excerpt, b.excerpt);
    EXPECT_NE(a.contentHash, b.contentHash);
    // sha256sum of the two bytes "hi".
    EXPECT_EQ(FilingCandidate::fromText("a.md", "a", "hi", candidateDate).contentHash,
              QStringLiteral("8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4"));
    // A note at the root of the vault has an empty folder, not "." or "/".
    EXPECT_EQ(a.folder(), QString());
    EXPECT_EQ(a.filename(), QStringLiteral("a.md"));
    const auto deep = FilingCandidate::fromText("In/box/n.md", "n", "x", candidateDate);
    // The split is at the last slash, so nested folders stay together: "In/box/n.md" gives
    // "In/box" and "n.md".
    EXPECT_EQ(deep.folder(), QStringLiteral("In/box"));
    EXPECT_EQ(deep.filename(), QStringLiteral("n.md"));
}

TEST(FilingCandidate, TierRawValues)
{
    EXPECT_EQ(rawValue(FilingTier::confident), QStringLiteral("confident"));
    EXPECT_EQ(rawValue(FilingTier::unsure), QStringLiteral("unsure"));
    EXPECT_EQ(filingTierFromRawValue(u"confident"), FilingTier::confident);
    EXPECT_EQ(filingTierFromRawValue(u"unsure"), FilingTier::unsure);
    // Reading a stored tier is exact and case-sensitive; an unknown word gives no value instead of
    // falling back to a tier.
    EXPECT_EQ(filingTierFromRawValue(u"maybe"), std::nullopt);
    EXPECT_EQ(filingTierFromRawValue(u"Confident"), std::nullopt);
}

} // namespace
} // namespace vesk
