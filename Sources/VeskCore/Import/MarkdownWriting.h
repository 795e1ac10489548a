#pragma once

// Pieces every importer needs to write Markdown that CommonMark (cmark-gfm with GitHub's tables) reads back
// as the text it was written from, beyond escaping inline markers (HTMLToMarkdown::escapeInline):
//
// - A line's start: text that begins with what would open a block ("# ", "- ", "+ ", "1986. ", "2) ", ">",
//   a fence, a setext underline, a table's delimiter row) gets one backslash before that character, and
//   nothing else changes, so the line stays readable.
// - A hard line break: a backslash at the end of the line. It is written only between two pieces of a
//   paragraph's text; at a paragraph's end CommonMark would show the backslash.
// - Emphasis that opens and closes: a delimiter run opens only before a character that is not white space
//   and, when that character is punctuation, after white space, punctuation or a line's start (and
//   mirrored for closing). `delimiterCanOpen`/`delimiterCanClose` answer that for the characters on either
//   side (a null QChar for a line's edge); where they say no, the emphasis is written as its HTML element
//   ("<strong>", "<em>", "<del>"), which every reader of the notes shows as emphasis.
// - A bare web address: GitHub's autolinks read "http://", "https://", "ftp://" and "www." addresses as
//   links whose text is the Markdown as written, up to the next white space, so an escape inside one
//   ("a\_b") would be shown. `escapeWithBareLinks` writes such an address bare only where the escaping
//   leaves it and what follows it up to white space unchanged; else as an autolink "<https://…>" (or, for
//   a "www." address, a link to "http://www.…" whose text is the address), which ends where it is meant to.
//
// Pure functions over their arguments; any thread may call them.

#include <QString>
#include <QStringView>

#include <functional>

namespace vesk::markdownwriting {

// `line`: the text of one line as it will stand after any container markers (quote markers, a list item's
// marker or indent), already escaped inline and without leading spaces. Returns it with a backslash before
// its first character where that character would otherwise open a block.
QString escapeLineStart(const QString& line);
// Whether the line's start would be read as block syntax (what escapeLineStart escapes).
bool opensBlock(QStringView line);

// The hard break written at the end of a line whose paragraph goes on, on the next line.
inline QString hardBreak() { return QStringLiteral("\\"); }

// CommonMark's white space and punctuation (ASCII punctuation or a Unicode punctuation character); a null
// QChar, a line's edge, counts as white space.
bool isFlankingSpace(QChar c);
bool isFlankingPunctuation(QChar c);
// Whether an emphasis marker ("*", "**", "~~") between `before` and `first` opens emphasis, and between
// `last` and `after` closes it.
bool delimiterCanOpen(QChar before, QChar first);
bool delimiterCanClose(QChar last, QChar after);

// Emphasis around `content` (already escaped) between the characters `before` and `after` of the text
// around it: leading and trailing spaces of the content stand outside the markers; `marker` ("**", "*",
// "~~") where it can open and close there, else the HTML element `htmlTag` ("strong", "em", "del"). Content
// of nothing but spaces comes back as is.
QString emphasis(const QString& content, const QString& marker, const QString& htmlTag, QChar before, QChar after);

// `text` (one run of a line's text, not inside a link's text) escaped by `escape` as inline text, with each
// bare web address in it written so that it reads back as the same text. What stands around the run is
// not known: an address that reaches the run's end is written so that nothing after it can join it.
QString escapeWithBareLinks(QStringView text, const std::function<QString(QStringView)>& escape);

// A "!" that ends `markdown` would make a link written right after it a picture: it is escaped, unless it
// already is.
void escapeBangBeforeLink(QString& markdown);

} // namespace vesk::markdownwriting
