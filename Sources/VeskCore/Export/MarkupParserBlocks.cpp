// The export parser's blocks other than lists: fenced code, headings, rules, block quotes with their callout
// headers, pipe tables and paragraphs. Every line is a view into the note's body; nothing here copies one.

#include "Export/MarkupParser.h"

#include "Export/MarkupParserSteps.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <iterator>

namespace vesk::MarkupParser {

namespace steps {

bool startsFence(QStringView trimmed) { return codeFence(trimmed).has_value(); }

bool isBlankLine(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

QStringView leadingSpacesAndTabsRemoved(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return line.mid(i);
}

bool beginsOtherBlock(QStringView raw, QStringView trimmed)
{
    return atxLevel(trimmed) || startsFence(trimmed) || isRule(trimmed) || listMarker(raw);
}

MarkupBlock headingBlock(int level, MarkupInlines inlines)
{
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::heading;
    block.level = level;
    block.inlines = std::move(inlines);
    return block;
}

// The text of an ATX heading after its opening marks: trimmed, without a closing run of "#" that stands
// apart from the text (or is all there is). A "#" touching the text is the text's own ("Learning C#").
QStringView headingText(QStringView afterMarks)
{
    QStringView text = unicode::trimSpaces(afterMarks);
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'#')
        --end;
    if (end == 0)
        return {};
    if (end < text.size() && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        text = unicode::trimSpaces(text.first(end));
    return text;
}

// ---- Fenced code ----

MarkupBlock fencedCode(const Lines& lines, qsizetype& i)
{
    const QStringView trimmed = unicode::trimSpaces(lines[size_t(i)]);
    const CodeFence fence = codeFence(trimmed).value_or(CodeFence{trimmed[0], 3});
    const QStringView info = unicode::trimSpaces(trimmed.mid(fence.run));
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::code;
    if (!info.isEmpty())
        block.language = info.toString();
    ++i;
    const qsizetype n = qsizetype(lines.size());
    // The code lines are joined with "\n" in one buffer, sized once.
    const qsizetype first = i;
    qsizetype units = 0;
    qsizetype end = i;
    for (; end < n; ++end) {
        if (fence.closedBy(unicode::trimSpaces(lines[size_t(end)])))
            break;
        units += lines[size_t(end)].size() + 1;
    }
    if (units > 0)
        block.text.reserve(units);
    for (qsizetype k = first; k < end; ++k) {
        if (k > first)
            block.text += u'\n';
        block.text += lines[size_t(k)];
    }
    i = end < n ? end + 1 : end; // the closing line is consumed
    return block;
}

} // namespace steps

std::optional<CodeFence> codeFence(QStringView trimmed)
{
    if (!trimmed.startsWith(u"~~~") && !trimmed.startsWith(u"```"))
        return std::nullopt;
    const QChar character = trimmed[0];
    qsizetype run = 3;
    while (run < trimmed.size() && trimmed[run] == character)
        ++run;
    // A backtick fence's info text holds no backtick: "```code``` and text" is a paragraph with code in it,
    // not a fence that would take the rest of the note.
    if (character == u'`' && trimmed.mid(run).contains(u'`'))
        return std::nullopt;
    return CodeFence{character, run};
}

bool CodeFence::closedBy(QStringView trimmed) const
{
    // A fence of four backticks holds lines of three (a note showing Markdown with its own fences), which
    // would otherwise end it and leave the rest of the note to a fence of its own.
    if (trimmed.size() < run)
        return false;
    for (QChar c : trimmed) {
        if (c != character)
            return false;
    }
    return true;
}

std::optional<int> atxLevel(QStringView trimmed)
{
    if (!trimmed.startsWith(u'#'))
        return std::nullopt;
    int count = 0;
    while (count < trimmed.size() && trimmed[count] == u'#')
        ++count;
    if (count > 6)
        return std::nullopt;
    if (count < trimmed.size() && trimmed[count] != u' ')
        return std::nullopt;
    return count;
}

std::optional<int> setextLevel(QStringView line)
{
    const QStringView t = unicode::trimSpaces(line);
    if (t.size() < 2)
        return std::nullopt;
    const QChar first = t[0];
    if (first != u'=' && first != u'-')
        return std::nullopt;
    for (QChar c : t) {
        if (c != first)
            return std::nullopt;
    }
    return first == u'=' ? 1 : 2;
}

bool isRule(QStringView trimmed)
{
    // At least three of one of "-", "*", "_" and nothing else, spaces (U+0020 only) between them ignored.
    qsizetype count = 0;
    QChar mark;
    for (QChar c : trimmed) {
        if (c == u' ')
            continue;
        if (count == 0) {
            if (c != u'-' && c != u'*' && c != u'_')
                return false;
            mark = c;
        } else if (c != mark) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

// ---- Block quotes and callouts ----

namespace {

QString upperFirstCharacter(const QString& text)
{
    if (text.isEmpty())
        return text;
    const qsizetype first = unicode::nextGraphemeBoundary(text, 0);
    return unicode::uppercased(QStringView(text).left(first)) + text.mid(first);
}

} // namespace

namespace steps {

MarkupBlock blockQuote(const Lines& lines, qsizetype& i, int depth)
{
    Lines collected;
    const qsizetype n = qsizetype(lines.size());
    while (i < n) {
        const QStringView t = unicode::trimSpaces(lines[size_t(i)]);
        if (t.startsWith(u'>')) {
            QStringView rest = t.mid(1);
            if (rest.startsWith(u' '))
                rest = rest.mid(1);
            collected.push_back(rest);
        } else if (t.isEmpty() || beginsOtherBlock(lines[size_t(i)], t)) {
            break;
        } else {
            collected.push_back(t);
        }
        ++i;
    }
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::quote;
    block.callout = callout(collected);
    block.blocks = parse(collected, depth + 1);
    return block;
}

} // namespace steps

std::optional<MarkupCallout> callout(Lines& lines)
{
    if (lines.empty())
        return std::nullopt;
    const QStringView header = lines.front();
    if (!header.startsWith(u"[!"))
        return std::nullopt;
    const qsizetype close = header.indexOf(u']');
    if (close <= 2)
        return std::nullopt;
    MarkupCallout result;
    result.kind = unicode::lowercased(header.mid(2, close - 2));
    QStringView rest = header.mid(close + 1);
    if (rest.startsWith(u'-') || rest.startsWith(u'+'))
        rest = rest.mid(1);
    result.title = unicode::trimmedSpaces(rest);
    if (result.title.isEmpty())
        result.title = upperFirstCharacter(result.kind);
    lines.erase(lines.begin());
    return result;
}

// ---- Tables ----

namespace steps {

MarkupBlock table(const Lines& lines, qsizetype& i, int depth)
{
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::table;
    for (const QStringView cell : splitRow(lines[size_t(i)]))
        block.header.push_back(inlines(cell, depth));
    block.alignments = *tableAlignments(lines[size_t(i + 1)]);
    i += 2;
    const qsizetype n = qsizetype(lines.size());
    while (i < n) {
        const QStringView t = unicode::trimSpaces(lines[size_t(i)]);
        if (t.isEmpty() || !t.contains(u'|'))
            break;
        std::vector<MarkupInlines> row;
        for (const QStringView cell : splitRow(lines[size_t(i)]))
            row.push_back(inlines(cell, depth));
        block.rows.push_back(std::move(row));
        ++i;
    }
    return block;
}

} // namespace steps

std::vector<QStringView> splitRow(QStringView line)
{
    QStringView t = unicode::trimSpaces(line);
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|'))
        t.chop(1);
    // An unescaped "|" ends a cell; a backslash takes the next character literally and stays in the cell
    // (the inline reader turns an escaped bar into a plain one). Each cell is trimmed.
    std::vector<QStringView> cells;
    qsizetype start = 0;
    bool escaped = false;
    for (qsizetype k = 0; k < t.size(); ++k) {
        const QChar c = t[k];
        if (escaped) {
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'|') {
            cells.push_back(unicode::trimSpaces(t.sliced(start, k - start)));
            start = k + 1;
        }
    }
    cells.push_back(unicode::trimSpaces(t.sliced(start)));
    return cells;
}

std::optional<std::vector<MarkupAlign>> tableAlignments(QStringView line)
{
    if (!line.contains(u'-') || !line.contains(u'|'))
        return std::nullopt;
    std::vector<MarkupAlign> alignments;
    for (const QStringView cell : splitRow(line)) {
        if (cell.isEmpty() || !cell.contains(u'-'))
            return std::nullopt;
        for (QChar c : cell) {
            if (c != u'-' && c != u':')
                return std::nullopt;
        }
        const bool left = cell.startsWith(u':');
        const bool right = cell.endsWith(u':');
        alignments.push_back(left && right ? MarkupAlign::center
                                 : right   ? MarkupAlign::right
                                 : left    ? MarkupAlign::left
                                           : MarkupAlign::none);
    }
    return alignments;
}

// ---- Paragraphs ----

namespace steps {

MarkupBlock paragraph(const Lines& lines, qsizetype& i, int depth)
{
    const qsizetype n = qsizetype(lines.size());
    qsizetype j = i;
    while (j < n) {
        const QStringView t = unicode::trimSpaces(lines[size_t(j)]);
        // The first line always belongs: at the nesting cap a quote or list line is read as text.
        if (j > i) {
            if (t.isEmpty() || atxLevel(t) || t.startsWith(u'>') || startsFence(t) || isRule(t)
                || listMarker(lines[size_t(j)]))
                break;
            if (j + 1 < n && setextLevel(lines[size_t(j + 1)]))
                break;
        }
        ++j;
    }
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::paragraph;
    for (qsizetype k = i; k < j; ++k) {
        QStringView line = lines[size_t(k)];
        const bool last = k + 1 == j;
        bool hard = false;
        // A backslash that is itself escaped ("C:\\\\") is text, and so is one that ends the paragraph:
        // only an odd run of backslashes before a following line is a break.
        qsizetype backslashes = 0;
        while (backslashes < line.size() && line[line.size() - 1 - backslashes] == u'\\')
            ++backslashes;
        if (backslashes % 2 == 1) {
            if (!last) {
                line.chop(1);
                hard = true;
            }
        } else if (line.endsWith(u"  ")) {
            hard = true;
        }
        MarkupInlines lineInlines = inlines(unicode::trimSpaces(line), depth);
        if (block.inlines.empty())
            block.inlines = std::move(lineInlines);
        else
            block.inlines.insert(block.inlines.end(), std::make_move_iterator(lineInlines.begin()),
                                 std::make_move_iterator(lineInlines.end()));
        if (!last)
            block.inlines.push_back(hard ? MarkupInline::hardBreak() : MarkupInline::softBreak());
    }
    i = j;
    return block;
}

} // namespace steps

} // namespace vesk::MarkupParser
