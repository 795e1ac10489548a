/*
 * Holds a shared table of editing scenarios and a helper that splits a marked note into plain text
 * and a caret offset. Each row gives a note, the key pressed in it and the note that must result,
 * with the caret written into both strings, so one comparison of text and one of offset settle a
 * row. The path for a reader is to take the rows from the table function, pass both strings of a
 * row through the helper, apply the key to the first and compare with the second. The table is
 * built on first use and handed out read-only, so the tests that loop over it share no changing
 * state.
 */
#pragma once

// Notes and what each list key makes of them, exact to the byte and to the caret (written "‸"): the table the
// list-key tests and the cmark-gfm oracle test read.

#include "Editor/BlockCommands.h"

#include <QString>
#include <vector>

namespace vesk::test {

// One row of the table, filled by position, so the order of the fields is part of what the rows
// rely on. The two notes have the same type: swapping their declarations would still compile and
// would turn each row round, asking the key to undo what it should do. Read a row as a sentence:
// in "- a\n- b‸", Tab gives "- a\n  - b‸".
struct ListKeyCase {
    // Tells which rule the row pins, in words that can stand in a failure message. It points at a
    // string literal, which lives as long as the program, so a row neither copies nor frees it.
    // Nothing here checks that names differ, so keep a new one distinct or a failure cannot be
    // traced to its row.
    const char* name;
    // Holds the mark exactly once. The mark may stand at places that are not item text, and the
    // rows use this: inside a marker ("2‸. b"), within the indentation before one ("  ‸  2. ===")
    // or at the start of a line ("‸==="). The notes have no line feed after their last line;
    // adding one gives the note another, empty line, which is a different case for a key pressed
    // at the end.
    QString before; // with "‸" at the caret
    // Return is newline, Tab is tab and Shift-Tab is backtab. Columns are measured on the numbers
    // as they will be, not as they were: in "1. x\n10. y\n11. c‸" Tab first makes y number 2, so c
    // nests at column 3 and not at 4. Shift-Tab does not always reach the parent's exact column:
    // in "-   a\n      - b‸\n   - c" a b at column 0 would have its text at column 2 and take in c
    // at column 3. At column 2 its text starts at 4, and c stays a sibling.
    BlockModel::ListKey key;
    // Where the key must do nothing, this repeats the note before it, caret included; that differs
    // from a plain line break, which adds a line feed. Trailing spaces count: Return before the
    // "a" of "1. a" leaves "1. " with its space. Blank lines count as well: Tab on the empty item
    // of "- a\n- ‸" must put one above the nested "-", since directly below the paragraph "a"
    // CommonMark reads that dash as a heading's underline.
    QString after; // with "‸" at the caret
};

// A single UTF-16 unit, so taking out one unit removes the whole mark. The rows spell the
// character out and do not use this constant, so a change here has to be made in the rows too. The
// character cannot be part of a note's own text, because the first one found is taken for the
// caret.
inline constexpr char16_t caretMark = u'‸';

// The table is a static local of an inline function: it is built at the first call, by one thread
// even if several ask at once, and all source files that include the header share the one object.
// A caller that runs while other globals are still being set up therefore gets a filled table,
// which a table at namespace scope would not promise. The reference stays good until the program's
// statics are destroyed, so callers can keep pointers to rows.
inline const std::vector<ListKeyCase>& listKeyCases()
{
    using K = BlockModel::ListKey;
    // Numbers count on from the list's first item, so 3, 4 goes on with 5. A number above 1 cannot
    // interrupt a paragraph in CommonMark, which is why "2024." below "Intro:" starts no list.
    // When "9. i" becomes "10. i", its text column goes from 3 to 4: "- sub" moves from 3 to 4 and
    // the code from 7 to 8. The other way, "10. j" above a separate "- x" at column 3 becomes "9.
    // j" with two spaces; with one, its text column would drop to 3 and the item would take in "-
    // x".
    static const std::vector<ListKeyCase> cases{
        // A numbered line that continues a paragraph is no item: the list starts at 3.
        {"a year continuing a paragraph", u"Intro:\n2024. It was fun.\n\n3. c\n4. d‸"_qs, K::newline,
         u"Intro:\n2024. It was fun.\n\n3. c\n4. d\n5. ‸"_qs},
        {"a year continuing a paragraph further down stays",
         u"1. a\n5. b‸\n\nIntro:\n2024. It was fun.\n\n3. x\n4. y"_qs, K::newline,
         u"1. a\n2. b\n3. ‸\n\nIntro:\n2024. It was fun.\n\n3. x\n4. y"_qs},
        {"Return on the paragraph's numbered line breaks it", u"Intro:\n2024. It was fun.‸\n\n3. c"_qs, K::newline,
         u"Intro:\n2024. It was fun.\n‸\n\n3. c"_qs},
        {"other lists keep their numbers", u"3. x\n7. y\n\npara\n\n1. a\n2. b‸"_qs, K::newline,
         u"3. x\n7. y\n\npara\n\n1. a\n2. b\n3. ‸"_qs},
        {"a loose list counts across its blank lines", u"1. a\n\n2. b‸\n\n3. c"_qs, K::newline,
         u"1. a\n\n2. b\n3. ‸\n\n4. c"_qs},
        {"a list meant to start at 3 does", u"3. a\n4. b‸\n5. c"_qs, K::newline, u"3. a\n4. b\n5. ‸\n6. c"_qs},
        {"leading zeros kept, and written in new numbers", u"01. a‸\n02. b\n2. c"_qs, K::newline,
         u"01. a\n02. ‸\n03. b\n4. c"_qs},
        {"another delimiter is another list", u"1. a‸\n5. b\n1) x\n1) y"_qs, K::newline,
         u"1. a\n2. ‸\n3. b\n1) x\n1) y"_qs},
        {"nested items are left alone", u"1. a\n   1. x\n   1. y\n1. b‸"_qs, K::newline,
         u"1. a\n   1. x\n   1. y\n2. b\n3. ‸"_qs},
        {"a fence ends the list and stays", u"1. a\n1. b‸\n```\n9. x\n```\n1. c"_qs, K::newline,
         u"1. a\n2. b\n3. ‸\n```\n9. x\n```\n1. c"_qs},
        {"indented code after the list stays", u"Text\n\n    5. code\n    9. code\n\n1. a‸\n3. b"_qs, K::newline,
         u"Text\n\n    5. code\n    9. code\n\n1. a\n2. ‸\n3. b"_qs},
        {"inline HTML in an item is no HTML block", u"1. a\n   <em>note</em>\n1. b‸"_qs, K::newline,
         u"1. a\n   <em>note</em>\n2. b\n3. ‸"_qs},
        {"a comment ends the list", u"1. a‸\n1. b\n<!--\n4. x\n-->"_qs, K::newline,
         u"1. a\n2. ‸\n3. b\n<!--\n4. x\n-->"_qs},
        {"after the frontmatter", u"---\nn: 1\n---\n4. a‸\n1. b"_qs, K::newline,
         u"---\nn: 1\n---\n4. a\n5. ‸\n6. b"_qs},
        // No list in code, HTML blocks or the frontmatter: Return breaks the line, Tab types a tab.
        {"fenced code", u"```\n1. fenced one‸\n2. fenced two\n```"_qs, K::newline,
         u"```\n1. fenced one\n‸\n2. fenced two\n```"_qs},
        {"a shorter fence inside a longer one", u"````\n```\n5. in code‸\n````\n\n1. a"_qs, K::newline,
         u"````\n```\n5. in code\n‸\n````\n\n1. a"_qs},
        {"a fence with an info string closes nothing", u"```\n```js\n5. in code‸\n```"_qs, K::newline,
         u"```\n```js\n5. in code\n‸\n```"_qs},
        {"a tilde fence holding backticks", u"~~~\n```\n~~~~\n1. a‸\n1. b"_qs, K::newline,
         u"~~~\n```\n~~~~\n1. a\n2. ‸\n3. b"_qs},
        {"indented code", u"Text\n\n    1. x‸"_qs, K::newline, u"Text\n\n    1. x\n    ‸"_qs},
        {"indented code after a numbered paragraph line", u"Intro:\n2024. It was fun.\n\n    1. code‸"_qs,
         K::newline, u"Intro:\n2024. It was fun.\n\n    1. code\n    ‸"_qs},
        {"indented code after an empty item and a blank line", u"1.\n\n    1. code‸"_qs, K::newline,
         u"1.\n\n    1. code\n    ‸"_qs},
        // Return in code held by an item or a quote goes on with the code there: without the prefix the
        // new line ends the item or the quote, and the closing fence opens a block over what follows.
        {"fenced code inside an item", u"1. run:\n   ```\n   make‸\n   ```\n2. done"_qs, K::newline,
         u"1. run:\n   ```\n   make\n   ‸\n   ```\n2. done"_qs},
        {"inside an item, a code line's own indentation is the code's", u"- ```\n      deep‸\n  ```\n- b"_qs,
         K::newline, u"- ```\n      deep\n  ‸\n  ```\n- b"_qs},
        {"inside an item, the text after the caret goes on the new code line", u"1. run:\n   ```\n   ma‸ke\n   ```"_qs,
         K::newline, u"1. run:\n   ```\n   ma\n   ‸ke\n   ```"_qs},
        {"inside an item, Return does nothing where the text after the caret would close the code",
         u"1. ```\n   a‸```\n   b\n   ```"_qs, K::newline, u"1. ```\n   a‸```\n   b\n   ```"_qs},
        {"after an item's opening fence", u"- ```sh‸\n  make\n  ```"_qs, K::newline,
         u"- ```sh\n  ‸\n  make\n  ```"_qs},
        {"after an item's closing fence", u"1. run:\n   ```\n   make\n   ```‸\n2. done"_qs, K::newline,
         u"1. run:\n   ```\n   make\n   ```\n   ‸\n2. done"_qs},
        {"fenced code inside a quote", u"> ```\n> code‸\n> ```"_qs, K::newline, u"> ```\n> code\n> ‸\n> ```"_qs},
        {"fenced code in an item in a quote", u"> - ```\n>   x‸\n>   ```"_qs, K::newline,
         u"> - ```\n>   x\n>   ‸\n>   ```"_qs},
        {"fenced code in a quote in an item", u"1. > ```\n   > x‸\n   > ```\n2. y"_qs, K::newline,
         u"1. > ```\n   > x\n   > ‸\n   > ```\n2. y"_qs},
        {"indented code inside an item", u"1. a\n\n       1. code‸\n       2. code"_qs, K::newline,
         u"1. a\n\n       1. code\n       ‸\n       2. code"_qs},
        {"indented code inside a quote", u"> a\n>\n>     code‸"_qs, K::newline, u"> a\n>\n>     code\n>     ‸"_qs},
        {"frontmatter", u"---\nsteps:\n  1. not a list‸\n---\n1. a"_qs, K::newline,
         u"---\nsteps:\n  1. not a list\n‸\n---\n1. a"_qs},
        {"HTML block", u"<div>\n1. a‸\n1. b\n</div>"_qs, K::newline, u"<div>\n1. a\n‸\n1. b\n</div>"_qs},
        {"tab in indented code", u"Text\n\n    1. x‸"_qs, K::tab, u"Text\n\n    1. x\t‸"_qs},
        {"tab in fenced code", u"```\n- x‸\n```"_qs, K::tab, u"```\n- x\t‸\n```"_qs},
        {"shift tab in indented code", u"Text\n\n      - x‸"_qs, K::backtab, u"Text\n\n      - x‸"_qs},
        // The new item takes its list's delimiter, bullet and indentation.
        {"parenthesis delimiter", u"1) p\n2) q‸\n3) r"_qs, K::newline, u"1) p\n2) q\n3) ‸\n4) r"_qs},
        {"tab indentation", u"1) p\n\t1) tab one‸\n\t2) tab two"_qs, K::newline,
         u"1) p\n\t1) tab one\n\t2) ‸\n\t3) tab two"_qs},
        {"three spaces", u"1. outer\n   1. inner one‸\n   2. inner two"_qs, K::newline,
         u"1. outer\n   1. inner one\n   2. ‸\n   3. inner two"_qs},
        {"bullet character", u"* a‸\n* b"_qs, K::newline, u"* a\n* ‸\n* b"_qs},
        {"task", u"+ [x] done‸"_qs, K::newline, u"+ [x] done\n+ [ ] ‸"_qs},
        {"delimiter, indent and content as written", u"1) p\n\t1)  a‸\n\t1)  b\n\t1)  c\n3) q"_qs, K::newline,
         u"1) p\n\t1)  a\n\t2)  ‸\n\t3)  b\n\t4)  c\n3) q"_qs},
        {"a block quote", u"> 1. quoted a\n> 2. quoted b‸"_qs, K::newline,
         u"> 1. quoted a\n> 2. quoted b\n> 3. ‸"_qs},
        {"a list in an item on the same line", u"- 1. a‸\n  2. b"_qs, K::newline, u"- 1. a\n  2. ‸\n  3. b"_qs},
        {"an empty item ends the list", u"1. a\n2. ‸"_qs, K::newline, u"1. a\n\n‸"_qs},
        {"the largest number continues no further", u"999999999. x‸"_qs, K::newline, u"999999999. x\n‸"_qs},
        // The caret stays with its text when numbers before it change width.
        {"tab on the tenth item", u"1. one\n2. two\n3. three\n4. four\n5. five\n6. six\n7. seven\n8. eight\n9. nine\n"
                                  u"10. ten‸\n\nA paragraph."_qs,
         K::tab,
         u"1. one\n2. two\n3. three\n4. four\n5. five\n6. six\n7. seven\n8. eight\n9. nine\n   1. ten‸\n\n"
         u"A paragraph."_qs},
        {"shift tab after the ninth item", u"1. one\n2. two\n3. three\n4. four\n5. five\n6. six\n7. seven\n8. eight\n"
                                           u"9. nine\n   1. su‸b"_qs,
         K::backtab,
         u"1. one\n2. two\n3. three\n4. four\n5. five\n6. six\n7. seven\n8. eight\n9. nine\n10. su‸b"_qs},
        {"return before a wider number", u"1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i‸"_qs, K::newline,
         u"1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. ‸"_qs},
        // A number that changes width moves its item's content column: the lines that continue the item move
        // with it, so they stay inside it; blank lines and a paragraph's lazy lines stay as written.
        {"a wider number takes its item's lines along",
         u"1. a‸\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n   - sub\n\n   para\nlazy\n\n       code"_qs,
         K::newline,
         u"1. a\n2. ‸\n3. b\n4. c\n5. d\n6. e\n7. f\n8. g\n9. h\n10. i\n    - sub\n\n    para\nlazy\n\n"
         u"        code"_qs},
        {"a tab after a number that gets wider is written as spaces", u"8. a‸\n9.\t    code"_qs, K::newline,
         u"8. a\n9. ‸\n10.      code"_qs},
        // A line that moves by columns other than a multiple of four would take a tab after a marker on it to
        // another tab stop, wider or narrower, moving a fence into indented code or out of it: the space after
        // the marker is written as spaces of its old width.
        {"a tab after the marker of a line a wider number moves is written as spaces",
         u"8. a‸\n9. b\n     1.\t   ```"_qs, K::newline, u"8. a\n9. ‸\n10. b\n      1.    ```"_qs},
        {"a tab after the marker of a nested line Tab moves is written as spaces", u"- a\n- b‸\n     1.\t   ```"_qs,
         K::tab, u"- a\n  - b‸\n       1.    ```"_qs},
        {"a tab after the marker of an item Shift-Tab moves under the line is written as spaces",
         u"1. # h\n  ‸  2. ===\n     1.\t   ```"_qs, K::backtab, u"1. # h\n‸2. ===\n   1.    ```"_qs},
        {"a shorter number takes its item's lines along",
         u"1. a\n2. b‸\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j\n    - sub\n\n        code\n11. k"_qs,
         K::tab,
         u"1. a\n   1. b‸\n2. c\n3. d\n4. e\n5. f\n6. g\n7. h\n8. i\n9. j\n   - sub\n\n       code\n10. k"_qs},
        {"a nested number takes its item's lines along", u"- a\n\n  8. x‸\n  9. y\n     - sub"_qs, K::newline,
         u"- a\n\n  8. x\n  9. ‸\n  10. y\n      - sub"_qs},
        {"a number in a block quote takes its item's lines along", u"> 8. x‸\n> 9. y\n>    - sub"_qs, K::newline,
         u"> 8. x\n> 9. ‸\n> 10. y\n>     - sub"_qs},
        // Tab nests at the content column of the item before; Shift-Tab goes back to its parent's column.
        {"tab under 1.", u"1. a\n2. b‸"_qs, K::tab, u"1. a\n   1. b‸"_qs},
        {"tab under 10.", u"9. a\n10. b\n11. c‸"_qs, K::tab, u"9. a\n10. b\n    1. c‸"_qs},
        {"tab under a bullet", u"- a\n- b‸"_qs, K::tab, u"- a\n  - b‸"_qs},
        {"tab in a block quote", u"> 1. a\n> 2. b‸\n> 3. c"_qs, K::tab, u"> 1. a\n>    1. b‸\n> 2. c"_qs},
        {"tab joins the nested list above", u"1. a\n   1. x\n2. b‸\n3. c"_qs, K::tab,
         u"1. a\n   1. x\n   2. b‸\n2. c"_qs},
        {"tab under a nested bullet", u"1. a\n   - x\n2. b‸\n3. c"_qs, K::tab, u"1. a\n   - x\n   1. b‸\n2. c"_qs},
        {"tab under an item whose line opens a list", u"1. x\n2. - inner\n3. c‸\n4. d"_qs, K::tab,
         u"1. x\n2. - inner\n   1. c‸\n3. d"_qs},
        {"tab under an item whose number gets shorter", u"1. x\n10. y\n11. c‸"_qs, K::tab,
         u"1. x\n2. y\n   1. c‸"_qs},
        {"tab with the caret in the marker", u"1. a\n2‸. b"_qs, K::tab, u"1. a\n   1‸. b"_qs},
        {"tab on a first item", u"Text\n\n1. a‸"_qs, K::tab, u"Text\n\n1. a‸"_qs},
        {"tab before another list", u"1. a\n2. b‸\n\nA paragraph between the lists.\n\n3) x\n4) y"_qs, K::tab,
         u"1. a\n   1. b‸\n\nA paragraph between the lists.\n\n3) x\n4) y"_qs},
        {"shift tab out of a nested list", u"1. a\n   1. x\n   2. b‸\n\nA paragraph."_qs, K::backtab,
         u"1. a\n   1. x\n2. b‸\n\nA paragraph."_qs},
        {"shift tab nests the items that followed", u"1. a\n1. b\n   1. c‸\n   2. d\n2. e\n\n7) z"_qs, K::backtab,
         u"1. a\n2. b\n3. c‸\n   1. d\n4. e\n\n7) z"_qs},
        {"shift tab out of a bullet", u"- a\n  - b‸"_qs, K::backtab, u"- a\n- b‸"_qs},
        {"shift tab on a top-level item", u"  - a‸"_qs, K::backtab, u"  - a‸"_qs},
        {"quote continues", u"> said‸"_qs, K::newline, u"> said\n> ‸"_qs},
        // What an item holds stays its own: Return and Tab move or make only the caret's item, with every line
        // it holds, and no key turns text into code or code into text.
        {"return above a nested list adds the item after it", u"1. outer‸\n   1. inner\n   2. more"_qs, K::newline,
         u"1. outer\n   1. inner\n   2. more\n2. ‸"_qs},
        {"return on an empty nested item moves it out", u"- a\n  - b\n  - ‸\n- c"_qs, K::newline,
         u"- a\n  - b\n- ‸\n- c"_qs},
        {"return on an empty item amid a list ends it on a line of its own", u"- a\n- ‸\n- c"_qs, K::newline,
         u"- a\n\n‸\n\n- c"_qs},
        {"return on an empty numbered item numbers the rest on", u"1. a\n2. ‸\n3. c"_qs, K::newline,
         u"1. a\n\n‸\n\n2. c"_qs},
        {"return inside an item's text", u"- alpha‸ beta"_qs, K::newline, u"- alpha\n- ‸beta"_qs},
        {"return inside an item's text above its nested list", u"- alpha‸ beta\n  - nested"_qs, K::newline,
         u"- alpha\n  - ‸beta\n  - nested"_qs},
        {"return before an item's text", u"1. ‸a\n2. b"_qs, K::newline, u"1. \n2. ‸a\n3. b"_qs},
        {"return takes the paragraph's next lines to the new item", u"99. x‸\n    x more"_qs, K::newline,
         u"99. x\n100. ‸\n     x more"_qs},
        {"return takes a lazy line along", u"1. a‸\nlazy\n2. b"_qs, K::newline, u"1. a\n2. ‸\n   lazy\n3. b"_qs},
        {"return after an item's paragraphs", u"1. a‸\n\n   more\n2. b"_qs, K::newline,
         u"1. a\n\n   more\n2. ‸\n3. b"_qs},
        {"return inside an item's text above its paragraphs", u"1. a‸ b\n\n   more\n2. c"_qs, K::newline,
         u"1. a\n   1. ‸b\n\n   more\n2. c"_qs},
        {"tab moves the item's children", u"- a\n- b‸\n  - c\n- d"_qs, K::tab, u"- a\n  - b‸\n    - c\n- d"_qs},
        {"tab moves the item's paragraphs", u"1. a\n2. b‸\n\n   more\n3. c"_qs, K::tab,
         u"1. a\n   1. b‸\n\n      more\n2. c"_qs},
        {"tab on a multi-digit item moves its lines by its new width", u"1. a\n10. b‸\n    more"_qs, K::tab,
         u"1. a\n   1. b‸\n      more"_qs},
        {"tab on an empty item after a paragraph", u"- a\n- ‸"_qs, K::tab, u"- a\n\n  - ‸"_qs},
        {"tab on an empty item into a nested list", u"- a\n  - x\n- ‸"_qs, K::tab, u"- a\n  - x\n  - ‸"_qs},
        {"tab after an item's HTML block", u"- <div>\n- b‸"_qs, K::tab, u"- <div>\n\n  - b‸"_qs},
        {"tab after an item's open fence does nothing", u"- ```\n  code\n- b‸"_qs, K::tab,
         u"- ```\n  code\n- b‸"_qs},
        {"a shorter number keeps the next list out", u"1. a\n2. b‸\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j\n\n   - x"_qs,
         K::tab,
         u"1. a\n   1. b‸\n2. c\n3. d\n4. e\n5. f\n6. g\n7. h\n8. i\n9.  j\n\n   - x"_qs},
        {"shift tab keeps a sibling's parent", u"-   a\n      - b‸\n   - c"_qs, K::backtab,
         u"-   a\n  - b‸\n   - c"_qs},
        {"shift tab moves the item's children", u"- a\n  - b‸\n    - c\n- d"_qs, K::backtab,
         u"- a\n- b‸\n  - c\n- d"_qs},
        {"shift tab takes the items after it under it", u"- a\n  - b‸\n  - c\n    - d\n- e"_qs, K::backtab,
         u"- a\n- b‸\n  - c\n    - d\n- e"_qs},
        {"shift tab takes the items after it under its wider text column", u"1. a\n   1. b‸\n   2. c"_qs,
         K::backtab, u"1. a\n2. b‸\n   1. c"_qs},
        {"shift tab moves the items after it to its text column", u"-   a\n    - b‸\n    - c"_qs, K::backtab,
         u"-   a\n- b‸\n  - c"_qs},
        {"shift tab into a numbered list takes its marker", u"1. a\n   - b‸\n   - c\n2. d"_qs, K::backtab,
         u"1. a\n2. b‸\n   - c\n3. d"_qs},
        {"return on an empty bullet under a numbered item", u"1. a\n   - x\n   - ‸\n2. d"_qs, K::newline,
         u"1. a\n   - x\n2. ‸\n3. d"_qs},
        {"shift tab where the parent's paragraph follows does nothing", u"- a\n  - b‸\n\n  more"_qs, K::backtab,
         u"- a\n  - b‸\n\n  more"_qs},
        {"tab at a paragraph's start does not make code", u"Text\n\n‸para"_qs, K::tab, u"Text\n\n‸para"_qs},
        // Lazy lines, setext underlines and items that begin on one line: what each key would change there
        // without seeing it.
        {"return in a quote whose paragraph runs on lazily does nothing", u"> a‸\na"_qs, K::newline, u"> a‸\na"_qs},
        {"return in a quote does not jump over its lazy lines", u"> a‸\nb\nc"_qs, K::newline, u"> a‸\nb\nc"_qs},
        {"return in a quote does not make the text after the caret a quote", u"> <em>x</em‸>"_qs, K::newline,
         u"> <em>x</em‸>"_qs},
        {"return in a quote keeps a lazy line out of code", u"> b c‸\n     ----"_qs, K::newline,
         u"> b c‸\n     ----"_qs},
        {"return on an item whose quote runs on lazily does nothing", u"- 1. > q‸\n   text"_qs, K::newline,
         u"- 1. > q‸\n   text"_qs},
        {"tab on a quote that would become a paragraph's lazy line does nothing", u"a\n   > q‸\n b"_qs, K::tab,
         u"a\n   > q‸\n b"_qs},
        {"tab before a heading's underline does nothing", u"Title\n‸==="_qs, K::tab, u"Title\n‸==="_qs},
        {"shift tab on a heading's underline in an item does nothing", u"* a\n  ===‸"_qs, K::backtab,
         u"* a\n  ===‸"_qs},
        {"shift tab keeps the paragraph of an item that shares its parent's line", u"1. - a\n     + ***‸\n     b"_qs,
         K::backtab, u"1. - a\n     + ***‸\n     b"_qs},
        {"return inside an item's inline HTML does not start an HTML block", u"- <em>x‸</em>"_qs, K::newline,
         u"- <em>x‸</em>"_qs},
        {"return inside an item's text does not start a quote", u"- <em>x</em‸>"_qs, K::newline,
         u"- <em>x</em‸>"_qs},
        {"tab on an indented quote does not make code", u"   > q‸"_qs, K::tab, u"   > q‸"_qs},
        {"return on a quoted item takes its indented line along", u"> 2024. x‸\n     a"_qs, K::newline,
         u"> 2024. x\n> 2025. ‸\n>       a"_qs},
        {"shift tab out of a list beside one that begins on the parent's line",
         u"1. a\n10. 2024. x\n    1. b‸\n    1. c"_qs, K::backtab, u"1. a\n2. 2024. x\n3. b‸\n   1. c"_qs},
        // No key changes a block it does not make or move.
        {"return does not make an item's lazy lines a table",
         u"- a\n- b‸\n| x | y |\n| --- | --- |\n| 1 | 2 |"_qs, K::newline,
         u"- a\n- b‸\n| x | y |\n| --- | --- |\n| 1 | 2 |"_qs},
        {"shift tab keeps the start of the moved item's own list", u"1. a\n   1. k‸\n\n      4. x"_qs, K::backtab,
         u"1. a\n2. k‸\n\n   4. x"_qs},
        {"return ending a list leaves a list that opens on its next item's line as it was",
         u"- ‸\n- 1. a\n  1. b"_qs, K::newline, u"\n‸\n\n- 1. a\n  1. b"_qs},
        {"shift tab takes the lines of an item written shorter along", u"8.\n   98. m‸\n\n   1001.\n           ```"_qs,
         K::backtab, u"8.\n9. m‸\n\n   1.\n        ```"_qs},
    };
    // The last row, traced by columns: Shift-Tab makes m item 9, and "1001." after it becomes the
    // first item under m, written "1.". Its marker loses three characters, so the fence below goes
    // from column 11 to 8 and stays two columns inside its item. Tabs need the same care: in "9.\t
    // code" the tab fills two columns, but after "10." it would fill only one. The row therefore
    // expects six spaces there, two for the tab and four that were already written, and the code
    // keeps its indentation.
    return cases;
}

// A case's text without its caret mark, and the caret's offset.
inline std::pair<QString, qsizetype> withoutCaret(const QString& marked)
{
    // Works on a copy, since the argument is usually a row of the shared table, which has to keep
    // its mark for the next reader. QString shares its data until written to, so the characters
    // are copied only when the mark is removed.
    QString text = marked;
    // Counted in UTF-16 units, as QString positions are, and not in bytes. The offset is taken
    // while the mark is still there and holds afterwards too, because removing the mark shifts
    // only what follows it. The mark has to be present: indexOf gives -1 when it finds none, which
    // is no caret position.
    const qsizetype caret = text.indexOf(caretMark);
    // Takes out the one mark that was found. A second mark would stay in the text as an ordinary
    // character, so a note must not have two.
    text.remove(caret, 1);
    // The offset can equal the text's length, which is the caret at the very end: "- a\n- b‸"
    // gives seven units and offset 7. With the mark inside, "1. a\n2‸. b" gives 6, and the note
    // expected after Tab, "1. a\n   1‸. b", gives 9: three more for the new indentation, with the
    // caret still between the digit and the dot.
    return {text, caret};
}

} // namespace vesk::test
