/*
 * Finds line bounds by scanning UTF-16 units. lineAt walks back to a line start and hands over to
 * lineStartingAt, which also drives the forward walk behind platformLines; splitOnLineFeed scans
 * on its own.
 */
#include "Markdown/TextLines.h"

namespace vesk::lines {

TextLine lineStartingAt(QStringView text, qsizetype start)
{
    const qsizetype size = text.size();
    qsizetype i = start;
    while (i < size && !isLineBreak(text[i].unicode()))
        ++i;
    TextLine line;
    line.start = start;
    line.contentLength = i - start;
    if (i < size) {
        // With "a\r\nb" and start 0, contentLength is 1 and length 3, so the next line starts at
        // the b.
        const bool crlf = text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n';
        i += crlf ? 2 : 1;
    }
    line.length = i - start;
    return line;
}

TextLine lineAt(QStringView text, qsizetype position)
{
    if (position > text.size())
        position = text.size();
    if (position < 0)
        position = 0;
    qsizetype start = position;
    // The LF of a CR LF pair belongs to the line the CR ends.
    if (start < text.size() && text[start] == u'\n' && start > 0 && text[start - 1] == u'\r')
        --start;
    // If start were still on that LF, this loop would stop at once at the CR and split the pair.
    while (start > 0 && !isLineBreak(text[start - 1].unicode()))
        --start;
    return lineStartingAt(text, start);
}

std::vector<TextLine> platformLines(QStringView text)
{
    std::vector<TextLine> result;
    forEachLine(text, [&](const TextLine& line) { result.push_back(line); });
    return result;
}

QList<QStringView> splitOnLineFeed(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            pieces.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    // After a final LF start equals the size, still a valid offset for sliced.
    pieces.append(text.sliced(start));
    return pieces;
}

} // namespace vesk::lines
