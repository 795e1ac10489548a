#pragma once

// The note scan: reads the body of a note and returns its title, wikilinks, Markdown links, tags, headings,
// tasks, block ids, word count and excerpt.
//
// What every line and span is comes from CommonMark as cmark-gfm reads it (CommonMarkTree): headings (ATX
// and setext), task items, Markdown links and images (inline and through reference definitions) are the
// tree's; code (fenced and indented blocks, code spans) and raw HTML (blocks, inline tags, comments) are
// blanked before the program's own syntax (wikilinks and embeds, tags, block ids), the words and the
// excerpt are read, line by line, from what is left. Autolinks are blanked for the syntax too (an address
// holds no tag) but keep their words.
//
// Lines are split at "\n" only (a carriage return stays part of its line). Every offset and range counts
// UTF-16 code units from the start of the text given; line numbers are 0-based. "Characters" are extended
// grapheme clusters; "whitespace" is the Unicode space separators and the tab (line breaks excluded).
//
// Pure functions without state: any thread may call them, nothing throws, and every call returns a fresh
// value. The note is parsed once; every step after it is linear in the length of its line, however the
// brackets and backticks of a line are arranged.

#include "Markdown/NoteScan.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

struct cmark_node;

namespace vesk {
class CommonMarkTree;
}

namespace vesk::MarkdownScanner {

// Scans a note body. `masksMarkup` hides raw HTML (blocks, inline tags and comments) from links, tags,
// words and the excerpt; every caller scanning a note passes true, the index passes false for the text
// extracted from a saved web page. Code is hidden either way.
//
// Lines: a heading's line is the line of its text (the first line of a setext heading); its lines
// contribute nothing else. A task's line is the line of its check box. A Markdown link's range runs from its
// "[" (an image's "!") through its ")" or, for a reference, its last "]"; its line is that of its start.
NoteScan scan(QStringView body, bool masksMarkup);
// The same, of the body a tree was read from, for a caller that reads it for more than the scan.
NoteScan scan(const CommonMarkTree& tree, bool masksMarkup);

// The text with embeds (![[...]]) and images (![alt](target)) removed and Markdown links reduced to their
// text; runs of spaces are then collapsed and the ends trimmed. A text containing neither "](" nor "![["
// (or one that nothing changed) comes back exactly as given.
QString withoutEmbeds(QStringView text);

// The text of a heading of `tree` as written: its content from the first to the last inline, without the ATX
// markers and closing sequence or a setext underline; the lines of a setext heading joined by one space.
QString headingText(const CommonMarkTree& tree, cmark_node* heading);

// `line` with every character that has a unit in one of `ranges` (offsets into the line) turned into one
// space, so that each character keeps its place: how the scan blanks the code and HTML of a line.
QString blankedCharacters(QStringView line, const std::vector<TextRange>& ranges);

// The extraction steps of the scan, each on a masked line and appending to `scan`. `sourceLine` is the
// line as it stands in the body (the masked line keeps each of its characters in place); wikilink ranges
// count its units from `lineStart`. When it is null, the masked line's own units are counted.
void extractWikilinks(QStringView maskedLine, qint64 lineStart, NoteScan& scan, QStringView sourceLine = {});
// Appends every tag of the line, repeats included (the scan keeps the first of each at the end).
void extractTags(QStringView maskedLine, NoteScan& scan);
void extractBlockID(QStringView maskedLine, NoteScan& scan);

// The bar that ends the link part of a wikilink's inside (the text between "[[" and "]]") and starts its
// alias: the first "|". A "\" right before it is the escape a table row needs to keep its columns
// ("[[Note\|alias]]" in a cell) and belongs to neither part. Offsets into `inner`; absent without a bar.
struct WikilinkBar {
    qsizetype linkEnd = 0;    // where the link part (target, heading, block) ends
    qsizetype aliasStart = 0; // where the alias begins, after the bar
};
std::optional<WikilinkBar> wikilinkBar(QStringView inner);

// The excerpt candidate of one masked line: empty for blank lines and for lines whose judging line
// (the trimmed line itself when absent) begins with "#", ">" or "---"; otherwise the line without its
// list or quote prefix, embeds, images, link syntax, "**", "__", "==" and wikilink brackets, trimmed.
QString plainPreview(QStringView maskedLine, std::optional<QStringView> judgingLine);

} // namespace vesk::MarkdownScanner
