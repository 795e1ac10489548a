// The export parser's inline reading: escapes, code spans, wikilinks and embeds, images, links, autolinks,
// strikethrough, highlight and emphasis within one line or table cell.

#include "Export/MarkupParser.h"

#include "Export/MarkupParserSteps.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <map>

namespace vesk::MarkupParser {

namespace {

using LinkRewriter::Chars;
using steps::charIs;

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
    if (c.size() != 1)
        return false;
    switch (c[0].unicode()) {
    case u'\\': case u'`': case u'*': case u'_': case u'{': case u'}': case u'[': case u']': case u'(': case u')':
    case u'#': case u'+': case u'-': case u'.': case u'!': case u'|': case u'~': case u'=': case u'<': case u'>':
        return true;
    default:
        return false;
    }
}

bool isSpecialUnit(char16_t c)
{
    switch (c) {
    case u'\\': case u'`': case u'!': case u'[': case u'<': case u'~': case u'=': case u'*': case u'_':
        return true;
    default:
        return false;
    }
}

// The characters that may begin an inline element; every other character is plain text.
bool isInlineSpecial(QStringView c)
{
    return c.size() == 1 && isSpecialUnit(c[0].unicode());
}

bool isLetterOrNumberChar(QStringView c)
{
    return !c.isEmpty() && unicode::isAlphanumeric(unicode::scalarAt(c, 0));
}

bool isWhitespaceChar(QStringView c)
{
    return !c.isEmpty() && unicode::isSpaceOrTab(unicode::scalarAt(c, 0));
}

// The inline reader of one text, walking its characters (grapheme clusters). The tables it looks things up
// in (bracket matches, wikilink closings, runs of equal characters) are made when first needed, so a line
// of plain prose with one emphasis pays for none of the others. Searches that fail are remembered by their
// start: a search for a closing run that finds none from some position finds none from any later one
// either, so no line of delimiters makes the reader quadratic in its most common shapes.
class InlineReader {
public:
    InlineReader(QStringView text, int depth)
        : m_text(text)
        , m_chars(LinkRewriter::charsOf(text))
        , m_depth(depth)
    {
    }

    MarkupInlines read()
    {
        const qsizetype n = qsizetype(m_chars.size());
        qsizetype i = 0;
        while (i < n) {
            const QStringView c = m_chars[size_t(i)];
            if (!isInlineSpecial(c)) {
                // A run of plain characters is one view of the text: appended at once.
                qsizetype j = i + 1;
                while (j < n && !isInlineSpecial(m_chars[size_t(j)]))
                    ++j;
                appendPending(slice(i, j));
                i = j;
                continue;
            }
            switch (c[0].unicode()) {
            case u'\\':
                if (i + 1 < n && isEscapable(m_chars[size_t(i + 1)])) {
                    appendPending(m_chars[size_t(i + 1)]);
                    i += 2;
                    continue;
                }
                break;
            case u'`':
                i = codeSpan(i);
                continue;
            case u'!':
                if (charsStartWith(m_chars, i, u"![[") && i + 2 < n) {
                    if (const auto j = LinkRewriter::closingWikilink(m_chars, i + 3, &closings())) {
                        emit(MarkupInline::wikilinkTo(WikilinkParts(slice(i + 3, *j)), true));
                        i = *j + 2;
                        continue;
                    }
                }
                if (charIs(m_chars, i + 1, u'[')) {
                    if (const auto link = LinkRewriter::markdownLink(m_chars, i + 1, &matches())) {
                        emit(MarkupInline::image(link->text, link->url));
                        i = link->end;
                        continue;
                    }
                }
                break;
            case u'[':
                if (charIs(m_chars, i + 1, u'[')) {
                    if (const auto j = LinkRewriter::closingWikilink(m_chars, i + 2, &closings())) {
                        emit(MarkupInline::wikilinkTo(WikilinkParts(slice(i + 2, *j)), false));
                        i = *j + 2;
                        continue;
                    }
                }
                if (const auto link = LinkRewriter::markdownLink(m_chars, i, &matches())) {
                    emit(MarkupInline::link(inlines(link->text, m_depth + 1), link->url));
                    i = link->end;
                    continue;
                }
                break;
            case u'<':
                if (i + 1 < n) {
                    if (const auto end = autolink(i)) {
                        i = *end;
                        continue;
                    }
                }
                break;
            case u'~':
                if (charIs(m_chars, i + 1, u'~')) {
                    if (const auto end = doubled(i, u"~", MarkupInline::Kind::strike)) {
                        i = *end;
                        continue;
                    }
                }
                break;
            case u'=':
                if (charIs(m_chars, i + 1, u'=')) {
                    if (const auto end = doubled(i, u"=", MarkupInline::Kind::highlight)) {
                        i = *end;
                        continue;
                    }
                }
                break;
            case u'*':
            case u'_':
                i = emphasis(i);
                continue;
            default:
                break;
            }
            appendPending(c);
            ++i;
        }
        flush();
        return std::move(m_out);
    }

private:
    // The characters [from, to) as one view of the text (empty when the range is).
    QStringView slice(qsizetype from, qsizetype to) const
    {
        from = std::max<qsizetype>(from, 0);
        to = std::min<qsizetype>(to, qsizetype(m_chars.size()));
        if (to <= from)
            return {};
        const QStringView first = m_chars[size_t(from)];
        const QStringView last = m_chars[size_t(to - 1)];
        return QStringView(first.data(), last.data() + last.size() - first.data());
    }

    const std::vector<qsizetype>& matches()
    {
        if (!m_matchesMade) {
            m_matches = LinkRewriter::bracketMatches(m_chars);
            m_matchesMade = true;
        }
        return m_matches;
    }

    const std::vector<qsizetype>& closings()
    {
        if (!m_closingsMade) {
            m_closings = LinkRewriter::wikilinkClosings(m_chars);
            m_closingsMade = true;
        }
        return m_closings;
    }

    // How many equal one-unit characters follow position `k`, itself included: counting a run is then one
    // look, however long the run.
    qsizetype runLength(qsizetype k)
    {
        if (m_runLength.empty()) {
            m_runLength.assign(m_chars.size() + 1, 0);
            for (qsizetype p = qsizetype(m_chars.size()) - 1; p >= 0; --p) {
                const QStringView c = m_chars[size_t(p)];
                const bool sameAsNext = p + 1 < qsizetype(m_chars.size()) && c.size() == 1
                    && m_chars[size_t(p + 1)].size() == 1 && m_chars[size_t(p + 1)][0] == c[0];
                m_runLength[size_t(p)] = sameAsNext ? m_runLength[size_t(p + 1)] + 1 : 1;
            }
        }
        return m_runLength[size_t(k)];
    }

    // Pending text is kept as a view while it is one piece of the text (plain runs and the characters
    // after them), and copied out only when an escape breaks it, so a text element costs one allocation.
    void appendPending(QStringView piece)
    {
        if (!m_pendingCopied) {
            if (m_pendingView.isEmpty()) {
                m_pendingView = piece;
                return;
            }
            if (m_pendingView.data() + m_pendingView.size() == piece.data()) {
                m_pendingView = QStringView(m_pendingView.data(), m_pendingView.size() + piece.size());
                return;
            }
            m_pending = m_pendingView.toString();
            m_pendingView = {};
            m_pendingCopied = true;
        }
        m_pending.append(piece);
    }

    void flush()
    {
        if (m_pendingCopied) {
            if (!m_pending.isEmpty())
                m_out.push_back(MarkupInline::plain(std::move(m_pending)));
            m_pending = QString();
            m_pendingCopied = false;
        } else if (!m_pendingView.isEmpty()) {
            m_out.push_back(MarkupInline::plain(m_pendingView.toString()));
            m_pendingView = {};
        }
    }
    void emit(MarkupInline element)
    {
        flush();
        m_out.push_back(std::move(element));
    }

    qsizetype codeSpan(qsizetype i)
    {
        const qsizetype run = runLength(i);
        const std::optional<qsizetype> close = closingBackticks(i + run, run);
        if (!close) {
            appendPending(m_chars[size_t(i)]);
            return i + 1;
        }
        qsizetype from = i + run;
        qsizetype to = *close;
        if (to - from > 1 && charIs(m_chars, from, u' ') && charIs(m_chars, to - 1, u' ')) {
            ++from;
            --to;
        }
        emit(MarkupInline::codeSpan(slice(from, to).toString()));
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
                    m_backtickRuns[runLength(k)].push_back(k);
                    k += runLength(k);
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
        for (qsizetype m = i + 1; m < k; ++m) {
            if (isWhitespaceChar(m_chars[size_t(m)]))
                return std::nullopt;
        }
        const QStringView inside = slice(i + 1, k);
        if (inside.contains(u"://"))
            emit(MarkupInline::link({MarkupInline::plain(inside.toString())}, inside.toString()));
        else if (inside.startsWith(u"mailto:", Qt::CaseInsensitive) && inside.contains(u'@'))
            emit(MarkupInline::link({MarkupInline::plain(inside.toString())}, inside.toString()));
        else if (inside.contains(u'@'))
            emit(MarkupInline::link({MarkupInline::plain(inside.toString())}, QStringLiteral("mailto:") + inside.toString()));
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
        emit(MarkupInline::wrap(kind, inlines(slice(i + 2, *j), m_depth + 1)));
        return *j + 2;
    }

    qsizetype emphasis(qsizetype i)
    {
        const qsizetype n = qsizetype(m_chars.size());
        const QStringView delimiter = m_chars[size_t(i)];
        const char16_t d = delimiter[0].unicode();
        if (d == u'_' && i > 0 && isLetterOrNumberChar(m_chars[size_t(i - 1)])) {
            appendPending(delimiter);
            return i + 1;
        }
        const qsizetype width = charIs(m_chars, i + 1, d) ? 2 : 1;
        // Underscores inside a word neither open nor close ("_my_variable_", "snake_case").
        const int key = (d == u'*' ? 0 : 2) + int(width - 1);
        std::optional<qsizetype> runStart;
        if (m_noEmphasisRunFrom[key] < 0 || i + width < m_noEmphasisRunFrom[key]) {
            qsizetype k = i + width;
            while (k < n) {
                if (!charIs(m_chars, k, d)) {
                    ++k;
                    continue;
                }
                const qsizetype length = runLength(k);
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
            appendPending(delimiter);
            return i + 1;
        }
        const QStringView inner = slice(i + width, *runStart);
        if (unicode::trimSpaces(inner).isEmpty()) {
            appendPending(delimiter);
            return i + 1;
        }
        emit(MarkupInline::wrap(width == 2 ? MarkupInline::Kind::strong : MarkupInline::Kind::emphasis,
                                inlines(inner, m_depth + 1)));
        return *runStart + width;
    }

    QStringView m_text;
    Chars m_chars;
    int m_depth = 0;
    QString m_pending;
    QStringView m_pendingView;
    bool m_pendingCopied = false;
    MarkupInlines m_out;
    std::vector<qsizetype> m_runLength;
    bool m_matchesMade = false;
    std::vector<qsizetype> m_matches;
    bool m_closingsMade = false;
    std::vector<qsizetype> m_closings;
    bool m_backtickRunsListed = false;
    std::map<qsizetype, std::vector<qsizetype>> m_backtickRuns;
    qsizetype m_noEmphasisRunFrom[4] = {-1, -1, -1, -1}; // by delimiter ("*", "_") and width
    qsizetype m_noCloseAngleFrom = -1;
    qsizetype m_noTildesFrom = -1;
    qsizetype m_noEqualsFrom = -1;
};

} // namespace

MarkupInlines inlines(QStringView text, int depth)
{
    if (depth >= maximumDepth)
        return text.isEmpty() ? MarkupInlines{} : MarkupInlines{MarkupInline::plain(text.toString())};
    // Text without any character that could begin an element is one text element, read without looking at
    // its characters one by one.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isSpecialUnit(c.unicode()); }))
        return text.isEmpty() ? MarkupInlines{} : MarkupInlines{MarkupInline::plain(text.toString())};
    return InlineReader(text, depth).read();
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

} // namespace vesk::MarkupParser
