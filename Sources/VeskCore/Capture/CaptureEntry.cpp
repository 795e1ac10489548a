#include "Capture/CaptureEntry.h"

#include "Capture/TemplateEngine.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>

namespace vesk {

namespace {

bool isBlank(QStringView line)
{
    return unicode::trimWhitespaceAndNewlines(line).isEmpty();
}

} // namespace

namespace CaptureEntry {

QString make(const QString& text, const QString& format, const QDateTime& date, const QByteArray& zone)
{
    const QString prefix = TemplateEngine::expand(format, TemplateContext {QString(), date, zone}).text;
    QString normalised = text;
    normalised.replace(u"\r\n"_qs, u"\n"_qs);
    const QStringList lines = normalised.split(u'\n');

    QString entry = prefix + lines.first();
    if (lines.size() == 1)
        return entry;
    const qsizetype column = contentColumn(prefix);
    if (column == 0) {
        entry += u'\n';
        entry += lines.mid(1).join(u'\n');
        return entry;
    }
    const QString indent(column, u' ');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        entry += u'\n';
        if (!lines[i].isEmpty())
            entry += indent + lines[i];
    }
    return entry;
}

qsizetype contentColumn(QStringView line)
{
    qsizetype leadUnits = 0;
    while (leadUnits < line.size() && (line[leadUnits] == u' ' || line[leadUnits] == u'\t'))
        ++leadUnits;
    const QStringView rest = line.mid(leadUnits);

    qsizetype markerUnits = 0;
    if (!rest.isEmpty() && (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+')) {
        markerUnits = 1;
    } else {
        // Unicode \d: an ordered marker of any decimal digits.
        static const QRegularExpression ordered(
            QStringLiteral(R"(^\d+[.)])"), QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch match = ordered.match(rest);
        if (!match.hasMatch())
            return 0;
        markerUnits = match.capturedLength();
    }
    const QStringView after = rest.mid(markerUnits);
    if (!after.isEmpty() && after[0] != u' ')
        return 0;
    qsizetype spaces = 0;
    while (spaces < after.size() && after[spaces] == u' ')
        ++spaces;
    return unicode::graphemeCount(line.left(leadUnits)) + unicode::graphemeCount(rest.left(markerUnits))
        + std::clamp<qsizetype>(spaces, 1, 4);
}

} // namespace CaptureEntry

namespace CaptureMarkdown {

QString append(const QString& entry, const QString& heading, const QString& body)
{
    const bool crlf = body.contains(u"\r\n"_qs);
    QString text = body;
    if (crlf)
        text.replace(u"\r\n"_qs, u"\n"_qs);
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();

    const QString wanted = unicode::trimmedWhitespaceAndNewlines(heading);
    if (wanted.isEmpty()) {
        appendBlock(lines, entry);
    } else {
        const QString folded = unicode::caseFolded(wanted);
        const auto found = std::find_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return unicode::caseFolded(unicode::trimWhitespaceAndNewlines(line)) == folded;
        });
        if (found != lines.cend()) {
            const qsizetype index = found - lines.cbegin();
            lines.insert(endOfSection(lines, index, level(wanted)), entry);
        } else {
            appendBlock(lines, wanted);
            lines.append(QString());
            lines.append(entry);
        }
    }

    QString result = lines.join(u'\n');
    result += u'\n';
    if (crlf)
        result.replace(u'\n', u"\r\n"_qs);
    return result;
}

int level(QStringView line)
{
    const QStringView trimmed = unicode::trimWhitespaceAndNewlines(line);
    qsizetype count = 0;
    while (count < trimmed.size() && trimmed[count] == u'#')
        ++count;
    if (count < 1 || count > 6)
        return 0;
    const QStringView after = trimmed.mid(count);
    return after.isEmpty() || after[0] == u' ' ? int(count) : 0;
}

qsizetype endOfSection(const QStringList& lines, qsizetype index, int level)
{
    qsizetype end = lines.size();
    for (qsizetype i = index + 1; i < lines.size(); ++i) {
        const int found = CaptureMarkdown::level(lines[i]);
        if (found >= 1 && found <= level) {
            end = i;
            break;
        }
    }
    while (end > index + 1 && isBlank(lines[end - 1]))
        --end;
    return end;
}

void appendBlock(QStringList& lines, const QString& block)
{
    while (!lines.isEmpty() && isBlank(lines.last()))
        lines.removeLast();
    if (!lines.isEmpty())
        lines.append(QString());
    lines.append(block);
}

} // namespace CaptureMarkdown

} // namespace vesk
