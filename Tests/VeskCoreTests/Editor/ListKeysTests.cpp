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

// A key reads only the top-level blocks around the caret where it can: each key, at the end of every line of
// each case and at its caret, the case set between blocks that begin after blank lines, and set among the
// items of a bulleted list (so that the key reads a window of the note), does what it does reading the whole
// note.
TEST(ListKeys, ReadingAroundTheCaretIsReadingTheWholeNote)
{
    const std::pair<QString, QString> settings[] = {
        {u"# Top\n\nA paragraph\nrunning on.\n\n- p\n- q\n\n"_qs, u"\n\nLast paragraph.\n\n1. r\n2. s\n\n```\ncode\n```\n"_qs},
        {u"- p\n- q\n  - r\n- s\n"_qs, u"\n- t\n- u\n  more\n- v\n  1. w\n"_qs},
    };
    using K = ListKey;
    for (const test::ListKeyCase& c : test::listKeyCases()) {
        const auto [text, caret] = test::withoutCaret(c.before);
        for (const auto& [before, after] : settings) {
            const QString note = before + text + after;
            const qsizetype shift = before.size();
            std::vector<qsizetype> places{shift + caret};
            for (qsizetype i = 0; i <= text.size(); ++i) {
                if (i == text.size() || text[i] == u'\n')
                    places.push_back(shift + i);
            }
            for (const qsizetype at : places) {
                for (const K key : {K::newline, K::tab, K::backtab}) {
                    const ListKeyEdits near = listKey(note, TextRange{at, 0}, key);
                    const ListKeyEdits whole = listKeyReadingWholeNote(note, TextRange{at, 0}, key);
                    EXPECT_EQ(marked(applied(note, near.edits), near.caret), marked(applied(note, whole.edits), whole.caret))
                        << c.name << " in:\n" << note.toStdString() << "\nat " << at << " key " << int(key);
                }
            }
        }
    }
}

// A tab typed before a closing fence leaves the fence open, and the next fence, outside the blocks around the
// caret, now closes it: its code turns into text, so the tab is not typed, as reading the whole note tells.
TEST(ListKeys, AnEditThatReachesPastTheBlocksAroundTheCaretIsReadInTheWholeNote)
{
    const auto [text, caret] = test::withoutCaret(u"para\n\n```\ncode\n‸```\n\n```\nx\n```\ntail text\n"_qs);
    const ListKeyEdits near = listKey(text, TextRange{caret, 0}, ListKey::tab);
    EXPECT_TRUE(near.edits.empty()) << applied(text, near.edits).toStdString();
    const ListKeyEdits whole = listKeyReadingWholeNote(text, TextRange{caret, 0}, ListKey::tab);
    EXPECT_TRUE(whole.edits.empty()) << applied(text, whole.edits).toStdString();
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
// Each row's key, run on its note: cmark-gfm reads the same items and lists as the keys before and after it,
// and the key's own edits keep every block it did not make or move where it was, code code and text text,
// and put the item it made or moved where it means to.
TEST(ListKeys, KeysKeepWhatCmarkGfmReads)
{
    for (const test::ListKeyCase& c : test::listKeyCases()) {
        const auto [before, caret] = test::withoutCaret(c.before);
        const ListKeyEdits result = listKey(before, TextRange{caret, 0}, c.key);
        const QString after = applied(before, result.edits);
        EXPECT_EQ(test::cmarkOracle::readingAgrees(before), QString()) << c.name;
        EXPECT_EQ(test::cmarkOracle::readingAgrees(after), QString()) << c.name;
        EXPECT_EQ(test::cmarkOracle::editsKeep(before, caret, c.key, result.edits), QString())
            << c.name << "\n" << after.toStdString();
    }
}

// The oracle catches what the keys used to write: each text after a key here broke the rule.
TEST(ListKeys, OracleCatchesKeysThatMoveOtherBlocks)
{
    const struct {
        const char* name;
        QString before;
        ListKey key;
        QString after;
    } cases[] = {
        {"a nested list made the new item's", u"1. outer‸\n   1. inner"_qs, ListKey::newline,
         u"1. outer\n2. \n   1. inner"_qs},
        {"an empty nested item left as a blank line", u"- a\n  - b\n  - ‸\n- c"_qs, ListKey::newline,
         u"- a\n  - b\n\n- c"_qs},
        {"a nested list falling out", u"- alpha‸ beta\n  - nested"_qs, ListKey::newline,
         u"- alpha\n-  beta\n  - nested"_qs},
        {"a paragraph's line made code", u"99. x‸\n    x more"_qs, ListKey::newline, u"99. x\n100. \n    x more"_qs},
        {"an item's paragraph put out of the list", u"1. a‸\n\n   more\n2. b"_qs, ListKey::newline,
         u"1. a\n2. \n\n   more\n3. b"_qs},
        {"tab leaving the children behind", u"- a\n- b‸\n  - c\n- d"_qs, ListKey::tab, u"- a\n  - b\n  - c\n- d"_qs},
        {"a shorter number pulling the next list in", u"1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j‸\n\n   - x"_qs,
         ListKey::tab, u"1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n   1. i\n9. j\n\n   - x"_qs},
        {"tab making an empty item text", u"- a\n- ‸"_qs, ListKey::tab, u"- a\n  - "_qs},
        {"tab making an item HTML", u"- <div>\n- b‸"_qs, ListKey::tab, u"- <div>\n  - b"_qs},
        {"shift tab taking in a sibling", u"-   a\n      - b‸\n   - c"_qs, ListKey::backtab, u"-   a\n- b\n   - c"_qs},
        {"shift tab leaving the item beside a list on its parent's line",
         u"1. a\n10. 2024. x\n    1. b‸\n    1. c"_qs, ListKey::backtab, u"1. a\n2. 2024. x\n   3. b\n      1. c"_qs},
        {"a heading's underline moved out of its item", u"* a\n  ===‸"_qs, ListKey::backtab, u"* a\n===‸"_qs},
        {"an item's inline HTML split into an HTML block", u"- <em>x‸</em>"_qs, ListKey::newline,
         u"- <em>x\n- </em>"_qs},
        {"an item's lazy lines made a table", u"- a\n- b‸\n| x | y |\n| --- | --- |\n| 1 | 2 |"_qs, ListKey::newline,
         u"- a\n- b\n- \n  | x | y |\n  | --- | --- |\n  | 1 | 2 |"_qs},
        {"a fence left where it was as indented code", u"8.\n   98. m‸\n\n   1001.\n           ```"_qs,
         ListKey::backtab, u"8.\n9. m\n\n   1.\n           ```"_qs},
    };
    for (const auto& c : cases) {
        const auto [before, caret] = test::withoutCaret(c.before);
        // One replacement: from the first unit that differs to the last.
        qsizetype head = 0;
        while (head < before.size() && head < c.after.size() && before[head] == c.after[head])
            ++head;
        qsizetype tail = 0;
        while (tail < before.size() - head && tail < c.after.size() - head
               && before[before.size() - 1 - tail] == c.after[c.after.size() - 1 - tail])
            ++tail;
        const TextEdit edit{head, before.size() - head - tail, c.after.sliced(head, c.after.size() - head - tail)};
        EXPECT_NE(test::cmarkOracle::editsKeep(before, caret, c.key, {edit}), QString()) << c.name;
    }
}
#endif
