#pragma once

#include <QList>
#include <QString>

namespace vesk {

// The assistant's answers as CommonMark reads them (cmark-gfm, through CommonMarkTree, with GitHub's
// strikethrough and autolinks), written back as the text that was typed with the inline markup taken out.
//
// Inlines are formatted: emphasis, strong emphasis, code spans, links (inline and through reference
// definitions), autolinks (bracketed and bare) and strikethrough; a backslash escape or an entity reads as
// its character. Block syntax (heading hashes, list bullets, quote marks, table pipes) stays as literal
// characters, and every space, tab and line break stays as typed: Qt's own Markdown reader collapses white
// space, which would turn a model's ASCII layout into a different text.
//
// The one block taken apart is the fenced code block: its fence lines and info string ("bash") are taken out
// and its content comes through unparsed, as one CodeBlock span. Indented code, HTML blocks and raw HTML
// stay as typed and unformatted; nothing in the result is HTML and nothing is ever loaded. An image's "!"
// stays literal and its brackets become an ordinary link.
//
// Pure function of its input, any thread; linear in the text, as cmark-gfm is.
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
