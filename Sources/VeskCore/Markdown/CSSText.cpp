#include "Markdown/CSSText.h"

#include "Markdown/HTMLText.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>
#include <QStringList>

namespace vesk {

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

    // One rule per line: a line ends at a line feed or carriage return, and after every "{" and "}". The lines
    // go straight into one buffer sized up front: a minified sheet of 2 MiB has tens of thousands of rules, and
    // a string of its own for each line, then a join, cost more than the rest of the work.
    QString out;
    out.reserve(text.size() + text.size() / 16);
    bool any = false;       // a line is in `out`
    bool lastEmpty = false; // the last line in `out` is empty
    qsizetype kept = 0;     // the size of `out` up to its last non-empty line, where the text ends
    const auto add = [&](QStringView line, bool escaping) {
        if (any)
            out.append(u'\n');
        if (escaping)
            out.append(u'\\');
        out.append(line);
        any = true;
        lastEmpty = line.isEmpty() && !escaping;
        if (!lastEmpty)
            kept = out.size();
    };
    const QStringView all(text);
    qsizetype from = 0;
    for (qsizetype at = 0; at <= all.size(); ++at) {
        qsizetype end = at;
        if (at < all.size()) {
            const QChar unit = all[at];
            if (unit == u'{' || unit == u'}')
                end = at + 1;
            else if (unit != u'\n' && unit != u'\r')
                continue;
        }
        const QStringView trimmed = unicode::trimSpaces(all.sliced(from, end - from));
        from = at + 1;
        if (trimmed.isEmpty()) {
            if (any && !lastEmpty)
                add({}, false);
            continue;
        }
        if (trimmed.size() < HTMLText::maxLineCharacters) {
            // Shorter than a piece even with its escape: one piece, the line itself.
            add(trimmed, HTMLText::needsEscape(trimmed));
            continue;
        }
        for (const QString& piece : HTMLText::wrapEscaped(trimmed, HTMLText::maxLineCharacters, false))
            add(piece, false);
    }
    out.truncate(kept);
    return out;
}

} // namespace vesk
