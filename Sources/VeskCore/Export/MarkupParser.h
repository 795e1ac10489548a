#pragma once

// The exporter's own reader of the note dialect of Markdown: a note body becomes a tree of blocks whose
// leaves are runs of inline elements. The HTML renderer and the Word document builder walk the same tree, so
// every output format sees one reading of a note.
//
// Recognised: fenced code, ATX and setext headings, rules, block quotes with callout headers, pipe tables,
// bullet, ordered and task lists nested by indentation, paragraphs with soft and hard breaks; inline: escapes,
// code spans, wikilinks and embeds, images, links, autolinks, strikethrough, highlight, emphasis and strong
// emphasis. No indented code, raw HTML, reference links or footnotes.
//
// Characters are extended grapheme clusters; whitespace is the space separators and the tab. Pure: any text
// yields a tree, nothing throws, any thread. Nesting of quotes, lists and inline elements is capped at
// `maximumDepth`: deeper markup is read as text, so no note can overflow the stack.

#include "Export/LinkRewriter.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

struct MarkupInline {
    enum class Kind { text, code, strong, emphasis, strike, highlight, link, image, wikilink, softBreak, hardBreak };
    Kind kind = Kind::text;
    QString text;                      // text, code; a link's url; an image's src
    QString alt;                       // image
    std::vector<MarkupInline> children; // strong, emphasis, strike, highlight; a link's text
    WikilinkParts wikilink;            // wikilink
    bool isEmbed = false;              // wikilink

    static MarkupInline plain(QString s) { return {Kind::text, std::move(s), {}, {}, {}, false}; }
    static MarkupInline codeSpan(QString s) { return {Kind::code, std::move(s), {}, {}, {}, false}; }
    static MarkupInline wrap(Kind kind, std::vector<MarkupInline> c) { return {kind, {}, {}, std::move(c), {}, false}; }
    static MarkupInline link(std::vector<MarkupInline> text, QString url) { return {Kind::link, std::move(url), {}, std::move(text), {}, false}; }
    static MarkupInline image(QString alt, QString src) { return {Kind::image, std::move(src), std::move(alt), {}, {}, false}; }
    static MarkupInline wikilinkTo(WikilinkParts parts, bool embed) { return {Kind::wikilink, {}, {}, {}, std::move(parts), embed}; }
    static MarkupInline softBreak() { return {Kind::softBreak, {}, {}, {}, {}, false}; }
    static MarkupInline hardBreak() { return {Kind::hardBreak, {}, {}, {}, {}, false}; }

    friend bool operator==(const MarkupInline&, const MarkupInline&) = default;
};
using MarkupInlines = std::vector<MarkupInline>;

enum class MarkupAlign { left, center, right, none };
QString rawValue(MarkupAlign align);

struct MarkupCallout {
    QString kind;  // lower-cased, as written
    QString title;
    friend bool operator==(const MarkupCallout&, const MarkupCallout&) = default;
};

struct MarkupListItem;

struct MarkupBlock {
    enum class Kind { heading, paragraph, code, list, quote, table, rule };
    Kind kind = Kind::paragraph;
    int level = 0;                   // heading
    MarkupInlines inlines;           // heading, paragraph
    std::optional<QString> language; // code
    QString text;                    // code: lines joined with "\n"
    bool ordered = false;            // list
    int start = 1;                   // list
    std::vector<MarkupListItem> items;   // list
    std::optional<MarkupCallout> callout; // quote
    std::vector<MarkupBlock> blocks;      // quote
    std::vector<MarkupInlines> header;    // table
    std::vector<MarkupAlign> alignments;  // table
    std::vector<std::vector<MarkupInlines>> rows; // table

    friend bool operator==(const MarkupBlock&, const MarkupBlock&);
};

struct MarkupListItem {
    std::vector<MarkupBlock> blocks;
    std::optional<bool> done; // absent for a plain item
    friend bool operator==(const MarkupListItem&, const MarkupListItem&) = default;
};

namespace MarkupParser {

inline constexpr int maximumDepth = 32;

// Lines of a body as views into it: the body outlives every parse of its lines, and no line is copied.
using Lines = std::vector<QStringView>;

struct RawItem {
    int indent = 0;
    bool ordered = false;
    int number = 1;
    std::optional<bool> done;
    Lines content;
};

struct ListMarker {
    int indent = 0;
    bool ordered = false;
    int number = 1;
    std::optional<bool> done;
    QStringView rest; // into the line given to listMarker()
};

struct NestedList {
    bool ordered = false;
    int start = 1;
    std::vector<MarkupListItem> items;
};

std::vector<MarkupBlock> blocks(QStringView body);
// The same blocks handed over one at a time, in order, as soon as each is read: a writer that turns each
// into its output and drops it never holds the whole tree of a large note.
void forEachBlock(QStringView body, const std::function<void(MarkupBlock&&)>& take);
std::vector<MarkupBlock> parse(const Lines& lines, int depth = 0);
MarkupInlines inlines(QStringView text, int depth = 0);
MarkupBlock parseList(const Lines& lines, qsizetype& index, int depth = 0);
NestedList nest(const std::vector<RawItem>& items, int depth = 0);
std::optional<ListMarker> listMarker(QStringView line);
int indentWidth(QStringView line);
// The fence of a line (trimmed) that opens fenced code: its character, "`" or "~", and the length of its
// run; absent for any other line. The Markdown export's link rewriter leaves code alone by the same rule.
struct CodeFence {
    QChar character;
    qsizetype run = 3;
    // Whether a line (trimmed) closes the code: only a run of the same character at least as long as the
    // opening one, so a fence of four backticks holds lines of three.
    bool closedBy(QStringView trimmed) const;
};
std::optional<CodeFence> codeFence(QStringView trimmed);
std::optional<int> atxLevel(QStringView trimmed);
std::optional<int> setextLevel(QStringView line);
bool isRule(QStringView trimmed);
// Removes the header line from `lines` when it returns a callout.
std::optional<MarkupCallout> callout(Lines& lines);
// The cells as views into `line`.
std::vector<QStringView> splitRow(QStringView line);
std::optional<std::vector<MarkupAlign>> tableAlignments(QStringView line);
std::optional<qsizetype> backtickRun(const LinkRewriter::Chars& chars, qsizetype from, qsizetype count);
std::optional<qsizetype> doubleRun(const LinkRewriter::Chars& chars, qsizetype from, QStringView c);
QString plainText(const MarkupInlines& inlines);

} // namespace MarkupParser

} // namespace vesk
