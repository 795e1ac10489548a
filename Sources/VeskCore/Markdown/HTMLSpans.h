#pragma once

// Inline HTML in one line of a note: the tags and comments of the line, the pairing of opening and
// closing tags, the styled spans the pairs and lone tags give, which tags hide outside editing, and the
// ranges Markdown parsing must leave alone (the mask). A tag opened on one line and closed on another is
// unpaired on both. All positions are UTF-16 code units of the line as handed in. Pure functions over
// constant name sets: they never fail, never throw and may run on any thread. The style rules of the
// element names live in Markdown/HTMLTagStyles.h.
//
// Cost: a line without "<" or ">" before its end returns at once; otherwise one pass over the line,
// code ranges walked once in order, and no tag read looks more than 512 units past its "<".

#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextRange.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace vesk::HTMLSpans {

struct Tag {
    TextRange range;          // from the "<" through the closing ">"
    QString name;             // lower case
    bool isClose = false;     // written as "</name"
    bool selfClosing = false; // ends with "/>"
    // (name, value) in source order; names lower case and unique (later repeats dropped); values exactly
    // as written, references not decoded; an attribute without "=" has the empty value.
    QList<std::pair<QString, QString>> attributes;
    // The range of each value written with "=" (quotes excluded), first occurrence only, as a small map
    // from attribute name to range in source order (a tag has few attributes; a hash table per tag
    // would cost more than the whole tag).
    QList<std::pair<QString, TextRange>> valueRanges;

    // The value of the first attribute of that (lower-case) name as written, or absent.
    std::optional<QString> raw(QStringView attributeName) const;
    // The range of that attribute's value, or absent when it has none (no "=", or no such attribute).
    std::optional<TextRange> valueRange(QStringView attributeName) const;

    friend bool operator==(const Tag&, const Tag&) = default;
};

// A tag or a comment ("<!--" through "-->"). `range` is the token's range in both cases; `tag` is
// meaningful only for Kind::tag.
struct Token {
    enum class Kind { tag, comment };

    Kind kind = Kind::comment;
    TextRange range;
    Tag tag;

    static Token fromTag(Tag tag);
    static Token comment(TextRange range);
    bool isTag() const { return kind == Kind::tag; }

    friend bool operator==(const Token&, const Token&) = default;
};

struct LineScan {
    QList<MarkdownSpans::Span> spans; // in the order they are made
    // Every token of the line plus the content of paired code tags, sorted by location: Markdown inline
    // syntax must not be recognised where it touches these.
    QList<TextRange> mask;
    bool markupOnly = false; // nothing on the line but markup that can be hidden

    static LineScan empty() { return {}; }
    // True when some mask range and some given range share at least one unit.
    bool masks(const QList<TextRange>& ranges) const;

    friend bool operator==(const LineScan&, const LineScan&) = default;
};

// Structural element names: "details", "div", "p", "section", "article", "header", "footer", "aside",
// "figure", "figcaption", "center".
const QSet<QString>& blockNames();
// "table", "thead", "tbody", "tfoot", "tr", "th", "td", "caption".
const QSet<QString>& tableNames();

// Scans a line up to min(line length, contentLength), skipping `codeRanges` (the line's inline code
// spans, in line units; any order).
LineScan scan(QStringView line, qsizetype contentLength, const QList<TextRange>& codeRanges);

// The tags and comments of the line before `end`, in order. An unclosed comment ends tokenizing (the
// tokens before it stand); escaped "<", a "<" inside a code range and the "<" of a Markdown link's
// angle-bracket target give no token.
QList<Token> tokens(QStringView line, qsizetype end, const QList<TextRange>& codeRanges);

// The mask of `scan` over a whole text (content length = the text's length).
QList<TextRange> markupRanges(QStringView text, const QList<TextRange>& codeRanges);

} // namespace vesk::HTMLSpans
