/*
 * Exercises the cache that keeps parsed Markdown per conversation turn, using the parse counter to
 * tell a hit from a fresh parse. A turn's id is the key and its text decides whether the stored
 * result still fits. Entries leave in order of first insertion once 50 are held, and text over the
 * length limit comes back unparsed.
 */
#include "Model/Assistant/MarkdownCache.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace vesk;

namespace {
// Puts n in the first field of the id and zeros in the rest, so equal numbers give equal keys and
// different numbers give different ones.
QUuid cacheTestTurn(int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}
} // namespace

TEST(MarkdownCache, SameTextHitsWithoutParsing)
{
    MarkdownCache cache;
    const auto& first = cache.rendered(u"**a**"_qs, cacheTestTurn(1));
    EXPECT_EQ(first.text, u"a"_qs);
    EXPECT_EQ(cache.rendered(u"**a**"_qs, cacheTestTurn(1)).text, u"a"_qs);
    EXPECT_EQ(cache.parseCount(), 1);
}

TEST(MarkdownCache, ChangedTextReparsesAndKeepsItsPlace)
{
    MarkdownCache cache;
    cache.rendered(u"one"_qs, cacheTestTurn(1));
    cache.rendered(u"two"_qs, cacheTestTurn(2));
    EXPECT_EQ(cache.rendered(u"*one more*"_qs, cacheTestTurn(1)).spans.size(), 1);
    // Two first renders and the changed text of turn 1 make three parses. The new result replaces
    // the old entry, so the size stays 2.
    EXPECT_EQ(cache.parseCount(), 3);
    EXPECT_EQ(cache.order(), (QList<QUuid> {cacheTestTurn(1), cacheTestTurn(2)}));
    EXPECT_EQ(cache.size(), 2);
}

TEST(MarkdownCache, EvictsByFirstInsertion)
{
    MarkdownCache cache;
    for (int i = 1; i <= 50; ++i)
        cache.rendered(QString::number(i), cacheTestTurn(i));
    // A hit on the oldest does not protect it.
    cache.rendered(u"1"_qs, cacheTestTurn(1));
    EXPECT_EQ(cache.size(), 50);
    cache.rendered(u"51"_qs, cacheTestTurn(51));
    EXPECT_EQ(cache.size(), 50);
    EXPECT_FALSE(cache.contains(cacheTestTurn(1)));
    EXPECT_TRUE(cache.contains(cacheTestTurn(2)));
    // The evicted turn comes back as the newest entry and pushes out the then oldest.
    const int parsed = cache.parseCount();
    cache.rendered(u"1"_qs, cacheTestTurn(1));
    EXPECT_EQ(cache.parseCount(), parsed + 1);
    EXPECT_FALSE(cache.contains(cacheTestTurn(2)));
    EXPECT_EQ(cache.order().front(), cacheTestTurn(3));
    EXPECT_EQ(cache.order().back(), cacheTestTurn(1));
    EXPECT_EQ(cache.size(), 50);
}

TEST(MarkdownCache, ParseLimitCountsUserPerceivedCharacters)
{
    struct Case {
        const char* name;
        QString text;
        bool parsed;
    };
    const QString strong = u"**b**"_qs;
    const QString combining = u"e\u0301"_qs; // two UTF-16 units, one character
    // The bold part takes 5 characters, so 199,995 more reach exactly 200,000, which still parses.
    // The last text has 200,005 UTF-16 units but only 100,005 characters.
    const Case cases[] = {
        {"200,000 characters", strong + QString(u'a').repeated(200'000 - 5), true},
        {"200,001 characters", strong + QString(u'a').repeated(200'000 - 4), false},
        {"more units than the limit in fewer characters", strong + combining.repeated(100'000), true},
    };
    for (const Case& c : cases) {
        MarkdownCache cache;
        const auto& r = cache.rendered(c.text, cacheTestTurn(1));
        EXPECT_EQ(cache.parseCount(), c.parsed ? 1 : 0) << c.name;
        EXPECT_EQ(r.spans.isEmpty(), !c.parsed) << c.name;
        // Parsing strips the four asterisks around the b; unparsed text keeps them and its full
        // length.
        EXPECT_EQ(r.text.size(), c.parsed ? c.text.size() - 4 : c.text.size()) << c.name;
    }
}
