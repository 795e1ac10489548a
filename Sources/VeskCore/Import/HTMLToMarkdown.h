#pragma once

// HTML note bodies and exported web pages made into Markdown.
//
// Two layers. The tokenizer is forgiving and never fails: it cuts HTML into text runs, opening tags and
// closing tags without building a tree or implying end tags; it does not honour quotes when it looks for
// the end of a tag, drops comments, declarations and the content of script and style elements, and merges
// formatting runs that an editor closed and at once reopened. The renderer walks those tokens once and
// builds Markdown line by line for a fixed set of 41 elements; every other element is ignored and its text
// flows into the surrounding line. End tags HTML lets a page leave out (of cells, rows, list items,
// paragraphs) are handled where HTML implies them (HTMLImpliedEndTags.h).
//
// Every word boundary the page draws stays one: a term and its definition stand on lines of their own, a line
// break in preformatted text is a line of the block, and the lines a cell's blocks draw (paragraphs, list
// items, definitions, preformatted lines) are joined with "<br>" inside the cell, which a pipe table's cell
// holds where it cannot hold a line feed.
//
// What it writes reads back in CommonMark (cmark-gfm with GitHub's tables) as the page it came from: text at a
// line's start that would open a block ("1986. ", "# ", "- ", "> ", "===", a table's delimiter row) is escaped
// there (MarkdownWriting.h); a "<br>" is a hard break where more of its paragraph follows, and so is the end of
// an item's paragraph, a term or a definition before the next, which a tight list writes on the next line;
// emphasis keeps its spaces outside its markers and is written as its HTML element where the markers could
// not open or close ("a<strong>(b)</strong>c", "<strong><code>x</code></strong>y"); a link opened inside
// a link ends the outer one, as a browser reads the page. Code keeps its text as it stands inside a fence
// longer than any backticks in it; superscripts and subscripts become Unicode's own characters where every
// character has one, else stay as "<sup>"/"<sub>"; link and image targets are bracketed and escaped where
// Markdown would read them otherwise; every line inside lists and quotes (text, headings, code, tables, rules,
// blank lines) carries the markers and indent of its containers in their order, so a heading or a quote
// stays in its item and an item in its quote; an ordered list starts at the number its "start" attribute
// gives; lists and quotes deeper than six levels are written at the sixth, so the output stays linear in
// the input.
//
// A "<" opens a tag only when an ASCII letter or "/" follows it (and a later ">" ends it), a comment or
// declaration when "!" or "?" follows; any other "<" is text, as HTML reads "a < b", "x<=0" or "<-".
// Text is scanned as user-perceived characters (extended grapheme clusters): a "<" followed by a
// combining mark is not a tag opener. White space is the Unicode White_Space property. Every function is
// pure over constant tables built once, so any thread may call any of them.
//
// Cost: linear in the input. The page is searched unit by unit for the characters that make its syntax, and
// the end of every tag is found by a forward search whose answer is kept while later tags start before it,
// so a text with many "<" and no ">" after them costs no more than one scan; no table per character is built.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk::HTMLToMarkdown {

struct Token {
    enum class Kind { text, open, close };
    Kind kind = Kind::text;
    // The raw text of a text token (not yet entity-decoded or collapsed); the lower-cased element name of
    // an opening or closing tag.
    QString text;
    QHash<QString, QString> attributes; // opening tags: lower-cased names, entity-decoded values
    bool selfClosing = false;           // opening tags: written with a final "/" or a void element

    static Token makeText(QString text) { return Token{Kind::text, std::move(text), {}, false}; }
    static Token makeOpen(QString name, QHash<QString, QString> attributes, bool selfClosing)
    {
        return Token{Kind::open, std::move(name), std::move(attributes), selfClosing};
    }
    static Token makeClose(QString name) { return Token{Kind::close, std::move(name), {}, false}; }
    friend bool operator==(const Token&, const Token&) = default;
};

struct Result {
    QString markdown;                // without a trailing line break
    QStringList externalResources;   // image sources beginning with "http" or "data:", in order
    bool containsList = false;       // the document opened a "ul" or "ol"
};

// The conversion the importers use.
Result convertDetailed(const QString& html);
// The same conversion's Markdown only.
QString convert(const QString& html);

// ---- The lexical layer ----

std::vector<Token> tokenize(const QString& html);
// The element name of a tag's inner text (between "<" and ">", a closing tag's without its "/"): after
// spaces and tabs, the longest run of letters, digits and "-", lower-cased.
QString tagName(const QString& inner);
// The attributes of a tag's inner text; a name without "=" has the empty value, a later duplicate wins.
QHash<QString, QString> parseAttributes(const QString& inner);
// Drops a closing formatting tag directly followed by an opening tag of the same name.
std::vector<Token> coalesceSplitRuns(const std::vector<Token>& tokens);
// Replaces character references: 33 names (any letter case), decimal and hexadecimal numbers, and
// "quot", "nbsp", "amp", "lt", "gt" without their ";". A ";" counts only within 11 characters of the "&".
QString decodeEntities(const QString& text);
// Every run of white space becomes one space; nothing is trimmed.
QString collapseWhitespace(const QString& text);
// A backslash before each "*", "_", "`", "[" and "]"; before each "<" that could open inline HTML or an
// autolink (one before an ASCII letter, "/", "!" or "?", or at the end of the text); before a backslash that
// would escape what follows (ASCII punctuation, white space that may be trimmed from a line's end, or the end of
// the text); before an "&" that begins a character
// reference ("&#91;", "&amp;"); and before each tilde of a run of one or two, which may strike text through.
QString escapeInline(const QString& text);

// ---- Markdown that reads back as written ----

// A link or image target that Markdown reads back as exactly this address: bare when it can stand so, else
// between "<" and ">"; tabs and line breaks are dropped, as browsers drop them from addresses.
QString linkDestination(const QString& target);
// A code span that Markdown reads back as exactly this text: a fence longer than any run of backticks in it.
QString codeSpan(const QString& text);
// A superscript's or subscript's text in Unicode's own characters, or absent when a character has none.
std::optional<QString> scriptCharacters(const QString& text, bool superscript);

// The fixed tables.
bool isVoidElement(const QString& name);
bool isRunSplitTag(const QString& name);

} // namespace vesk::HTMLToMarkdown
