#include "Import/DataURIImages.h"

#include "Markdown/UnicodeText.h"

#include <QHash>

#include <vector>

namespace vesk::DataURIImages {

namespace {

// Character i of the text is [starts[i], starts[i + 1]).
struct DataURIClusters {
    explicit DataURIClusters(QStringView text)
        : text(text)
    {
        unicode::GraphemeWalker walker(text);
        for (qsizetype position = 0; position < text.size(); position = walker.next(position))
            starts.push_back(position);
        starts.push_back(text.size());
    }
    qsizetype size() const { return qsizetype(starts.size()) - 1; }
    bool is(qsizetype i, char16_t unit) const
    {
        return starts[size_t(i) + 1] - starts[size_t(i)] == 1 && text[starts[size_t(i)]] == unit;
    }
    QStringView range(qsizetype from, qsizetype to) const
    {
        return text.mid(starts[size_t(from)], starts[size_t(to)] - starts[size_t(from)]);
    }
    QStringView text;
    std::vector<qsizetype> starts;
};

// The first character at or after a position that is exactly `unit`, or n, found by scanning forward. The
// positions one finder is asked about never go back (each call site has its own finder), so an answer is
// reused until a later position passes it and every character is scanned at most once: the rewrite stays
// linear without a table of answers per character (three such tables cost 24 bytes a character, most of a
// large page's import time in page faults).
class NextFinder {
public:
    NextFinder(const DataURIClusters& chars, char16_t unit) : m_chars(chars), m_unit(unit) {}
    qsizetype operator()(qsizetype from)
    {
        const qsizetype n = m_chars.size();
        if (from <= m_found && m_found >= 0)
            return m_found;
        qsizetype i = from;
        while (i < n && !m_chars.is(i, m_unit))
            ++i;
        m_found = i;
        return i;
    }

private:
    const DataURIClusters& m_chars;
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

Result rewrite(const QString& markdown, const QString& fallbackStem, const SaveFunction& save)
{
    Result result;
    if (!markdown.contains(QStringLiteral("](data:image/"))) {
        result.markdown = markdown;
        return result;
    }
    const DataURIClusters chars(markdown);
    const qsizetype n = chars.size();
    NextFinder nextBang(chars, u'!');
    NextFinder nextBracket(chars, u']');
    NextFinder nextParen(chars, u')');
    NextFinder lineFeedAfterBang(chars, u'\n');
    NextFinder lineFeedAfterBracket(chars, u'\n');
    QString out;
    out.reserve(markdown.size() / 2);
    const QString prefix = QStringLiteral("data:image/");
    const QString base64Marker = QStringLiteral("base64,");

    qsizetype i = 0;
    while (i < n) {
        qsizetype close = n;
        qsizetype end = n;
        bool image = chars.is(i, u'!') && i + 1 < n && chars.is(i + 1, u'[');
        if (image) {
            close = nextBracket(std::min(i + 2, n));
            image = close < lineFeedAfterBang(std::min(i + 2, n)) && close + 1 < n && chars.is(close + 1, u'(');
        }
        if (image) {
            end = nextParen(std::min(close + 2, n));
            image = end < lineFeedAfterBracket(std::min(close + 2, n));
        }
        if (!image) {
            // Everything up to the next "!" is copied in one piece.
            const qsizetype next = nextBang(i + 1);
            out += chars.range(i, next);
            i = next;
            continue;
        }
        const QStringView whole = chars.range(i, end + 1);
        const QString alt = chars.range(i + 2, close).toString();
        const QStringView url = chars.range(close + 2, end);
        i = end + 1;

        const qsizetype semicolon = url.indexOf(u';');
        if (!url.startsWith(prefix) || semicolon < 0 || !url.mid(semicolon + 1).startsWith(base64Marker)) {
            out += whole;
            continue;
        }
        const QString subtype = unicode::lowercased(url.mid(prefix.size(), semicolon - prefix.size()));
        // The default mode skips every character outside the alphabet, so wrapped data decodes too.
        const QByteArray bytes = QByteArray::fromBase64(url.mid(semicolon + 1 + base64Marker.size()).toLatin1());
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
