#include "Capture/TemplateEngine.h"

#include "Capture/CaptureDates.h"

#include <QHash>
#include <QRegularExpression>

namespace vesk::TemplateEngine {

namespace {

// Two braces, the name, an optional day offset, an optional ":pattern", two braces. Unicode \s and \d: any
// whitespace (line breaks too) may surround the name, and an offset of non-ASCII digits still makes a token
// (its offset then reads as 0).
const QRegularExpression& tokenExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\{\{\s*([A-Za-z]+)\s*([+-]\d+)?\s*(?::([^}]*))?\}\})"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// A signed decimal of ASCII digits that fits in 64 bits (a leading "+" allowed), else 0.
qint64 offsetOf(QStringView text)
{
    if (text.size() < 2)
        return 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

ExpandedTemplate expand(const QString& text, const TemplateContext& context)
{
    const QRegularExpression& expression = tokenExpression();
    if (!expression.isValid())
        return {text, std::nullopt};
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    if (!matches.hasNext())
        return {text, std::nullopt};

    // One reading of the host's zone for the whole expansion, so every token is written in the same zone.
    const QByteArray zone = resolvedZoneID(context.timeZone);
    VeskGregorian::Days* days = nullptr; // the thread's calendar for the zone, taken at the first date token
    // Pattern views point into the template or into the two defaults, which outlive the expansion.
    static const QString defaultDate = QStringLiteral("yyyy-MM-dd");
    static const QString defaultTime = QStringLiteral("HH:mm");
    QHash<std::pair<qint64, QStringView>, QString> written; // what ICU wrote for an offset and pattern
    QHash<QStringView, std::shared_ptr<const PatternFormatter>>
        formatters; // by pattern, for this expansion's zone
    QHash<qint64, std::pair<QDateTime, std::optional<DayFields>>> moments; // by day offset
    ExpandedTemplate result;
    result.text.reserve(text.size());
    qsizetype read = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.text += QStringView(text).mid(read, match.capturedStart() - read);
        read = match.capturedEnd();

        // Names are ASCII letters: compared without regard to case, without making a lower-cased copy.
        const QStringView name = match.capturedView(1);
        auto is = [&](QStringView wanted) { return name.compare(wanted, Qt::CaseInsensitive) == 0; };
        if (is(u"cursor")) {
            if (!result.cursor)
                result.cursor = result.text.size();
            continue;
        }
        if (is(u"title")) {
            result.text += context.title;
            continue;
        }
        const bool isDate = is(u"date");
        if (!isDate && !is(u"time")) {
            result.text += match.capturedView(0);
            continue;
        }
        const qint64 offset = match.capturedStart(2) >= 0 ? offsetOf(match.capturedView(2)) : 0;
        const QStringView pattern = match.capturedStart(3) >= 0 ? match.capturedView(3)
            : isDate                                            ? QStringView(defaultDate)
                                                                : QStringView(defaultTime);
        auto formatter = formatters.constFind(pattern);
        if (formatter == formatters.cend())
            formatter = formatters.insert(
                pattern, VeskFormatterCache::shared().formatter(pattern.toString(), zone));
        // The moment of an offset and its calendar fields are worked out once per expansion; common patterns
        // are written from the fields, others by ICU, once per offset and pattern.
        auto moment = moments.constFind(offset);
        if (moment == moments.cend()) {
            if (!days)
                days = &VeskGregorian::Days::forThread(zone);
            auto shifted = days->addingDaysWithFields(context.date, offset);
            if (!shifted) // beyond the calendar: the unshifted moment
                shifted = days->addingDaysWithFields(context.date, 0);
            moment = moments.insert(offset, shifted.value_or(std::make_pair(context.date, std::nullopt)));
        }
        if (moment->second && (*formatter)->appendFields(*moment->second, result.text))
            continue;
        auto known = written.constFind({offset, pattern});
        if (known == written.cend())
            known = written.insert({offset, pattern}, (*formatter)->format(moment->first));
        result.text += *known;
    }
    result.text += QStringView(text).mid(read);
    return result;
}

} // namespace vesk::TemplateEngine
