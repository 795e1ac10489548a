#include "Import/DataURIImages.h"

#include "Markdown/UnicodeText.h"

#include <QHash>

#include <array>

namespace vesk::DataURIImages {

namespace {

// The first position at or after `from` where a unit stands as a character (cluster) by itself, or the text's
// length. Positions are UTF-16 offsets: the characters the syntax looks for ("!", "[", "]", "(", ")", line
// feed) are each one unit, and a unit that stands alone is a whole character, so the rewrite searches units
// and asks about cluster boundaries only where it finds one; no table of characters is built over the text
// (one of 8 bytes a character cost most of a large page's import time in page faults). The positions one
// finder is asked about never go back (each call site has its own finder), so an answer is reused until a
// later position passes it and every unit is scanned at most once.
class NextFinder {
public:
    NextFinder(QStringView text, char16_t unit) : m_text(text), m_unit(unit) {}
    qsizetype operator()(qsizetype from)
    {
        if (from <= m_found && m_found >= 0)
            return m_found;
        m_found = unicode::indexOfLoneUnit(m_text, m_unit, from);
        return m_found;
    }

private:
    QStringView m_text;
    char16_t m_unit;
    qsizetype m_found = -1;
};

} // namespace

QString extensionForSubtype(const QString& lowerCaseSubtype)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("jpeg"), QStringLiteral("jpg")}, {QStringLiteral("jpg"), QStringLiteral("jpg")},
        {QStringLiteral("png"), QStringLiteral("png")},  {QStringLiteral("gif"), QStringLiteral("gif")},
        {QStringLiteral("webp"), QStringLiteral("webp")}, {QStringLiteral("tiff"), QStringLiteral("tiff")},
        {QStringLiteral("tif"), QStringLiteral("tiff")}, {QStringLiteral("heic"), QStringLiteral("heic")},
        {QStringLiteral("heif"), QStringLiteral("heic")}, {QStringLiteral("bmp"), QStringLiteral("bmp")},
        {QStringLiteral("svg+xml"), QStringLiteral("svg")}};
    return table.value(lowerCaseSubtype, QStringLiteral("bin"));
}

QByteArray decodeBase64(QStringView text)
{
    // The value of each ASCII unit in the alphabet, -1 for every other unit.
    static constexpr std::array<signed char, 128> values = [] {
        std::array<signed char, 128> table{};
        table.fill(-1);
        for (int c = 0; c < 26; ++c) {
            table[size_t('A' + c)] = static_cast<signed char>(c);
            table[size_t('a' + c)] = static_cast<signed char>(26 + c);
        }
        for (int c = 0; c < 10; ++c)
            table[size_t('0' + c)] = static_cast<signed char>(52 + c);
        table[size_t('+')] = 62;
        table[size_t('/')] = 63;
        return table;
    }();
    // Six bits a unit: at most three bytes for every four units.
    QByteArray bytes(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* out = bytes.data();
    uint buffer = 0;
    int bits = 0;
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        if (code >= 128)
            continue;
        const int value = values[code];
        if (value < 0)
            continue;
        buffer = (buffer << 6) | uint(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = char(buffer >> bits);
            buffer &= (1u << bits) - 1;
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

Result rewrite(const QString& markdown, const QString& fallbackStem, const SaveFunction& save)
{
    Result result;
    if (!markdown.contains(QStringLiteral("](data:image/"))) {
        result.markdown = markdown;
        return result;
    }
    const QStringView text(markdown);
    const qsizetype n = text.size();
    const auto is = [&text](qsizetype at, char16_t unit) {
        return at < text.size() && text[at] == unit && unicode::isLoneUnitCluster(text, at);
    };
    NextFinder nextBang(text, u'!');
    NextFinder nextBracket(text, u']');
    NextFinder nextParen(text, u')');
    // One finder serves both line-feed checks: the first asks from after "![", the second from after "](",
    // which is reached only when the first answer lies beyond it, so its answer is the same and the positions
    // asked about still never go back. A picture's data URI is then scanned for a line feed once.
    NextFinder nextLineFeed(text, u'\n');
    QString out;
    out.reserve(markdown.size() / 2);
    const QString prefix = QStringLiteral("data:image/");
    const QString base64Marker = QStringLiteral("base64,");

    // `i` is always a character boundary; "!", "[", "]" and "(" found alone are one unit each, so the
    // character after one starts at the next unit.
    qsizetype i = 0;
    while (i < n) {
        qsizetype close = n;
        qsizetype end = n;
        bool image = is(i, u'!') && is(i + 1, u'[');
        if (image) {
            close = nextBracket(std::min(i + 2, n));
            image = close < nextLineFeed(std::min(i + 2, n)) && is(close + 1, u'(');
        }
        if (image) {
            end = nextParen(std::min(close + 2, n));
            image = end < nextLineFeed(std::min(close + 2, n));
        }
        if (!image) {
            // Everything up to the next "!" is copied in one piece.
            const qsizetype next = nextBang(i + 1);
            out += text.mid(i, next - i);
            i = next;
            continue;
        }
        const QStringView whole = text.mid(i, end + 1 - i);
        const QString alt = text.mid(i + 2, close - i - 2).toString();
        const QStringView url = text.mid(close + 2, end - close - 2);
        i = end + 1;

        const qsizetype semicolon = url.indexOf(u';');
        if (!url.startsWith(prefix) || semicolon < 0 || !url.mid(semicolon + 1).startsWith(base64Marker)) {
            out += whole;
            continue;
        }
        const QString subtype = unicode::lowercased(url.mid(prefix.size(), semicolon - prefix.size()));
        // The default mode skips every character outside the alphabet, so wrapped data decodes too.
        const QByteArray bytes = decodeBase64(url.mid(semicolon + 1 + base64Marker.size()));
        if (bytes.isEmpty()) {
            ++result.failed;
            out += whole;
            continue;
        }
        std::optional<QString> stem;
        if (!alt.isEmpty())
            stem = alt;
        else if (!fallbackStem.isEmpty())
            stem = fallbackStem;
        try {
            const QString target = save(bytes, extensionForSubtype(subtype), stem);
            out += QStringLiteral("![") + alt + QStringLiteral("](") + target + u')';
            ++result.saved;
        } catch (...) {
            ++result.failed;
            out += whole;
        }
    }
    result.markdown = out;
    return result;
}

} // namespace vesk::DataURIImages
