#pragma once

// The Markdown a Word document's text (or another text an importer writes as a note) is written as, so that CommonMark (cmark-gfm with its table and
// strikethrough extensions) reads it back as the document: its characters as text, never as syntax, its
// emphasis where the document has it, its line breaks as breaks.
//
// Text is escaped where an inline construct could begin (emphasis, code, links, raw HTML, character
// references, strikethrough, backslash escapes); each line a block starts is escaped where a block could
// begin (a list marker, a heading or quote mark, a setext underline, a thematic break, a table's delimiter
// row). Emphasis is written with "*", "**" and "~~" around the text it covers, white space at its edges
// outside the markers; a span whose markers cmark-gfm would not read as they were meant (a "**" after
// punctuation and before a letter cannot close) loses the formats it cannot hold and stays plain text.
//
// Every function is pure; any thread may call any of them.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace vesk::DocxMarkdown {

enum class Script { none, superscript, subscript };

// A piece of text of one format, as the document holds it (not yet escaped).
struct StyledText {
    QString text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    Script script = Script::none;
};

// What stands right before a span in its line, as CommonMark's emphasis rules tell characters apart.
enum class Neighbour { none, space, punctuation, other };

// The class of the last character of written Markdown (none when it is empty).
Neighbour lastCharacterClass(QStringView markdown);

// Text escaped so that it reads back as itself inside a line.
QString escapeText(QStringView text);

// Pieces of text, one after the other, with their formats: markers nest rather than close and reopen, and
// a marker stays open while the next piece keeps its format. `before` is what stands before the first
// piece; what follows the last one is white space, punctuation or the end of the line. Outside a link's
// text (`inLinkText` false) a bare web address is written so that GitHub's autolinks read it back whole.
QString styledMarkdown(const std::vector<StyledText>& pieces, Neighbour before, bool inLinkText = false);

// A line of written inline Markdown, escaped where it would begin a block when it stands at the start of a
// paragraph's line (or of an item's or a quote's content).
QString escapeLineStart(QStringView line);

// An ATX heading of the inline Markdown `text` at `level` (1 to 6): a closing run of "#" that the text
// ends with is escaped, since the heading would drop it.
QString headingLine(int level, QStringView text);

// The lines of a paragraph's inline Markdown, split at its line breaks ("\n"): blank lines at either end
// dropped, white space at each line's ends trimmed, each line escaped at its start, and every line but the
// last ended by a hard break ("\"). Empty when the paragraph shows nothing.
QStringList paragraphLines(QStringView markdown);

// Text with no markup of its own (a PDF's text) as Markdown that shows it: each line escaped as text and at
// its start, the blank lines between its paragraphs kept; a paragraph's lines stay lines of one paragraph.
QString plainText(QStringView text);

} // namespace vesk::DocxMarkdown
