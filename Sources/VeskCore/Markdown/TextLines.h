#pragma once

// Line walks over note text. Two conventions exist in the text model and both live here:
// - platform lines, which end after LF, CR, the pair CR LF, U+0085, U+2028 or U+2029 and keep their
//   break (the span, fence, frontmatter-range, table and image-embed code walks these);
// - plain "\n" splitting (the note scan, the frontmatter document and the block commands).
// Offsets and lengths are UTF-16 code units.

#include "Markdown/TextRange.h"

#include <QList>
#include <QStringView>
#include <type_traits>
#include <vector>

namespace vesk::lines {

struct TextLine {
    qsizetype start = 0;
    qsizetype length = 0;        // with the line break
    qsizetype contentLength = 0; // without any line break (a CR LF pair counts as one break)

    qsizetype end() const { return start + length; }
    qsizetype contentEnd() const { return start + contentLength; }
    qsizetype breakLength() const { return length - contentLength; }
    TextRange range() const { return TextRange{start, length}; }
    TextRange contentRange() const { return TextRange{start, contentLength}; }
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// LF, CR, U+0085, U+2028 or U+2029.
inline bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// The line that starts at `start` (which must be a line start) and runs through its break.
TextLine lineStartingAt(QStringView text, qsizetype start);

// The line containing `position`. At the end of a text that ends with a break this is the empty line
// there (start == length); a position on the LF of a CR LF pair belongs to the CR's line.
TextLine lineAt(QStringView text, qsizetype position);

// Every platform line in order. An empty text has no lines; a text ending with a break has no empty
// line after it.
std::vector<TextLine> platformLines(QStringView text);

// Calls `visit(const TextLine&)` for every platform line; stops when `visit` returns false.
template <typename Visit>
void forEachLine(QStringView text, Visit&& visit)
{
    qsizetype start = 0;
    while (start < text.size()) {
        const TextLine line = lineStartingAt(text, start);
        if constexpr (std::is_same_v<decltype(visit(line)), bool>) {
            if (!visit(line))
                return;
        } else {
            visit(line);
        }
        start = line.end();
    }
}

// Splits at every "\n" only: "" gives one empty piece, "a\n" gives "a" and "". CR stays in the pieces.
QList<QStringView> splitOnLineFeed(QStringView text);

} // namespace vesk::lines
