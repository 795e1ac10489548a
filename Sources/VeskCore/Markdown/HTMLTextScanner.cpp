/*
 * Turns the bytes of a page into text by appending to one buffer, which is cut into finished lines
 * at the end. The loop hands each "<" to tag() and the rest, with references decoded, to text().
 * Block breaks and collapsed spaces are not written when met: they are owed in pendingBreak and
 * pendingSpace, and flush() settles them before the next visible bytes. Byte 1 at the start of a
 * buffered line marks a real heading; text() drops that byte when the page contains it, so
 * finish() can tell the two apart.
 */
#include "Markdown/HTMLTextScanner.h"

#include "Markdown/HTMLEntities.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <cstring>

namespace vesk::HTMLText::scanning {

HTMLExtract PageTextScanner::run()
{
    while (i < n) {
        const char c = b[i];
        if (c == '&') {
            // Inside a skipped element only markup matters, so the "&" is stepped over undecoded.
            if (skipping()) {
                ++i;
                continue;
            }
            const auto ref = reference(i);
            if (!ref) {
                text("&", 1);
                ++i;
                continue;
            }
            i += ref->second;
            // Outside pre a no-break space joins the collapsed whitespace around it. Sent through
            // text() as U+00A0 it would survive, since both of its UTF-8 bytes lie above 0x20.
            if (ref->first == 0x00A0) {
                if (preDepth == 0)
                    pendingSpace = true;
                else
                    text(" ", 1);
            } else {
                const char32_t scalar = ref->first;
                // Decoded characters obey the same rules as raw bytes: a decoded tab outside pre
                // only owes a space, and a decoded control character is dropped.
                text(QString::fromUcs4(&scalar, 1));
            }
        } else if (c == '<') {
            tag();
        } else {
            qsizetype end = i + 1;
            while (end < n && b[end] != '&' && b[end] != '<')
                ++end;
            if (!skipping())
                text(b + i, end - i);
            i = end;
        }
    }
    return finish();
}

void PageTextScanner::flush()
{
    // Newlines already at the end of the buffer count towards the break: after "a\n" an owed 2
    // adds one more, giving one blank line. On an empty buffer the break is forgotten, so the text
    // does not open with it.
    if (pendingBreak >= 1 && !out.isEmpty()) {
        int have = 0;
        for (qsizetype k = out.size() - 1; k >= 0 && out[k] == '\n' && have < pendingBreak; --k)
            ++have;
        for (; have < pendingBreak; ++have)
            out.append('\n');
        atLineStart = true;
    }
    pendingBreak = 0;
    // A space owed at the start of a line is dropped, so collapsed whitespace does not indent the
    // line.
    if (pendingSpace && !atLineStart && !out.isEmpty())
        out.append(' ');
    pendingSpace = false;
}

// The text rules, byte by byte; runs of ordinary bytes are appended in one piece (after the first,
// flush() has nothing left to do).
void PageTextScanner::text(const char* bytes, qsizetype length)
{
    qsizetype k = 0;
    while (k < length) {
        // Unsigned, so that the bytes of non-ASCII characters (0x80 and up) compare as ordinary
        // text and not as negative values below 0x20.
        const unsigned char c = static_cast<unsigned char>(bytes[k]);
        if (c > 0x20 && c != 0x7F) {
            qsizetype end = k + 1;
            while (end < length) {
                const unsigned char d = static_cast<unsigned char>(bytes[end]);
                if (d <= 0x20 || d == 0x7F)
                    break;
                ++end;
            }
            output(bytes + k, end - k);
            k = end;
            continue;
        }
        ++k;
        const bool spaceLike = c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        if (!spaceLike)
            continue; // other C0 controls and DEL are dropped
        if (preDepth == 0) {
            pendingSpace = true;
        } else if (c == '\r') {
            // dropped inside pre
        } else if (c == '\n') {
            // Written without flush(): a break still owed stays owed, and flush() later counts
            // this newline towards it. A heading has to stay on one line, so there the newline
            // turns into an owed space.
            pendingSpace = false;
            if (headingLevel == 0) {
                out.append('\n');
                atLineStart = true;
            } else {
                pendingSpace = true;
            }
        } else {
            // k is already past the byte, hence k - 1. Spaces, tabs and form feeds inside pre are
            // kept one by one.
            output(bytes + k - 1, 1);
        }
    }
}

bool PageTextScanner::match(const char* sequence) const
{
    const qsizetype length = qsizetype(std::strlen(sequence));
    return n - i >= length && std::memcmp(b + i, sequence, size_t(length)) == 0;
}

// Only the page's bytes are lower-cased, so the sequence must be given in lower case.
bool PageTextScanner::matchCI(const char* sequence) const
{
    const qsizetype length = qsizetype(std::strlen(sequence));
    if (n - i < length)
        return false;
    for (qsizetype k = 0; k < length; ++k) {
        if (asciiLower(b[i + k]) != sequence[k])
            return false;
    }
    return true;
}

// Moves i behind the next occurrence of the sequence, or to the end of the input when there is
// none.
void PageTextScanner::skipPast(const char* sequence, qsizetype length)
{
    const QByteArrayView rest(b + i, n - i);
    const qsizetype found = rest.indexOf(QByteArrayView(sequence, length));
    i = found < 0 ? n : i + found + length;
}

void PageTextScanner::comment()
{
    // Past "<!--". The two checks below accept the short forms "<!-->" and "<!--->" as complete
    // comments.
    i += 4;
    if (i < n && b[i] == '>') {
        ++i;
        return;
    }
    if (match("->")) {
        i += 2;
        return;
    }
    while (i < n) {
        const QByteArrayView rest(b + i, n - i);
        const qsizetype found = rest.indexOf("--");
        if (found < 0)
            break;
        const qsizetype at = i + found;
        if (at + 2 < n && b[at + 2] == '>') {
            i = at + 3;
            return;
        }
        if (at + 3 < n && b[at + 2] == '!' && b[at + 3] == '>') {
            i = at + 4;
            return;
        }
        // Advances by one byte, not two, so that overlapping dashes are seen: in "--->" the first
        // pair is followed by "-", the second by ">".
        i = at + 1;
    }
    i = n; // unterminated: the rest is comment
}

// Gives the scalar and the number of bytes from the "&" to the end of the reference; run()
// advances by that number. Nothing is consumed here, so on no result the "&" is plain text.
std::optional<std::pair<char32_t, qsizetype>> PageTextScanner::reference(qsizetype at) const
{
    qsizetype k = at + 1;
    if (k >= n)
        return std::nullopt;
    if (b[k] == '#') {
        ++k;
        bool hex = false;
        if (k < n && (b[k] == 'x' || b[k] == 'X')) {
            hex = true;
            ++k;
        }
        quint32 value = 0;
        const qsizetype digitsStart = k;
        while (k < n) {
            const char c = b[k];
            int digit = -1;
            if (isAsciiDigit(c))
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            // Capped at one above the last code point, 0x10FFFF. Even times 16 plus 15 the cap
            // fits in 32 bits, so a long run of digits cannot wrap round to a valid value.
            value = std::min<quint32>(value * (hex ? 16 : 10) + quint32(digit), 0x110000);
            ++k;
        }
        if (k == digitsStart)
            return std::nullopt;
        if (k < n && b[k] == ';')
            ++k;
        return std::pair{HTMLEntities::scalarForCodePoint(value), k - at};
    }
    if (!isAsciiLetter(b[k]) && !isAsciiDigit(b[k]))
        return std::nullopt;
    const qsizetype nameStart = k;
    while (k < n && k - nameStart < 32 && (isAsciiLetter(b[k]) || isAsciiDigit(b[k])))
        ++k;
    const QString name = QString::fromLatin1(b + nameStart, k - nameStart);
    if (k < n && b[k] == ';') {
        if (const auto scalar = HTMLEntities::scalarNamed(name))
            return std::pair{*scalar, k + 1 - at};
    }
    // Without a usable ";" the whole run of letters and digits must be a legacy name; no shorter
    // prefix of it is tried.
    if (HTMLEntities::legacyNames().contains(name)) {
        if (const auto scalar = HTMLEntities::scalarNamed(name))
            return std::pair{*scalar, k - at};
    }
    return std::nullopt;
}

HTMLExtract PageTextScanner::finish()
{
    // A heading still open at the end of the input is recorded here, before the buffer is decoded
    // and cleared.
    closeHeading();
    const QString all = QString::fromUtf8(out);
    out.clear();
    QStringList lines;
    // Starts as true so that blank lines at the top are dropped like repeated ones.
    bool lastBlank = true;
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QStringView line = QStringView(all).mid(start, end - start);
        start = end + 1;

        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        bool heading = false;
        if (line.startsWith(u'\x01')) {
            // The marker is removed, and the flag makes wrapEscaped() leave the first piece
            // unescaped. Later pieces of a long heading are escaped like other text.
            line = line.mid(1);
            heading = true;
        } else {
            qsizetype k = 0;
            while (k < line.size() && (line[k] == u' ' || line[k] == u'\t'))
                ++k;
            if (line.mid(k) == u"-")
                continue; // an empty list item
        }
        if (unicode::trimSpaces(line).isEmpty()) {
            if (!lastBlank)
                lines.append(QString());
            lastBlank = true;
            continue;
        }
        lines.append(HTMLText::wrapEscaped(line, HTMLText::maxLineCharacters, heading));
        lastBlank = false;
    }
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    HTMLExtract extract;
    extract.text = lines.join(u'\n');
    extract.title = title ? title : firstH1;
    extract.headings = std::move(headings);
    return extract;
}

} // namespace vesk::HTMLText::scanning
