#include "Capture/CaptureEntry.h"

#include "Capture/TemplateEngine.h"
#include "Markdown/CommonMark.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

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

namespace {

// A heading of the note's top level as CommonMark reads it (ATX or setext): its first line, its level and
// its text as written (between the marks), case-folded.
struct Heading {
    qsizetype line = 0;
    int level = 0;
    QString folded;
};

QString foldedContent(const CommonMarkTree& tree, cmark_node* heading)
{
    cmark_node* first = CommonMarkTree::firstChild(heading);
    if (!first)
        return {};
    cmark_node* last = first;
    while (cmark_node* next = CommonMarkTree::next(last))
        last = next;
    const qsizetype start = tree.range(first).location;
    const qsizetype end = tree.range(last).end();
    if (start < 0 || end < start || end > tree.text().size())
        return {};
    return unicode::caseFolded(unicode::trimWhitespaceAndNewlines(tree.text().sliced(start, end - start)));
}

std::vector<Heading> topLevelHeadings(const CommonMarkTree& tree)
{
    std::vector<Heading> out;
    for (cmark_node* node = CommonMarkTree::firstChild(tree.root()); node; node = CommonMarkTree::next(node)) {
        if (CommonMarkTree::kind(node) == CommonMarkTree::Kind::heading)
            out.push_back({tree.firstLine(node), CommonMarkTree::headingLevel(node), foldedContent(tree, node)});
    }
    return out;
}

// The heading setting read as a heading of its own, or absent for plain text.
std::optional<Heading> settingAsHeading(const QString& setting)
{
    const CommonMarkTree tree(setting);
    cmark_node* first = CommonMarkTree::firstChild(tree.root());
    if (!first || CommonMarkTree::next(first) || CommonMarkTree::kind(first) != CommonMarkTree::Kind::heading)
        return std::nullopt;
    return Heading{0, CommonMarkTree::headingLevel(first), foldedContent(tree, first)};
}

// Whether each line lies in code or raw HTML (at any depth), where nothing is a heading or a section title.
std::vector<bool> codeAndHTMLLines(const CommonMarkTree& tree)
{
    std::vector<bool> out(size_t(tree.lineCount()), false);
    tree.walk([&](cmark_node* node) {
        const CommonMarkTree::Kind kind = CommonMarkTree::kind(node);
        if (kind == CommonMarkTree::Kind::codeBlock || kind == CommonMarkTree::Kind::htmlBlock) {
            for (qsizetype line = tree.firstLine(node); line <= tree.lastLine(node) && line < tree.lineCount(); ++line)
                out[size_t(line)] = true;
            return false;
        }
        return CommonMarkTree::isBlock(kind);
    });
    return out;
}

// Where an entry goes in the section that starts at line `index`: after its last non-blank line, before
// the next heading of `headings` at the same or a higher level (`level` 0: the section runs to the end).
qsizetype endOfSection(const QStringList& lines, const std::vector<Heading>& headings, qsizetype index, int level)
{
    qsizetype end = lines.size();
    for (const Heading& heading : headings) {
        if (heading.line > index && heading.level <= level) {
            end = std::min(end, heading.line);
            break;
        }
    }
    while (end > index + 1 && isBlank(lines[end - 1]))
        --end;
    return end;
}

} // namespace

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
        // A heading setting finds a heading of the note with its level and text (ATX or setext, never a
        // line in code); a plain one the first line outside code and HTML that reads the same.
        const CommonMarkTree tree(text);
        const std::vector<Heading> headings = topLevelHeadings(tree);
        std::optional<std::pair<qsizetype, int>> section; // its first line and level
        if (const std::optional<Heading> setting = settingAsHeading(wanted)) {
            const auto found = std::find_if(headings.cbegin(), headings.cend(), [&](const Heading& h) {
                return h.level == setting->level && h.folded == setting->folded;
            });
            if (found != headings.cend())
                section = std::make_pair(found->line, found->level);
        } else {
            const QString folded = unicode::caseFolded(wanted);
            const std::vector<bool> code = codeAndHTMLLines(tree);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if ((i >= qsizetype(code.size()) || !code[size_t(i)])
                    && unicode::caseFolded(unicode::trimWhitespaceAndNewlines(lines[i])) == folded) {
                    section = std::make_pair(i, 0);
                    break;
                }
            }
        }
        if (section && section->first < lines.size()) {
            lines.insert(endOfSection(lines, headings, section->first, section->second), entry);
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
    // One line alone is a heading only when it is an ATX heading (a setext heading takes two).
    const std::optional<Heading> heading = settingAsHeading(unicode::trimmedWhitespaceAndNewlines(line));
    return heading ? heading->level : 0;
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
