/*
 * Builds and compares the editor's style values, and answers two questions about note text: where
 * a leading frontmatter block ends, and whether an image target may be embedded. The style
 * factories set the kind and then the one field that kind carries. The embedding check decodes the
 * target first and tests the result, so the string it returns is the one it judged. Nothing here
 * keeps state between calls.
 */
#include "Markdown/MarkdownSpans.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/HTMLEntities.h"
#include "Markdown/TextLines.h"
#include "Markdown/URIScheme.h"
#include "Markdown/UnicodeText.h"
#include "Support/VaultFileTypes.h"

#include <QByteArray>
#include <QStringDecoder>

namespace vesk::MarkdownSpans {

Style Style::heading(int level)
{
    Style style(Kind::heading);
    style.level = level;
    return style;
}

Style Style::callout(QString type)
{
    Style style(Kind::callout);
    style.type = std::move(type);
    return style;
}

Style Style::task(bool done)
{
    Style style(Kind::task);
    style.done = done;
    return style;
}

Style Style::htmlStyled(HTMLStyle html)
{
    Style style(Kind::htmlStyled);
    style.html = std::move(html);
    return style;
}

Style Style::table(MarkdownTable::RowKind rowKind)
{
    Style style(Kind::table);
    style.rowKind = rowKind;
    return style;
}

// A kind that gains a value needs its own case here; under the default, two styles of that kind
// would be equal whatever they carry.
bool operator==(const Style& a, const Style& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Style::Kind::heading:
        return a.level == b.level;
    case Style::Kind::callout:
        return a.type == b.type;
    case Style::Kind::task:
        return a.done == b.done;
    case Style::Kind::htmlStyled:
        return a.html == b.html;
    case Style::Kind::table:
        return a.rowKind == b.rowKind;
    default:
        return true;
    }
}

std::optional<TextRange> frontmatterRange(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    const lines::TextLine first = lines::lineStartingAt(text, 0);
    if (unicode::trimWhitespaceAndNewlines(text.mid(first.start, first.length)) != u"---")
        return std::nullopt;
    qsizetype start = first.end();
    std::vector<QStringView> blockLines;
    while (start < text.size()) {
        const lines::TextLine line = lines::lineStartingAt(text, start);
        const QStringView lineText = text.mid(line.start, line.contentLength);
        const QStringView trimmed = unicode::trimWhitespaceAndNewlines(lineText);
        // The first closing candidate settles it: if the lines before it are not YAML, the search
        // stops instead of trying a later one. For "---\na: 1\n---\nText" the lines end at 4, 9
        // and 13, so an accepted block gives a range of 13 units.
        if (trimmed == u"---" || trimmed == u"...") {
            // Only a YAML block is frontmatter, as the note's properties read it.
            if (!FrontmatterDoc::isYAMLBlock(blockLines))
                return std::nullopt;
            return TextRange{0, line.end()};
        }
        blockLines.push_back(lineText);
        start = line.end();
    }
    return std::nullopt;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-escapes decoded as UTF-8; the text unchanged when an escape is malformed or the bytes are not
// UTF-8.
QString percentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    // Works on UTF-8 bytes, since one character may take several escapes: "%C3%A9" gives the two
    // bytes of "é".
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // A "%" needs two more bytes; "100%" ends too early and comes back whole.
        if (i + 2 >= utf8.size())
            return text;
        const int high = hexValue(utf8[i + 1]);
        const int low = hexValue(utf8[i + 2]);
        if (high < 0 || low < 0)
            return text;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, on assignment to the QString, so hasError() has to be asked after
    // this line.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return text;
    return decoded;
}

} // namespace

std::optional<QString> isEmbeddable(QStringView target)
{
    // Character references go first, so an escape spelled with one is still decoded: "&#37;20"
    // becomes "%20" and then a space.
    const QString decoded = percentDecoded(HTMLEntities::decode(target, true));
    const QString t = unicode::trimmedWhitespaceAndNewlines(decoded);
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    }
    if (unicode::lowercased(t).startsWith(u"data:") || hasURIScheme(t) || t.contains(u"://")
        || t.startsWith(u'/') || t.startsWith(u'~'))
        return std::nullopt;
    // Compares whole parts after decoding: "a/%2E%2E/b" is refused, while "a..b" has no part equal
    // to "..".
    const auto parts = QStringView(t).split(u'/', Qt::SkipEmptyParts);
    for (const QStringView part : parts) {
        if (part == u"..")
            return std::nullopt;
    }
    if (!VaultFileTypes::isAttachmentExtension(VaultFileTypes::pathExtension(t)))
        return std::nullopt;
    return t;
}

} // namespace vesk::MarkdownSpans
