#pragma once

#include <QList>
#include <QString>

namespace vesk {

// An inline-only Markdown parser for the assistant's answers.
//
// Only inline constructs are interpreted: emphasis, strong emphasis, code spans, inline links, autolinks and
// strikethrough, with backslash escapes. Block syntax (heading hashes, list bullets, quote marks, tables)
// stays as literal characters, and every space, tab and line break stays as typed: Qt's own Markdown reader
// parses blocks and collapses white space, which would turn a model's ASCII layout into a different text.
//
// The one block construct read is the fenced code block (CommonMark's rule: a line of three or more
// backticks or tildes indented at most three spaces, closed by a line of at least as many of the same
// character, or by the end of the text): its fence lines and info string ("bash") are taken out and its lines
// come through as typed, unparsed, as one CodeBlock span. Read inline, a fence would be a code span that
// shows its info string as a stray word.
//
// The result is plain text plus format ranges; nothing in it is HTML and nothing is ever loaded. Raw HTML in
// the source stays literal text; an image's "!" stays literal and its brackets become an ordinary link.
//
// Emphasis follows CommonMark's delimiter-run rules (left/right flanking, the rule of three, "_" inside
// words); strikethrough follows GitHub's: one or two "~" on each side, the same count on both.
//
// Pure function of its input, any thread. Cost is linear in the text for ordinary input; a pathological run
// of unmatched delimiters is bounded by the same "openers bottom" cut-off that cmark uses.
class InlineMarkdown {
public:
    enum class Kind { Emphasis, Strong, Code, Link, Strikethrough, CodeBlock };

    struct Span {
        Kind kind = Kind::Emphasis;
        qsizetype start = 0; // UTF-16 offset in `text`
        qsizetype length = 0; // UTF-16 units
        QString url; // links only: the destination as written, escapes resolved
        bool operator==(const Span&) const = default;
    };

    struct Rendered {
        QString text; // the source without the markup characters, white space untouched
        QList<Span> spans; // ordered by start, an enclosing span before the spans it contains
        bool operator==(const Rendered&) const = default;
    };

    static Rendered parse(const QString& markdown);

    // The text as it stands, without any format: what an oversized answer shows.
    static Rendered plain(const QString& text);
};

} // namespace vesk
