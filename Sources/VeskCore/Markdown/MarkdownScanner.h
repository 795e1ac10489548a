#pragma once

// The note scan: reads the body of a note line by line and returns its title, wikilinks, Markdown links,
// tags, headings, tasks, block ids, word count and excerpt.
//
// Lines are split at "\n" only (a carriage return stays part of its line). Every offset and range counts
// UTF-16 code units from the start of the text given; line numbers are 0-based. "Characters" are extended
// grapheme clusters; "whitespace" is the Unicode space separators and the tab (line breaks excluded).
//
// Pure functions without state: any thread may call them, nothing throws, and every call returns a fresh
// value. Every step is linear in the length of its line, however the brackets, backticks and "<" of a
// line are arranged.

#include "Markdown/NoteScan.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::MarkdownScanner {

// Scans a note body. `masksMarkup` hides inline HTML tags and comments (and the content of paired code
// tags) from links, tags, words and the excerpt; every caller scanning a note passes true, the index
// passes false for the text extracted from a saved web page.
NoteScan scan(QStringView body, bool masksMarkup);

// The text with embeds (![[...]]) and images (![alt](target)) removed and Markdown links reduced to their
// text; runs of spaces are then collapsed and the ends trimmed. A text containing neither "](" nor "![["
// (or one that nothing changed) comes back exactly as given.
QString withoutEmbeds(QStringView text);

// The heading level (1 to 6) of a line written "#" to "######" followed by nothing or a space; absent
// otherwise ("#tag", "####### x", "#\tx").
std::optional<qint64> headingLevel(QStringView line);

// One or more numeric characters directly followed by "." or ")" ("3.", "12)", "3.x").
bool isOrderedItem(QStringView text);

// The task of a trimmed list line ("- [ ] text", "* [x] text", "1. [-] text", "2)[/] text"), or absent.
// Any mark other than a space between the brackets counts as done.
std::optional<NoteScan::TaskItem> parseTask(QStringView trimmedLine, qint64 line);

// Inline code blanked: each backtick and each character between a pair of backticks (to the end of the
// line when unclosed) becomes one space. Same number of characters as the line.
QString maskInlineCode(QStringView line);

// Inline code and inline HTML markup (tags, comments, content of paired code tags) blanked, one space per
// character touched. Falls back to maskInlineCode() when the line holds no markup.
QString maskInlineCodeAndMarkup(QStringView line);

// The extraction steps of the scan, each on a masked line and appending to `scan`. `sourceLine` is the
// line as it stands in the body (the masked line keeps each of its characters in place); wikilink ranges
// count its units from `lineStart`. When it is null, the masked line's own units are counted.
void extractWikilinks(QStringView maskedLine, qint64 lineStart, NoteScan& scan, QStringView sourceLine = {});
void extractMarkdownLinks(QStringView maskedLine, NoteScan& scan);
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
