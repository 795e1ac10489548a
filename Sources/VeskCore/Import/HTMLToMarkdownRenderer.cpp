// The renderer of the HTML converter: one forward pass over the tokens with a little state (open lists,
// quote depth, open tables, an open preformatted block, open links), building the Markdown line by line.

#include "Import/HTMLToMarkdown.h"
#include "Import/HTMLImpliedEndTags.h"
#include "Import/ImportTables.h"
#include "Import/MarkdownWriting.h"

#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vesk::HTMLToMarkdown {

namespace {

struct ListLevel {
    bool ordered = false;
    int index = 0;
    qint64 start = 1; // an ordered list's first number (its "start" attribute)
    bool checklist = false;
    // The width of the latest item's marker: its later lines and blocks stand that far past the marker's
    // column; 0 before the first item.
    qsizetype width = 0;
};

struct TableFrame {
    std::vector<QStringList> rows;
    std::optional<QString> enclosingCell;
};

struct OpenLink {
    qsizetype offset = 0; // UTF-16 offset into the inline target where the link's text begins
    QString href;
};

// An open superscript or subscript, or the outermost open code span.
struct OpenSpan {
    QString name;
    qsizetype offset = 0;
};

bool isHTMLBlockElement(const QString& name)
{
    static const QSet<QString> names{QStringLiteral("p"),       QStringLiteral("div"),    QStringLiteral("section"),
                                     QStringLiteral("article"), QStringLiteral("header"), QStringLiteral("footer"),
                                     QStringLiteral("main"),    QStringLiteral("figure"), QStringLiteral("figcaption")};
    return names.contains(name);
}

// 1 to 6 for "h1" to "h6", else 0.
int htmlHeadingLevel(const QString& name)
{
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
        return name[1].unicode() - u'0';
    return 0;
}

bool isLineBreakUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedOfLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isLineBreakUnit(text[start]))
        ++start;
    while (end > start && isLineBreakUnit(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Lists and quotes deeper than this are written at this depth: every line carries its prefix, so an
// unbounded depth would make the output grow with the square of the input.
constexpr int maxNesting = 6;

bool isASCIIPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Whether the parentheses of a link target pair up, so the target may stand bare between "(" and ")".
bool hasBalancedParentheses(const QString& target)
{
    int depth = 0;
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (target[i] == u'\\' && i + 1 < target.size() && isASCIIPunctuation(target[i + 1])) {
            ++i;
        } else if (target[i] == u'(') {
            ++depth;
        } else if (target[i] == u')') {
            if (--depth < 0)
                return false;
        }
    }
    return depth == 0;
}

} // namespace

// A link or image target written so that Markdown reads back exactly this address: bare when it can stand
// so (no spaces, controls or angle brackets, balanced parentheses), else between "<" and ">". Backslashes
// before punctuation or at the end and "&" before what reads as a character reference are escaped in both
// forms; tabs and line breaks, which browsers drop from addresses, are dropped.
QString linkDestination(const QString& target)
{
    // Most targets (web addresses, a picture's whole data URI) hold nothing to drop, encode or escape: they
    // are taken as they are, without a copy made a unit at a time. The test runs over blocks without a branch
    // per unit, so the compiler can make it vector code: a data URI may be megabytes long.
    bool special = false;
    const char16_t* units = reinterpret_cast<const char16_t*>(target.utf16());
    for (qsizetype start = 0; start < target.size() && !special; start += 256) {
        const qsizetype end = std::min(target.size(), start + 256);
        for (qsizetype i = start; i < end; ++i) {
            const char16_t u = units[i];
            special |= u <= 0x20 || u == 0x7F || u == u'<' || u == u'>' || u == u'\\' || u == u'&';
        }
    }
    if (!special && !target.isEmpty() && hasBalancedParentheses(target))
        return target;
    QString out;
    out.reserve(target.size());
    bool needsBrackets = false;
    for (qsizetype i = 0; i < target.size(); ++i) {
        const QChar c = target[i];
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r')
            continue;
        if (u < 0x20 || u == 0x7F) {
            out += u'%' + QStringLiteral("%1").arg(int(u), 2, 16, QChar(u'0')).toUpper();
            continue;
        }
        if (u == u' ' || u == u'<' || u == u'>')
            needsBrackets = true;
        // A backslash at the target's end stands before the ")" or ">" that ends it, which it would escape.
        if (c == u'\\' && (i + 1 == target.size() || isASCIIPunctuation(target[i + 1]))) {
            out += QStringLiteral("\\\\");
            continue;
        }
        if (c == u'&') {
            qsizetype j = i + 1;
            if (j < target.size() && target[j] == u'#')
                ++j;
            while (j < target.size() && j - i <= 32 && (target[j].isLetterOrNumber() && target[j].unicode() < 0x80))
                ++j;
            if (j < target.size() && target[j] == u';' && j > i + 1) {
                out += QStringLiteral("\\&");
                continue;
            }
        }
        out += c;
    }
    if (!needsBrackets && !out.isEmpty() && hasBalancedParentheses(out))
        return out;
    out.replace(u'<', QStringLiteral("\\<"));
    out.replace(u'>', QStringLiteral("\\>"));
    return u'<' + out + u'>';
}

// A code span holding `text` exactly: a run of backticks longer than any inside it, and a space inside
// each end where Markdown would otherwise take a backtick or strip a space.
QString codeSpan(const QString& text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(longest + 1, u'`');
    const bool allSpaces = std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; });
    const bool pad = text.startsWith(u'`') || text.endsWith(u'`') || (!allSpaces && text.startsWith(u' ') && text.endsWith(u' '));
    return pad ? fence + u' ' + text + u' ' + fence : fence + text + fence;
}

std::optional<QString> scriptCharacters(const QString& text, bool superscript)
{
    static const QHash<QChar, QChar> sup{{u'0', u'\u2070'}, {u'1', u'\u00B9'}, {u'2', u'\u00B2'}, {u'3', u'\u00B3'},
                                         {u'4', u'\u2074'}, {u'5', u'\u2075'}, {u'6', u'\u2076'}, {u'7', u'\u2077'},
                                         {u'8', u'\u2078'}, {u'9', u'\u2079'}, {u'+', u'\u207A'}, {u'-', u'\u207B'},
                                         {u'\u2212', u'\u207B'}, {u'=', u'\u207C'}, {u'(', u'\u207D'}, {u')', u'\u207E'},
                                         {u'n', u'\u207F'}, {u'i', u'\u2071'}};
    static const QHash<QChar, QChar> sub{{u'0', u'\u2080'}, {u'1', u'\u2081'}, {u'2', u'\u2082'}, {u'3', u'\u2083'},
                                         {u'4', u'\u2084'}, {u'5', u'\u2085'}, {u'6', u'\u2086'}, {u'7', u'\u2087'},
                                         {u'8', u'\u2088'}, {u'9', u'\u2089'}, {u'+', u'\u208A'}, {u'-', u'\u208B'},
                                         {u'\u2212', u'\u208B'}, {u'=', u'\u208C'}, {u'(', u'\u208D'}, {u')', u'\u208E'},
                                         {u'a', u'\u2090'}, {u'e', u'\u2091'}, {u'o', u'\u2092'}, {u'x', u'\u2093'},
                                         {u'h', u'\u2095'}, {u'k', u'\u2096'}, {u'l', u'\u2097'}, {u'm', u'\u2098'},
                                         {u'n', u'\u2099'}, {u'p', u'\u209A'}, {u's', u'\u209B'}, {u't', u'\u209C'}};
    const QHash<QChar, QChar>& table = superscript ? sup : sub;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto found = table.constFind(c);
        if (found == table.constEnd())
            return std::nullopt;
        out += *found;
    }
    return out;
}

namespace {

// Whether "<" + target + ">" reads as an autolink: a scheme of 2 to 32 characters, a colon, and no
// spaces, controls or angle brackets.
bool isAutolinkTarget(const QString& target)
{
    const qsizetype colon = target.indexOf(u':');
    if (colon < 2 || colon > 32 || !(target[0].unicode() < 0x80 && target[0].isLetter()))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = target[i];
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-')))
            return false;
    }
    for (const QChar c : target) {
        if (c.unicode() <= 0x20 || c == u'<' || c == u'>' || c.unicode() == 0x7F)
            return false;
    }
    return true;
}


// The finished lines, joined with line feeds as they come, without the empty lines before the first line
// with text and after the last: the text of a page that holds pictures as data URIs is mostly those, and
// a list of its lines joined at the end would hold them twice.
class JoinedLines {
public:
    void append(const QString& line)
    {
        ++m_count;
        m_lastEndsInBreak = false;
        if (line.isEmpty()) {
            if (!m_text.isEmpty())
                ++m_pendingEmpty;
            return;
        }
        if (!m_text.isEmpty()) {
            for (qsizetype k = 0; k < m_pendingEmpty; ++k) {
                m_text += u'\n';
                m_text += m_pendingQuote;
            }
            m_text += u'\n';
        }
        m_text += line;
        m_pendingEmpty = 0;
        m_pendingQuote.clear();
    }
    // A blank line inside a quote: its markers alone (">", "> >"), so the quote goes on past it. The blank
    // lines waiting for the next line are written with the markers of the shallowest quote they stand in.
    void appendBlank(const QString& quoteMarkers)
    {
        const bool first = m_pendingEmpty == 0;
        append(QString());
        if (m_pendingEmpty > 0 && (first || quoteMarkers.size() < m_pendingQuote.size()))
            m_pendingQuote = quoteMarkers;
    }
    // A quote ended: the blank lines waiting stand no deeper than the quotes still open.
    void endQuotesAbove(const QString& quoteMarkers)
    {
        if (quoteMarkers.size() < m_pendingQuote.size())
            m_pendingQuote = quoteMarkers;
    }
    void append(const QStringList& lines)
    {
        for (const QString& line : lines)
            append(line);
    }
    // The line just appended ends in a hard break, which more of its paragraph is to follow.
    void appendEndingInBreak(const QString& line)
    {
        append(line);
        m_lastEndsInBreak = m_pendingEmpty == 0 && m_text.endsWith(markdownwriting::hardBreak());
    }
    // The paragraph ended with nothing after its last hard break: at a paragraph's end CommonMark shows the
    // break's backslash, so the break is taken back.
    void dropTrailingBreak()
    {
        if (!std::exchange(m_lastEndsInBreak, false))
            return;
        m_text.chop(markdownwriting::hardBreak().size());
        while (m_text.endsWith(u' '))
            m_text.chop(1);
    }
    bool isEmpty() const { return m_count == 0; }
    // Room for the whole text at once: grown step by step, a text of many megabytes is copied at each step.
    void reserve(qsizetype units) { m_text.reserve(units); }
    QString take() { return std::exchange(m_text, QString()); }

private:
    QString m_text;
    qsizetype m_count = 0;        // lines appended, empty ones included
    qsizetype m_pendingEmpty = 0; // empty lines since the last line with text
    QString m_pendingQuote;       // the quote markers those lines are written with
    bool m_lastEndsInBreak = false; // the last line appended ends in a hard break, nothing after it yet
};

class Renderer {
public:
    // End tags the page left out are handled where HTML implies them, as if written there.
    void run(const std::vector<Token>& tokens)
    {
        ImpliedEndTags implied;
        for (const Token& token : tokens) {
            switch (token.kind) {
            case Token::Kind::text: appendText(token.text); break;
            case Token::Kind::open: {
                const bool closesAtOnce = token.selfClosing && !isVoidElement(token.text);
                for (const QString& ended : implied.opening(token.text, token.selfClosing))
                    closeTag(ended);
                openTag(token.text, token.attributes);
                if (closesAtOnce)
                    closeTag(token.text);
                break;
            }
            case Token::Kind::close:
                for (const QString& ended : implied.closing(token.text))
                    closeTag(ended);
                closeTag(token.text);
                break;
            }
        }
    }

    QString finish()
    {
        // A preformatted block the page never closed still holds the page's text.
        if (inPre)
            closePre();
        endLine();
        QString text = lines.take();
        while (text.contains(QStringLiteral("\n\n\n")))
            text.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
        return text;
    }

    QStringList resources;
    bool sawList = false;
    JoinedLines lines;

private:
    // Where inline content goes: the open cell, else the current line. Closing markers and the ends of links
    // and spans go here as they are.
    QString& inlineTarget() { return tableCell ? *tableCell : current; }
    // The same for content that begins something (text, an opening marker, a link, an image): in a cell, the
    // break and the item marker that wait for the cell's next content are written first.
    QString& openingTarget() { return tableCell ? cellContent() : lineTarget(); }

    // The current line, after the line break the page drew before the content now written: the line ends
    // with a hard break and the content starts the next one.
    QString& lineTarget()
    {
        if (breakPending) {
            suspendEmphasis();
            // A break before anything of the line is written (emphasis that held nothing is taken out) would
            // stand alone as a backslash: the content goes on the line instead.
            if (unicode::trimSpaces(current).isEmpty()) {
                breakPending = false;
            } else {
                current += markdownwriting::hardBreak();
                endLine(false, LineEnd::hardBreak);
            }
        }
        resumeEmphasis(current);
        return current;
    }

    // A pipe table's cell holds no line feed: the lines a cell's blocks draw (paragraphs, list items, terms and
    // definitions, preformatted lines, headings) are joined with "<br>", which GFM and the editor's table grid
    // read as a line break inside the cell. A break is written only between two pieces of content, so blocks
    // at either end of a cell and empty ones add nothing.
    QString& cellContent()
    {
        QString& cell = *tableCell;
        if (cellBreak) {
            cellBreak = false;
            while (cell.endsWith(u' '))
                cell.chop(1);
            if (!cell.isEmpty() && !cell.endsWith(cellLineBreak()))
                cell += cellLineBreak();
        }
        if (!cellMarker.isEmpty())
            cell += std::exchange(cellMarker, QString());
        resumeEmphasis(cell);
        return cell;
    }

    // Emphasis open where a line ends (a "<b>" around several paragraphs, items or lines) is closed at the
    // line's end and opened again before the next content written where it was: CommonMark's emphasis lies
    // within one paragraph, and markers left open across a block's end would stand as text. A hard break
    // ends the line too, so each line's markers are written where they open and close there.
    void suspendEmphasis()
    {
        std::vector<OpenEmphasis> closed;
        while (!emphasisStarts.empty() && emphasisStarts.back().line == lineSerial && emphasisStarts.back().inCell == bool(tableCell)) {
            closed.push_back(emphasisStarts.back());
            closeEmphasis(closed.back().marker, closed.back().tag);
        }
        if (closed.empty())
            return;
        for (auto it = closed.rbegin(); it != closed.rend(); ++it)
            suspendedEmphasis.push_back(SuspendedEmphasis{it->marker, it->tag});
        suspendedTables = tables.size();
        suspendedCell = tableCell ? cellSerial : 0;
    }

    // Suspended emphasis opens again in the same place only: on a line outside tables, or in the same cell.
    // A cell holds the emphasis opened in it, as HTML's cells do.
    void resumeEmphasis(QString& target)
    {
        if (suspendedEmphasis.empty())
            return;
        if (tables.size() != suspendedTables || (tableCell ? cellSerial : 0) != suspendedCell)
            return;
        for (const SuspendedEmphasis& emphasis : std::exchange(suspendedEmphasis, {}))
            openEmphasisOn(target, emphasis.marker, emphasis.tag);
    }

    static const QString& cellLineBreak()
    {
        static const QString tag = QStringLiteral("<br>");
        return tag;
    }

    void resetCellLine()
    {
        cellBreak = false;
        cellMarker.clear();
    }

    void appendText(const QString& raw)
    {
        const QString decoded = decodeEntities(raw);
        if (inPre) {
            preBuffer += decoded;
            return;
        }
        const QString collapsed = collapseWhitespace(decoded);
        if (collapsed.isEmpty())
            return;
        // Text in code is written as it is: the code span's fence keeps Markdown out of it. Outside a link's
        // text, where GitHub's autolinks read a bare address as it is written, an address is written so that
        // it reads back whole.
        const bool inLinkText = std::any_of(linkStarts.begin(), linkStarts.end(), [](const OpenLink& link) { return !link.href.isEmpty(); });
        const QString text = codeDepth > 0 ? collapsed
            : inLinkText                   ? escapeInline(collapsed)
                                           : markdownwriting::escapeWithBareLinks(collapsed, [](QStringView run) { return escapeInline(run.toString()); });
        if (!tables.empty()) {
            if (!tableCell)
                return;
            // A space where a line of the cell begins adds nothing.
            const bool lineStart = tableCell->isEmpty() || cellBreak || !cellMarker.isEmpty();
            if (lineStart && collapsed == u" ")
                return;
            QString& cell = cellContent();
            settleClose(cell, collapsed.front());
            // Text that opens with "[" opens a link: escaped, its own brackets are not.
            if (codeDepth == 0 && text.startsWith(u'['))
                escapeBangBeforeLink(cell);
            cell += lineStart && text.startsWith(u' ') ? text.mid(1) : text;
            return;
        }
        if (current.isEmpty() && collapsed == u" ")
            return;
        if (breakPending && collapsed == u" ") {
            current += u' ';
            return;
        }
        QString& line = lineTarget();
        settleClose(line, collapsed.front());
        if (codeDepth == 0 && text.startsWith(u'['))
            escapeBangBeforeLink(line);
        line += text;
    }

    // How a line ends: with its block (the paragraph, heading or item ends), in a hard break before more of
    // its paragraph, or where the next block goes on as the next line of the same paragraph (an item's
    // paragraphs, terms and definitions: endBlockLine).
    enum class LineEnd { block, hardBreak, paragraphLine };

    // `holdItemMarker`: a block that opens an item keeps the item's marker for its own first line, so
    // the item's text stands after its marker instead of on a line of its own outside the item.
    void endLine(bool holdItemMarker = false, LineEnd end = LineEnd::block)
    {
        suspendEmphasis();
        ++lineSerial;
        breakPending = false;
        // Inside a cell a line ends as a break in the cell's text.
        if (tableCell) {
            cellBreak = true;
            return;
        }
        const QString marker = pendingMarker.value_or(QString());
        pendingMarker.reset();
        const QString heading = std::exchange(pendingHeading, QString());
        // A line that needs no trimming is taken over rather than copied: it may hold a picture's data URI.
        const QStringView trimmed = unicode::trimSpaces(current);
        QString text = trimmed.isEmpty() ? QString()
            : trimmed.size() == current.size() ? std::exchange(current, QString())
                                               : trimmed.toString();
        current.clear();
        // A paragraph that ends right after a hard break (a "<br>" before an empty element, then a block)
        // does not keep the break.
        if (text.isEmpty() && end == LineEnd::block)
            lines.dropTrailingBreak();
        if (text.isEmpty() && marker.isEmpty())
            return;
        if (text.isEmpty() && holdItemMarker) {
            pendingMarker = marker;
            return;
        }
        // A line of an item after its first stands at the item's content column, so it stays in the item;
        // an item's marker carries the markers and indent of the containers around its list.
        const QString prefix = marker.isEmpty() ? containerPrefix() : marker;
        if (!text.isEmpty()) {
            // Text that begins with what opens a block ("1986. ", "# ", "- ", "> ", "===") is escaped there;
            // a heading's text needs only its closing "#"s kept.
            text = heading.isEmpty() ? markdownwriting::escapeLineStart(text) : heading + escapedHeadingEnd(text);
        }
        if (end == LineEnd::hardBreak)
            lines.appendEndingInBreak(prefix.isEmpty() ? text : prefix + text);
        else
            lines.append(prefix.isEmpty() ? text : prefix + text);
        lastWasBlank = false;
        lastLineHadText = !text.isEmpty();
    }

    // A heading's text ending in "#"s after a space (or made of them) would lose them as a closing sequence.
    static QString escapedHeadingEnd(const QString& text)
    {
        qsizetype hashes = 0;
        while (hashes < text.size() && text[text.size() - 1 - hashes] == u'#')
            ++hashes;
        const qsizetype at = text.size() - hashes;
        if (hashes == 0 || (at > 0 && text[at - 1] != u' '))
            return text;
        return text.left(at) + u'\\' + text.mid(at);
    }

    // What each line inside the open containers begins with, outermost first: "> " for a quote, and for a
    // list its latest item's marker width in spaces, so the line stays in the item. Quotes and lists past the
    // deepest level add nothing.
    QString containerPrefix(size_t count) const
    {
        QString prefix;
        int quotes = 0;
        size_t list = 0;
        for (size_t i = 0; i < count && i < containers.size(); ++i) {
            if (containers[i]) {
                if (++quotes <= maxNesting)
                    prefix += QStringLiteral("> ");
            } else if (list < lists.size()) {
                const ListLevel& level = lists[list++];
                if (list <= size_t(maxNesting))
                    prefix += QString(level.width, u' ');
            }
        }
        return prefix;
    }
    QString containerPrefix() const { return containerPrefix(containers.size()); }

    // Where the innermost list's item markers stand: after the containers around it. A list past the deepest
    // level has its items stand where the deepest level's items do.
    QString markerPrefix() const
    {
        size_t seen = 0;
        const size_t wanted = std::min(lists.size(), size_t(maxNesting));
        for (size_t i = 0; i < containers.size(); ++i) {
            if (!containers[i] && ++seen == wanted)
                return containerPrefix(i);
        }
        return containerPrefix();
    }

    // The list level whose width the continuation lines of the innermost list's latest item use.
    ListLevel& widthLevel() { return lists[std::min(lists.size(), size_t(maxNesting)) - 1]; }

    // A blank line of the open containers: their prefix without its last spaces ("", ">", "  >").
    QString blankPrefix() const
    {
        QString prefix = containerPrefix();
        while (prefix.endsWith(u' '))
            prefix.chop(1);
        return prefix;
    }

    void removeLastContainer(bool quote)
    {
        for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
            if (*it == quote) {
                containers.erase(std::next(it).base());
                return;
            }
        }
    }

    // A blank line; inside a quote it keeps the quote's markers, so what follows stays in the same quote.
    void appendBlank()
    {
        lines.appendBlank(blankPrefix());
        lastWasBlank = true;
    }

    void blankLineIfNeeded()
    {
        // Nothing stands between a table's lines: the table is written whole when it closes.
        if (!tables.empty())
            return;
        if (!lastWasBlank && !lines.isEmpty())
            appendBlank();
    }

    // The end of a block whose next block stands on the next line of the same paragraph (a term and its
    // definition, an item's paragraphs, which a tight list writes without a blank line): a line break, written
    // as a hard break when more text follows, so the page's lines do not run together.
    void endBlockLine(bool holdItemMarker = false)
    {
        if (!tableCell && pendingHeading.isEmpty() && !unicode::trimSpaces(current).isEmpty()) {
            breakPending = true;
            return;
        }
        endLine(holdItemMarker, LineEnd::paragraphLine);
    }

    void endBlock(bool holdItemMarker = false)
    {
        endLine(holdItemMarker);
        if (lists.empty())
            blankLineIfNeeded();
    }

    void openTag(const QString& name, const QHash<QString, QString>& attributes)
    {
        if (name == u"br") {
            // A line break in preformatted text is one of its lines.
            if (inPre) {
                preBuffer += u'\n';
                return;
            }
            // In a cell the break is one between the cell's lines ("<br>" before its next content).
            if (!tables.empty()) {
                if (tableCell)
                    cellBreak = true;
                return;
            }
            // A heading is one line: a break in it is a space. Elsewhere the break is written as a hard
            // break when more of the paragraph follows (at a paragraph's end CommonMark would show it).
            if (!pendingHeading.isEmpty())
                current += u' ';
            else if (!unicode::trimSpaces(current).isEmpty())
                breakPending = true;
        } else if (name == u"hr") {
            if (tableCell) {
                endLine();
                return;
            }
            endBlock();
            if (!pendingMarker)
                blankLineIfNeeded();
            lines.append((pendingMarker ? *std::exchange(pendingMarker, std::nullopt) : containerPrefix()) + QStringLiteral("---"));
            appendBlank();
        } else if (isHTMLBlockElement(name)) {
            if (lists.empty())
                endBlock(true);
            else
                endBlockLine(true);
        } else if (const int level = htmlHeadingLevel(name)) {
            endBlock(true);
            // A heading inside a cell is a line of the cell.
            if (!tableCell)
                pendingHeading = QString(level, u'#') + u' ';
        } else if (name == u"dl" || name == u"dt") {
            // Each term begins an entry of its own (inside an item, a line of the item's text).
            if (lists.empty())
                endBlock(true);
            else
                endBlockLine(true);
        } else if (name == u"dd") {
            // A definition stands on the line after its term.
            endBlockLine(true);
        } else if (name == u"blockquote") {
            endBlock();
            ++quoteDepth;
            containers.push_back(true);
        } else if (name == u"ul" || name == u"ol") {
            openList(name, attributes);
        } else if (name == u"li") {
            openItem(attributes);
        } else if (name == u"pre") {
            endBlock();
            inPre = true;
            preBuffer.clear();
        } else if (name == u"code") {
            // What follows a closing marker here is a backtick, "<", "!" or "[": punctuation, after which it
            // closes. (The same for the pictures, scripts and links below.)
            pendingClose.reset();
            if (!inPre && codeDepth++ == 0)
                codeStart = OpenSpan{name, openingTarget().size()};
        } else if (name == u"sup" || name == u"sub") {
            pendingClose.reset();
            scriptStarts.push_back(OpenSpan{name, openingTarget().size()});
        } else if (codeDepth > 0 && (isEmphasis(name) || name == u"img")) {
            // Markers inside a code span would be read as its text.
        } else if (inPre && isEmphasis(name)) {
            // A fenced block has no emphasis: its markers would stand on a line of their own after the fence,
            // where a run of them reads as a rule.
        } else if (isEmphasis(name)) {
            openEmphasis(emphasisMarker(name), emphasisTag(name));
        } else if (name == u"a") {
            // A link inside a code span cannot be written; its text stays as code.
            // Markdown holds no link inside a link's text. A link opened inside one ends the outer one, as a
            // browser reads the page; an outer link with no text yet (only the markers of emphasis around
            // the inner one) is dropped and the inner one leads where both did.
            pendingClose.reset();
            if (codeDepth == 0 && !linkStarts.empty() && !linkStarts.back().href.isEmpty()) {
                const QString& target = inlineTarget();
                const QStringView text = QStringView(target).mid(std::clamp<qsizetype>(linkStarts.back().offset, 0, target.size()));
                if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
                    closeLink();
                else
                    linkStarts.back().href.clear();
            }
            // An anchor without an address writes nothing: the line break or cell break waiting for content
            // still waits.
            const QString href = codeDepth > 0 ? QString() : attributes.value(QStringLiteral("href"));
            linkStarts.push_back(OpenLink{href.isEmpty() ? 0 : openingTarget().size(), href});
        } else if (name == u"img") {
            const QString source = attributes.value(QStringLiteral("src"));
            if (source.isEmpty())
                return;
            // Appended piece by piece: the target may be a picture's whole data URI.
            pendingClose.reset();
            QString& target = openingTarget();
            target += QStringLiteral("![");
            target += attributes.value(QStringLiteral("alt"));
            target += QStringLiteral("](");
            target += linkDestination(source);
            target += u')';
            if (source.startsWith(QStringLiteral("http")) || source.startsWith(QStringLiteral("data:")))
                resources.append(source);
        } else if (name == u"table") {
            // A table that opens a list item keeps the item's marker for its first row.
            if (tables.empty())
                endBlock(true);
            ++lineSerial;
            tables.push_back(TableFrame{{}, tableCell});
            tableCell.reset();
            resetCellLine();
        } else if (name == u"tr") {
            if (!tables.empty())
                tables.back().rows.emplace_back();
        } else if (name == u"th" || name == u"td") {
            if (!tables.empty()) {
                tableCell = QString();
                ++cellSerial;
                ++lineSerial;
                resetCellLine();
            }
        }
    }

    static bool isEmphasis(const QString& name)
    {
        return name == u"b" || name == u"strong" || name == u"i" || name == u"em" || name == u"s" || name == u"strike" || name == u"del";
    }

    static QString emphasisMarker(const QString& name)
    {
        if (name == u"b" || name == u"strong")
            return QStringLiteral("**");
        if (name == u"i" || name == u"em")
            return QStringLiteral("*");
        return QStringLiteral("~~");
    }

    static QString emphasisTag(const QString& name)
    {
        if (name == u"b" || name == u"strong")
            return QStringLiteral("strong");
        if (name == u"i" || name == u"em")
            return QStringLiteral("em");
        return QStringLiteral("del");
    }

    void openEmphasis(const QString& marker, const QString& tag) { openEmphasisOn(openingTarget(), marker, tag); }

    void openEmphasisOn(QString& target, const QString& marker, const QString& tag)
    {
        // An opening marker right after a closing one would make one run of both, which opens and closes
        // otherwise than each alone: the closing one is written as its element.
        if (pendingClose && pendingClose->inCell == bool(tableCell) && pendingClose->line == lineSerial
            && pendingClose->closeEnd == target.size())
            writeCloseAsElement(target);
        pendingClose.reset();
        target += marker;
        emphasisStarts.push_back(OpenEmphasis{marker, tag, target.size(), lineSerial, bool(tableCell)});
    }

    // Emphasis around nothing but spaces (an icon font's "<i class="fa icon-warning"></i>") has no Markdown
    // form: "**" or "* *" would stand as text. Its opening marker is taken back, and the spaces stay.
    // Otherwise spaces at either end of the content move outside the markers, and where a marker still
    // cannot open or close there (punctuation inside against a letter outside: "a**(b)**", "**`x`**y") the
    // emphasis is written as its HTML element. Whether a closing marker after punctuation closes depends on
    // what comes next: that is settled when it comes (`settleClose`). The markers are rewritten only while
    // the emphasis lies on the line or in the cell where it was opened.
    void closeEmphasis(const QString& marker, const QString& tag)
    {
        QString& target = inlineTarget();
        pendingClose.reset();
        auto open = std::find_if(emphasisStarts.rbegin(), emphasisStarts.rend(), [&](const OpenEmphasis& e) { return e.marker == marker; });
        if (open == emphasisStarts.rend()) {
            // Emphasis closed at a line's end and not opened again since: nothing more to write.
            auto suspended = std::find_if(suspendedEmphasis.rbegin(), suspendedEmphasis.rend(),
                                          [&](const SuspendedEmphasis& e) { return e.marker == marker; });
            if (suspended != suspendedEmphasis.rend())
                suspendedEmphasis.erase(std::next(suspended).base());
            return;
        }
        const OpenEmphasis start = *open;
        emphasisStarts.erase(std::next(open).base());
        const qsizetype markerStart = start.offset - marker.size();
        qsizetype trailing = 0;
        while (trailing < target.size() && target[target.size() - 1 - trailing].isSpace())
            ++trailing;
        if (!(start.line == lineSerial && start.inCell == bool(tableCell) && markerStart >= 0 && start.offset <= target.size()
              && QStringView(target).mid(markerStart, marker.size()) == marker)) {
            // Opened on an earlier line: only the spaces before the closing marker can move.
            const QString spaces = target.right(trailing);
            target.chop(trailing);
            target += marker + spaces;
            return;
        }
        const qsizetype contentSize = target.size() - start.offset;
        if (trailing >= contentSize) {
            target.remove(markerStart, marker.size());
            return;
        }
        qsizetype leading = 0;
        while (target[start.offset + leading].isSpace())
            ++leading;
        const QString inner = target.mid(start.offset + leading, contentSize - leading - trailing);
        const QString before = target.mid(start.offset, leading);
        const QString after = target.right(trailing);
        const QChar outside = leading > 0 ? QChar(u' ') : markerStart > 0 ? target[markerStart - 1] : QChar();
        qsizetype backslashes = 0;
        while (backslashes < inner.size() && inner[inner.size() - 1 - backslashes] == u'\\')
            ++backslashes;
        const QChar last = inner.back();
        // A marker right after a character of its own kind (the closing marker of the emphasis before:
        // "*a*" then "**.**") would be read with it as one run, which opens otherwise than the marker alone.
        const bool opens = markdownwriting::delimiterCanOpen(outside, inner.front()) && (leading > 0 || outside != marker.front());
        const bool closes = backslashes % 2 == 0 && markdownwriting::delimiterCanClose(last, trailing > 0 ? QChar(u' ') : QChar());
        target.truncate(markerStart);
        target += before;
        if (!opens || !closes) {
            target += u'<' + tag + u'>' + inner + QStringLiteral("</") + tag + u'>' + after;
            return;
        }
        const qsizetype openAt = target.size();
        target += marker + inner + marker;
        if (trailing == 0 && markdownwriting::isFlankingPunctuation(last))
            pendingClose = PendingClose{marker, tag, openAt, target.size(), lineSerial, bool(tableCell)};
        target += after;
    }

    // Text written right after a closing marker that follows punctuation: the marker closes only if the text
    // begins with white space or punctuation; else both markers become the element's tags.
    void settleClose(QString& target, QChar next)
    {
        if (!pendingClose)
            return;
        if (pendingClose->inCell == bool(tableCell) && pendingClose->line == lineSerial && pendingClose->closeEnd == target.size()
            && !markdownwriting::delimiterCanClose(target[target.size() - pendingClose->marker.size() - 1], next))
            writeCloseAsElement(target);
        pendingClose.reset();
    }

    void writeCloseAsElement(QString& target)
    {
        const PendingClose& close = *pendingClose;
        const qsizetype size = close.marker.size();
        const qsizetype closeAt = close.closeEnd - size;
        if (close.closeEnd != target.size() || close.openAt < 0 || closeAt < close.openAt + size
            || QStringView(target).mid(closeAt, size) != close.marker || QStringView(target).mid(close.openAt, size) != close.marker)
            return;
        target.replace(closeAt, size, QStringLiteral("</") + close.tag + u'>');
        target.replace(close.openAt, size, u'<' + close.tag + u'>');
    }

    void openList(const QString& name, const QHash<QString, QString>& attributes)
    {
        // A list inside a cell: its items are lines of the cell, with their markers and without indent.
        if (tableCell) {
            endLine();
            sawList = true;
            lists.push_back(ListLevel{name == u"ol", 0, listStart(attributes), listIsChecklist(attributes), 0});
            containers.push_back(false);
            return;
        }
        // A list that opens an item before the item's text keeps the item's marker for the first text
        // that follows, so the item never stands empty with that text outside it.
        if (!lists.empty())
            endLine(true);
        else if (!unicode::trimSpaces(current).isEmpty())
            endLine();
        if (lists.empty())
            blankLineIfNeeded();
        sawList = true;
        const bool checklist = listIsChecklist(attributes);
        // A nested list starts at the content column of the item it is in (containerPrefix); past the deepest
        // level its items stand at that level's column (markerPrefix).
        ListLevel level{name == u"ol", 0, listStart(attributes), checklist, 0};
        // A list numbered from other than 1 cannot interrupt a paragraph: after an item's text it would be
        // read as more of that text, so a blank line goes before it.
        if (level.ordered && level.start != 1 && !lists.empty() && lastLineHadText && !lastWasBlank)
            appendBlank();
        lists.push_back(std::move(level));
        containers.push_back(false);
    }

    // The number of an ordered list's first item: its "start" attribute when that is an integer, within the
    // nine digits a Markdown list number may have; else 1.
    static qint64 listStart(const QHash<QString, QString>& attributes)
    {
        bool ok = false;
        const qint64 start = unicode::trimmedWhitespaceAndNewlines(attributes.value(QStringLiteral("start"))).toLongLong(&ok);
        if (!ok)
            return 1;
        return std::clamp<qint64>(start, 0, 999999999);
    }

    static bool listIsChecklist(const QHash<QString, QString>& attributes)
    {
        const QString classes = unicode::lowercased(attributes.value(QStringLiteral("class")));
        const QString dataTag = unicode::lowercased(attributes.value(QStringLiteral("data-tag")));
        return classes.contains(QStringLiteral("checklist")) || classes.contains(QStringLiteral("todo"))
            || dataTag.startsWith(QStringLiteral("to-do"));
    }

    void openItem(const QHash<QString, QString>& attributes)
    {
        endLine();
        if (lists.empty()) {
            setItemMarker(QStringLiteral("- "));
            return;
        }
        ListLevel& level = lists.back();
        ++level.index;
        // In a cell the item is a line of the cell: its marker without the list's indent.
        const QString indent = tableCell ? QString() : markerPrefix();
        const QString classes = unicode::lowercased(attributes.value(QStringLiteral("class")));
        const QString dataTag = unicode::lowercased(attributes.value(QStringLiteral("data-tag")));
        const bool hasDataChecked = attributes.contains(QStringLiteral("data-checked"));
        const bool task = level.checklist || classes.contains(QStringLiteral("check")) || hasDataChecked
            || dataTag.startsWith(QStringLiteral("to-do"));
        if (task) {
            const bool checked = (classes.contains(QStringLiteral("checked")) && !classes.contains(QStringLiteral("unchecked")))
                || attributes.value(QStringLiteral("data-checked")) == u"true" || dataTag.contains(QStringLiteral("complete"));
            setItemMarker(indent + QStringLiteral("- [") + (checked ? u'x' : u' ') + QStringLiteral("] "));
        } else if (level.ordered) {
            setItemMarker(indent + QString::number(itemNumber(level)) + QStringLiteral(". "));
        } else {
            setItemMarker(indent + QStringLiteral("- "));
        }
        const qsizetype width = level.ordered && !task ? QString::number(itemNumber(level)).size() + 2 : 2;
        level.width = width;
        widthLevel().width = width;
    }

    // The number of the latest item of an ordered list, counted on from the list's start.
    static qint64 itemNumber(const ListLevel& level) { return std::min<qint64>(level.start + level.index - 1, 999999999); }

    // The marker the item's first line receives: in a cell, written before the item's first content there.
    void setItemMarker(QString marker)
    {
        if (tableCell)
            cellMarker = std::move(marker);
        else
            pendingMarker = std::move(marker);
    }

    void closeTag(const QString& name)
    {
        if (isHTMLBlockElement(name)) {
            if (lists.empty())
                endBlock();
            else
                endBlockLine();
        } else if (htmlHeadingLevel(name)) {
            endLine();
            blankLineIfNeeded();
        } else if (name == u"blockquote") {
            endLine();
            if (quoteDepth > 0) {
                --quoteDepth;
                removeLastContainer(true);
            }
            lines.endQuotesAbove(blankPrefix());
            blankLineIfNeeded();
        } else if (name == u"ul" || name == u"ol") {
            endLine();
            if (!lists.empty()) {
                lists.pop_back();
                removeLastContainer(false);
            }
            if (lists.empty())
                blankLineIfNeeded();
        } else if (name == u"li") {
            endLine();
        } else if (name == u"dt" || name == u"dd") {
            endBlockLine();
        } else if (name == u"dl") {
            // Inside an item the next block is the next line of the item's paragraph: the line ends with a
            // break, as at the end of a term or definition.
            if (lists.empty())
                endBlock();
            else
                endBlockLine();
        } else if (name == u"pre") {
            closePre();
        } else if (name == u"code") {
            if (!inPre && codeDepth > 0 && --codeDepth == 0)
                closeCode();
        } else if (name == u"sup" || name == u"sub") {
            closeScript(name);
        } else if ((codeDepth > 0 || inPre) && isEmphasis(name)) {
        } else if (isEmphasis(name)) {
            closeEmphasis(emphasisMarker(name), emphasisTag(name));
        } else if (name == u"a") {
            closeLink();
        } else if (name == u"th" || name == u"td") {
            if (!tables.empty() && !tables.back().rows.empty()) {
                tables.back().rows.back().append(unicode::trimmedSpaces(tableCell.value_or(QString())));
                tableCell.reset();
                ++lineSerial;
                resetCellLine();
            }
        } else if (name == u"table") {
            closeTable();
        }
    }

    void closePre()
    {
        inPre = false;
        const QString body = trimmedOfLineBreaks(preBuffer);
        if (tableCell) {
            // In a cell each line of the block is a code span on a line of the cell.
            for (const QString& line : body.split(u'\n')) {
                if (unicode::trimSpaces(line).isEmpty())
                    continue;
                cellBreak = true;
                cellContent() += codeSpan(line);
            }
            cellBreak = true;
            preBuffer.clear();
            return;
        }
        if (!body.isEmpty()) {
            // Inside a list item the block stands at the item's content column, inside a quote after its
            // markers, so that it stays in the item and the quote.
            if (pendingMarker)
                endLine();
            const QString quote = containerPrefix();
            const QString emptyLine = blankPrefix();
            qsizetype longest = 0;
            qsizetype run = 0;
            for (const QChar c : body) {
                run = c == u'`' ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            const QString fence = quote + QString(std::max<qsizetype>(3, longest + 1), u'`');
            lines.append(fence);
            for (const QString& line : body.split(u'\n'))
                lines.append(line.isEmpty() ? emptyLine : quote + line);
            lines.append(fence);
            lastWasBlank = false;
        }
        preBuffer.clear();
        blankLineIfNeeded();
    }

    void closeLink()
    {
        pendingClose.reset();
        if (linkStarts.empty())
            return;
        const OpenLink link = linkStarts.back();
        linkStarts.pop_back();
        QString& target = inlineTarget();
        const qsizetype offset = std::clamp<qsizetype>(link.offset, 0, target.size());
        const QString text = target.mid(offset);
        if (link.href.isEmpty() || text.isEmpty())
            return;
        target.truncate(offset);
        if (text == link.href && isAutolinkTarget(link.href)) {
            target += u'<' + link.href + u'>';
            return;
        }
        escapeBangBeforeLink(target);
        target += u'[' + text + QStringLiteral("](") + linkDestination(link.href) + u')';
    }

    // A "!" of the text right before a link ("if (!<a>flag</a>)" in a code listing) would make it a
    // picture.
    static void escapeBangBeforeLink(QString& target) { markdownwriting::escapeBangBeforeLink(target); }

    void closeCode()
    {
        pendingClose.reset();
        QString& target = inlineTarget();
        const qsizetype offset = std::clamp<qsizetype>(codeStart.offset, 0, target.size());
        const QString text = target.mid(offset);
        target.truncate(offset);
        if (!text.isEmpty())
            target += codeSpan(text);
    }

    // A superscript or subscript in Unicode's own characters where each has one, else kept as HTML.
    void closeScript(const QString& name)
    {
        pendingClose.reset();
        if (scriptStarts.empty() || scriptStarts.back().name != name)
            return;
        const OpenSpan span = scriptStarts.back();
        scriptStarts.pop_back();
        QString& target = inlineTarget();
        const qsizetype offset = std::clamp<qsizetype>(span.offset, 0, target.size());
        const QString text = target.mid(offset);
        if (text.isEmpty())
            return;
        target.truncate(offset);
        if (const std::optional<QString> characters = scriptCharacters(text, name == u"sup"))
            target += *characters;
        else if (codeDepth > 0)
            target += text;
        else
            target += u'<' + name + u'>' + text + QStringLiteral("</") + name + u'>';
    }

    void closeTable()
    {
        if (tables.empty())
            return;
        TableFrame frame = std::move(tables.back());
        tables.pop_back();
        tableCell = frame.enclosingCell;
        ++lineSerial;
        resetCellLine();
        if (tables.empty()) {
            emitTable(frame.rows);
            return;
        }
        // A table inside a cell is flattened into that cell's text.
        const QString flattened = importtables::folded(frame.rows);
        if (flattened.isEmpty())
            return;
        QString cell = tableCell.value_or(QString());
        if (!cell.isEmpty() && !cell.endsWith(u' '))
            cell += u' ';
        cell += flattened + u' ';
        tableCell = cell;
    }

    void emitTable(const std::vector<QStringList>& allRows)
    {
        const QStringList table = importtables::markdownLines(allRows);
        if (table.isEmpty())
            return;
        // In a list item the table is a block of the item, at the item's text column: on the lines after the
        // bare marker of an item it opens, or after a blank line below the item's text, so GFM reads a table
        // inside the item rather than rows that continue the item's paragraph. (A header row after the marker
        // itself would be read as a table too, but not by the line-wise readers that find a table by its
        // header line.)
        // Inside a quote every row stands after the quote's markers (and then at the item's column), so
        // readers draw the table inside the quote.
        const QString quote = containerPrefix();
        if (!lists.empty() && lists.back().index > 0) {
            const QString& indent = quote;
            if (pendingMarker)
                endLine();
            else if (!lastWasBlank)
                appendBlank();
            for (const QString& row : table)
                lines.append(indent + row);
        } else if (!quote.isEmpty()) {
            for (const QString& row : table)
                lines.append(quote + row);
        } else {
            lines.append(table);
        }
        appendBlank();
    }

    QString current;
    std::vector<ListLevel> lists;
    int quoteDepth = 0;
    std::optional<QString> pendingMarker;
    bool inPre = false;
    QString preBuffer;
    std::vector<OpenLink> linkStarts;
    std::optional<QString> tableCell;
    bool cellBreak = false; // a line of the open cell ended: a break goes before its next content
    QString cellMarker;     // the marker of a list item in the open cell, before its first content
    int codeDepth = 0;
    OpenSpan codeStart;
    std::vector<OpenSpan> scriptStarts;
    bool lastWasBlank = true;
    bool lastLineHadText = false; // the last line endLine wrote holds text, not only a marker
    std::vector<TableFrame> tables;
    // Open emphasis: its marker, where its content begins in the inline target (UTF-16 units), and the line
    // (or cell) it was opened on.
    struct OpenEmphasis {
        QString marker;
        QString tag;
        qsizetype offset = 0;
        quint64 line = 0;
        bool inCell = false;
    };
    std::vector<OpenEmphasis> emphasisStarts;
    // Emphasis closed at a line's end, outermost first, to be opened again before the next content written in
    // the same place (the open tables' count and the cell, if any).
    struct SuspendedEmphasis {
        QString marker;
        QString tag;
    };
    std::vector<SuspendedEmphasis> suspendedEmphasis;
    size_t suspendedTables = 0;
    quint64 suspendedCell = 0;
    quint64 cellSerial = 0; // counts the cells opened
    // A closing marker written after punctuation, with its opening one (offsets into the line or cell).
    struct PendingClose {
        QString marker;
        QString tag;
        qsizetype openAt = 0;
        qsizetype closeEnd = 0;
        quint64 line = 0;
        bool inCell = false;
    };
    std::optional<PendingClose> pendingClose;
    // The open quotes and lists, outermost first: true for a quote.
    std::vector<bool> containers;
    QString pendingHeading;    // the "#" marker of a heading whose line is being built
    bool breakPending = false; // a line break in a paragraph, written when more of its text follows
    quint64 lineSerial = 0; // counts the ends of lines and the opening and closing of cells
};

} // namespace

Result convertDetailed(const QString& html)
{
    Renderer renderer;
    // Markdown is seldom longer than the page it comes from; a longer one grows as it must.
    renderer.lines.reserve(html.size());
    renderer.run(coalesceSplitRuns(tokenize(html)));
    Result result;
    result.markdown = renderer.finish();
    result.externalResources = std::move(renderer.resources);
    result.containsList = renderer.sawList;
    return result;
}

QString convert(const QString& html)
{
    return convertDetailed(html).markdown;
}

} // namespace vesk::HTMLToMarkdown
