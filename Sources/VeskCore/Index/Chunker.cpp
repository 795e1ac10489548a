#include "Index/Chunker.h"

#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"

namespace vesk::Chunker {

namespace {

// Grapheme count without building a break iterator for plain runs: a line of code units below U+0300 that
// holds no CR has as many characters as units, which is most lines of most notes.
qsizetype characterCount(QStringView line)
{
    for (const QChar c : line)
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return unicode::graphemeCount(line);
    return line.size();
}

QStringView trimHashesAndSpaces(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u'#' || text[start] == u' '))
        ++start;
    while (end > start && (text[end - 1] == u'#' || text[end - 1] == u' '))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QStringList chunks(QStringView body, int maxCharacters, int maxChunks)
{
    QStringList finished;
    QStringList trail;        // entry 0 is level 1; a skipped level holds ""
    QStringList buffer;
    qsizetype running = 0;
    bool inFence = false;

    const auto flush = [&] {
        const QString joined = unicode::trimmedWhitespaceAndNewlines(buffer.join(u'\n'));
        buffer.clear();
        running = 0;
        if (joined.isEmpty())
            return;
        QStringList parts;
        for (const QString& entry : trail)
            if (!entry.isEmpty())
                parts << entry;
        const QString trailText = parts.join(QStringLiteral(" > "));
        finished << (trailText.isEmpty() ? joined : trailText + QStringLiteral("\n\n") + joined);
    };

    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype end = body.indexOf(u'\n', start);
        if (end < 0)
            end = body.size();
        const QStringView line = body.mid(start, end - start);
        start = end + 1;

        const QStringView trimmed = unicode::trimSpaces(line);
        const bool fence = trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
        if (fence)
            inFence = !inFence;
        else if (!inFence) {
            if (const std::optional<qint64> level = MarkdownScanner::headingLevel(trimmed)) {
                flush();
                const QString text = trimHashesAndSpaces(trimmed.mid(*level)).toString();
                while (trail.size() > *level - 1)
                    trail.removeLast();
                while (trail.size() < *level - 1)
                    trail << QString();
                trail << text;
                continue;
            }
        }
        const qsizetype length = characterCount(line);
        if (!buffer.isEmpty() && running + length > maxCharacters)
            flush();
        buffer << line.toString();
        running += length + 1;
        if (finished.size() >= maxChunks)
            break;
    }
    flush();
    while (finished.size() > maxChunks)
        finished.removeLast();
    return finished;
}

} // namespace vesk::Chunker
