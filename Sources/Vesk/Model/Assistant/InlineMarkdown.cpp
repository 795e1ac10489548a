#include "Model/Assistant/InlineMarkdown.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <list>
#include <numeric>
#include <optional>
#include <vector>

namespace vesk {

// Overview. The source is scanned once, left to right, into a list of tokens: literal text, and the openings
// and closings of formats. Code spans and autolinks are complete as soon as they are seen. A run of "*", "_"
// or "~" becomes a text token plus an entry on the delimiter list; a "[" becomes a text token plus an entry
// on the bracket stack. A "]" that is followed by "(destination title)" turns its "[" into a link, after the
// delimiters inside the brackets have been paired. At the end the remaining delimiters are paired, and the
// token list is flattened into text and spans. This is the shape of CommonMark's reference algorithm,
// restricted to inlines.

namespace {

using Kind = InlineMarkdown::Kind;

struct InlineToken {
    enum class Type { Text, Open, Close };
    Type type = Type::Text;
    QString text;
    Kind kind = Kind::Emphasis;
    QString url;
    int id = -1;
    bool sealed = false; // a delimiter run or a "[": later text is never merged into it
};
using InlineTokenList = std::list<InlineToken>;
using InlineTokenIt = InlineTokenList::iterator;

// Delimiter runs live in a vector and are chained by index; their index order is their text order, and an
// entry taken out of the chain is only flagged, so indices held elsewhere (the bottoms below) never dangle.
struct InlineDelimiter {
    InlineTokenIt token;
    char32_t ch = 0;
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    int prev = -1;
    int next = -1;
    bool removed = false;
};

struct InlineBracket {
    InlineTokenIt token;
    bool active = true;
    int delimiterBottom = -1; // the last delimiter before the "[", -1 when none
};

bool isInlinePunctuation(char32_t c)
{
    return QChar::isPunct(c) || QChar::isSymbol(c);
}

bool isInlineAsciiPunctuation(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60)
        || (u >= 0x7B && u <= 0x7E);
}

bool isInlineWhitespace(char32_t c)
{
    return c == 0 || QChar::isSpace(c);
}

char32_t codePointBefore(const QString& s, qsizetype i)
{
    if (i <= 0)
        return 0;
    const QChar low = s.at(i - 1);
    if (low.isLowSurrogate() && i >= 2 && s.at(i - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(i - 2), low);
    return low.unicode();
}

char32_t codePointAt(const QString& s, qsizetype i)
{
    if (i >= s.size())
        return 0;
    const QChar high = s.at(i);
    if (high.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(high, s.at(i + 1));
    return high.unicode();
}

class InlineScanner {
public:
    explicit InlineScanner(const QString& source)
        : s(source)
    {
    }

    InlineMarkdown::Rendered run()
    {
        qsizetype i = 0;
        const qsizetype n = s.size();
        while (i < n) {
            const QChar c = s.at(i);
            switch (c.unicode()) {
            case '\\':
                i = backslash(i);
                break;
            case '`':
                i = codeSpan(i);
                break;
            case '*':
            case '_':
            case '~':
                i = delimiterRun(i);
                break;
            case '[':
                brackets.push_back({appendSeparateText(QStringLiteral("[")), true, lastDelimiter});
                ++i;
                break;
            case ']':
                i = closeBracket(i);
                break;
            case '<':
                i = autolink(i);
                break;
            default: {
                qsizetype j = i + 1;
                while (j < n && !isSpecial(s.at(j)))
                    ++j;
                appendText(s.mid(i, j - i));
                i = j;
            }
            }
        }
        pairDelimiters(-1);
        return flatten();
    }

private:
    static bool isSpecial(QChar c)
    {
        switch (c.unicode()) {
        case '\\':
        case '`':
        case '*':
        case '_':
        case '~':
        case '[':
        case ']':
        case '<':
            return true;
        default:
            return false;
        }
    }

    InlineTokenIt appendText(const QString& text)
    {
        if (!tokens.empty() && tokens.back().type == InlineToken::Type::Text && !tokens.back().sealed) {
            tokens.back().text += text;
            return std::prev(tokens.end());
        }
        tokens.push_back({InlineToken::Type::Text, text, Kind::Emphasis, {}, -1});
        return std::prev(tokens.end());
    }

    // A token that must stay on its own (a delimiter run or a "[") so that it can be trimmed or replaced
    // later.
    InlineTokenIt appendSeparateText(const QString& text)
    {
        tokens.push_back({InlineToken::Type::Text, text, Kind::Emphasis, {}, -1, true});
        return std::prev(tokens.end());
    }

    void appendFormatted(Kind kind, const QString& text, const QString& url = {})
    {
        const int id = nextId++;
        tokens.push_back({InlineToken::Type::Open, {}, kind, url, id});
        tokens.push_back({InlineToken::Type::Text, text, Kind::Emphasis, {}, -1});
        tokens.push_back({InlineToken::Type::Close, {}, kind, url, id});
    }

    qsizetype backslash(qsizetype i)
    {
        if (i + 1 < s.size()) {
            const QChar next = s.at(i + 1);
            if (isInlineAsciiPunctuation(next)) {
                appendText(QString(next));
                return i + 2;
            }
            if (next == u'\n') { // a hard line break: the break stays, its marker goes
                appendText(QStringLiteral("\n"));
                return i + 2;
            }
        }
        appendText(QStringLiteral("\\"));
        return i + 1;
    }

    static qsizetype runLength(const QString& s, qsizetype i, QChar c)
    {
        qsizetype j = i;
        while (j < s.size() && s.at(j) == c)
            ++j;
        return j - i;
    }

    qsizetype codeSpan(qsizetype i)
    {
        const qsizetype open = runLength(s, i, u'`');
        qsizetype j = i + open;
        // Once a search for a closing run of this length failed, every later one fails too: remembering that
        // keeps a text full of unmatched backticks linear.
        if (!noCloserForLength.contains(open)) {
            while (j < s.size()) {
                const qsizetype k = s.indexOf(u'`', j);
                if (k < 0)
                    break;
                const qsizetype len = runLength(s, k, u'`');
                if (len == open) {
                    QString content = s.mid(i + open, k - i - open);
                    const auto isSpaceOrBreak = [](QChar ch) { return ch == u' ' || ch == u'\n'; };
                    if (content.size() >= 2 && isSpaceOrBreak(content.front())
                        && isSpaceOrBreak(content.back())
                        && !std::all_of(content.begin(), content.end(), isSpaceOrBreak))
                        content = content.mid(1, content.size() - 2);
                    appendFormatted(Kind::Code, content);
                    return k + len;
                }
                j = k + len;
            }
            noCloserForLength.insert(open, true);
        }
        appendText(s.mid(i, open));
        return i + open;
    }

    qsizetype delimiterRun(qsizetype i)
    {
        const QChar c = s.at(i);
        const qsizetype count = runLength(s, i, c);
        const char32_t before = codePointBefore(s, i);
        const char32_t after = codePointAt(s, i + count);
        const bool leftFlanking = !isInlineWhitespace(after)
            && (!isInlinePunctuation(after) || isInlineWhitespace(before) || isInlinePunctuation(before));
        const bool rightFlanking = !isInlineWhitespace(before)
            && (!isInlinePunctuation(before) || isInlineWhitespace(after) || isInlinePunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        if (c == u'_') {
            canOpen = leftFlanking && (!rightFlanking || isInlinePunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isInlinePunctuation(after));
        }
        const QString run = s.mid(i, count);
        if ((c == u'~' && count > 2) || (!canOpen && !canClose)) {
            appendText(run);
            return i + count;
        }
        InlineDelimiter d;
        d.token = appendSeparateText(run);
        d.ch = c.unicode();
        d.count = d.originalCount = int(count);
        d.canOpen = canOpen;
        d.canClose = canClose;
        d.prev = lastDelimiter;
        const int index = int(delimiters.size());
        if (lastDelimiter >= 0)
            delimiters[lastDelimiter].next = index;
        delimiters.push_back(d);
        lastDelimiter = index;
        return i + count;
    }

    void unlinkDelimiter(int index)
    {
        InlineDelimiter& d = delimiters[index];
        if (d.prev >= 0)
            delimiters[d.prev].next = d.next;
        if (d.next >= 0)
            delimiters[d.next].prev = d.prev;
        if (lastDelimiter == index)
            lastDelimiter = d.prev;
        d.removed = true;
    }

    static int bottomSlot(const InlineDelimiter& closer)
    {
        const int kind = closer.ch == U'*' ? 0 : closer.ch == U'_' ? 1 : 2;
        return kind * 6 + closer.originalCount % 3 + (closer.canOpen ? 3 : 0);
    }

    static bool pairs(const InlineDelimiter& opener, const InlineDelimiter& closer)
    {
        if (opener.ch != closer.ch || !opener.canOpen)
            return false;
        if (closer.ch == U'~')
            return opener.count == closer.count;
        // The rule of three: a run that can both open and close pairs only when the lengths' sum is not a
        // multiple of 3, unless both lengths are.
        if ((opener.canClose || closer.canOpen) && (opener.originalCount + closer.originalCount) % 3 == 0
            && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0))
            return false;
        return true;
    }

    // Pairs the delimiters above `bottom` (an index, -1 for all) into formats, then takes them off the list.
    void pairDelimiters(int bottom)
    {
        int first = lastDelimiter;
        while (first >= 0 && delimiters[first].prev > bottom)
            first = delimiters[first].prev;
        if (first <= bottom)
            return;
        std::array<int, 18> openersBottom;
        openersBottom.fill(bottom);

        int current = first;
        while (current >= 0) {
            InlineDelimiter& closer = delimiters[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            const int slot = bottomSlot(closer);
            const int limit = std::max(bottom, openersBottom[slot]);
            int opener = closer.prev;
            while (opener > limit && !pairs(delimiters[opener], closer))
                opener = delimiters[opener].prev;
            if (opener <= limit) {
                openersBottom[slot] = closer.prev;
                const int next = closer.next;
                if (!closer.canOpen)
                    unlinkDelimiter(current);
                current = next;
                continue;
            }
            InlineDelimiter& o = delimiters[opener];
            const int use = closer.ch == U'~' ? closer.count : (closer.count >= 2 && o.count >= 2 ? 2 : 1);
            const Kind kind
                = closer.ch == U'~' ? Kind::Strikethrough : (use == 2 ? Kind::Strong : Kind::Emphasis);
            o.count -= use;
            o.token->text.chop(use);
            closer.count -= use;
            closer.token->text.remove(0, use);
            const int id = nextId++;
            tokens.insert(std::next(o.token), {InlineToken::Type::Open, {}, kind, {}, id});
            tokens.insert(closer.token, {InlineToken::Type::Close, {}, kind, {}, id});
            for (int between = closer.prev; between > opener;) {
                const int prev = delimiters[between].prev;
                unlinkDelimiter(between);
                between = prev;
            }
            if (o.count == 0)
                unlinkDelimiter(opener);
            if (closer.count == 0) {
                const int next = closer.next;
                unlinkDelimiter(current);
                current = next;
            }
        }
        // Whatever is left above the bottom stays literal text.
        while (lastDelimiter > bottom)
            unlinkDelimiter(lastDelimiter);
    }

    qsizetype skipLinkWhitespace(qsizetype i) const
    {
        while (i < s.size() && (s.at(i) == u' ' || s.at(i) == u'\t' || s.at(i) == u'\n' || s.at(i) == u'\r'))
            ++i;
        return i;
    }

    // Reads "(destination "title")" at `i`; returns the index after ")" and the destination, or -1.
    qsizetype inlineLinkTail(qsizetype i, QString* url) const
    {
        if (i >= s.size() || s.at(i) != u'(')
            return -1;
        i = skipLinkWhitespace(i + 1);
        QString dest;
        if (i < s.size() && s.at(i) == u'<') {
            ++i;
            while (true) {
                if (i >= s.size() || s.at(i) == u'\n' || s.at(i) == u'<')
                    return -1;
                if (s.at(i) == u'>') {
                    ++i;
                    break;
                }
                if (s.at(i) == u'\\' && i + 1 < s.size() && isInlineAsciiPunctuation(s.at(i + 1))) {
                    dest += s.at(i + 1);
                    i += 2;
                    continue;
                }
                dest += s.at(i++);
            }
        } else {
            int depth = 0;
            while (i < s.size()) {
                const QChar c = s.at(i);
                if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
                    break;
                if (c == u'\\' && i + 1 < s.size() && isInlineAsciiPunctuation(s.at(i + 1))) {
                    dest += s.at(i + 1);
                    i += 2;
                    continue;
                }
                if (c == u'(') {
                    if (++depth > 32)
                        return -1;
                } else if (c == u')') {
                    if (depth == 0)
                        break;
                    --depth;
                }
                dest += c;
                ++i;
            }
            if (depth != 0)
                return -1;
        }
        const qsizetype afterDest = i;
        i = skipLinkWhitespace(i);
        if (i < s.size() && i > afterDest && (s.at(i) == u'"' || s.at(i) == u'\'' || s.at(i) == u'(')) {
            const QChar close = s.at(i) == u'(' ? QChar(u')') : s.at(i);
            ++i;
            while (true) {
                if (i >= s.size())
                    return -1;
                if (s.at(i) == u'\\' && i + 1 < s.size()) {
                    i += 2;
                    continue;
                }
                if (close == u')' && s.at(i) == u'(')
                    return -1;
                if (s.at(i) == close) {
                    ++i;
                    break;
                }
                ++i;
            }
            i = skipLinkWhitespace(i);
        }
        if (i >= s.size() || s.at(i) != u')')
            return -1;
        *url = dest;
        return i + 1;
    }

    qsizetype closeBracket(qsizetype i)
    {
        if (brackets.empty()) {
            appendText(QStringLiteral("]"));
            return i + 1;
        }
        InlineBracket bracket = brackets.back();
        brackets.pop_back();
        QString url;
        const qsizetype end = bracket.active ? inlineLinkTail(i + 1, &url) : -1;
        if (end < 0) {
            appendText(QStringLiteral("]"));
            return i + 1;
        }
        pairDelimiters(bracket.delimiterBottom);
        const int id = nextId++;
        InlineToken& open = *bracket.token;
        open = {InlineToken::Type::Open, {}, Kind::Link, url, id};
        tokens.push_back({InlineToken::Type::Close, {}, Kind::Link, url, id});
        // A link never holds another link: the brackets still open cannot become links any more.
        for (InlineBracket& outer : brackets)
            outer.active = false;
        return end;
    }

    qsizetype autolink(qsizetype i)
    {
        static const QRegularExpression uri(
            QStringLiteral(R"(\G<([A-Za-z][A-Za-z0-9.+\-]{1,31}:[^<>\x00-\x20]*)>)"));
        static const QRegularExpression email(QStringLiteral(
            R"(\G<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?)*)>)"));
        if (const auto m = uri.match(s, i); m.hasMatch()) {
            appendFormatted(Kind::Link, m.captured(1), m.captured(1));
            return m.capturedEnd();
        }
        if (const auto m = email.match(s, i); m.hasMatch()) {
            appendFormatted(Kind::Link, m.captured(1), QStringLiteral("mailto:") + m.captured(1));
            return m.capturedEnd();
        }
        appendText(QStringLiteral("<"));
        return i + 1;
    }

    InlineMarkdown::Rendered flatten() const
    {
        InlineMarkdown::Rendered out;
        QHash<int, qsizetype> starts;
        // Spans are collected as they close, innermost first; the sort puts an enclosing span before what it
        // holds, and of two spans over the same range ("***x***") the one closed later encloses the other.
        QList<qsizetype> closedAt;
        for (const InlineToken& t : tokens) {
            switch (t.type) {
            case InlineToken::Type::Text:
                out.text += t.text;
                break;
            case InlineToken::Type::Open:
                starts.insert(t.id, out.text.size());
                break;
            case InlineToken::Type::Close: {
                const qsizetype start = starts.value(t.id);
                if (out.text.size() > start) {
                    out.spans.append({t.kind, start, out.text.size() - start, t.url});
                    closedAt.append(closedAt.size());
                }
                break;
            }
            }
        }
        QList<qsizetype> order(out.spans.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const auto& x = out.spans.at(a);
            const auto& y = out.spans.at(b);
            if (x.start != y.start)
                return x.start < y.start;
            if (x.length != y.length)
                return x.length > y.length;
            return closedAt.at(a) > closedAt.at(b);
        });
        QList<InlineMarkdown::Span> sorted;
        sorted.reserve(order.size());
        for (const qsizetype i : order)
            sorted.append(out.spans.at(i));
        out.spans = std::move(sorted);
        return out;
    }

    const QString& s;
    InlineTokenList tokens;
    std::vector<InlineDelimiter> delimiters;
    std::vector<InlineBracket> brackets;
    QHash<qsizetype, bool> noCloserForLength;
    int lastDelimiter = -1;
    int nextId = 0;
};

} // namespace

namespace {

// A fence line: up to three spaces, then three or more backticks or tildes. For an opening fence, a
// backtick fence's info string may hold no backtick; a closing fence has nothing after it but blanks.
struct FenceLine {
    qsizetype indent = 0;
    QChar marker;
    qsizetype length = 0;
};

std::optional<FenceLine> fenceLine(QStringView line, bool closing)
{
    qsizetype i = 0;
    while (i < line.size() && i < 4 && line.at(i) == u' ')
        ++i;
    if (i > 3 || i >= line.size() || (line.at(i) != u'`' && line.at(i) != u'~'))
        return std::nullopt;
    const QChar marker = line.at(i);
    qsizetype j = i;
    while (j < line.size() && line.at(j) == marker)
        ++j;
    if (j - i < 3)
        return std::nullopt;
    const QStringView rest = line.mid(j);
    if (closing) {
        for (const QChar c : rest)
            if (c != u' ' && c != u'\t')
                return std::nullopt;
    } else if (marker == u'`' && rest.contains(u'`')) {
        return std::nullopt;
    }
    return FenceLine{i, marker, j - i};
}

// A content line of a fence indented by `indent`: that many leading spaces at most are taken off.
QStringView fenceContent(QStringView line, qsizetype indent)
{
    qsizetype i = 0;
    while (i < indent && i < line.size() && line.at(i) == u' ')
        ++i;
    return line.mid(i);
}

} // namespace

InlineMarkdown::Rendered InlineMarkdown::parse(const QString& markdown)
{
    // The text between fenced blocks is read inline; each block's lines are appended as they are.
    Rendered out;
    const auto appendInline = [&out](const QString& source) {
        if (source.isEmpty())
            return;
        Rendered part = InlineScanner(source).run();
        const qsizetype shift = out.text.size();
        for (Span& span : part.spans) {
            span.start += shift;
            out.spans.append(std::move(span));
        }
        out.text += part.text;
    };

    qsizetype inlineFrom = 0;
    qsizetype lineStart = 0;
    const qsizetype n = markdown.size();
    while (lineStart < n) {
        qsizetype lineEnd = markdown.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const std::optional<FenceLine> open = fenceLine(QStringView(markdown).mid(lineStart, lineEnd - lineStart), false);
        if (!open) {
            lineStart = lineEnd + 1;
            continue;
        }
        appendInline(markdown.mid(inlineFrom, lineStart - inlineFrom));
        // The block's lines, up to a closing fence or the end of the text.
        QStringList lines;
        qsizetype next = lineEnd + 1;
        bool closedWithBreak = false;
        while (next < n) {
            qsizetype end = markdown.indexOf(u'\n', next);
            const bool hasBreak = end >= 0;
            if (!hasBreak)
                end = n;
            const QStringView line = QStringView(markdown).mid(next, end - next);
            const std::optional<FenceLine> close = fenceLine(line, true);
            next = end + 1;
            if (close && close->marker == open->marker && close->length >= open->length) {
                closedWithBreak = hasBreak;
                break;
            }
            lines.append(fenceContent(line, open->indent).toString());
        }
        const QString code = lines.join(u'\n');
        if (!code.isEmpty())
            out.spans.append({Kind::CodeBlock, out.text.size(), code.size(), {}});
        out.text += code;
        if (closedWithBreak)
            out.text += u'\n';
        inlineFrom = std::min(next, n);
        lineStart = inlineFrom;
    }
    appendInline(markdown.mid(inlineFrom));
    return out;
}

InlineMarkdown::Rendered InlineMarkdown::plain(const QString& text)
{
    return {text, {}};
}

} // namespace vesk
