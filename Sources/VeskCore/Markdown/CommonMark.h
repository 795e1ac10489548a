#pragma once

// The one reading of Markdown every feature shares: what a line or a span of a note is, as CommonMark reads
// it, with GitHub's tables, strikethrough, task lists and autolinks. The reading is cmark-gfm's (the library
// Debian packages; its core extensions are declared in CmarkGfm.h), not a parser of our own: the editor's
// block roles and list keys, the note scan and the exports all walk the tree made here, so they cannot
// disagree about where code, HTML, a list item or a heading begins.
//
// The program's own syntax (wikilinks and embeds, tags, highlights, callouts, block ids, frontmatter) is read
// on top of this tree by its callers, from the text outside code and HTML (`codeAndHTML()`).
//
// Units: every offset and range is in UTF-16 code units of the text given, and lines are split at "\n"
// only, counted from 0. cmark-gfm counts lines from 1 and columns in UTF-8 bytes; the conversion lives here
// and nowhere else. Two characters are given to cmark-gfm changed so that its lines stay ours: a lone CR
// (a line break to CommonMark, not to the note's line model) is read as a space, and U+0000 as U+FFFD, as
// CommonMark itself reads it.
//
// A tree is made on any thread and used on that one (cmark-gfm's nodes are not shared). It never fails: any
// text gives a tree. The nodes belong to the tree and live as long as it does.

#include "Markdown/TextRange.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct cmark_node;

namespace vesk {

class CommonMarkTree {
public:
    // The kinds of nodes, so that callers never compare against the extensions' run-time node types.
    enum class Kind : unsigned char {
        document,
        blockQuote,
        list,
        item,
        codeBlock,
        htmlBlock,
        paragraph,
        heading,
        thematicBreak,
        table,
        tableRow,
        tableCell,
        text,
        softBreak,
        lineBreak,
        code,
        htmlInline,
        emphasis,
        strong,
        link,
        image,
        strikethrough,
        other,
    };

    // Where the text read begins. A byte order mark that starts a document is no text of it (cmark-gfm drops
    // it, as it reads a file); within a document (a stretch of lines read on its own) it is a character, and
    // `text()` holds U+4E00 in its place, a character that reads the same.
    enum class Begins { document, withinDocument };

    explicit CommonMarkTree(QStringView text, Begins begins = Begins::document);
    ~CommonMarkTree();
    CommonMarkTree(CommonMarkTree&&) noexcept;
    CommonMarkTree& operator=(CommonMarkTree&&) noexcept;
    CommonMarkTree(const CommonMarkTree&) = delete;
    CommonMarkTree& operator=(const CommonMarkTree&) = delete;

    QStringView text() const;
    QByteArrayView utf8() const; // the text as cmark-gfm read it (each CR a space, each NUL U+FFFD)
    cmark_node* root() const;

    static Kind kind(cmark_node* node);
    static bool isBlock(Kind kind);

    // Where a node stands in the text. Blocks: from their first character (a container's marker, a fence)
    // through the last character of their last line, its line break excluded. Inlines: code spans and
    // autolinks with their backticks and brackets, links and images with their brackets and destination,
    // raw HTML whole. A node cmark-gfm gives no position (a document with no text) has an empty range at 0.
    TextRange range(cmark_node* node) const;
    // The lines a block covers, first and last (0-based, inclusive). A list or an item that cmark-gfm reads
    // as ending after blank lines ends at its last line that is not blank.
    qsizetype firstLine(cmark_node* node) const;
    qsizetype lastLine(cmark_node* node) const;

    qsizetype lineCount() const;
    qsizetype lineStart(qsizetype line) const;
    // The end of a line before its "\n".
    qsizetype lineEnd(qsizetype line) const;
    // The line holding `offset` (an offset on a "\n" belongs to the line it ends).
    qsizetype lineAt(qsizetype offset) const;
    bool isBlankLine(qsizetype line) const;

    // Node data, as cmark-gfm gives it, in the text's units.
    static QString literal(cmark_node* node);          // text, code, HTML, a code block's content
    static QString destination(cmark_node* node);      // a link's or image's
    static QString title(cmark_node* node);            // a link's or image's
    static QString fenceInfo(cmark_node* node);        // a fenced code block's info string
    static bool isFenced(cmark_node* node);            // a code block with fences (not indented)
    static int headingLevel(cmark_node* node);
    static bool isSetextHeading(const CommonMarkTree& tree, cmark_node* heading);
    static bool isOrderedList(cmark_node* node);
    static int listStart(cmark_node* node);
    static QChar listDelimiter(cmark_node* node);     // "." or ")"
    static bool isTightList(cmark_node* node);
    static bool isTask(cmark_node* item);             // an item that begins with a check box
    static bool isTaskChecked(cmark_node* item);
    // A table's column alignments: 'l', 'c', 'r' or 0 for none.
    static std::vector<char> tableAlignments(cmark_node* table);
    static bool isTableHeaderRow(cmark_node* row);
    // An autolink: a link written `<https://…>` or recognised bare by the autolink extension.
    bool isAutolink(cmark_node* link) const;

    // The character of a bulleted list's markers ("-", "+" or "*"), read from the text.
    QChar bulletCharacter(cmark_node* list) const;
    // Where a list item's marker stands and how long it is (digits and delimiter, or the bullet).
    TextRange itemMarker(cmark_node* item) const;
    // Where an item's content starts on its first line: after the marker and its padding, or right after
    // the marker when nothing follows it (for a task, before its check box).
    qsizetype itemContentStart(cmark_node* item) const;

    // Code (blocks with their fences, spans with their backticks), raw HTML (blocks, inline, comments) and
    // autolinks, in text order, as ranges of the text. Readers of the program's own syntax skip these.
    std::vector<TextRange> codeAndHTML() const;

    // Calls `visit(node)` for every node below the document in document order, a node before its children.
    // A visit that returns false skips the node's children.
    template <typename Visit>
    void walk(Visit&& visit) const
    {
        walkFrom(root(), visit);
    }

    // The first child, next sibling and parent of a node, or null.
    static cmark_node* firstChild(cmark_node* node);
    static cmark_node* next(cmark_node* node);
    static cmark_node* parent(cmark_node* node);

    // `literal(node)` as the UTF-8 bytes cmark-gfm holds, without a copy: valid while the tree lives; a null
    // view for a node without a literal. For readers that join many short texts and convert them once.
    static QByteArrayView literalUtf8(cmark_node* node);
    // Such bytes as text, the way `literal` converts them: a byte order mark at the start is kept as the
    // character it is in the note (Qt's own conversion drops it).
    static QString textOfUtf8(QByteArrayView utf8);

private:
    template <typename Visit>
    static void walkFrom(cmark_node* node, Visit& visit)
    {
        for (cmark_node* child = firstChild(node); child; child = next(child)) {
            if (visit(child) && firstChild(child))
                walkFrom(child, visit);
        }
    }

    qsizetype offsetOfByte(qsizetype byte) const;
    qsizetype byteOf(qsizetype line, qsizetype column) const; // 1-based line and byte column to a byte index
    qsizetype spelledEnd(qsizetype at, QByteArrayView literal, bool inCell, bool escapes = true) const;
    int definitionLines(cmark_node* leaf) const;
    int underlineLine(cmark_node* heading) const;
    qsizetype orderStart(cmark_node* node) const;
    TextRange placedInOrder(cmark_node* node) const;
    qsizetype columnByte(int line, int column) const;
    std::pair<qsizetype, int> rowPlace(cmark_node* row) const;
    std::optional<std::pair<qsizetype, int>> splitHeader(cmark_node* table) const;
    int splitLines(cmark_node* table) const;
    qsizetype linkEnd(cmark_node* link, qsizetype start) const;
    qsizetype linkTailEnd(cmark_node* leaf, qsizetype after) const;
    qsizetype leafEndByte(cmark_node* leaf) const;
    qsizetype cellByte(qsizetype cellStart, qsizetype byte, bool last) const;
    qsizetype continuationStart(cmark_node* leaf, qsizetype line, int* tabSpaces = nullptr) const;
    TextRange inlineRange(cmark_node* node, cmark_node* leaf) const;
    void placeInlines(cmark_node* leaf) const;
    qsizetype placeInline(cmark_node* node, cmark_node* leaf, qsizetype cursor) const;
    qsizetype placeNested(cmark_node* node, cmark_node* leaf, qsizetype cursor) const;
    qsizetype inlineSpelledEnd(cmark_node* node, cmark_node* leaf, qsizetype at, bool inCell) const;
    qsizetype contentSpelledEnd(cmark_node* leaf, qsizetype at, QByteArrayView wanted, bool inCell) const;
    qsizetype byteOfOffset(qsizetype offset) const;
    TextRange rawRange(cmark_node* node) const;
    TextRange computedRange(cmark_node* node) const;
    qsizetype mendedLastLine(cmark_node* node, Kind k, TextRange raw) const;

    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace vesk
