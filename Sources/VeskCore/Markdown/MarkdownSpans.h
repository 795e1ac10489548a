#pragma once

// The span model of the editor: each span says which stretch of a note gets which style and which parts
// of the source are syntax (markers) rather than content. Ranges and offsets are UTF-16 code units of
// the whole note text. A line runs through its platform line break (LF, CR, CR LF, U+0085, U+2028,
// U+2029); its content length drops only a final lone LF.

#include "Markdown/MarkdownTableRowKind.h"
#include "Markdown/HTMLStyle.h"
#include "Markdown/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::MarkdownSpans {

// One of twenty styles. Five carry a value (heading level, callout type, task state, HTML style, table
// row kind); the payload fields of the other cases stay at their defaults and take no part in equality.
struct Style {
    enum class Kind {
        heading,
        callout,
        task,
        htmlStyled,
        table,
        bold,
        italic,
        strikethrough,
        highlight,
        code,
        fence,
        codeBlock,
        link,
        tag,
        quote,
        listMarker,
        divider,
        frontmatter,
        htmlMarkup,
        htmlInert,
    };

    Kind kind = Kind::bold;
    int level = 0;                 // heading
    QString type;                  // callout
    bool done = false;             // task
    HTMLStyle html;                // htmlStyled
    MarkdownTable::RowKind rowKind = MarkdownTable::RowKind::body; // table

    Style() = default;
    // A case without a value: `Style(Style::Kind::bold)`, or use the named constructors below.
    Style(Kind k) : kind(k) {} // NOLINT(google-explicit-constructor): cases read as values

    static Style heading(int level);
    static Style callout(QString type);
    static Style task(bool done);
    static Style htmlStyled(HTMLStyle style);
    static Style table(MarkdownTable::RowKind rowKind);
    static Style bold() { return Kind::bold; }
    static Style italic() { return Kind::italic; }
    static Style strikethrough() { return Kind::strikethrough; }
    static Style highlight() { return Kind::highlight; }
    static Style code() { return Kind::code; }
    static Style fence() { return Kind::fence; }
    static Style codeBlock() { return Kind::codeBlock; }
    static Style link() { return Kind::link; }
    static Style tag() { return Kind::tag; }
    static Style quote() { return Kind::quote; }
    static Style listMarker() { return Kind::listMarker; }
    static Style divider() { return Kind::divider; }
    static Style frontmatter() { return Kind::frontmatter; }
    static Style htmlMarkup() { return Kind::htmlMarkup; }
    static Style htmlInert() { return Kind::htmlInert; }

    // Same case with equal values (only the case's own payload is compared).
    friend bool operator==(const Style& a, const Style& b);
};

struct Span {
    TextRange range;          // the styled stretch
    Style style;
    QList<TextRange> markers; // syntax belonging to this span; may lie inside or outside `range`

    friend bool operator==(const Span&, const Span&) = default;
};

// The range of a leading frontmatter block: from 0 through the line break of its closing line ("---" or
// "..." when trimmed), the first line being "---" when trimmed. Absent for an empty text or a block that
// never closes.
std::optional<TextRange> frontmatterRange(QStringView text);

// The cleaned target (character references and percent-escapes decoded, trimmed) when `target`, as
// written in an image tag or a Markdown image, names a vault file that may be embedded: a relative
// path that stays inside the vault and ends in an attachment extension. Absent for URIs, data: URLs,
// absolute or home paths, ".." parts, control characters and other extensions.
std::optional<QString> isEmbeddable(QStringView target);

} // namespace vesk::MarkdownSpans
