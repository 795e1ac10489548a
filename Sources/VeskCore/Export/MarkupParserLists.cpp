// The export parser's lists: markers, the flat items of one list, and their nesting by indentation.

#include "Export/MarkupParser.h"

#include "Export/MarkupParserSteps.h"
#include "Markdown/UnicodeText.h"

namespace vesk::MarkupParser {

using namespace steps;

// A tab counts as four columns wherever it stands, not up to the next tab stop, so a space and a
// tab give 5. listMarker() counts the same way, which keeps the two widths comparable.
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

namespace {

// Digits outside ASCII are recognised by their Unicode numeric type. The separate ascii result
// tells the caller whether the text can go through toInt().
bool isNumberScalar(char32_t scalar, bool* ascii)
{
    if (scalar < 0x80) {
        *ascii = true;
        return scalar >= U'0' && scalar <= U'9';
    }
    *ascii = false;
    return unicode::numericType(scalar) != unicode::NumericType::none;
}

} // namespace

// Reads indentation, marker and task mark from left to right and gives nullopt as soon as the line
// cannot be an item. "  - [x] Buy" gives indent 2, not ordered, done true and the rest "Buy".
std::optional<ListMarker> listMarker(QStringView line)
{
    // Most lines are prose: the character after the indentation rules them out before anything is built.
    ListMarker marker;
    qsizetype start = 0;
    while (start < line.size() && (line[start] == u' ' || line[start] == u'\t')) {
        marker.indent += line[start] == u' ' ? 1 : 4;
        ++start;
    }
    if (start == line.size())
        return std::nullopt; // empty, or only spaces and tabs
    const QStringView body = line.mid(start);
    qsizetype after = 0;
    const QChar first = body[0];
    // A bullet needs a space or the end of the line after it, so "*bold*" and "-5" stay text.
    if ((first == u'-' || first == u'*' || first == u'+') && (body.size() == 1 || body[1] == u' ')) {
        after = 1;
    } else {
        qsizetype k = 0;
        bool asciiOnly = true;
        while (k < body.size()) {
            qsizetype units = 1;
            bool ascii = false;
            // A scalar may take two UTF-16 units, so k advances by the units read, not by one.
            if (!isNumberScalar(unicode::scalarAt(body, k, &units), &ascii))
                break;
            asciiOnly = asciiOnly && ascii;
            k += units;
        }
        if (k == 0 || k >= body.size() || !(body[k] == u'.' || body[k] == u')'))
            return std::nullopt;
        // The same condition as for bullets: "3.14" is text because a digit follows the point,
        // while "3." alone is an empty item.
        if (k + 1 < body.size() && body[k + 1] != u' ')
            return std::nullopt;
        marker.ordered = true;
        bool ok = false;
        // ok stays false for digits outside ASCII and for a number too large for int. Both still
        // make an ordered item, numbered 1.
        const int number = asciiOnly ? body.left(k).toInt(&ok) : 0;
        marker.number = ok ? number : 1;
        after = k + 1;
    }
    QStringView rest = body.mid(after);
    while (rest.startsWith(u' '))
        rest = rest.mid(1);
    // A task mark: the first three characters are "[", any character and "]", then a space, a tab or the end
    // of the line ("[l]ist all" is text, not a done task "ist all").
    if (rest.size() >= 3 && rest[0] == u'[') {
        // The character between the brackets may span several units, so positions come from
        // grapheme boundaries. For "[x] Buy" they are 1, 2 and 3. The tests one == 1 and three ==
        // two + 1 refuse a bracket that carries a combining mark.
        unicode::GraphemeWalker walker(rest);
        const qsizetype one = walker.next(0);
        const qsizetype two = one < rest.size() ? walker.next(one) : rest.size();
        const qsizetype three = two < rest.size() ? walker.next(two) : rest.size();
        if (one == 1 && two < rest.size() && three == two + 1 && rest[two] == u']'
            && (three == rest.size() || rest[three] == u' ' || rest[three] == u'\t')) {
            // Just a single space means open; "[x]", "[X]" and "[-]" all count as done.
            marker.done = !(two == one + 1 && rest[one] == u' ');
            rest = rest.mid(three);
            while (rest.startsWith(u' '))
                rest = rest.mid(1);
        }
    }
    marker.rest = rest;
    return marker;
}

// Collects the items flat, each with its marker's rest and the lines that follow it, then lets
// nest() build the levels from their indents. The line at index must carry a marker, because base
// is dereferenced unchecked. On return index stands on the line that ended the list, or past the
// last line.
MarkupBlock parseList(const Lines& lines, qsizetype& index, int depth)
{
    const std::optional<ListMarker> base = listMarker(lines[size_t(index)]);
    std::vector<RawItem> items;
    const qsizetype n = qsizetype(lines.size());
    while (index < n) {
        const QStringView line = lines[size_t(index)];
        if (!isBlankLine(line)) {
            // A rule ("* * *", "- - -") is never an item: at the list's own indent it ends the list, deeper
            // it belongs to the last item.
            if (const QStringView t = unicode::trimSpaces(line); isRule(t)) {
                if (items.empty() || indentWidth(line) < base->indent + 2)
                    break;
                items.back().content.push_back(t);
                ++index;
                continue;
            }
            if (const auto marker = listMarker(line)) {
                // Tested after the rule, since "* * *" would also read as a bullet. A change
                // between bullets and numbers ends the list at its own indent or further left;
                // deeper, it starts a nested list, as with "- a" followed by "  1. b".
                if (marker->indent <= base->indent && marker->ordered != base->ordered)
                    break;
                items.push_back(RawItem{marker->indent, marker->ordered, marker->number, marker->done, {marker->rest}});
            } else {
                // A line without a marker continues the last item if it is indented by at least 2,
                // whatever the indent of the list.
                if (items.empty() || indentWidth(line) < 2)
                    break;
                items.back().content.push_back(leadingSpacesAndTabsRemoved(line));
            }
            ++index;
            continue;
        }
        // A blank line is judged by the line after it. The end of the input or an empty line has
        // no marker and width 0, so it ends the list, with index left on the blank line.
        const QStringView next = index + 1 < n ? lines[size_t(index + 1)] : QStringView();
        const auto nextMarker = listMarker(next);
        if ((nextMarker && nextMarker->ordered != base->ordered && nextMarker->indent <= base->indent)
            || (!nextMarker && indentWidth(next) < 2))
            break;
        // The empty line is kept so that the item's own parse still sees the break between its
        // blocks.
        if (!items.empty())
            items.back().content.push_back(QStringView());
        ++index;
    }
    NestedList nested = nest(items, depth);
    MarkupBlock block;
    block.kind = MarkupBlock::Kind::list;
    block.ordered = nested.ordered;
    block.start = nested.start;
    block.items = std::move(nested.items);
    return block;
}

// The first item sets the level's indent, kind and start number. Each item takes the run of deeper
// items after it as its nested list: indents 0, 2, 2, 0 give two items, the first holding a list
// of two. An item further left than the first stays a sibling, so indents 4, 2 give one level.
NestedList nest(const std::vector<RawItem>& items, int depth)
{
    if (items.empty())
        return NestedList{false, 1, {}};
    NestedList result{items[0].ordered, items[0].number, {}};
    const int base = items[0].indent;
    size_t k = 0;
    while (k < items.size()) {
        const RawItem& item = items[k];
        // Starting at k + 1 means each pass consumes at least one item, also at the cap, where the
        // loop below is skipped.
        size_t m = k + 1;
        // At the nesting cap deeper items stay at this level.
        if (depth + 1 < maximumDepth) {
            while (m < items.size() && items[m].indent > base)
                ++m;
        }
        // The item's own lines are parsed first, so its nested list comes after its other blocks.
        // Both go one level deeper, which is what the cap counts.
        MarkupListItem listItem{parse(item.content, depth + 1), item.done};
        if (m > k + 1) {
            const std::vector<RawItem> deeper(items.begin() + qsizetype(k + 1), items.begin() + qsizetype(m));
            NestedList inner = nest(deeper, depth + 1);
            MarkupBlock list;
            list.kind = MarkupBlock::Kind::list;
            list.ordered = inner.ordered;
            list.start = inner.start;
            list.items = std::move(inner.items);
            listItem.blocks.push_back(std::move(list));
        }
        result.items.push_back(std::move(listItem));
        k = m;
    }
    return result;
}

} // namespace vesk::MarkupParser
