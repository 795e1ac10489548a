#include "Export/MarkupParser.h"

#include "Export/MarkupParserSteps.h"
#include "Markdown/UnicodeText.h"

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

using namespace steps;

// The body split at every line feed, one carriage return dropped from each line's end; views into the body.
Lines bodyLines(QStringView body)
{
    Lines lines;
    lines.reserve(size_t(body.count(u'\n') + 1));
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = body.indexOf(u'\n', start);
        QStringView line = body.sliced(start, (feed < 0 ? body.size() : feed) - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines.push_back(line);
        if (feed < 0)
            break;
        start = feed + 1;
    }
    return lines;
}

// The block loop: each block read from `lines` is handed to `take` as soon as it is complete. The first
// test that matches a line decides; indentation matters only inside lists.
template <typename Take>
void parseEach(const Lines& lines, int depth, Take&& take)
{
    qsizetype i = 0;
    const qsizetype n = qsizetype(lines.size());
    const bool nestingAllowed = depth < maximumDepth;
    while (i < n) {
        const QStringView raw = lines[size_t(i)];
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
        if (t.contains(u'|') && i + 1 < n && tableAlignments(lines[size_t(i + 1)])) {
            take(table(lines, i, depth));
            continue;
        }
        if (nestingAllowed && listMarker(raw)) {
            take(parseList(lines, i, depth));
            continue;
        }
        if (i + 1 < n) {
            if (const auto level = setextLevel(lines[size_t(i + 1)])) {
                take(headingBlock(*level, inlines(t, depth)));
                i += 2;
                continue;
            }
        }
        take(paragraph(lines, i, depth));
    }
}

} // namespace

std::vector<MarkupBlock> blocks(QStringView body)
{
    return parse(bodyLines(body), 0);
}

void forEachBlock(QStringView body, const std::function<void(MarkupBlock&&)>& take)
{
    parseEach(bodyLines(body), 0, [&](MarkupBlock&& block) { take(std::move(block)); });
}

std::vector<MarkupBlock> parse(const Lines& lines, int depth)
{
    std::vector<MarkupBlock> out;
    parseEach(lines, depth, [&](MarkupBlock&& block) { out.push_back(std::move(block)); });
    return out;
}

namespace {

void appendPlainText(QString& out, const MarkupInlines& elements)
{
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
            appendPlainText(out, element.children);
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
}

} // namespace

QString plainText(const MarkupInlines& elements)
{
    QString out;
    appendPlainText(out, elements);
    return out;
}

} // namespace MarkupParser

} // namespace vesk
