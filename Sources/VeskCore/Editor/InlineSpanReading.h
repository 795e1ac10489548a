#pragma once

// The editor's inline spans, read from cmark-gfm's inline nodes (`CommonMarkTree`): code spans, emphasis,
// strong emphasis, strikethrough, links, images, autolinks (with and without angle brackets) and raw HTML
// are where the tree puts them, so a backslash escape, a code span or a delimiter run that cannot open
// emphasis reads as CommonMark reads it. The program's own syntax (wikilinks and embeds, `==highlight==`,
// `#tags`) is read only inside the tree's text, never across its nodes or inside code and HTML.
//
// Unit of reading: the leaf block that holds a line (a paragraph, or an ATX or setext heading), as the
// note's block roles delimit it, read on its own with the container markers of its lines left out and the
// note's link reference definitions after it; a table row's cells as cmark-gfm reads a cell. A block is
// read once and kept while the caller asks about its lines in the same revision of the text.
//
// Spans are those of Markdown/MarkdownSpans.h, in UTF-16 offsets of the whole text: code (range with its
// backtick runs, the runs its markers), bold, italic, strikethrough and highlight (range the text between
// the delimiters, the delimiters its markers), links (range the label, markers "[" and from "]" to the end;
// an image's "!" a marker too; an angle-bracket autolink the address with "<" and ">"; a bare address the
// whole address and no markers), wikilinks (range the whole link, "[[" or "![[" and "]]" its markers), tags
// (no markers), and raw HTML (the tags of the HTML scan, Markdown/HTMLSpans.h, restricted to the tree's
// raw HTML; a raw HTML node the scan does not read whole is an `htmlMarkup` span of its own).
//
// Not thread-safe per object; pure otherwise, and any thread may own one.

#include "Editor/BlockRoles.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextRange.h"

#include <QList>
#include <QStringView>

#include <optional>
#include <span>
#include <vector>

namespace vesk::MarkdownSpans {

class InlineReading {
public:
    // The inline spans of line `line` of `text` (lines split at "\n", as `roles` count them, `roles`
    // following `text`), cut to the line (its break excluded); `revision` names the text: a block read for
    // another revision is read again. Nothing for a line that is not a paragraph or heading line.
    QList<Span> lineSpans(QStringView text, BlockRoles& roles, qsizetype line, int revision);
    // Follows an edit the roles have just followed: `text` is the text after it, `changed` what
    // `BlockRoles::edit` answered, `lineShift` the lines the edit added (below 0: removed), `revision` the
    // text's revision after it. The note's link reference definitions read before the edit are kept when
    // no line they came from was edited or changed its role and no edited or changed line now lies outside
    // every block, so typing in a big note does not look through all of it for definitions again.
    void followEdit(QStringView text, BlockRoles& roles, BlockRoles::Changed changed, qsizetype lineShift, int revision);
    // Forgets what was read.
    void clear();

private:
    struct Block {
        qsizetype first = -1; // lines, inclusive
        qsizetype last = -1;
        int revision = 0;
        QList<Span> spans;
        QList<TextRange> html; // the raw HTML nodes, in text order
    };
    Block m_block;
    std::optional<QString> m_definitions; // the note's link reference definitions, per revision
    int m_definitionsRevision = 0;
    std::vector<TextRange> m_definitionLines; // the runs of lines they came from, in line numbers

    const QString& definitions(QStringView text, BlockRoles& roles, int revision);
};

// The inline spans of table cells, read as cmark-gfm reads the cells of one row: each of `cells` is the
// content of one cell, a range of `text` on one line. Spans in offsets of `text`; raw HTML as the tags of
// the HTML scan restricted to the tree's raw HTML, with `img` tags inert (see `inlineSpans`).
QList<Span> cellSpans(QStringView text, std::span<const TextRange> cells);

} // namespace vesk::MarkdownSpans
