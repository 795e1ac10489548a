// Placing an approved note edit on the note's current text: whole-note edits only on the text they were
// made from, selection edits at their recorded place or at the one occurrence of the selected text.

#include "Brain/NoteEdit.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString noteEditText(const char16_t* text) { return QString::fromUtf16(text); }

TEST(NoteEditTests, AppliedPlacesTheEditOrGivesNothing)
{
    struct Row {
        const char* name;
        bool selection;
        const char16_t* original;
        const char16_t* replacement;
        std::optional<const char16_t*> atAsk;
        std::optional<qsizetype> location;
        const char16_t* now;
        std::optional<const char16_t*> expected;
    };
    // U+1F600 is two UTF-16 code units: offsets after it count both.
    const Row rows[] = {
        {"whole note, unchanged since asking", false, u"draft", u"Clear draft", u"draft", {}, u"draft", u"Clear draft"},
        {"whole note, typed into since asking", false, u"draft", u"Clear draft", u"draft", {},
         u"draft, and a line typed after", {}},
        {"whole note without a recorded text, unchanged", false, u"draft", u"Clear draft", {}, {}, u"draft",
         u"Clear draft"},
        {"whole note without a recorded text, typed into", false, u"draft", u"Clear draft", {}, {}, u"draft and more", {}},
        {"whole note, the recorded text wins over the original", false, u"body only", u"New", u"---\na: 1\n---\nbody only",
         {}, u"---\na: 1\n---\nbody only", u"New"},
        {"selection at its recorded place", true, u"old", u"new", u"old, then old", 10, u"old, then old", u"old, then new"},
        {"selection after surrogate pairs", true, u"old", u"new", u"\U0001F600\U0001F600 old old", 9,
         u"\U0001F600\U0001F600 old old", u"\U0001F600\U0001F600 old new"},
        {"selection ending exactly at the end", true, u"end", u"END", u"the end", 4, u"the end", u"the END"},
        {"recorded place past the end, original elsewhere once", true, u"old", u"new", u"an old text", 9,
         u"an old text", {}},
        {"recorded place holds other text", true, u"old", u"new", u"an old text", 0, u"an old text", {}},
        {"changed note, one occurrence", true, u"old", u"new", u"old, then old", 10, u"typed; old, then gone",
         u"typed; new, then gone"},
        {"changed note, two occurrences", true, u"old", u"new", u"old", 0, u"old and old", {}},
        {"changed note, original gone", true, u"old", u"new", u"old", 0, u"nothing here", {}},
        {"changed note, empty original", true, u"", u"new", u"x", 0, u"changed", {}},
        {"no recorded place, one occurrence", true, u"old", u"new", {}, {}, u"\U0001F600 old", u"\U0001F600 new"},
        {"overlapping run counts once", true, u"aa", u"b", {}, {}, u"aaa", u"ba"},
        {"decomposed letter is not the precomposed one", true, u"caf\u00E9", u"x", {}, {}, u"cafe\u0301", {}},
    };
    for (const Row& row : rows) {
        NoteEdit edit;
        edit.notePath = QStringLiteral("Plan.md");
        edit.isSelectionOnly = row.selection;
        edit.original = noteEditText(row.original);
        edit.replacement = noteEditText(row.replacement);
        if (row.atAsk)
            edit.noteTextAtAsk = noteEditText(*row.atAsk);
        edit.selectionLocation = row.location;
        const std::optional<QString> expected =
            row.expected ? std::optional<QString>(noteEditText(*row.expected)) : std::nullopt;
        EXPECT_EQ(edit.applied(noteEditText(row.now)), expected) << row.name;
    }
}

TEST(NoteEditTests, OccurrencesCountsUpToTwo)
{
    struct Row {
        const char16_t* needle;
        const char16_t* text;
        int count;
    };
    const Row rows[] = {
        {u"", u"anything", 0}, {u"x", u"", 0},       {u"ab", u"xaby", 1},   {u"ab", u"ab ab ab", 2},
        {u"aa", u"aaa", 1},    {u"aa", u"aaaa", 2},  {u"A", u"a", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NoteEdit::occurrences(noteEditText(row.needle), noteEditText(row.text)), row.count)
            << QString::fromUtf16(row.needle).toStdString() << " in " << QString::fromUtf16(row.text).toStdString();
}

TEST(NoteEditTests, EditsAreEqualByIdentityAlone)
{
    NoteEdit a;
    a.notePath = QStringLiteral("A.md");
    a.replacement = QStringLiteral("text");
    NoteEdit b = a;
    EXPECT_EQ(a, b);
    b.replacement = QStringLiteral("other");
    EXPECT_EQ(a, b);
    NoteEdit c;
    c.notePath = a.notePath;
    c.replacement = a.replacement;
    EXPECT_FALSE(c.id.isNull());
    EXPECT_NE(a, c);
}

} // namespace
