#include "Editor/BlockCommands.h"
#include "Editor/ListReading.h"

#include "ListKeyCases.h"
#if __has_include(<cmark-gfm.h>)
#define VESK_LIST_ORACLE 1
#include "CmarkListOracle.h"
#endif

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::BlockModel;

namespace {

QString marked(const QString& text, qsizetype caret)
{
    QString out = text;
    out.insert(std::clamp<qsizetype>(caret, 0, out.size()), test::caretMark);
    return out;
}

} // namespace

// Return, Tab and Shift-Tab on the list CommonMark reads at the caret: the text after each key, to the byte,
// and the caret.
TEST(ListKeys, TextAndCaretAfterEachKey)
{
    for (const test::ListKeyCase& c : test::listKeyCases()) {
        const auto [text, caret] = test::withoutCaret(c.before);
        const ListKeyEdits result = listKey(text, TextRange{caret, 0}, c.key);
        EXPECT_EQ(marked(applied(text, result.edits), result.caret), c.after) << c.name;
    }
}

// A selection is replaced by Return's new line, and its start is the line the key works on.
TEST(ListKeys, SelectionReplacedByTheNewItem)
{
    const ListKeyEdits result = listKey(u"1. abc\n2. d", TextRange{4, 2}, ListKey::newline);
    EXPECT_EQ(marked(applied(u"1. abc\n2. d", result.edits), result.caret), u"1. a\n2. ‸\n3. d"_qs);
}

// Which lines CommonMark reads as items, and how they group into lists.
TEST(ListKeys, ReadingOfItemsAndLists)
{
    const struct {
        const char* name;
        QString text;
        std::vector<qsizetype> itemLines;
        size_t lists;
    } cases[] = {
        {"a paragraph's numbered line", u"Intro:\n2024. It was fun.\n\n3. c"_qs, {3}, 1},
        {"an ordered list interrupting a paragraph at 1", u"Intro:\n1. a\n2. b"_qs, {1, 2}, 1},
        {"an empty bullet does not interrupt a paragraph", u"Intro:\n*\n* a"_qs, {2}, 1},
        {"a lone dash under a paragraph underlines a heading", u"Intro:\n-\n- a"_qs, {2}, 1},
        {"an empty bullet outside a paragraph", u"-\n- a"_qs, {0, 1}, 1},
        {"two spaces do not nest under 1.", u"1. a\n  2. b"_qs, {0, 1}, 1},
        {"three spaces do", u"1. a\n   1. b"_qs, {0, 1}, 2},
        {"but a nested list after a paragraph starts at 1", u"1. a\n   2. b"_qs, {0}, 1},
        {"delimiters and bullets part lists", u"1. a\n1) b\n- c\n* d"_qs, {0, 1, 2, 3}, 4},
        {"ten digits are no marker", u"1234567890. x"_qs, {}, 0},
        {"a lazy line", u"> 1. a\n2. b"_qs, {0, 1}, 2},
        {"a thematic break is no bullet", u"- - -\n* * *"_qs, {}, 0},
        {"an open fence runs to the end", u"```\n1. a"_qs, {}, 0},
        {"a list in a quote in an item", u"- > 1. a\n  > 2. b"_qs, {0, 0, 1}, 2},
    };
    for (const auto& c : cases) {
        const ListReading reading = readLists(c.text);
        std::vector<qsizetype> lines;
        for (const auto& item : reading.items)
            lines.push_back(item.line);
        EXPECT_EQ(lines, c.itemLines) << c.name;
        EXPECT_EQ(reading.lists.size(), c.lists) << c.name;
    }
}

#if VESK_LIST_ORACLE
// cmark-gfm reads each case's note before and after the key: the caret's list gains or moves exactly the item
// the key made, every other block reads the same, and no key makes a list where cmark-gfm reads none.
TEST(ListKeys, AgreeWithCmarkGfm)
{
    for (const test::ListKeyCase& c : test::listKeyCases()) {
        const auto [before, caret] = test::withoutCaret(c.before);
        const auto [after, caretAfter] = test::withoutCaret(c.after);
        const qsizetype line = before.first(caret).count(u'\n');
        const bool atLineEnd = caret == before.size() || before[caret] == u'\n';
        EXPECT_EQ(test::cmarkOracle::readingAgrees(before), QString()) << c.name;
        EXPECT_EQ(test::cmarkOracle::readingAgrees(after), QString()) << c.name;
        const ListKeyEdits result = listKey(before, TextRange{caret, 0}, c.key);
        EXPECT_EQ(test::cmarkOracle::keyAgrees(before, line, atLineEnd, c.key, after, result.edits, true), QString())
            << c.name;
    }
}
#endif
