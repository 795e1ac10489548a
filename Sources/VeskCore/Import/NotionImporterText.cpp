// A Notion page's text made into a note: the repeated title heading removed, the leading block of property
// lines lifted into typed frontmatter values, property names made into keys. Pure functions.

#include "Import/NotionImporter.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

namespace vesk {

namespace {

// Counted in graphemes, not UTF-16 units, so an emoji or an accented letter costs one. A longer
// stretch before a colon is taken for prose.
constexpr qsizetype notionMaxPropertyName = 60;

bool notionBlank(QStringView line)
{
    return unicode::trimSpaces(line).isEmpty();
}

bool notionPropertyNameAllowed(QStringView name)
{
    if (name.isEmpty() || unicode::graphemeCount(name) > notionMaxPropertyName)
        return false;
    // These characters belong to Markdown markup such as headings, emphasis, code, links and
    // tables, so a line with one of them before its colon is read as page text.
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'#': case u'>': case u'*': case u'_': case u'`': case u'[': case u']': case u'(': case u')': case u'|':
            return false;
        default:
            break;
        }
    }
    // A leading dash means a list item, and "http" catches a bare web address, whose first colon
    // follows the scheme.
    return !name.startsWith(u'-') && !name.startsWith(QLatin1String("http"));
}

} // namespace

// Looks at the very first line alone: a text that opens with a blank line comes back unchanged.
// Blank lines after a removed heading go with it.
QString NotionImporter::stripTitleHeading(const QString& text, const QString& title)
{
    QStringList lines = text.split(u'\n');
    if (!lines.first().startsWith(QLatin1String("# ")))
        return text;
    const QString heading = unicode::trimmedSpaces(QStringView(lines.first()).mid(2));
    // The title comes from the file name, in which runs of spaces became one and characters a file name
    // cannot hold were replaced.
    const QString wanted = collapsedSpaces(title);
    if (collapsedSpaces(heading) != wanted && collapsedSpaces(Vault::sanitiseFilename(heading)) != wanted)
        return text;
    qsizetype first = 1;
    while (first < lines.size() && notionBlank(lines[first]))
        ++first;
    return lines.mid(first).join(u'\n');
}

// All or nothing: the block runs from the first non-blank line to the next blank one, and one line
// without a colon or with a refused name makes the whole block prose. Each refusal returns before
// the body is touched, so an empty result means an unchanged document.
std::vector<NotionImporter::Property> NotionImporter::liftProperties(FrontmatterDoc& document)
{
    const QStringList lines = document.body.split(u'\n');
    qsizetype start = 0;
    while (start < lines.size() && notionBlank(lines[start]))
        ++start;
    if (start == lines.size())
        return {};
    qsizetype end = start;
    std::vector<std::pair<QString, QString>> raw;
    while (end < lines.size() && !notionBlank(lines[end])) {
        const QString& line = lines[end];
        // The first colon splits the line, so "Start: 10:30" gives the name "Start" and the value
        // "10:30".
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return {};
        const QStringView name = unicode::trimSpaces(QStringView(line).left(colon));
        if (!notionPropertyNameAllowed(name))
            return {};
        raw.emplace_back(name.toString(), unicode::trimmedSpaces(QStringView(line).mid(colon + 1)));
        ++end;
    }
    std::vector<Property> properties;
    properties.reserve(raw.size());
    for (const auto& [name, value] : raw)
        properties.emplace_back(slug(name), parseProperty(name, value));
    // A lone line is weak evidence of a property block. "Note: remember to call the office today"
    // has a value of 33 graphemes with spaces in it, so it stays in the body as a sentence.
    if (properties.size() == 1) {
        const YAMLValue& only = properties.front().second;
        if (only.isNull())
            return {};
        if (only.kind() == YAMLValue::Kind::string) {
            const QString text = only.stringValue().value_or(QString());
            if (text.contains(u' ') && unicode::graphemeCount(text) > 24)
                return {};
        }
    }
    qsizetype rest = end;
    while (rest < lines.size() && notionBlank(lines[rest]))
        ++rest;
    document.body = lines.mid(rest).join(u'\n');
    return properties;
}

const QSet<QString>& NotionImporter::listValuedKeys()
{
    static const QSet<QString> keys = {QStringLiteral("tags"),     QStringLiteral("tag"),        QStringLiteral("keywords"),
                                       QStringLiteral("categories"), QStringLiteral("category"), QStringLiteral("labels")};
    return keys;
}

// The key is matched in lower case as the exported name, not as its slug. Under "Tags", "a, , b"
// gives the list a, b; a single tag without a comma is left to the scalar parser.
YAMLValue NotionImporter::parseProperty(const QString& key, const QString& value)
{
    if (value.isEmpty())
        return YAMLValue::null();
    if (listValuedKeys().contains(unicode::lowercased(key)) && value.contains(u',')) {
        std::vector<YAMLValue> items;
        for (const QString& piece : value.split(u',')) {
            QString item = unicode::trimmedSpaces(piece);
            if (!item.isEmpty())
                items.push_back(YAMLValue::string(std::move(item)));
        }
        return YAMLValue::list(std::move(items));
    }
    return YAMLScalar::parse(value);
}

// "Due  Date!" becomes "due-date", and a name with no letter or digit becomes "property".
// Different names can therefore end as the same key.
QString NotionImporter::slug(const QString& name)
{
    const QString lower = unicode::lowercased(name);
    QString out;
    out.reserve(lower.size());
    bool dashed = false; // the output ends with a dash this walk appended
    unicode::forEachGrapheme(lower, [&](TextRange cluster) {
        const QStringView text = QStringView(lower).mid(cluster.location, cluster.length);
        // The first scalar decides for the whole grapheme, so a letter keeps the combining marks
        // that follow it.
        if (unicode::isAlphanumeric(unicode::scalarAt(text, 0))) {
            out += text;
            dashed = false;
        } else if (!out.isEmpty() && !dashed) {
            out += u'-';
            dashed = true;
        }
    });
    while (out.endsWith(u'-'))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("property") : out;
}

} // namespace vesk
