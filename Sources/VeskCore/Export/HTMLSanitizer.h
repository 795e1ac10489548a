#pragma once

// The raw HTML of a note (HTML blocks and inline tags, as CommonMark keeps them) made safe for an exported
// page, through an allowlist of elements and attributes:
//
// - Kept: the elements a reader of a note expects and the editor styles: text-level ones (b, strong, i, em,
//   u, s, del, ins, mark, small, sub, sup, kbd, code, samp, var, cite, dfn, abbr, q, span, font, a, br,
//   img, wbr, ruby...), structure (div, p, details, summary, blockquote, pre, headings, lists, definition
//   lists, figure, section...) and tables. Each keeps only its allowed attributes; a style attribute only
//   when it can load nothing: each of its declarations sets a property of text, colour, spacing, borders or
//   box size (none of which takes an address), calling no function but colour and arithmetic ones, and it
//   holds no escape, comment, at-rule or markup. Any other style is dropped whole.
// - Addresses (href, src, cite) are kept only when relative, a fragment, or http, https, mailto or tel:
//   javascript:, data:, file: and every other scheme drop the attribute (the element stays).
// - Dropped with everything inside them: script, style, and elements that embed or run other content
//   (iframe, frame, frameset, object, embed, applet, noscript, noembed, noframes, template, svg, math,
//   textarea, select, title, xmp). Their content never reaches the page, even as text.
// - Dropped alone, their text kept: every other element (form, input, button, html, body, meta, link,
//   unknown names...). Comments, declarations, processing instructions and CDATA are dropped whole: a page
//   shows no comment.
// - Text between tags is written with its character references decoded and everything escaped again, so
//   nothing in it becomes markup. A "<" that begins no tag is text.
//
// An element whose content is dropped stays dropped across the pieces of one block (inline tags come one
// by one); the next block starts afresh, so an unclosed element never hides the rest of a note.

#include <QString>
#include <QStringView>

namespace vesk {

class HTMLSanitizer {
public:
    // Appends the safe form of one piece of raw HTML to `out`.
    void append(QString& out, QStringView html);
    // Appends the text a reader sees of one piece of raw HTML: no tags, references decoded, nothing of an
    // element whose content is dropped, a line break for each br. For outputs that are not HTML.
    void appendPlainText(QString& out, QStringView html);
    // Whether text outside raw HTML is written: false inside an element whose content is dropped.
    bool showsText() const { return m_dropping.isEmpty(); }
    // Ends a block: an element left open no longer drops what follows.
    void endBlock() { m_dropping.clear(); }

    static bool isAllowedElement(QStringView lowerCaseName);
    static bool isSafeAddress(QStringView value);

private:
    void read(QString& out, QStringView html, bool plain);

    QString m_dropping; // the element whose content is being dropped, lower case; empty when none
};

} // namespace vesk
