/*
 * Turns dictated words into Markdown and compares the result with tables of expected text. The
 * first table takes single words apart with split(), into a lower-case key and the punctuation
 * behind it. The second runs whole transcripts through markdown(), where spoken commands open and
 * close styles and quotes or break lines, and where the same words stay plain text if the command
 * does not apply.
 */
#include "Markdown/DictationFormatter.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::DictationFormatter;

// Only punctuation at the end is split off: `e.g.` keeps its inner dot and gives `e.g` and `.`. A
// word of nothing but punctuation has an empty key, and capitals outside ASCII are lowered too.
TEST(DictationFormatting, SplitsKeyAndTrailingPunctuation)
{
    struct Case { const char16_t* word; Split split; };
    const Case cases[] = {
        {u"Bold,", {"bold", ","}},
        {u"THIS?!", {"this", "?!"}},
        {u"e.g.", {"e.g", "."}},
        {u"...", {"", "..."}},
        {u"\u00C9T\u00C9", {QString::fromUtf16(u"\u00E9t\u00E9"), ""}},
        {u"a-b", {"a-b", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.word), c.split) << QString::fromUtf16(c.word).toStdString();
}

TEST(DictationFormatting, Commands)
{
    // Punctuation spoken with a closing command goes after the closing marker, unless it is a full
    // stop that the styled text already ends with: `bold this end. stop bold.` gives `**end.**`,
    // but with a comma it gives `**end.**,`. Words that break a line or paragraph lose theirs. An
    // opening word needs `this` after it, so `make it bold` stays text.
    struct Case { const char* name; const char16_t* transcript; const char16_t* markdown; };
    const Case cases[] = {
        {"the whole tour",
         u"hello bold this big world stop bold and new paragraph quote this wise words end quote.",
         u"hello **big world** and\n\n> wise words."},
        {"plain words, spaces and line feeds collapse", u"  one   two\nthree  ", u"one two three"},
        {"other white space stays inside a word", u"a\tb c", u"a\tb c"},
        {"command words in capitals and with punctuation", u"BOLD, This. big stop bold", u"**big**"},
        {"italics opens a single asterisk", u"italics this soft end italic", u"*soft*"},
        {"this alone is text", u"this is it", u"this is it"},
        {"bold as the last word is text", u"make it bold", u"make it bold"},
        {"stop bold with nothing open is text", u"stop bold now", u"stop bold now"},
        {"end quote with nothing open keeps its punctuation", u"end quote.", u"end quote."},
        {"empty stretch writes nothing", u"a bold this stop bold b", u"a b"},
        {"empty stretch drops the punctuation too", u"a bold this stop bold. b", u"a b"},
        {"same full stop is not doubled", u"bold this end. stop bold.", u"**end.**"},
        {"comma follows the closing marker", u"bold this end. stop bold, then", u"**end.**, then"},
        {"longer punctuation is always added", u"bold this why? stop bold?!", u"**why?**?!"},
        {"open stretch is closed at the end", u"x bold this still open", u"x **still open**"},
        {"closing words close any style", u"bold this b stop italic c", u"**b** c"},
        {"a new style closes the open one", u"bold this a italic this b", u"**a** *b*"},
        {"normal closes with its own punctuation", u"bold this a normal, b", u"**a**, b"},
        {"normal ends a quote line", u"quote this q normal. after", u"> q.\nafter"},
        {"normal as text", u"quite normal", u"quite normal"},
        {"quote after new line adds no extra line feed", u"a new line quote this b", u"a\n> b"},
        {"quote mid-line starts a new line", u"a quote this b", u"a\n> b"},
        {"quote while quoting does nothing more", u"quote this a quote this b", u"> a b"},
        {"dangling quote prefix is removed", u"a new line quote this", u"a"},
        {"quote closes the open style first", u"bold this a quote this b", u"**a**\n> b"},
        {"the inline style wins over the quote line", u"quote this a bold this b end quote c", u"> a **b** c"},
        {"next line breaks the line and ends the quote", u"quote this a next line b", u"> a\nb"},
        {"next paragraph is not a command", u"a next paragraph", u"a next paragraph"},
        {"new paragraph", u"a new paragraph b", u"a\n\nb"},
        {"punctuation of line and paragraph words is dropped", u"a new line. b new paragraph, c", u"a\nb\n\nc"},
        {"trailing line feeds are removed", u"a new paragraph", u"a"},
        {"no space after a line feed; a leading one stays", u"new line a", u"\na"},
    };
    // The row's name is printed on failure, since the transcripts look much alike.
    for (const Case& c : cases)
        EXPECT_EQ(markdown(c.transcript), QString::fromUtf16(c.markdown)) << c.name;
}
