#pragma once

// The span passes of the Markdown editor: styled spans (with the syntax they hide as markers) for block
// syntax (headings, list items, tasks, quotes, callouts, dividers), for inline syntax (code, bold, italic,
// strikethrough, highlight, wikilinks, links, autolinks, tags, inline HTML: Editor/InlineSpanReading.h), for fences, code blocks and the
// frontmatter, and for the rows of pipe tables.
//
// Ranges and offsets are UTF-16 code units of the whole note text. A line is a platform line with its
// break; its content length leaves out only a final lone LF. Pure functions: they never fail and may run
// on any thread (the shared patterns are compiled once, thread-safely, on first use).

#include "Editor/BlockRoles.h"
#include "Editor/InlineSpanReading.h"
#include "Editor/MarkdownTable.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextRange.h"

#include <QList>
#include <QStringView>
#include <optional>
#include <span>

class QRegularExpression;

namespace vesk::MarkdownSpans {

// A line longer than this (its break included) gets no spans from the full pass.
inline constexpr qsizetype longLineLimit = 5000;

// The patterns of the program's own inline syntax, read inside the text CommonMark reads as plain text
// (Editor/InlineSpanReading.h).
// A backtick pair on one line, for the image embeds' own reading of a line (the editor's spans read code
// from the note's CommonMark reading).
const QRegularExpression& codeRx();      // `code`
const QRegularExpression& highlightRx(); // ==marked==, group 1 the inner text
const QRegularExpression& wikilinkRx();  // [[Note]] or ![[embed]], group 1 the link text
const QRegularExpression& tagRx();       // #tag not after a word character or "/", group 1 the name

// The number of units of `text` that count as a line's content: all of it, less a final lone LF
// (a CR LF pair is kept whole).
qsizetype contentLength(QStringView text);

// The spans of the lines that `range` touches (the whole text when absent), line by line in text order, each
// line styled as CommonMark reads it in the whole text (its inlines as cmark-gfm reads the block holding it). `frontmatter` and `tables` are those of the same text,
// used as given. Lines longer than `longLineLimit` get none.
QList<Span> spans(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter,
                  std::span<const MarkdownTable::Table> tables = {});
// The same with the caller's reading of the text, which must follow `text` (read as far as the pass needs).
QList<Span> spans(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter,
                  BlockRoles& roles, std::span<const MarkdownTable::Table> tables = {});

// One line (with its break) at offset `at` of the full text, read as CommonMark reads it on its own: its
// block spans, then its inline spans.
QList<Span> lineSpans(QStringView line, qsizetype at);

// The block syntax of one line (with its break) at offset `at`, as CommonMark reads the line on its own:
// headings, list markers, tasks, quotes, callouts and dividers. (The editor styles a note's lines by their
// reading in the note, Editor/BlockRoles.h; this pass serves the span passes above.)
QList<Span> blockSpans(QStringView line, qsizetype at);
// The same, for a line whose reading in its note is `role`.
QList<Span> blockSpans(QStringView line, qsizetype at, const LineRole& role);

// The inline spans of a piece of one line (a final line break aside) at offset `at`, read as cmark-gfm reads
// the content of a table cell, with `img` tags made inert (an `htmlMarkup` span that is exactly an "<img" tag
// becomes an `htmlInert` span without markers).
QList<Span> inlineSpans(QStringView text, qsizetype at);

// The spans of one row of `table`, found in `text`: the row span (style `table`, the cell escapes and the
// pipes as markers; the whole line for the delimiter row), then the inline spans of each non-empty cell.
// Nothing for a row index outside the table.
QList<Span> tableRowSpans(const MarkdownTable::Table& table, qsizetype row, QStringView text);

} // namespace vesk::MarkdownSpans
