// The editor's keys in lists (Return, Tab, Shift-Tab and Backspace) against cmark-gfm's reading of the note
// before and after the key. Notes are built from the fuzzer's bytes out of the pieces lists are made of
// (indentation, block quotes, bullets, numbers with both delimiters, check boxes, fences, indented code, HTML
// blocks, headings, breaks, paragraphs and a frontmatter), with lines indented under the item above them so
// that items hold continuation lines, paragraphs and nested lists. One key is pressed somewhere in one line
// (Return at its end or in its middle, Backspace often right after a marker), and then:
// - no line turns into code or HTML, or out of it;
// - every block the key did not make or move keeps its kind and the items and block quotes that hold it
//   (items known by their first line, carried through the lines the key adds); the key moves the line it
//   is pressed on (Return that splits an item, with the rest of the paragraph there, which the new item
//   takes), and Tab, Shift-Tab and a Backspace that takes an item's marker move the item with every line
//   nested under it (after Shift-Tab, the items that followed it in its list may be nested under it);
// - Tab and Shift-Tab leave an item an item; Backspace deletes more than one character only where cmark-gfm
//   reads a list item, heading or block quote on the line;
// - ListReading's items and lists are cmark-gfm's, and on any text the edits stay inside it and the caret
//   inside the result;
// - Return, Tab and Shift-Tab, which read only the blocks around the caret where they can, do what they do
//   reading the whole note.

#include "FuzzSupport.h"

#include "CmarkListOracle.h"
#include "Editor/BlockCommands.h"
#include "Editor/MarkerBackspace.h"
#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownSpans.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <map>

using namespace vesk;

namespace {

const char* const prefixes[] = {"", "", "", " ", "  ", "   ", "    ", "\t", "> ", ">", "> > ", "   > ", "      ",
                                "     "};
const char* const markers[] = {"",   "",     "1. ", "2. ", "1) ", "3) ", "10. ", "- ",    "* ",  "+ ",
                               "1.", "-",    "- [ ] ", "1.  ", "9. ", "1. - ", "- 1. ", "-\t", "1.\t", "01. "};
const char* const contents[] = {"a",    "b c",   "",     "```",  "~~~",   "````", "```js",   "<div>",
                                "</div>", "<!--", "-->", "# h", "---",   "***",  "===",      "2024. x",
                                "<em>x</em>", "text", "> q", "<x>", "- - -", "1. y", "    code", "*"};
// More pieces, taken where the first byte asks for them: table rows, numbers whose width changes when an item
// is written as 1, and a fence indented inside its item.
const char* const moreMarkers[] = {"8.", "98. ", "1001."};
const char* const moreContents[] = {"| x | y |", "| --- | --- |", "   ```"};

template <size_t N>
const char* pick(const char* const (&table)[N], uint8_t byte)
{
    return table[byte % N];
}

// A piece of `table`, or with `more`, of `table` followed by `extra`.
template <size_t N, size_t M>
const char* pick(const char* const (&table)[N], const char* const (&extra)[M], bool more, uint8_t byte)
{
    if (!more)
        return pick(table, byte);
    const size_t at = byte % (N + M);
    return at < N ? table[at] : extra[at - N];
}

QString noteOf(const uint8_t* data, size_t size)
{
    QString note;
    if (size > 0 && (data[0] & 1))
        note += QStringLiteral("---\nk: v\n---\n");
    const bool more = size > 0 && (data[0] & 0x0e) == 0x0e;
    QStringList lines;
    qsizetype contentColumn = 0; // where the text of the last line with a marker began
    for (size_t i = 1; i + 2 < size && lines.size() < 16; i += 3) {
        QString prefix = QString::fromLatin1(pick(prefixes, data[i]));
        // A line under the item above: its continuation, a paragraph after a blank line, a nested list.
        if ((data[i] & 0x60) == 0x60 && contentColumn > 0)
            prefix = QString(contentColumn, u' ');
        const QString marker = QString::fromLatin1(pick(markers, moreMarkers, more, data[i + 1]));
        QString line = prefix + marker + QString::fromLatin1(pick(contents, moreContents, more, data[i + 2]));
        if (!marker.isEmpty() && !marker.contains(u'\t'))
            contentColumn = prefix.size() + marker.size();
        if ((data[i] & 0x80) && (data[i + 1] & 0x80))
            line.clear();
        lines << line;
    }
    return note + lines.join(u'\n');
}

using Kind = CommonMarkTree::Kind;

// What a line is: the leaf block holding it (a heading with its level, code fenced or indented), and the
// items (their first lines) and block quotes (-1) that hold that block, outermost first. Blank lines have none.
struct LineRole {
    bool present = false;
    Kind leaf = Kind::other;
    int variant = 0; // a heading's level; 1 for fenced code
    std::vector<qsizetype> holders;
    qsizetype from = -1; // the leaf block's first line
};

std::vector<LineRole> rolesOf(const CommonMarkTree& tree)
{
    std::vector<LineRole> roles(size_t(tree.lineCount()));
    const auto assign = [&](cmark_node* node, Kind leaf) {
        LineRole role{true, leaf, 0, {}, tree.firstLine(node)};
        if (leaf == Kind::heading)
            role.variant = CommonMarkTree::headingLevel(node);
        else if (leaf == Kind::codeBlock)
            role.variant = CommonMarkTree::isFenced(node) ? 1 : 0;
        for (cmark_node* up = node; up; up = CommonMarkTree::parent(up)) {
            if (CommonMarkTree::kind(up) == Kind::item)
                role.holders.insert(role.holders.begin(), tree.firstLine(up));
            else if (CommonMarkTree::kind(up) == Kind::blockQuote)
                role.holders.insert(role.holders.begin(), -1);
        }
        // cmark-gfm may run a setext heading's end past its underline, over the blocks after it: a line is
        // the block's that begins last on or before it.
        const qsizetype last = leaf == Kind::item ? tree.firstLine(node) : tree.lastLine(node);
        for (qsizetype line = tree.firstLine(node); line <= last && line < tree.lineCount(); ++line) {
            if ((!roles[size_t(line)].present || roles[size_t(line)].from < role.from) && !tree.isBlankLine(line))
                roles[size_t(line)] = role;
        }
    };
    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (k == Kind::paragraph || k == Kind::heading || k == Kind::codeBlock || k == Kind::htmlBlock
            || k == Kind::thematicBreak || k == Kind::table) {
            assign(node, k);
            return false;
        }
        if (k == Kind::item && !CommonMarkTree::firstChild(node))
            assign(node, Kind::item);
        return true;
    });
    return roles;
}

bool isCode(Kind k) { return k == Kind::codeBlock || k == Kind::htmlBlock; }

// Where the text of the paragraph that begins on `line` begins, or -1.
qsizetype paragraphStart(const CommonMarkTree& tree, qsizetype line)
{
    qsizetype start = -1;
    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (!CommonMarkTree::isBlock(k) || tree.firstLine(node) > line || tree.lastLine(node) < line)
            return false;
        if (k == Kind::paragraph && tree.firstLine(node) == line)
            start = tree.range(node).location;
        return k != Kind::paragraph;
    });
    return start;
}

// The item whose marker is on `line` (innermost), or null; with `before`, the innermost of those whose marker
// ends there or before it.
cmark_node* itemOn(const CommonMarkTree& tree, qsizetype line, qsizetype before = -1)
{
    cmark_node* found = nullptr;
    tree.walk([&](cmark_node* node) {
        if (!CommonMarkTree::isBlock(CommonMarkTree::kind(node)) || tree.firstLine(node) > line
            || tree.lastLine(node) < line)
            return false;
        if (CommonMarkTree::kind(node) == Kind::item && tree.firstLine(node) == line
            && (before < 0 || tree.itemMarker(node).end() <= before))
            found = node;
        return true;
    });
    return found;
}

// Whether cmark-gfm reads a list item, an ATX heading or a block quote on the line.
bool markerConstructOn(const CommonMarkTree& tree, qsizetype line)
{
    bool found = false;
    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (!CommonMarkTree::isBlock(k) || tree.firstLine(node) > line || tree.lastLine(node) < line)
            return false;
        if ((k == Kind::item && tree.firstLine(node) == line) || k == Kind::blockQuote
            || (k == Kind::heading && !CommonMarkTree::isSetextHeading(tree, node)))
            found = true;
        return true;
    });
    return found;
}

// What a key may change: the lines it moves, freely; after Shift-Tab, the lines after them up to the end of
// the old parent item, whose holders may name the moved item in place of that parent.
struct Moved {
    qsizetype first = 0;
    qsizetype last = 0;
    qsizetype adoptedUntil = -1;
    qsizetype oldParent = -2;
    size_t oldParentDepth = 0; // where the old parent stands among a line's holders
};

QString describe(const QString& before, const QString& after, const char* key, qsizetype caret, const QString& what)
{
    QString shown = before;
    shown.insert(caret, u'\u2038');
    return QStringLiteral("%1 (key %2)\n---- before (caret at \u2038):\n%3\n---- after:\n%4")
        .arg(what, QString::fromLatin1(key), shown, after);
}

QString appliedChecked(const QString& text, const BlockModel::ListKeyEdits& result)
{
    QString after = text;
    for (const BlockModel::TextEdit& edit : result.edits) {
        FUZZ_CHECK(edit.offset >= 0 && edit.length >= 0 && edit.offset + edit.length <= after.size(), text);
        after.replace(edit.offset, edit.length, edit.text);
    }
    FUZZ_CHECK(result.caret >= 0 && result.caret <= after.size(), text);
    return after;
}

// The line of `after` that each line of `before` begins on, the edits made one after the other: a line start
// moves with the text after it, and whole lines inserted right at it go before it.
std::vector<qsizetype> lineMap(const QString& before, const std::vector<BlockModel::TextEdit>& edits,
                               const QString& after)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = before.indexOf(u'\n'); i >= 0; i = before.indexOf(u'\n', i + 1))
        starts.push_back(i + 1);
    for (const BlockModel::TextEdit& edit : edits) {
        for (qsizetype& start : starts) {
            if (edit.length == 0 && start == edit.offset && edit.text.endsWith(u'\n'))
                start += edit.text.size();
            else if (start >= edit.offset + edit.length)
                start += edit.text.size() - edit.length;
            else if (start > edit.offset)
                start = std::min(start, edit.offset + edit.text.size());
        }
    }
    std::vector<qsizetype> map;
    for (const qsizetype start : starts)
        map.push_back(after.first(std::clamp<qsizetype>(start, 0, after.size())).count(u'\n'));
    return map;
}

void checkBody(const QString& before, const QString& after, const std::vector<BlockModel::TextEdit>& edits,
               qsizetype caret, qsizetype newCaret, qsizetype line, const Moved& moved, const char* key,
               bool itemStays);

// The structure checks of one key, pressed at `caret` on `line` of the note; `moved` counts lines of its body.
void checkKey(const QString& before, const BlockModel::ListKeyEdits& result, qsizetype caret, qsizetype line,
              const Moved& moved, const char* key, bool itemStays)
{
    const QString after = appliedChecked(before, result);
    // A key that only typed its character (a line break, a tab) where no list is acts as in plain text, and
    // the note becomes what that text makes it, as typing makes it: a blank line ends an HTML block or a
    // paragraph, a tab at a line's start makes code. Nothing to hold it to.
    if (result.edits.size() == 1 && result.edits.front().offset == caret && result.edits.front().length == 0
        && (result.edits.front().text == u"\n" || result.edits.front().text == u"\t"))
        return;
    // The note's Markdown begins after its frontmatter, which no key changes.
    const auto frontmatter = MarkdownSpans::frontmatterRange(before);
    const qsizetype base = frontmatter ? frontmatter->end() : 0;
    if (frontmatter && caret <= base)
        return;
    const auto frontmatterAfter = MarkdownSpans::frontmatterRange(after);
    FUZZ_CHECK((frontmatterAfter ? frontmatterAfter->end() : 0) == base && after.first(base) == before.first(base),
               describe(before, after, key, caret, QStringLiteral("the frontmatter changed")));
    const qsizetype frontLines = before.first(base).count(u'\n');
    std::vector<BlockModel::TextEdit> bodyEdits = result.edits;
    for (BlockModel::TextEdit& edit : bodyEdits)
        edit.offset -= base;
    checkBody(before.sliced(base), after.sliced(base), bodyEdits, caret - base, result.caret - base,
              line - frontLines, moved, key, itemStays);
}

// The checks of one key in the note's body: `before` and `after` the key, pressed on `line`.
void checkBody(const QString& before, const QString& after, const std::vector<BlockModel::TextEdit>& edits,
               qsizetype caret, qsizetype newCaret, qsizetype line, const Moved& moved, const char* key,
               bool itemStays)
{
    const CommonMarkTree was(before);
    const CommonMarkTree is(after);
    const std::vector<LineRole> wasRoles = rolesOf(was);
    const std::vector<LineRole> isRoles = rolesOf(is);
    // No key takes a line away. Return adds a line, or two around the caret where it ends a list (the
    // caret's line set apart from the text after it); Tab may add an empty line before the item.
    const qsizetype added = is.lineCount() - was.lineCount();
    const qsizetype mostAdded = std::string_view(key) == "Return" ? 2 : std::string_view(key) == "Tab" ? 1 : 0;
    FUZZ_CHECK(added >= 0 && added <= mostAdded,
               describe(before, after, key, caret, QStringLiteral("%1 lines added").arg(added)));
    const std::vector<qsizetype> map = lineMap(before, edits, after);
    const auto mapped = [&](qsizetype l) { return map[size_t(l)]; };
    const auto mappedHolders = [&](std::vector<qsizetype> holders) {
        for (qsizetype& h : holders)
            h = h >= 0 ? mapped(h) : h;
        return holders;
    };
    for (qsizetype l = 0; l < was.lineCount(); ++l) {
        const LineRole& a = wasRoles[size_t(l)];
        const qsizetype m = mapped(l);
        if (m >= is.lineCount())
            continue;
        const LineRole& b = isRoles[size_t(m)];
        if (!a.present || !b.present)
            continue;
        FUZZ_CHECK(isCode(a.leaf) == isCode(b.leaf),
                   describe(before, after, key, caret,
                            QStringLiteral("line %1 turned %2").arg(l).arg(isCode(b.leaf) ? QStringLiteral("into code or HTML") : QStringLiteral("out of code or HTML"))));
        // A line a list key moves may go into another block (a lazy line into the new item's paragraph), but
        // not into another kind of block (a paragraph's lines into a table). Backspace deletes characters
        // of the line it moves, and Return breaks the caret's line, which may make it another block as
        // typing does ("> *" and "> **" of a quoted "> ***").
        const bool isMoved = l >= moved.first && l <= moved.last;
        const bool typedOn = (isMoved && std::string_view(key) == "Backspace")
                             || (l == line && std::string_view(key) == "Return");
        if (!typedOn)
            FUZZ_CHECK(a.leaf == b.leaf && a.variant == b.variant,
                       describe(before, after, key, caret, QStringLiteral("line %1 changed its block's kind").arg(l)));
        if (isMoved)
            continue;
        const std::vector<qsizetype> expected = mappedHolders(a.holders);
        bool same = expected == b.holders;
        if (!same && l > moved.last && l <= moved.adoptedUntil) {
            std::vector<qsizetype> adopted = expected;
            if (moved.oldParentDepth < adopted.size() && adopted[moved.oldParentDepth] == mapped(moved.oldParent))
                adopted[moved.oldParentDepth] = mapped(moved.first);
            same = adopted == b.holders;
        }
        FUZZ_CHECK(same, describe(before, after, key, caret, QStringLiteral("line %1 changed parent").arg(l)));
    }
    if (itemStays)
        FUZZ_CHECK(itemOn(is, mapped(line)), describe(before, after, key, caret, QStringLiteral("the item is no item")));
    // The text of a paragraph that Return takes to a new line from the caret on, where the caret goes with it,
    // stays a paragraph's (it does not open an HTML block there).
    const qsizetype tailAt = std::clamp<qsizetype>(newCaret, 0, after.size());
    const qsizetype tailLine = is.lineAt(tailAt);
    const qsizetype textStart = paragraphStart(was, line);
    if (std::string_view(key) == "Return" && textStart >= 0 && caret >= textStart
        && !QStringView(before).sliced(caret, was.lineEnd(line) - caret).trimmed().isEmpty()
        && tailLine < is.lineCount() && tailAt <= is.lineEnd(tailLine)
        && !QStringView(after).sliced(tailAt, is.lineEnd(tailLine) - tailAt).trimmed().isEmpty()) {
        const LineRole& tail = isRoles[size_t(std::min(tailLine, is.lineCount() - 1))];
        FUZZ_CHECK(tail.present && tail.leaf == wasRoles[size_t(line)].leaf,
                   describe(before, after, key, caret, QStringLiteral("the text after the caret changed its block's kind")));
    }
}

Moved movedBy(const CommonMarkTree& tree, qsizetype line, bool withItem, bool adopts, qsizetype caret = -1);

// The lines Return moves: the line it is pressed on, and when it splits an item there, the rest of the
// paragraph that begins on that line (its continuation and lazy lines go on in the new item). On an empty
// item of a nested list it moves that item out as Shift-Tab does.
Moved movedByReturn(const CommonMarkTree& tree, qsizetype line)
{
    Moved moved{line, line};
    cmark_node* item = itemOn(tree, line);
    cmark_node* list = item ? CommonMarkTree::parent(item) : nullptr;
    cmark_node* holder = list ? CommonMarkTree::parent(list) : nullptr;
    if (item && !CommonMarkTree::firstChild(item) && holder && CommonMarkTree::kind(holder) == Kind::item)
        return movedBy(tree, line, true, true);
    cmark_node* first = item ? CommonMarkTree::firstChild(item) : nullptr;
    if (first && CommonMarkTree::kind(first) == Kind::paragraph && tree.firstLine(first) == line)
        moved.last = std::max(line, tree.lastLine(first));
    return moved;
}

// The lines the key moves: the item on the line with everything nested under it, or the line alone. With
// `caret` (Backspace), the item is the innermost one whose marker ends at or before the caret: the marker
// Backspace may take.
Moved movedBy(const CommonMarkTree& tree, qsizetype line, bool withItem, bool adopts, qsizetype caret)
{
    Moved moved{line, line};
    cmark_node* item = withItem ? itemOn(tree, line, caret) : nullptr;
    if (!item)
        return moved;
    moved.last = std::max(line, tree.lastLine(item));
    cmark_node* list = CommonMarkTree::parent(item);
    cmark_node* parent = list ? CommonMarkTree::parent(list) : nullptr;
    if (adopts && parent && CommonMarkTree::kind(parent) == Kind::item) {
        moved.adoptedUntil = tree.lastLine(parent);
        moved.oldParent = tree.firstLine(parent);
        for (cmark_node* up = CommonMarkTree::parent(parent); up; up = CommonMarkTree::parent(up)) {
            const Kind k = CommonMarkTree::kind(up);
            moved.oldParentDepth += k == Kind::item || k == Kind::blockQuote ? 1 : 0;
        }
    }
    return moved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096 || size < 4)
        return 0;

    // Any text: the edits fit it.
    {
        const QString text = fuzz::textOf(data + 1, size - 1);
        const qsizetype caret = qsizetype(data[0]) * 7 % (text.size() + 1);
        for (const auto key : {BlockModel::ListKey::newline, BlockModel::ListKey::tab, BlockModel::ListKey::backtab})
            appliedChecked(text, BlockModel::listKey(text, TextRange{caret, 0}, key));
        if (const auto result = BlockModel::markerBackspace(text, caret))
            appliedChecked(text, *result);
    }

    // A note of list pieces, and cmark-gfm's reading of it.
    const QString note = noteOf(data, size);
    const QString agreed = test::cmarkOracle::readingAgrees(note);
    FUZZ_CHECK(agreed.isEmpty(), agreed + QStringLiteral("\n---- in:\n") + note);
    const CommonMarkTree tree(note);
    const qsizetype line = qsizetype(data[size - 1]) % tree.lineCount();
    const qsizetype lineStart = tree.lineStart(line);
    const qsizetype lineEnd = tree.lineEnd(line);
    // Mostly the end of the line (where Return adds an item); else somewhere in it, which for Backspace is
    // often right after a marker.
    const uint8_t where = data[size - 3];
    const qsizetype caret = where < 96 ? lineEnd : lineStart + qsizetype(where) % (lineEnd - lineStart + 1);
    // The body after the frontmatter, as the keys read it.
    const auto frontmatter = MarkdownSpans::frontmatterRange(note);
    const qsizetype base = frontmatter ? frontmatter->end() : 0;
    const CommonMarkTree body(QStringView(note).sliced(base));
    const qsizetype bodyLine = line - note.first(base).count(u'\n');

    // The key reads the blocks around the caret where it can; it does what it does reading the whole note.
    const auto sameAsWholeNote = [&](const BlockModel::ListKeyEdits& result, BlockModel::ListKey key, const char* name) {
        const auto whole = BlockModel::listKeyReadingWholeNote(note, TextRange{caret, 0}, key);
        FUZZ_CHECK(result.edits == whole.edits && result.caret == whole.caret,
                   describe(note, BlockModel::applied(note, result.edits), name, caret,
                            QStringLiteral("reading the whole note gives\n") + BlockModel::applied(note, whole.edits)));
    };
    switch (data[size - 2] % 4) {
    case 0: {
        const auto result = BlockModel::listKey(note, TextRange{caret, 0}, BlockModel::ListKey::newline);
        sameAsWholeNote(result, BlockModel::ListKey::newline, "Return");
        checkKey(note, result, caret, line, movedByReturn(body, bodyLine), "Return", false);
        break;
    }
    case 1: {
        const auto result = BlockModel::listKey(note, TextRange{caret, 0}, BlockModel::ListKey::tab);
        sameAsWholeNote(result, BlockModel::ListKey::tab, "Tab");
        const bool item = itemOn(body, bodyLine) && !result.edits.empty();
        checkKey(note, result, caret, line, movedBy(body, bodyLine, true, false), "Tab", item);
        break;
    }
    case 2: {
        const auto result = BlockModel::listKey(note, TextRange{caret, 0}, BlockModel::ListKey::backtab);
        sameAsWholeNote(result, BlockModel::ListKey::backtab, "Shift-Tab");
        const bool item = itemOn(body, bodyLine) && !result.edits.empty();
        checkKey(note, result, caret, line, movedBy(body, bodyLine, true, true), "Shift-Tab", item);
        break;
    }
    default: {
        const auto result = BlockModel::markerBackspace(note, caret);
        if (!result)
            break; // one character, as in plain text
        const QString after = appliedChecked(note, *result);
        const bool oneCharacter = after.size() == note.size() - 1 && result->caret == caret - 1
                                  && after == QString(note).remove(caret - 1, 1);
        if (!result->edits.empty() && !oneCharacter)
            FUZZ_CHECK(markerConstructOn(body, bodyLine),
                       describe(note, after, "Backspace", caret, QStringLiteral("a marker deleted where none is read")));
        checkKey(note, *result, caret, line, movedBy(body, bodyLine, true, true, caret - base), "Backspace", false);
        break;
    }
    }
    return 0;
}
