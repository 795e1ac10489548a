#include "Editor/BlockCommands.h"

#include "Editor/LineCharacters.h"
#include "Editor/MarkdownTable.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace vesk::BlockModel {

namespace {

using Tag = MarkdownBlock::Kind::Tag;
using Lines = QList<QStringView>;

QString joined(const Lines& lines, qsizetype sizeHint)
{
    QString text;
    text.reserve(sizeHint);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += lines[i];
    }
    return text;
}

// The fence mark ("```" or "~~~") a trimmed line begins with, or an empty view.
QStringView fenceMark(QStringView trimmed)
{
    if (characters::startsWith(trimmed, u"```") || characters::startsWith(trimmed, u"~~~"))
        return trimmed.first(3);
    return {};
}

// The units of the line's leading spaces and tabs (whole characters only, as indentLevel counts them).
qsizetype leadingIndentLength(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t') && characters::isBoundary(line, i + 1))
        ++i;
    return i;
}

// Which lines renumbering must leave alone: those of the frontmatter and those of fenced code blocks,
// their fence lines included. Fences pair up as in `blocks()`: the same three marks close a block.
std::vector<bool> untouchableLines(QStringView text, const Lines& lines)
{
    std::vector<bool> untouchable(size_t(lines.size()), false);
    qsizetype i = 0;
    if (const auto frontmatter = MarkdownSpans::frontmatterRange(text)) {
        // A "\n" line belongs to the frontmatter when it ends, its "\n" included, within the block.
        qsizetype offset = 0;
        while (i < lines.size()) {
            const qsizetype end = offset + lines[i].size() + (i + 1 < lines.size() ? 1 : 0);
            if (end > frontmatter->end())
                break;
            untouchable[size_t(i)] = true;
            offset = end;
            ++i;
        }
    }
    QStringView openMark;
    for (; i < lines.size(); ++i) {
        const QStringView trimmed = unicode::trimSpaces(lines[i]);
        if (openMark.isEmpty()) {
            openMark = fenceMark(trimmed);
            untouchable[size_t(i)] = !openMark.isEmpty();
        } else {
            untouchable[size_t(i)] = true;
            if (characters::startsWith(trimmed, openMark))
                openMark = {};
        }
    }
    return untouchable;
}

// Numbers the ordered items among lines[first..last] in place of the originals, appending every line of
// that stretch to `out` ("\n" before each but the first).
void appendRenumbered(const Lines& lines, qsizetype first, qsizetype last, const std::vector<bool>& untouchable,
                      QString& out)
{
    std::map<qsizetype, qint64> counts; // indent level -> items counted at that level
    for (qsizetype i = first; i <= last; ++i) {
        if (i > first)
            out += u'\n';
        const QStringView line = lines[i];
        if (untouchable[size_t(i)]) {
            counts.clear();
            out += line;
            continue;
        }
        const Classification classified = classify(line);
        switch (classified.kind.tag) {
        case Tag::ordered: {
            const qsizetype level = indentLevel(line);
            const qint64 count = ++counts[level];
            counts.erase(counts.upper_bound(level), counts.end());
            out += indentString(level);
            out += QString::number(count);
            out += u". ";
            out += classified.content;
            break;
        }
        case Tag::bullet:
        case Tag::task:
            out += line;
            break;
        default:
            counts.clear();
            out += line;
            break;
        }
    }
}

std::optional<qsizetype> blockIndex(const std::vector<MarkdownBlock>& blocks, qsizetype line)
{
    const auto found = std::find_if(blocks.begin(), blocks.end(),
                                    [&](const MarkdownBlock& block) { return block.lineRange.contains(line); });
    if (found == blocks.end())
        return std::nullopt;
    return qsizetype(found - blocks.begin());
}

} // namespace

std::map<qsizetype, qsizetype> tableLines(QStringView text)
{
    std::map<qsizetype, qsizetype> result;
    if (!text.contains(u'|'))
        return result;
    const auto found = MarkdownTable::tables(text, std::nullopt, MarkdownSpans::frontmatterRange(text));
    // Tables come in text order, so the line feeds are counted in one pass.
    qsizetype position = 0;
    qsizetype lineFeeds = 0;
    const auto lineFeedsBefore = [&](qsizetype offset) {
        lineFeeds += text.sliced(position, offset - position).count(u'\n');
        position = offset;
        return lineFeeds;
    };
    for (const MarkdownTable::Table& table : found) {
        const qsizetype first = lineFeedsBefore(table.range.location);
        const qsizetype last = lineFeedsBefore(table.lastRow().line.location);
        auto [entry, inserted] = result.emplace(first, last);
        if (!inserted)
            entry->second = std::max(entry->second, last);
    }
    return result;
}

std::vector<MarkdownBlock> blocks(QStringView text)
{
    const Lines lines = lines::splitOnLineFeed(text);
    const auto tables = tableLines(text);
    const qsizetype count = lines.size();
    std::vector<MarkdownBlock> result;
    for (qsizetype i = 0; i < count;) {
        const QStringView line = lines[i];
        const QStringView trimmed = unicode::trimSpaces(line);
        if (const QStringView mark = fenceMark(trimmed); !mark.isEmpty()) {
            qsizetype end = count - 1;
            for (qsizetype j = i + 1; j < count; ++j) {
                if (characters::startsWith(unicode::trimSpaces(lines[j]), mark)) {
                    end = j;
                    break;
                }
            }
            const QString language = unicode::trimmedSpaces(trimmed.sliced(3));
            result.push_back(MarkdownBlock{
                MarkdownBlock::Kind::code(language.isEmpty() ? std::nullopt : std::optional<QString>(language)),
                {i, end}, indentLevel(line), language});
            i = end + 1;
        } else if (const auto table = tables.find(i); table != tables.end()) {
            const qsizetype end = std::clamp(table->second, i, count - 1);
            result.push_back(MarkdownBlock{MarkdownBlock::Kind::table(), {i, end}, indentLevel(line), trimmed.toString()});
            i = end + 1;
        } else {
            Classification classified = classify(line);
            result.push_back(MarkdownBlock{std::move(classified.kind), {i, i}, indentLevel(line),
                                           std::move(classified.content)});
            ++i;
        }
    }
    return result;
}

QString turnInto(QStringView line, const MarkdownBlock::Kind& kind, qint64 number)
{
    const QString content = classify(line).content;
    switch (kind.tag) {
    case Tag::code:
        return QStringLiteral("```\n") + content + QStringLiteral("\n```");
    case Tag::paragraph:
        return indentString(indentLevel(line)) + content;
    case Tag::blank:
        return QString();
    case Tag::divider:
        return QStringLiteral("---");
    default:
        return indentString(indentLevel(line)) + kind.marker(number) + content;
    }
}

std::optional<QString> continuation(QStringView line)
{
    const Classification classified = classify(line);
    if (classified.content.isEmpty())
        return std::nullopt;
    const QString prefix = indentString(indentLevel(line));
    switch (classified.kind.tag) {
    case Tag::ordered:
        // The largest number has no successor; offering a plain line beats wrapping to a negative number.
        if (classified.kind.number == std::numeric_limits<qint64>::max())
            return std::nullopt;
        return prefix + QString::number(classified.kind.number + 1) + QStringLiteral(". ");
    case Tag::task:
        return prefix + QStringLiteral("- [ ] ");
    case Tag::bullet:
        return prefix + QStringLiteral("- ");
    case Tag::quote:
    case Tag::callout:
        return prefix + QStringLiteral("> ");
    default:
        return std::nullopt;
    }
}

bool shouldExitList(QStringView line)
{
    const Classification classified = classify(line);
    return classified.kind.isListItem() && classified.content.isEmpty();
}

QString indent(QStringView line)
{
    return indentString(indentLevel(line) + 1).append(line.sliced(leadingIndentLength(line)));
}

QString outdent(QStringView line)
{
    const QStringView rest = line.sliced(leadingIndentLength(line));
    const qsizetype level = indentLevel(line);
    return level >= 1 ? indentString(level - 1).append(rest) : rest.toString();
}

QString renumberOrderedLists(QStringView text)
{
    const Lines lines = lines::splitOnLineFeed(text);
    QString out;
    out.reserve(text.size() + 16);
    appendRenumbered(lines, 0, lines.size() - 1, untouchableLines(text, lines), out);
    return out;
}

std::optional<BlockEdit> moveBlock(QStringView text, qsizetype line, bool up)
{
    const std::vector<MarkdownBlock> all = blocks(text);
    const auto index = blockIndex(all, line);
    if (!index)
        return std::nullopt;
    const qsizetype neighbourIndex = up ? *index - 1 : *index + 1;
    if (neighbourIndex < 0 || neighbourIndex >= qsizetype(all.size()))
        return std::nullopt;
    const MarkdownBlock::LineRange moved = all[size_t(*index)].lineRange;
    const MarkdownBlock::LineRange neighbour = all[size_t(neighbourIndex)].lineRange;
    const MarkdownBlock::LineRange first = up ? neighbour : moved;
    const MarkdownBlock::LineRange second = up ? moved : neighbour;

    const Lines lines = lines::splitOnLineFeed(text);
    Lines reordered;
    reordered.reserve(lines.size());
    reordered.append(lines.first(first.first));
    reordered.append(lines.sliced(second.first, second.count()));
    reordered.append(lines.sliced(first.first, first.count()));
    reordered.append(lines.sliced(second.last + 1));

    const qsizetype newFirst = up ? first.first : first.first + neighbour.count();
    return BlockEdit{joined(reordered, text.size()), {newFirst, newFirst + moved.count() - 1}};
}

std::optional<BlockEdit> duplicateBlock(QStringView text, qsizetype line)
{
    const std::vector<MarkdownBlock> all = blocks(text);
    const auto index = blockIndex(all, line);
    if (!index)
        return std::nullopt;
    const MarkdownBlock::LineRange block = all[size_t(*index)].lineRange;
    const Lines lines = lines::splitOnLineFeed(text);
    const Lines copy = lines.sliced(block.first, block.count());
    Lines result;
    result.reserve(lines.size() + copy.size());
    result.append(lines.first(block.last + 1));
    result.append(copy);
    result.append(lines.sliced(block.last + 1));
    qsizetype copyLength = copy.size();
    for (const QStringView piece : copy)
        copyLength += piece.size();
    return BlockEdit{joined(result, text.size() + copyLength), {block.last + 1, block.last + block.count()}};
}

} // namespace vesk::BlockModel
