#include "Export/MarkupParser.h"

#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <map>

namespace vesk {

bool operator==(const MarkupBlock& a, const MarkupBlock& b)
{
    return a.kind == b.kind && a.level == b.level && a.inlines == b.inlines && a.language == b.language
        && a.text == b.text && a.ordered == b.ordered && a.start == b.start && a.items == b.items
        && a.callout == b.callout && a.blocks == b.blocks && a.header == b.header && a.alignments == b.alignments
        && a.rows == b.rows;
}

QString rawValue(MarkupAlign align)
{
    switch (align) {
    case MarkupAlign::left: return QStringLiteral("left");
    case MarkupAlign::center: return QStringLiteral("center");
    case MarkupAlign::right: return QStringLiteral("right");
    case MarkupAlign::none: return QStringLiteral("none");
    }
    return {};
}

namespace MarkupParser {

namespace {

using LinkRewriter::Chars;

bool charIs(const Chars& chars, qsizetype index, char16_t c)
{
    return index >= 0 && index < qsizetype(chars.size()) && chars[size_t(index)].size() == 1
        && chars[size_t(index)][0] == QChar(c);
}

bool startsFence(QStringView trimmed)
{
    if (trimmed.startsWith(u"~~~"))
        return true;
    if (!trimmed.startsWith(u"```"))
        return false;
    // A backtick fence's info text holds no backtick: "```code``` and text" is a paragraph with code in it,
    // not a fence that would take the rest of the note.
    qsizetype run = 3;
    while (run < trimmed.size() && trimmed[run] == u'`')
        ++run;
    return !trimmed.mid(run).contains(u'`');
}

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

MarkupBlock headingBlock(int level, MarkupInlines inlines)
{
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::heading;
    block.level = level;
    block.inlines = std::move(inlines);
    return block;
}

QString upperFirstCharacter(const QString& text)
{
    if (text.isEmpty())
        return text;
    const qsizetype first = unicode::nextGraphemeBoundary(text, 0);
    return unicode::uppercased(QStringView(text).left(first)) + text.mid(first);
}

// Whether the characters from `i` begin with the given ASCII text.
bool charsStartWith(const Chars& chars, qsizetype i, const char16_t* text)
{
    for (qsizetype k = 0; text[k]; ++k) {
        if (!charIs(chars, i + k, text[k]))
            return false;
    }
    return true;
}

bool isEscapable(QStringView c)
{
    static const QString escapable = QStringLiteral("\\`*_{}[]()#+-.!|~=<>");
    return c.size() == 1 && escapable.contains(c[0]);
}

// The characters that may begin an inline element; every other character is plain text.
bool isInlineSpecial(QStringView c)
{
    if (c.size() != 1)
        return false;
    switch (c[0].unicode()) {
    case u'\\': case u'`': case u'!': case u'[': case u'<': case u'~': case u'=': case u'*': case u'_':
        return true;
    default:
        return false;
    }
}

bool isLetterOrNumberChar(QStringView c)
{
    return !c.isEmpty() && unicode::isAlphanumeric(unicode::scalarAt(c, 0));
}

bool isWhitespaceChar(QStringView c)
{
    return !c.isEmpty() && unicode::isSpaceOrTab(unicode::scalarAt(c, 0));
}

// The inline reader of one text. Searches that fail are remembered by their start: a search for a closing
// run that finds none from some position finds none from any later one either, so no line of delimiters
// makes the reader quadratic in its most common shapes.
class InlineReader {
public:
    InlineReader(QStringView text, int depth)
        : m_text(text.toString())
        , m_chars(LinkRewriter::charsOf(m_text))
        , m_depth(depth)
    {
    }

    MarkupInlines read()
    {
        // How many equal one-unit characters follow each position, itself included: counting a run is then
        // one look, however long the run.
        m_matches = LinkRewriter::bracketMatches(m_chars);
        m_closings = LinkRewriter::wikilinkClosings(m_chars);
        m_runLength.assign(m_chars.size() + 1, 0);
        for (qsizetype k = qsizetype(m_chars.size()) - 1; k >= 0; --k) {
            const QStringView c = m_chars[size_t(k)];
            const bool sameAsNext = k + 1 < qsizetype(m_chars.size()) && c.size() == 1 && m_chars[size_t(k + 1)] == c;
            m_runLength[size_t(k)] = sameAsNext ? m_runLength[size_t(k + 1)] + 1 : 1;
        }
        const qsizetype n = qsizetype(m_chars.size());
        qsizetype i = 0;
        while (i < n) {
            const QStringView c = m_chars[size_t(i)];
            if (!isInlineSpecial(c)) {
                // A run of plain characters is one view of the text: appended at once.
                qsizetype j = i + 1;
                while (j < n && !isInlineSpecial(m_chars[size_t(j)]))
                    ++j;
                const QStringView last = m_chars[size_t(j - 1)];
                m_pending.append(QStringView(c.data(), last.data() + last.size() - c.data()));
                i = j;
                continue;
            }
            if (charIs(m_chars, i, u'\\') && i + 1 < n && isEscapable(m_chars[size_t(i + 1)])) {
                m_pending.append(m_chars[size_t(i + 1)]);
                i += 2;
                continue;
            }
            if (charIs(m_chars, i, u'`')) {
                i = codeSpan(i);
                continue;
            }
            if (charsStartWith(m_chars, i, u"![[") && i + 2 < n) {
                if (const auto j = LinkRewriter::closingWikilink(m_chars, i + 3, &m_closings)) {
                    emit(MarkupInline::wikilinkTo(WikilinkParts(LinkRewriter::joined(m_chars, i + 3, *j)), true));
                    i = *j + 2;
                    continue;
                }
            }
            if (charsStartWith(m_chars, i, u"[[")) {
                if (const auto j = LinkRewriter::closingWikilink(m_chars, i + 2, &m_closings)) {
                    emit(MarkupInline::wikilinkTo(WikilinkParts(LinkRewriter::joined(m_chars, i + 2, *j)), false));
                    i = *j + 2;
                    continue;
                }
            }
            if (charsStartWith(m_chars, i, u"![")) {
                if (const auto link = LinkRewriter::markdownLink(m_chars, i + 1, &m_matches)) {
                    emit(MarkupInline::image(link->text, link->url));
                    i = link->end;
                    continue;
                }
            }
            if (charIs(m_chars, i, u'[')) {
                if (const auto link = LinkRewriter::markdownLink(m_chars, i, &m_matches)) {
                    emit(MarkupInline::link(inlines(link->text, m_depth + 1), link->url));
                    i = link->end;
                    continue;
                }
            }
            if (charIs(m_chars, i, u'<') && i + 1 < n) {
                if (const auto end = autolink(i)) {
                    i = *end;
                    continue;
                }
            }
            if (charsStartWith(m_chars, i, u"~~")) {
                if (const auto end = doubled(i, u"~", MarkupInline::Kind::strike)) {
                    i = *end;
                    continue;
                }
            }
            if (charsStartWith(m_chars, i, u"==")) {
                if (const auto end = doubled(i, u"=", MarkupInline::Kind::highlight)) {
                    i = *end;
                    continue;
                }
            }
            if (charIs(m_chars, i, u'*') || charIs(m_chars, i, u'_')) {
                i = emphasis(i);
                continue;
            }
            m_pending.append(c);
            ++i;
        }
        flush();
        return std::move(m_out);
    }

private:
    void flush()
    {
        if (!m_pending.isEmpty()) {
            m_out.push_back(MarkupInline::plain(m_pending));
            m_pending.clear();
        }
    }
    void emit(MarkupInline element)
    {
        flush();
        m_out.push_back(std::move(element));
    }

    qsizetype codeSpan(qsizetype i)
    {
        const qsizetype run = m_runLength[size_t(i)];
        const std::optional<qsizetype> close = closingBackticks(i + run, run);
        if (!close) {
            m_pending.append(u'`');
            return i + 1;
        }
        qsizetype from = i + run;
        qsizetype to = *close;
        if (to - from > 1 && charIs(m_chars, from, u' ') && charIs(m_chars, to - 1, u' ')) {
            ++from;
            --to;
        }
        emit(MarkupInline::codeSpan(LinkRewriter::joined(m_chars, from, to)));
        return *close + run;
    }

    // The first run of exactly `count` backticks starting at or after `from`, where `from` is never inside a
    // run: the start of every whole run, by length, is listed once per line.
    std::optional<qsizetype> closingBackticks(qsizetype from, qsizetype count)
    {
        if (!m_backtickRunsListed) {
            m_backtickRunsListed = true;
            for (qsizetype k = 0; k < qsizetype(m_chars.size());) {
                if (charIs(m_chars, k, u'`')) {
                    m_backtickRuns[m_runLength[size_t(k)]].push_back(k);
                    k += m_runLength[size_t(k)];
                } else {
                    ++k;
                }
            }
        }
        const auto runs = m_backtickRuns.find(count);
        if (runs == m_backtickRuns.end())
            return std::nullopt;
        const auto found = std::lower_bound(runs->second.begin(), runs->second.end(), from);
        if (found == runs->second.end())
            return std::nullopt;
        return *found;
    }

    std::optional<qsizetype> autolink(qsizetype i)
    {
        if (m_noCloseAngleFrom >= 0 && i >= m_noCloseAngleFrom)
            return std::nullopt;
        const qsizetype n = qsizetype(m_chars.size());
        qsizetype k = i + 1;
        while (k < n && !charIs(m_chars, k, u'>'))
            ++k;
        if (k >= n) {
            m_noCloseAngleFrom = i;
            return std::nullopt;
        }
        const QString inside = LinkRewriter::joined(m_chars, i + 1, k);
        for (qsizetype m = i + 1; m < k; ++m) {
            if (isWhitespaceChar(m_chars[size_t(m)]))
                return std::nullopt;
        }
        if (inside.contains(QStringLiteral("://")))
            emit(MarkupInline::link({MarkupInline::plain(inside)}, inside));
        else if (inside.contains(u'@'))
            emit(MarkupInline::link({MarkupInline::plain(inside)}, QStringLiteral("mailto:") + inside));
        else
            return std::nullopt;
        return k + 1;
    }

    std::optional<qsizetype> doubled(qsizetype i, QStringView c, MarkupInline::Kind kind)
    {
        qsizetype& failedFrom = kind == MarkupInline::Kind::strike ? m_noTildesFrom : m_noEqualsFrom;
        if (failedFrom >= 0 && i + 2 >= failedFrom)
            return std::nullopt;
        const auto j = doubleRun(m_chars, i + 2, c);
        if (!j) {
            failedFrom = i + 2;
            return std::nullopt;
        }
        emit(MarkupInline::wrap(kind, inlines(LinkRewriter::joined(m_chars, i + 2, *j), m_depth + 1)));
        return *j + 2;
    }

    qsizetype emphasis(qsizetype i)
    {
        const qsizetype n = qsizetype(m_chars.size());
        const QStringView delimiter = m_chars[size_t(i)];
        const char16_t d = delimiter[0].unicode();
        if (d == u'_' && i > 0 && isLetterOrNumberChar(m_chars[size_t(i - 1)])) {
            m_pending.append(delimiter);
            return i + 1;
        }
        const qsizetype width = charIs(m_chars, i + 1, d) ? 2 : 1;
        // Underscores inside a word neither open nor close ("_my_variable_", "snake_case").
        const int key = (d == u'*' ? 0 : 2) + int(width - 1);
        std::optional<qsizetype> runStart;
        const auto failed = m_noEmphasisRunFrom.find(key);
        if (failed == m_noEmphasisRunFrom.end() || i + width < failed->second) {
            qsizetype k = i + width;
            while (k < n) {
                if (!charIs(m_chars, k, d)) {
                    ++k;
                    continue;
                }
                const qsizetype length = m_runLength[size_t(k)];
                if (length >= width && !(d == u'_' && k + length < n && isLetterOrNumberChar(m_chars[size_t(k + length)]))) {
                    runStart = k;
                    break;
                }
                k += length;
            }
            if (!runStart)
                m_noEmphasisRunFrom[key] = i + width;
        }
        if (!runStart) {
            m_pending.append(delimiter);
            return i + 1;
        }
        const QString inner = LinkRewriter::joined(m_chars, i + width, *runStart);
        if (unicode::trimSpaces(inner).isEmpty()) {
            m_pending.append(delimiter);
            return i + 1;
        }
        emit(MarkupInline::wrap(width == 2 ? MarkupInline::Kind::strong : MarkupInline::Kind::emphasis,
                                inlines(inner, m_depth + 1)));
        return *runStart + width;
    }

    QString m_text;
    Chars m_chars;
    int m_depth = 0;
    QString m_pending;
    MarkupInlines m_out;
    std::vector<qsizetype> m_runLength;
    std::vector<qsizetype> m_matches;
    std::vector<qsizetype> m_closings;
    bool m_backtickRunsListed = false;
    std::map<qsizetype, std::vector<qsizetype>> m_backtickRuns;
    std::map<int, qsizetype> m_noEmphasisRunFrom;
    qsizetype m_noCloseAngleFrom = -1;
    qsizetype m_noTildesFrom = -1;
    qsizetype m_noEqualsFrom = -1;
};

MarkupBlock fencedCode(const QStringList& lines, qsizetype& i)
{
    const QString trimmed = unicode::trimmedSpaces(lines[i]);
    const QChar fence = trimmed[0];
    qsizetype run = 0;
    while (run < trimmed.size() && trimmed[run] == fence)
        ++run;
    const QString info = unicode::trimmedSpaces(QStringView(trimmed).mid(run));
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::code;
    if (!info.isEmpty())
        block.language = info;
    QStringList code;
    ++i;
    while (i < lines.size()) {
        const QStringView t = unicode::trimSpaces(lines[i]);
        bool closes = t.size() >= 3;
        for (QChar c : t)
            closes = closes && c == fence;
        if (closes) {
            ++i;
            break;
        }
        code.append(lines[i]);
        ++i;
    }
    block.text = code.join(u'\n');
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

bool beginsOtherBlock(QStringView raw, QStringView trimmed)
{
    return atxLevel(trimmed) || startsFence(trimmed) || isRule(trimmed) || listMarker(raw);
}

MarkupBlock blockQuote(const QStringList& lines, qsizetype& i, int depth)
{
    QStringList collected;
    while (i < lines.size()) {
        const QStringView t = unicode::trimSpaces(lines[i]);
        if (t.startsWith(u'>')) {
            QStringView rest = t.mid(1);
            if (rest.startsWith(u' '))
                rest = rest.mid(1);
            collected.append(rest.toString());
        } else if (t.isEmpty() || beginsOtherBlock(lines[i], t)) {
            break;
        } else {
            collected.append(t.toString());
        }
        ++i;
    }
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::quote;
    block.callout = callout(collected);
    block.blocks = parse(collected, depth + 1);
    return block;
}

MarkupBlock table(const QStringList& lines, qsizetype& i, int depth)
{
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::table;
    for (const QString& cell : splitRow(lines[i]))
        block.header.push_back(inlines(cell, depth));
    block.alignments = *tableAlignments(lines[i + 1]);
    i += 2;
    while (i < lines.size()) {
        const QStringView t = unicode::trimSpaces(lines[i]);
        if (t.isEmpty() || !t.contains(u'|'))
            break;
        std::vector<MarkupInlines> row;
        for (const QString& cell : splitRow(lines[i]))
            row.push_back(inlines(cell, depth));
        block.rows.push_back(std::move(row));
        ++i;
    }
    return block;
}

MarkupBlock paragraph(const QStringList& lines, qsizetype& i, int depth)
{
    QStringList collected;
    const qsizetype n = lines.size();
    qsizetype j = i;
    while (j < n) {
        const QStringView t = unicode::trimSpaces(lines[j]);
        // The first line always belongs: at the nesting cap a quote or list line is read as text.
        if (!collected.isEmpty()) {
            if (t.isEmpty() || atxLevel(t) || t.startsWith(u'>') || startsFence(t) || isRule(t) || listMarker(lines[j]))
                break;
            if (j + 1 < n && setextLevel(lines[j + 1]))
                break;
        }
        collected.append(lines[j]);
        ++j;
    }
    i = j;
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::paragraph;
    for (qsizetype k = 0; k < collected.size(); ++k) {
        QString line = collected[k];
        const bool last = k + 1 == collected.size();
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
        } else if (line.endsWith(QStringLiteral("  "))) {
            hard = true;
        }
        for (MarkupInline& element : inlines(unicode::trimSpaces(line), depth))
            block.inlines.push_back(std::move(element));
        if (k + 1 < collected.size())
            block.inlines.push_back(hard ? MarkupInline::hardBreak() : MarkupInline::softBreak());
    }
    return block;
}

} // namespace

namespace {

QStringList bodyLines(QStringView body)
{
    QStringList lines;
    lines.reserve(body.count(u'\n') + 1);
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = body.indexOf(u'\n', start);
        QStringView line = body.sliced(start, (feed < 0 ? body.size() : feed) - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines.append(line.toString());
        if (feed < 0)
            break;
        start = feed + 1;
    }
    return lines;
}

// The block loop: each block read from `lines` is handed to `take` as soon as it is complete.
template <typename Take>
void parseEach(const QStringList& lines, int depth, Take&& take);

} // namespace

std::vector<MarkupBlock> blocks(QStringView body)
{
    return parse(bodyLines(body), 0);
}

void forEachBlock(QStringView body, const std::function<void(MarkupBlock&&)>& take)
{
    parseEach(bodyLines(body), 0, [&](MarkupBlock&& block) { take(std::move(block)); });
}

std::vector<MarkupBlock> parse(const QStringList& lines, int depth)
{
    std::vector<MarkupBlock> out;
    parseEach(lines, depth, [&](MarkupBlock&& block) { out.push_back(std::move(block)); });
    return out;
}

namespace {

template <typename Take>
void parseEach(const QStringList& lines, int depth, Take&& take)
{
    qsizetype i = 0;
    const qsizetype n = lines.size();
    const bool nestingAllowed = depth < maximumDepth;
    while (i < n) {
        const QString& raw = lines[i];
        const QStringView t = unicode::trimSpaces(raw);
        if (t.isEmpty()) {
            ++i;
            continue;
        }
        if (startsFence(t)) {
            take(fencedCode(lines, i));
            continue;
        }
        if (const auto level = atxLevel(t)) {
            take(headingBlock(*level, inlines(headingText(t.mid(*level)), depth)));
            ++i;
            continue;
        }
        if (isRule(t)) {
            MarkupBlock rule;
            rule.kind = MarkupBlock::Kind::rule;
            take(std::move(rule));
            ++i;
            continue;
        }
        if (nestingAllowed && t.startsWith(u'>')) {
            take(blockQuote(lines, i, depth));
            continue;
        }
        if (t.contains(u'|') && i + 1 < n && tableAlignments(lines[i + 1])) {
            take(table(lines, i, depth));
            continue;
        }
        if (nestingAllowed && listMarker(raw)) {
            take(parseList(lines, i, depth));
            continue;
        }
        if (i + 1 < n) {
            if (const auto level = setextLevel(lines[i + 1])) {
                take(headingBlock(*level, inlines(t, depth)));
                i += 2;
                continue;
            }
        }
        take(paragraph(lines, i, depth));
    }
}

} // namespace

MarkupInlines inlines(QStringView text, int depth)
{
    if (depth >= maximumDepth)
        return text.isEmpty() ? MarkupInlines{} : MarkupInlines{MarkupInline::plain(text.toString())};
    return InlineReader(text, depth).read();
}

int indentWidth(QStringView line)
{
    int width = 0;
    for (QChar c : line) {
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += 4;
        else
            break;
    }
    return width;
}

std::optional<ListMarker> listMarker(QStringView line)
{
    if (isBlankLine(line))
        return std::nullopt;
    ListMarker marker;
    marker.indent = indentWidth(line);
    const QStringView body = leadingSpacesAndTabsRemoved(line);
    qsizetype after = 0;
    const QChar first = body[0];
    if ((first == u'-' || first == u'*' || first == u'+') && (body.size() == 1 || body[1] == u' ')) {
        after = 1;
    } else {
        qsizetype k = 0;
        bool asciiOnly = true;
        while (k < body.size()) {
            qsizetype units = 1;
            const char32_t scalar = unicode::scalarAt(body, k, &units);
            if (unicode::numericType(scalar) == unicode::NumericType::none)
                break;
            asciiOnly = asciiOnly && scalar >= U'0' && scalar <= U'9';
            k += units;
        }
        if (k == 0 || k >= body.size() || !(body[k] == u'.' || body[k] == u')'))
            return std::nullopt;
        if (k + 1 < body.size() && body[k + 1] != u' ')
            return std::nullopt;
        marker.ordered = true;
        bool ok = false;
        const int number = asciiOnly ? body.left(k).toInt(&ok) : 0;
        marker.number = ok ? number : 1;
        after = k + 1;
    }
    QStringView rest = body.mid(after);
    while (rest.startsWith(u' '))
        rest = rest.mid(1);
    const LinkRewriter::Chars chars = LinkRewriter::charsOf(rest);
    if (chars.size() >= 3 && charIs(chars, 0, u'[') && charIs(chars, 2, u']')) {
        marker.done = !charIs(chars, 1, u' ');
        rest = rest.mid(chars[0].size() + chars[1].size() + chars[2].size());
        while (rest.startsWith(u' '))
            rest = rest.mid(1);
    }
    marker.rest = rest.toString();
    return marker;
}

MarkupBlock parseList(const QStringList& lines, qsizetype& index, int depth)
{
    const std::optional<ListMarker> base = listMarker(lines[index]);
    std::vector<RawItem> items;
    const qsizetype n = lines.size();
    while (index < n) {
        const QString& line = lines[index];
        if (!isBlankLine(line)) {
            // A rule ("* * *", "- - -") is never an item: at the list's own indent it ends the list, deeper
            // it belongs to the last item.
            if (const QStringView t = unicode::trimSpaces(line); isRule(t)) {
                if (items.empty() || indentWidth(line) < base->indent + 2)
                    break;
                items.back().content.append(t.toString());
                ++index;
                continue;
            }
            if (const auto marker = listMarker(line)) {
                if (marker->indent <= base->indent && marker->ordered != base->ordered)
                    break;
                items.push_back(RawItem{marker->indent, marker->ordered, marker->number, marker->done, {marker->rest}});
            } else {
                if (items.empty() || indentWidth(line) < 2)
                    break;
                items.back().content.append(leadingSpacesAndTabsRemoved(line).toString());
            }
            ++index;
            continue;
        }
        const QString next = index + 1 < n ? lines[index + 1] : QString();
        const auto nextMarker = listMarker(next);
        if ((nextMarker && nextMarker->ordered != base->ordered && nextMarker->indent <= base->indent)
            || (!nextMarker && indentWidth(next) < 2))
            break;
        if (!items.empty())
            items.back().content.append(QString());
        ++index;
    }
    const NestedList nested = nest(items, depth);
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::list;
    block.ordered = nested.ordered;
    block.start = nested.start;
    block.items = nested.items;
    return block;
}

NestedList nest(const std::vector<RawItem>& items, int depth)
{
    if (items.empty())
        return NestedList{false, 1, {}};
    NestedList result{items[0].ordered, items[0].number, {}};
    const int base = items[0].indent;
    size_t k = 0;
    while (k < items.size()) {
        const RawItem& item = items[k];
        size_t m = k + 1;
        // At the nesting cap deeper items stay at this level.
        if (depth + 1 < maximumDepth) {
            while (m < items.size() && items[m].indent > base)
                ++m;
        }
        MarkupListItem listItem{parse(item.content, depth + 1), item.done};
        if (m > k + 1) {
            const std::vector<RawItem> deeper(items.begin() + qsizetype(k + 1), items.begin() + qsizetype(m));
            const NestedList inner = nest(deeper, depth + 1);
            MarkupBlock list;
            list.kind = MarkupBlock::Kind::list;
            list.ordered = inner.ordered;
            list.start = inner.start;
            list.items = inner.items;
            listItem.blocks.push_back(std::move(list));
        }
        result.items.push_back(std::move(listItem));
        k = m;
    }
    return result;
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
    QString compact = trimmed.toString();
    compact.remove(u' ');
    if (compact.size() < 3)
        return false;
    const QChar first = compact[0];
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (QChar c : compact) {
        if (c != first)
            return false;
    }
    return true;
}

std::optional<MarkupCallout> callout(QStringList& lines)
{
    if (lines.isEmpty())
        return std::nullopt;
    const QString& header = lines.front();
    if (!header.startsWith(QStringLiteral("[!")))
        return std::nullopt;
    const qsizetype close = header.indexOf(u']');
    if (close <= 2)
        return std::nullopt;
    MarkupCallout result;
    result.kind = unicode::lowercased(QStringView(header).mid(2, close - 2));
    QStringView rest = QStringView(header).mid(close + 1);
    if (rest.startsWith(u'-') || rest.startsWith(u'+'))
        rest = rest.mid(1);
    result.title = unicode::trimmedSpaces(rest);
    if (result.title.isEmpty())
        result.title = upperFirstCharacter(result.kind);
    lines.removeFirst();
    return result;
}

QStringList splitRow(QStringView line)
{
    QStringView t = unicode::trimSpaces(line);
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|'))
        t.chop(1);
    QStringList cells;
    QString current;
    bool escaped = false;
    for (QChar c : t) {
        if (escaped) {
            current.append(c);
            escaped = false;
        } else if (c == u'\\') {
            current.append(c);
            escaped = true;
        } else if (c == u'|') {
            cells.append(unicode::trimmedSpaces(current));
            current.clear();
        } else {
            current.append(c);
        }
    }
    cells.append(unicode::trimmedSpaces(current));
    return cells;
}

std::optional<std::vector<MarkupAlign>> tableAlignments(QStringView line)
{
    if (!line.contains(u'-') || !line.contains(u'|'))
        return std::nullopt;
    std::vector<MarkupAlign> alignments;
    for (const QString& cell : splitRow(line)) {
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

std::optional<qsizetype> backtickRun(const LinkRewriter::Chars& chars, qsizetype from, qsizetype count)
{
    const qsizetype n = qsizetype(chars.size());
    qsizetype k = from;
    while (k < n) {
        if (!charIs(chars, k, u'`')) {
            ++k;
            continue;
        }
        qsizetype length = 0;
        while (charIs(chars, k + length, u'`'))
            ++length;
        if (length == count)
            return k;
        k += length;
    }
    return std::nullopt;
}

std::optional<qsizetype> doubleRun(const LinkRewriter::Chars& chars, qsizetype from, QStringView c)
{
    for (qsizetype j = std::max<qsizetype>(from, 0); j + 1 < qsizetype(chars.size()); ++j) {
        if (chars[size_t(j)] == c && chars[size_t(j + 1)] == c)
            return j;
    }
    return std::nullopt;
}

QString plainText(const MarkupInlines& elements)
{
    QString out;
    for (const MarkupInline& element : elements) {
        switch (element.kind) {
        case MarkupInline::Kind::text:
        case MarkupInline::Kind::code:
            out += element.text;
            break;
        case MarkupInline::Kind::strong:
        case MarkupInline::Kind::emphasis:
        case MarkupInline::Kind::strike:
        case MarkupInline::Kind::highlight:
        case MarkupInline::Kind::link:
            out += plainText(element.children);
            break;
        case MarkupInline::Kind::image:
            out += element.alt;
            break;
        case MarkupInline::Kind::wikilink:
            out += element.wikilink.displayText();
            break;
        case MarkupInline::Kind::softBreak:
        case MarkupInline::Kind::hardBreak:
            out += u' ';
            break;
        }
    }
    return out;
}

} // namespace MarkupParser

} // namespace vesk
