/*
 * Turns one line of text into HTML tokens, styled spans and a mask of ranges closed to Markdown
 * parsing. Control runs from scan to tokens, which walks the "<" characters and hands likely ones
 * to parseTag; the resulting list moves into a Line, whose own scan pairs the tags, notes where
 * visible text lies and then builds the spans. That order matters, because the choice between
 * hiding a tag and leaving it inert reads both the pairing and the visible-text flags. Positions
 * stay in units of the incoming line throughout, and text that does not read as a tag is passed
 * over rather than reported.
 */
#include "Markdown/HTMLSpans.h"

#include "Markdown/HTMLEntities.h"
#include "Markdown/HTMLTagStyles.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>

namespace vesk::HTMLSpans {

namespace {

using MarkdownSpans::Span;
using MarkdownSpans::Style;

// A tag, attributes included, spans at most this many units.
constexpr qsizetype maximumTagLength = 512;

// Whitespace of HTML syntax: tab, LF, FF, CR, space.
bool isHTMLSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits, "-" and "." may continue an attribute name but not start one, so "<a 1x>" is not read as
// a tag.
bool isAttributeNameStart(char16_t c) { return isAsciiLetter(c) || c == u':' || c == u'@' || c == u'_'; }
bool isAttributeNameUnit(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u':' || c == u'@' || c == u'_';
}

// Changes only A to Z and keeps the length, independent of locale. The name tables and the pairing
// compare exact lower-case strings, so tag and attribute names pass through here before they are
// stored.
QString asciiLowercased(QStringView text)
{
    QString result = text.toString();
    for (QChar& c : result) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return result;
}

// Reads a tag whose "<" is at `i`; absent when the text there does not read as one.
std::optional<Tag> parseTag(QStringView line, qsizetype i, qsizetype end)
{
    // Nothing at or past this position is read. With "<" at 10 and a long line the limit is 522,
    // so the closing ">" may stand at 521 at the latest.
    const qsizetype limit = std::min(i + maximumTagLength, end);
    if (i + 1 >= limit)
        return std::nullopt;
    Tag tag;
    tag.isClose = line[i + 1] == u'/';
    const qsizetype nameStart = tag.isClose ? i + 2 : i + 1;
    // The letter must follow at once, which leaves "a < b", "<3" and "<!doctype" as plain text.
    if (nameStart >= limit || !isAsciiLetter(line[nameStart].unicode()))
        return std::nullopt;
    qsizetype j = nameStart;
    while (j < limit) {
        const char16_t c = line[j].unicode();
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-')
            break;
        ++j;
    }
    if (j >= limit)
        return std::nullopt;
    {
        // A name must be followed by whitespace, "/" or ">". This is what keeps a Markdown
        // autolink such as "<https:" or "<me@" from being read as a tag.
        const char16_t after = line[j].unicode();
        if (!isHTMLSpace(after) && after != u'/' && after != u'>')
            return std::nullopt;
    }
    tag.name = asciiLowercased(line.mid(nameStart, j - nameStart));

    // Names recorded so far: a short list is searched directly, a long one (up to ~256 attributes fit in
    // 512 units) through a set, so a tag full of attributes stays linear.
    QSet<QString> seen;
    // Up to eight stored attributes are compared one by one. When a name arrives with nine already
    // stored, the set is filled from the list once, and from then on the code that stores an
    // attribute must also add its name to the set, or later repeats would be missed.
    auto isRecorded = [&](const QString& name) {
        if (tag.attributes.size() <= 8) {
            return std::any_of(tag.attributes.cbegin(), tag.attributes.cend(),
                               [&](const auto& attribute) { return attribute.first == name; });
        }
        if (seen.isEmpty()) {
            for (const auto& attribute : std::as_const(tag.attributes))
                seen.insert(attribute.first);
        }
        return seen.contains(name);
    };
    // Each turn skips whitespace and then either finishes the tag or reads one attribute. Running
    // into the limit anywhere means there is no tag.
    while (true) {
        while (j < limit && isHTMLSpace(line[j].unicode()))
            ++j;
        if (j >= limit)
            return std::nullopt;
        const char16_t c = line[j].unicode();
        // A slash counts only directly before ">". Elsewhere between attributes it fails the
        // name-start test below, so "<br / >" is rejected.
        if (c == u'/' && j + 1 < limit && line[j + 1] == u'>') {
            tag.selfClosing = true;
            tag.range = TextRange::fromBounds(i, j + 2);
            return tag;
        }
        if (c == u'>') {
            tag.range = TextRange::fromBounds(i, j + 1);
            return tag;
        }
        // A closing tag may hold whitespace but no attributes: "</b >" reads, "</b x>" does not.
        if (tag.isClose || !isAttributeNameStart(c))
            return std::nullopt;

        const qsizetype attributeStart = j;
        ++j;
        while (j < limit && isAttributeNameUnit(line[j].unicode()))
            ++j;
        if (j < limit) {
            const char16_t stop = line[j].unicode();
            if (!isHTMLSpace(stop) && stop != u'/' && stop != u'=' && stop != u'>')
                return std::nullopt;
        }
        const QString attributeName = asciiLowercased(line.mid(attributeStart, j - attributeStart));

        // Whitespace may stand on both sides of "=". If no "=" follows, the position is already at
        // the next attribute, as in "<input disabled checked>".
        while (j < limit && isHTMLSpace(line[j].unicode()))
            ++j;
        QString value;
        std::optional<TextRange> valueRange;
        if (j < limit && line[j] == u'=') {
            ++j;
            while (j < limit && isHTMLSpace(line[j].unicode()))
                ++j;
            if (j >= limit)
                return std::nullopt;
            const char16_t quote = line[j].unicode();
            if (quote == u'"' || quote == u'\'') {
                // Inside quotes ">" and "<" are ordinary text, so the ">" in title="x>y" does not
                // end the tag. The value ends at the same kind of quote that opened it, and an
                // empty pair gives a range of length zero.
                const qsizetype valueStart = j + 1;
                qsizetype close = valueStart;
                while (close < limit && line[close] != quote)
                    ++close;
                if (close >= limit)
                    return std::nullopt;
                valueRange = TextRange::fromBounds(valueStart, close);
                j = close + 1;
            } else {
                // An unquoted value runs to whitespace or ">", so a slash belongs to it: "<a
                // href=x/>" has the value "x/" and is not self-closing. A "<" inside rejects the
                // whole tag.
                const qsizetype valueStart = j;
                while (j < limit) {
                    const char16_t v = line[j].unicode();
                    if (isHTMLSpace(v) || v == u'>')
                        break;
                    if (v == u'<')
                        return std::nullopt;
                    ++j;
                }
                valueRange = TextRange::fromBounds(valueStart, j);
            }
            value = line.mid(valueRange->location, valueRange->length).toString();
        }
        if (!isRecorded(attributeName)) {
            // An empty set means the list is still short enough to search directly; names stored
            // until then are picked up when the set is filled.
            if (!seen.isEmpty())
                seen.insert(attributeName);
            if (valueRange)
                tag.valueRanges.append({attributeName, *valueRange});
            tag.attributes.append({attributeName, value});
        }
        // The text ended after an attribute without a closing ">".
        if (j >= limit)
            return std::nullopt;
    }
}

// For each tag (by index into `tags`), the index of its partner, or -1.
QList<qsizetype> pairs(const QList<const Tag*>& tags)
{
    // Works like a stack of open tags. In "<b><i></b></i>" the "</b>" at index 2 pops the "<i>"
    // unpaired and then pairs with index 0; the "</i>" at index 3 finds no open "i" left and stays
    // at -1.
    QList<qsizetype> partner(tags.size(), -1);
    QList<qsizetype> stack;
    QHash<QString, int> openCount;
    for (qsizetype index = 0; index < tags.size(); ++index) {
        const Tag& tag = *tags[index];
        if (tag.isClose) {
            // Without this check a stray closing tag would empty the stack and unpair the tags
            // still waiting on it.
            if (openCount.value(tag.name) < 1)
                continue;
            // The nearest open tag of this name; tags above it are closed unpaired.
            while (!stack.isEmpty()) {
                const qsizetype top = stack.takeLast();
                const QString& topName = tags[top]->name;
                // Lowered for each popped tag, matching or not, so that the count stays equal to
                // the number of tags of that name on the stack.
                openCount[topName] -= 1;
                if (topName == tag.name) {
                    partner[top] = index;
                    partner[index] = top;
                    break;
                }
            }
        } else if (!tag.selfClosing && !HTMLEntities::isVoidElement(tag.name)) {
            // Void and self-closing tags never wait for a partner, so they cannot be popped or
            // matched later.
            stack.append(index);
            openCount[tag.name] += 1;
        }
    }
    return partner;
}

// Only the five HTML whitespace characters count as blank. A no-break space (U+00A0) is therefore
// visible text.
bool hasVisibleText(QStringView text)
{
    for (QChar c : text) {
        if (!isHTMLSpace(c.unicode()))
            return true;
    }
    return false;
}

// What became of a token: hidden when its markup is covered by markers, inert when it stays on
// show, typed when it had no effect. Typed is the starting value, and a single token that is not
// hidden keeps the line from being markupOnly.
enum class Role { hidden, inert, typed };

// One scan of one line: its text, content end and tokens.
class Line {
public:
    // Keeps a view of the text, not a copy, so the text must outlive the object. The end must not
    // exceed the text's length, and the tokens must be in order of position.
    Line(QStringView text, qsizetype end, QList<Token> tokens)
        : m_text(text), m_end(end), m_tokens(std::move(tokens))
    {
    }

    LineScan scan();

private:
    void textAround();
    QList<Span> alone(qsizetype tokenIndex);
    // Meaningful only after textAround has filled both lists.
    bool visibleAround(qsizetype tokenIndex) const { return m_before[tokenIndex] && m_after[tokenIndex]; }

    QStringView m_text;
    qsizetype m_end;
    QList<Token> m_tokens;
    QList<bool> m_before;
    QList<bool> m_after;
    bool m_anyVisible = false;
    bool m_flag = false; // set by line breaks and embedded images
};

// Two sweeps keep this linear in the number of tokens. For "a <b>x</b>" the gaps are true, true,
// false, which gives m_before true, true and m_after true, false.
void Line::textAround()
{
    const qsizetype n = m_tokens.size();
    // gaps[k]: visible text in the stretch before token k (k == n: after the last token).
    QList<bool> gaps(n + 1, false);
    qsizetype position = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype start = std::min(m_tokens[k].range.location, m_end);
        gaps[k] = start > position && hasVisibleText(m_text.mid(position, start - position));
        position = std::max(position, m_tokens[k].range.end());
    }
    gaps[n] = m_end > position && hasVisibleText(m_text.mid(position, m_end - position));

    m_before = QList<bool>(n, false);
    m_after = QList<bool>(n, false);
    bool seen = false;
    for (qsizetype k = 0; k < n; ++k) {
        // The gap before token k lies to its left, so it is added before m_before[k] is stored.
        // The backward sweep stores first and adds afterwards for the same reason.
        seen = seen || gaps[k];
        m_before[k] = seen;
    }
    bool later = gaps[n];
    for (qsizetype k = n - 1; k >= 0; --k) {
        m_after[k] = later;
        later = later || gaps[k];
    }
    m_anyVisible = std::any_of(gaps.cbegin(), gaps.cend(), [](bool v) { return v; });
}

// The spans of a tag that stands alone (no styled partner); empty when it has no effect. An image with
// visible alt text gives the alt text's span and then the image's.
QList<Span> Line::alone(qsizetype tokenIndex)
{
    const Tag& tag = m_tokens[tokenIndex].tag;
    const TextRange range = tag.range;
    if (blockNames().contains(tag.name)) {
        // A structural tag in the middle of text, as in "a <p> b", stays on show; at either edge
        // of the visible text, as in "<p>text", it can be hidden whole.
        if (visibleAround(tokenIndex))
            return {Span{range, Style::htmlInert(), {}}};
        return {Span{range, Style::htmlMarkup(), {range}}};
    }
    if (tableNames().contains(tag.name) || tag.name == u"hr")
        return {Span{range, Style::htmlInert(), {}}};
    if (tag.name == u"br") {
        // Set even when the break itself is hidden, so a line holding just "<br>" is not
        // markupOnly.
        m_flag = true;
        // In "one<br>" the bare tag ends the visible text and is hidden; in "one<br>two", or with
        // attributes, it stays inert.
        if (tag.attributes.isEmpty() && !m_after[tokenIndex])
            return {Span{range, Style::htmlMarkup(), {range}}};
        return {Span{range, Style::htmlInert(), {}}};
    }
    if (tag.name == u"img" && !tag.isClose) {
        const auto source = tag.raw(u"src");
        if (!source || !MarkdownSpans::isEmbeddable(*source))
            return {Span{range, Style::htmlInert(), {}}};
        m_flag = true;
        // A missing alt becomes an empty range, which falls through to hiding the whole tag.
        const TextRange alt = tag.valueRange(u"alt").value_or(TextRange{});
        // For "<img src="a.png" alt="cat">" at position 0 with an embeddable source, the alt text
        // is 22 to 25 and the markers are 0 to 22 and 25 to 27.
        if (alt.length >= 1 && hasVisibleText(m_text.mid(alt.location, alt.length))) {
            // The alt text stays visible; the rest of the tag is the image's markup.
            return {Span{alt, Style::htmlInert(), {}},
                    Span{range, Style::htmlMarkup(),
                         {TextRange::fromBounds(range.location, alt.location),
                          TextRange::fromBounds(alt.end(), range.end())}}};
        }
        return {Span{range, Style::htmlMarkup(), {range}}};
    }
    // Unpaired inline tags and unlisted names end here. The empty list leaves their role at typed.
    return {};
}

LineScan Line::scan()
{
    QList<qsizetype> tagTokens; // token index of each tag, in order
    // These pointers reach into m_tokens, so that list must not grow or shrink while they are in
    // use.
    QList<const Tag*> tags;
    for (qsizetype k = 0; k < m_tokens.size(); ++k) {
        if (m_tokens[k].isTag()) {
            tagTokens.append(k);
            tags.append(&m_tokens[k].tag);
        }
    }
    const QList<qsizetype> tagPartner = pairs(tags);

    // Per token: its partner's token index and, for a pair it opens that has a style, the index of that
    // style in `pairStyles` (styles are large; only styled pairs keep one).
    const qsizetype n = m_tokens.size();
    QList<qsizetype> partner(n, -1);
    QList<qsizetype> styleIndex(n, -1);
    QList<Style> pairStyles;
    for (qsizetype t = 0; t < tags.size(); ++t) {
        if (tagPartner[t] < 0)
            continue;
        // Translates tag indexes into token indexes, which differ once a comment is on the line.
        // With a comment first and then "<b>x</b>", tags 0 and 1 are tokens 1 and 2.
        partner[tagTokens[t]] = tagTokens[tagPartner[t]];
        if (!tags[t]->isClose) {
            // A pair without a style keeps -1, and both of its tags are then treated as if they
            // stood alone.
            if (auto paired = pairedStyle(*tags[t])) {
                styleIndex[tagTokens[t]] = pairStyles.size();
                pairStyles.append(std::move(*paired));
            }
        }
    }

    // Has to run before the loop below, since alone and visibleAround index the lists it fills.
    textAround();
    LineScan result;
    result.spans.reserve(n);
    result.mask.reserve(n);
    // Tokens are masked whatever becomes of them later, including tags that have no effect.
    for (const Token& token : m_tokens)
        result.mask.append(token.range);
    QList<Role> roles(n, Role::typed);

    for (qsizetype k = 0; k < n; ++k) {
        const Token& token = m_tokens[k];
        if (!token.isTag()) {
            result.spans.append(Span{token.range, Style::htmlMarkup(), {token.range}});
            roles[k] = Role::hidden;
            continue;
        }
        const Tag& tag = token.tag;
        if (tag.isClose && partner[k] >= 0 && styleIndex[partner[k]] >= 0)
            continue; // handled with its opening tag
        if (styleIndex[k] < 0) {
            const QList<Span> spans = alone(k);
            if (!spans.isEmpty()) {
                for (const Span& span : spans) // one by one: appending a whole list grows it exactly
                    result.spans.append(span);
                // The last span decides. An image with alt text gives an inert span first and its
                // markup span last, so the image counts as hidden.
                roles[k] = spans.last().style.kind == Style::Kind::htmlInert ? Role::inert : Role::hidden;
            }
            continue;
        }

        const qsizetype closeIndex = partner[k];
        const Tag& close = m_tokens[closeIndex].tag;
        const TextRange content = TextRange::fromBounds(tag.range.end(), close.range.location);
        if (!blockNames().contains(tag.name)) {
            // An inline pair is hidden wherever it stands; unlike a block pair it does not depend
            // on the text around it.
            result.spans.append(Span{content, pairStyles[styleIndex[k]], {tag.range, close.range}});
            roles[k] = Role::hidden;
            roles[closeIndex] = Role::hidden;
            // Masking the content keeps Markdown syntax between code tags literal. Empty content
            // adds nothing.
            if (codeNames().contains(tag.name) && content.length > 0)
                result.mask.append(content);
            // For other inline names a declared style becomes a second span over the same content.
            // It has no markers because the first span already carries both tags.
            if (tag.name != u"span" && tag.name != u"font") {
                if (const auto declared = declaredStyle(tag))
                    result.spans.append(Span{content, Style::htmlStyled(*declared), {}});
            }
        } else {
            // The two tags of a block pair are judged separately. In "a <div>b</div>" the opening
            // tag has visible text on both sides and stays inert, while the closing tag ends the
            // text and becomes the single marker.
            QList<TextRange> markers;
            for (const qsizetype index : {k, closeIndex}) {
                const TextRange range = m_tokens[index].range;
                if (visibleAround(index)) {
                    result.spans.append(Span{range, Style::htmlInert(), {}});
                    roles[index] = Role::inert;
                } else {
                    markers.append(range);
                    roles[index] = Role::hidden;
                }
            }
            result.spans.append(Span{content, pairStyles[styleIndex[k]], markers});
        }
    }

    // True for a line with just "<div>", false for an unclosed "<b>", whose role is still typed.
    result.markupOnly = !m_anyVisible && !m_flag
                        && std::all_of(roles.cbegin(), roles.cend(), [](Role r) { return r == Role::hidden; });
    // Code content was appended after the tokens, so it is out of place until now. LineScan::masks
    // relies on this order for its binary search.
    std::stable_sort(result.mask.begin(), result.mask.end(),
                     [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    return result;
}

} // namespace

std::optional<QString> Tag::raw(QStringView attributeName) const
{
    for (const auto& [name, value] : attributes) {
        if (name == attributeName)
            return value;
    }
    return std::nullopt;
}

std::optional<TextRange> Tag::valueRange(QStringView attributeName) const
{
    for (const auto& [name, range] : valueRanges) {
        if (name == attributeName)
            return range;
    }
    return std::nullopt;
}

Token Token::fromTag(Tag tag)
{
    Token token;
    token.kind = Kind::tag;
    // Copied before the tag is moved from on the next line.
    token.range = tag.range;
    token.tag = std::move(tag);
    return token;
}

Token Token::comment(TextRange range)
{
    Token token;
    token.kind = Kind::comment;
    token.range = range;
    return token;
}

bool LineScan::masks(const QList<TextRange>& ranges) const
{
    if (mask.isEmpty() || ranges.isEmpty())
        return false;
    // The mask is sorted by location but its ranges may nest (code content holds tags), so keep the
    // furthest end reached so far: a range meets the mask when some mask range starting before its end
    // reaches past its start.
    QList<qsizetype> furthestEnd(mask.size());
    qsizetype furthest = 0;
    for (qsizetype k = 0; k < mask.size(); ++k) {
        furthest = k == 0 ? mask[k].end() : std::max(furthest, mask[k].end());
        furthestEnd[k] = furthest;
    }
    // With mask ranges 0 to 20 and 5 to 8, the range 10 to 12 has two mask ranges starting before
    // 12. The nearer one ends at 8, but the furthest end is 20, past 10, so the answer is true.
    // Ends are exclusive: ranges that merely touch do not meet.
    for (const TextRange& range : ranges) {
        if (range.length <= 0)
            continue;
        const auto after = std::lower_bound(mask.cbegin(), mask.cend(), range.end(),
                                            [](const TextRange& m, qsizetype value) { return m.location < value; });
        const qsizetype count = after - mask.cbegin();
        if (count > 0 && furthestEnd[count - 1] > range.location)
            return true;
    }
    return false;
}

// Built on the first call and shared afterwards. Entries must be lower case, because they are
// compared with Tag::name.
const QSet<QString>& blockNames()
{
    static const QSet<QString> names{
        QStringLiteral("details"), QStringLiteral("div"),    QStringLiteral("p"),
        QStringLiteral("section"), QStringLiteral("article"), QStringLiteral("header"),
        QStringLiteral("footer"),  QStringLiteral("aside"),  QStringLiteral("figure"),
        QStringLiteral("figcaption"), QStringLiteral("center"),
    };
    return names;
}

const QSet<QString>& tableNames()
{
    static const QSet<QString> names{
        QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"),
        QStringLiteral("tr"),    QStringLiteral("th"),    QStringLiteral("td"),    QStringLiteral("caption"),
    };
    return names;
}

QList<Token> tokens(QStringView line, qsizetype end, const QList<TextRange>& codeRanges)
{
    QList<Token> result;
    end = std::min(end, line.size());
    if (end < 1)
        return result;
    const QStringView content = line.left(end);
    // Each token ends with ">", so none can start at or after the last one, and the loop need not
    // go further.
    const qsizetype last = content.lastIndexOf(u'>');
    if (last < 0)
        return result;

    // One allocation for the token list: a token takes at least three units and starts at a "<".
    result.reserve(std::min(content.count(u'<'), end / 3 + 1));

    // The code ranges may come in any order. Sorting a copy lets nextCode move only forward as i
    // grows.
    QList<TextRange> code = codeRanges;
    std::stable_sort(code.begin(), code.end(),
                     [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    qsizetype nextCode = 0;
    // The first ">" at or after the current "<", remembered so that a line of many "<" and few ">" is
    // not searched again from every "<" (a tag's ">" must lie within 512 units of its "<").
    qsizetype nextGreater = -1;

    qsizetype i = 0;
    while (i < last) {
        i = content.indexOf(u'<', i);
        if (i < 0 || i >= last)
            break;

        while (nextCode < code.size() && code[nextCode].end() <= i)
            ++nextCode;
        if (nextCode < code.size() && code[nextCode].contains(i)) {
            // Resumes at the end of the code range, which skips each "<" inside it in one step.
            i = code[nextCode].end();
            continue;
        }

        // A "<" that a prepended mark before it (U+0600 ARABIC NUMBER SIGN and its kind) joins into one
        // character is part of that character, never the start of a tag. Only a non-ASCII unit joins it.
        if (i > 0 && content[i - 1].unicode() >= 0x80 && unicode::previousGraphemeBoundary(content, i + 1) != i) {
            ++i;
            continue;
        }

        // An odd run of backslashes escapes the "<". In "\<b>" it is literal, while in "\\<b>" the
        // backslashes escape each other and the tag is read.
        qsizetype backslashes = 0;
        while (i - backslashes - 1 >= 0 && content[i - backslashes - 1] == u'\\')
            ++backslashes;
        if (backslashes % 2 == 1) {
            ++i;
            continue;
        }

        // Looks back over spaces and tabs for "](", so the target in "[a](<b c>)" is left to the
        // link syntax.
        qsizetype back = i - 1;
        while (back >= 0 && (content[back] == u' ' || content[back] == u'\t'))
            --back;
        if (back >= 1 && content[back] == u'(' && content[back - 1] == u']') {
            ++i;
            continue;
        }

        if (i + 3 < end && content[i + 1] == u'!' && content[i + 2] == u'-' && content[i + 3] == u'-') {
            // The search starts after the opening dashes, so "<!-->" does not close itself with
            // them.
            const qsizetype close = content.indexOf(u"-->", i + 4);
            if (close < 0)
                return result;
            result.append(Token::comment(TextRange::fromBounds(i, close + 3)));
            i = close + 3;
            continue;
        }

        if (nextGreater < i)
            nextGreater = content.indexOf(u'>', i);
        // When even the first ">" is out of reach, no tag can end in time and the parse is
        // skipped.
        if (nextGreater >= 0 && nextGreater < i + maximumTagLength) {
            if (auto tag = parseTag(content, i, end)) {
                i = tag->range.end();
                result.append(Token::fromTag(std::move(*tag)));
                continue;
            }
        }
        // Moves on by one unit only, so that a tag further in still gets its turn: "<a <b>" fails
        // at the first "<" and then yields "<b>".
        ++i;
    }
    return result;
}

LineScan scan(QStringView line, qsizetype contentLength, const QList<TextRange>& codeRanges)
{
    const qsizetype end = std::min(line.size(), contentLength);
    if (end < 1)
        return LineScan::empty();
    // Checked before tokenizing so that plain lines cost one search and no token list.
    if (!line.left(end).contains(u'<'))
        return LineScan::empty();
    QList<Token> lineTokens = tokens(line, end, codeRanges);
    if (lineTokens.isEmpty())
        return LineScan::empty();
    return Line(line, end, std::move(lineTokens)).scan();
}

// Runs the full scan and keeps just the mask. The text is treated as one line even if it holds
// line breaks, so here tags can pair across them.
QList<TextRange> markupRanges(QStringView text, const QList<TextRange>& codeRanges)
{
    return scan(text, text.size(), codeRanges).mask;
}

} // namespace vesk::HTMLSpans
