/*
 * Reads and rewrites the priority entry of a note's frontmatter, working on text alone. Reading
 * goes from flagged through raw, which parses the frontmatter, to isFlagged, which judges the
 * value; setting parses, edits and serialises.
 */
#include "Reminders/NotePriority.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"

namespace vesk::NotePriority {

bool isFlagged(const std::optional<QString>& value)
{
    if (!value)
        return false;
    // At most two pieces around the first "#"; the first non-empty one is compared.
    QStringView kept = *value;
    // "high # soon" is compared by the piece before the hash, "high" once trimmed, and "#high" by
    // the piece after it; a lone "#" is kept whole and matches nothing.
    const qsizetype hash = value->indexOf(u'#');
    if (hash >= 0) {
        const QStringView before = QStringView(*value).left(hash);
        const QStringView after = QStringView(*value).mid(hash + 1);
        if (!before.isEmpty())
            kept = before;
        else if (!after.isEmpty())
            kept = after;
    }
    const QString word = unicode::lowercased(unicode::trimWhitespaceAndNewlines(kept));
    return word == u"high" || word == u"highest" || word == u"urgent";
}

std::optional<QString> raw(QStringView text)
{
    const FrontmatterDoc doc(text);
    const auto value = doc.value(key);
    return value ? value->stringValue() : std::nullopt;
}

bool flagged(QStringView text)
{
    return isFlagged(raw(text));
}

QString setting(bool flagged, QStringView text)
{
    FrontmatterDoc doc(text);
    if (flagged) {
        doc.set(key, YAMLValue::string(flaggedValue));
        return doc.serialized();
    }
    // Returning the input itself avoids any change that serialising could make.
    if (!doc.value(key))
        return text.toString();
    doc.remove(key);
    if (!doc.keys().isEmpty())
        return doc.serialized();
    QString body = doc.body;
    qsizetype start = 0;
    // A "\r" counts only as part of "\r\n": for "\r\n\nText" start goes 0, 2, 3 and "Text" is
    // left.
    while (start < body.size() && (body[start] == u'\n' || (body[start] == u'\r' && body.mid(start, 2) == u"\r\n")))
        start += body[start] == u'\r' ? 2 : 1;
    return body.mid(start);
}

} // namespace vesk::NotePriority
