#pragma once

// The exporter's wikilink toolkit: the parsed inside of a wikilink and the text shown for it, and a
// line-by-line rewriter of wikilinks, embeds, links and images that leaves code and raw HTML untouched, as
// CommonMark reads them. Lines are lists of characters (extended grapheme clusters); every index below
// counts such characters.
//
// Pure functions; any thread; nothing throws.

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

struct WikilinkParts {
    QString target;
    std::optional<QString> heading;
    std::optional<QString> blockID;
    std::optional<QString> alias;

    WikilinkParts() = default;
    // Parses the text between "[[" and "]]": alias after the first "|" (an escaping "\" before it belongs
    // to neither part), then a block id after the first "#^", else a heading after the first "#"; target is
    // the trimmed rest.
    explicit WikilinkParts(QStringView inner);
    // A non-empty alias; else "name > heading", the heading alone, "^block" or the name (the target's last
    // path component).
    QString displayText() const;

    friend bool operator==(const WikilinkParts&, const WikilinkParts&) = default;
};

namespace LinkRewriter {

// A line as its characters: views into the line, which must outlive them.
using Chars = std::vector<QStringView>;
Chars charsOf(QStringView line);
// The characters [from, to) joined again.
QString joined(const Chars& chars, qsizetype from, qsizetype to);

// The replacement for a wikilink (given its parts and whether it is an embed), or absent to keep it.
using WikilinkFunction = std::function<std::optional<QString>(const WikilinkParts&, bool isEmbed)>;
// The new destination of a link or image (given its destination and whether it is an image), or absent.
using ResourceFunction = std::function<std::optional<QString>(const QString& url, bool isImage)>;

// The body with every line outside fenced and indented code rewritten; line structure unchanged.
QString rewrite(QStringView body, const WikilinkFunction& wikilink, const ResourceFunction& resource);
QString rewriteLine(QStringView line, const WikilinkFunction& wikilink, const ResourceFunction& resource);

// The index of the first "]" of the "]]" that closes a wikilink whose inside starts at `from`, counting
// nested "[[" "]]" pairs; absent when there is none. `closings`, when given, is wikilinkClosings() of the
// same characters, and the answer is one look.
std::optional<qsizetype> closingWikilink(const Chars& chars, qsizetype from,
                                         const std::vector<qsizetype>* closings = nullptr);
// closingWikilink() from every index of a line (-1 when none), found in one pass from the end, so that
// a line of many unclosed "[[" stays linear.
std::vector<qsizetype> wikilinkClosings(const Chars& chars);

struct ParsedLink {
    QString text;
    QString url;
    QString title; // as written after the destination, leading space included; empty without one
    qsizetype end = 0; // the index after ")"
};
// For every "[" and "(" of a line, the index of the "]" or ")" that matches it (-1 when none), found in one
// pass, so that reading every link of a line stays linear however its brackets are arranged.
std::vector<qsizetype> bracketMatches(const Chars& chars);
// The standard link whose "[" is at `start`: matching brackets, then at once a parenthesised destination.
// `matches`, when given, is bracketMatches() of the same characters.
std::optional<ParsedLink> markdownLink(const Chars& chars, qsizetype start,
                                       const std::vector<qsizetype>* matches = nullptr);

} // namespace LinkRewriter

} // namespace vesk
