#include "Markdown/HTMLText.h"

#include "Markdown/HTMLTextScanner.h"
#include "Markdown/UnicodeText.h"

#include <QByteArray>

#include <algorithm>

namespace vesk {

namespace {

// MARK: - Characters and lines

bool isSimpleUnit(char16_t c) { return c < 0x80 && c != u'\r'; }

// The offset `count` characters (grapheme clusters) into the text, or -1 when the text has at most
// `count` characters. ASCII text, the common case, never reaches ICU.
qsizetype offsetAfterCharacters(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return -1; // never more characters than units
    bool simple = true;
    for (qsizetype k = 0; k <= count && simple; ++k)
        simple = isSimpleUnit(text[k].unicode());
    if (simple)
        return count;
    unicode::GraphemeWalker walker(text);
    qsizetype position = 0;
    for (qsizetype n = 0; n < count; ++n) {
        position = walker.next(position);
        if (position >= text.size())
            return -1;
    }
    return position;
}

qsizetype characterCount(QStringView text)
{
    for (QChar c : text) {
        if (!isSimpleUnit(c.unicode()))
            return unicode::graphemeCount(text);
    }
    return text.size();
}

QStringView droppingLeadingSpaces(QStringView text)
{
    qsizetype k = 0;
    while (k < text.size() && text[k] == u' ')
        ++k;
    return text.mid(k);
}

} // namespace

// MARK: - Interface

HTMLExtract HTMLText::extract(QStringView html, bool scriptingEnabled)
{
    QByteArray utf8 = html.toUtf8();
    if (utf8.size() > maxScanBytes)
        utf8.truncate(maxScanBytes);
    scanning::PageTextScanner scanner(utf8.constData(), utf8.size(), scriptingEnabled);
    return scanner.run();
}

QString HTMLText::removingControlCharacters(QStringView text)
{
    auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F;
    };
    if (std::none_of(text.begin(), text.end(), isControl))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!isControl(c))
            out.append(c);
    }
    return out;
}

QString HTMLText::collapse(QStringView input)
{
    const QString text = removingControlCharacters(input);
    QString out;
    out.reserve(text.size());
    bool owedSpace = false;
    for (qsizetype k = 0; k < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, k, &units);
        // Line breaks separate words too: titles and headings are often written across lines.
        if (c == 0x00A0 || unicode::isWhitespaceOrNewline(c)) {
            owedSpace = !out.isEmpty();
        } else {
            if (owedSpace)
                out.append(u' ');
            owedSpace = false;
            out.append(QStringView(text).mid(k, units));
        }
        k += units;
    }
    return out;
}

bool HTMLText::looksLikeHeading(QStringView text)
{
    qsizetype hashes = 0;
    while (hashes < text.size() && text[hashes] == u'#')
        ++hashes;
    if (hashes == 0 || hashes > 6)
        return false;
    return hashes == text.size() || text[hashes] == u' ';
}

bool HTMLText::looksLikeRule(QStringView text)
{
    const QStringView trimmed = unicode::trimSpaces(text);
    return trimmed.size() >= 3 && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c == u'-'; });
}

bool HTMLText::needsEscape(QStringView line)
{
    // The same white space the note scan trims (every space separator, the no-break space common in
    // saved pages included, and the tab): a line it would read as a fence or heading is escaped.
    const QStringView rest = unicode::trimSpaces(line);
    return looksLikeHeading(rest) || rest.startsWith(u"```") || rest.startsWith(u"~~~") || looksLikeRule(rest);
}

QString HTMLText::escaped(QStringView line)
{
    if (needsEscape(line))
        return u'\\' + line.toString();
    return line.toString();
}

std::optional<qsizetype> HTMLText::cut(QStringView text, int limit)
{
    const qsizetype position = offsetAfterCharacters(text, std::max(limit, 0));
    if (position < 0)
        return std::nullopt;
    // The search starts at the limit position itself: a space there ends a piece of exactly `limit`
    // characters.
    const qsizetype space = text.first(position + 1).lastIndexOf(u' ');
    if (space > 0) {
        for (qsizetype k = 0; k < space; ++k) {
            if (text[k] != u' ')
                return space;
        }
    }
    return position;
}

QStringList HTMLText::wrap(QStringView line, int limit)
{
    if (limit < 1)
        return {line.toString()};
    QStringList pieces;
    QStringView rest = line;
    while (const auto position = cut(rest, limit)) {
        pieces.append(rest.first(*position).toString());
        rest = droppingLeadingSpaces(rest.mid(*position));
    }
    if (!rest.isEmpty())
        pieces.append(rest.toString());
    return pieces;
}

QStringList HTMLText::wrapEscaped(QStringView line, int limit, bool keepingFirst)
{
    if (limit < 2)
        return wrap(line, limit);
    QStringList pieces;
    QStringView rest = line;
    bool first = true;
    while (!rest.isEmpty()) {
        const auto position = cut(rest, limit);
        qsizetype length = position.value_or(rest.size());
        QString piece = rest.first(length).toString();
        if (!(keepingFirst && first)) {
            piece = escaped(piece);
            if (piece.size() > limit && characterCount(piece) > limit) {
                if (const auto shorter = cut(rest, limit - 1)) {
                    length = *shorter;
                    piece = escaped(rest.first(length));
                }
            }
        }
        pieces.append(piece);
        rest = droppingLeadingSpaces(rest.mid(length));
        first = false;
    }
    return pieces;
}

} // namespace vesk
