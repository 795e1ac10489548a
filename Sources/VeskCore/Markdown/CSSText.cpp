#include "Markdown/CSSText.h"

#include "Markdown/HTMLText.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>
#include <QStringList>

namespace vesk {

namespace {

// A line feed after every "{" and "}", in one pass: QString::replace inserts in batches of a thousand matches,
// each moving the rest of the text, which made a minified sheet of 2 MiB cost a tenth of a second.
QString withBreaksAfterBraces(QStringView text)
{
    const qsizetype braces = text.count(u'{') + text.count(u'}');
    if (braces == 0)
        return text.toString();
    QString result;
    result.reserve(text.size() + braces);
    qsizetype from = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar unit = text[at];
        if (unit == u'{' || unit == u'}') {
            result.append(text.sliced(from, at + 1 - from));
            result.append(u'\n');
            from = at + 1;
        }
    }
    result.append(text.sliced(from));
    return result;
}

} // namespace

QString CSSText::indexable(QStringView css)
{
    QString text = HTMLText::removingControlCharacters(css);

    // Inline images and fonts can be megabytes of base64 in one line: only their kind is worth keeping.
    // The space class is written out: ICU's \s is [\t\n\f\r\p{Z}], PCRE2's also takes VT and U+0085.
    static const QRegularExpression dataURL(QStringLiteral("url\\([\\t\\n\\f\\r\\p{Z}]*(['\"]?)data:[^)]*\\)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    text.replace(dataURL, QStringLiteral("url(data:\u2026)"));

    text.replace(QStringLiteral("/*"), QStringLiteral("\n/*"));
    text.replace(QStringLiteral("*/"), QStringLiteral("*/\n"));
    text = withBreaksAfterBraces(text);
    text.replace(u'\r', u'\n');

    QStringList lines;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = unicode::trimSpaces(line);
        if (trimmed.isEmpty()) {
            if (!lines.isEmpty() && !lines.back().isEmpty())
                lines.append(QString());
            continue;
        }
        lines.append(HTMLText::wrapEscaped(trimmed, HTMLText::maxLineCharacters, false));
    }
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

} // namespace vesk
