// Inline spans from cmark-gfm's inline nodes: a block's lines (or a row's cells) are read on their own,
// with what surrounds them in the note left out, and every position is carried back to the note through
// the pieces the reading was made of.

#include "Editor/InlineSpanReading.h"

#include "Editor/MarkdownSpanPasses.h"
#include "Markdown/CommonMark.h"
#include "Markdown/HTMLSpans.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>

namespace vesk::MarkdownSpans {

namespace {

// A block is read as at most this many lines around the line asked about: a paragraph of thousands of
// lines is read in windows, so that typing in it stays cheap (an emphasis across a window's edge is lost).
constexpr qsizetype windowLines = 64;

// A stretch of the text read, at `from` in the reading and `at` in the note.
struct Piece {
    qsizetype from = 0;
    qsizetype at = 0;
    qsizetype length = 0;
};

// The text handed to cmark-gfm and how its offsets map back to the note.
class Reading {
public:
    void add(QStringView text, qsizetype at)
    {
        m_pieces.push_back(Piece{m_text.size(), at, text.size()});
        m_text += text;
    }
    void addSyntax(QStringView syntax) { m_text += syntax; }
    // Where the note's own pieces end: what follows (the definitions) gives no spans.
    void closeNote() { m_limit = m_text.size(); }

    const QString& text() const { return m_text; }
    qsizetype limit() const { return m_limit; }

    qsizetype map(qsizetype offset) const
    {
        auto piece = std::upper_bound(m_pieces.begin(), m_pieces.end(), offset,
                                      [](qsizetype o, const Piece& p) { return o < p.from; });
        if (piece == m_pieces.begin())
            return m_pieces.empty() ? 0 : m_pieces.front().at;
        --piece;
        return piece->at + std::min(offset - piece->from, piece->length);
    }
    // The end of a range: the unit before it is mapped, so that an end at a piece's edge stays in its piece.
    qsizetype mapEnd(qsizetype start, qsizetype end) const { return end <= start ? map(start) : map(end - 1) + 1; }
    TextRange map(TextRange range) const
    {
        const qsizetype start = map(range.location);
        return TextRange::fromBounds(start, std::max(start, mapEnd(range.location, range.end())));
    }

private:
    QString m_text;
    std::vector<Piece> m_pieces;
    qsizetype m_limit = -1;
};

qsizetype runOf(QStringView text, qsizetype at, qsizetype end, QChar c, qsizetype most)
{
    qsizetype n = 0;
    while (at + n < end && n < most && text[at + n] == c)
        ++n;
    return n;
}

bool escaped(QStringView text, qsizetype at)
{
    qsizetype slashes = 0;
    while (at - slashes - 1 >= 0 && text[at - slashes - 1] == u'\\')
        ++slashes;
    return slashes % 2 == 1;
}

// The program's own syntax in a stretch of the note's text that the tree reads as plain text.
void readOwnSyntax(QStringView text, TextRange run, QList<Span>& out)
{
    const QStringView upTo = text.first(run.end());
    const QStringView content = text.sliced(run.location, run.length);
    if (content.contains(u"[[")) {
        for (auto it = wikilinkRx().globalMatch(upTo, run.location); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole{match.capturedStart(0), match.capturedLength(0)};
            if (escaped(text, whole.location))
                continue;
            const TextRange open{whole.location, text[whole.location] == u'!' ? 3 : 2};
            out.append(Span{whole, Style::link(), {open, TextRange{whole.end() - 2, 2}}});
        }
    }
    if (content.contains(u"==")) {
        for (auto it = highlightRx().globalMatch(upTo, run.location); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole{match.capturedStart(0), match.capturedLength(0)};
            if (escaped(text, whole.location))
                continue;
            out.append(Span{TextRange{match.capturedStart(1), match.capturedLength(1)}, Style::highlight(),
                            {TextRange{whole.location, 2}, TextRange{whole.end() - 2, 2}}});
        }
    }
    if (content.contains(u'#')) {
        for (auto it = tagRx().globalMatch(upTo, run.location); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole{match.capturedStart(0), match.capturedLength(0)};
            if (!escaped(text, whole.location))
                out.append(Span{whole, Style::tag(), {}});
        }
    }
}

bool isDelimited(CommonMarkTree::Kind k)
{
    using Kind = CommonMarkTree::Kind;
    return k == Kind::emphasis || k == Kind::strong || k == Kind::strikethrough;
}

qsizetype delimiterWidth(const CommonMarkTree& tree, cmark_node* node, TextRange range)
{
    using Kind = CommonMarkTree::Kind;
    const Kind k = CommonMarkTree::kind(node);
    if (k == Kind::strikethrough)
        return runOf(tree.text(), range.location, range.end(), u'~', 2);
    return k == Kind::emphasis ? 1 : 2;
}

// The range of an emphasis, strong emphasis or strikethrough, delimiters included. cmark-gfm gives an
// emphasis nested right inside another ("***a***") the outer one's range: it is cut to the outer one's
// inside.
TextRange delimitedRange(const CommonMarkTree& tree, cmark_node* node)
{
    TextRange r = tree.range(node);
    cmark_node* up = CommonMarkTree::parent(node);
    if (up && isDelimited(CommonMarkTree::kind(up))) {
        const TextRange outer = delimitedRange(tree, up);
        const qsizetype width = delimiterWidth(tree, up, outer);
        if (outer.length >= 2 * width)
            r = r.intersection(TextRange::fromBounds(outer.location + width, outer.end() - width));
    }
    return r;
}

// The spans of the inline nodes of `tree` (made from `reading`), in the note's offsets; the raw HTML nodes
// go to `html`.
void readInlines(const CommonMarkTree& tree, const Reading& reading, QStringView note, QList<Span>& spans,
                 QList<TextRange>& html)
{
    using Kind = CommonMarkTree::Kind;
    const QStringView read = reading.text();
    const qsizetype limit = reading.limit();
    TextRange run{-1, 0}; // the text run being gathered, in the reading's offsets
    const auto flush = [&] {
        if (run.location >= 0 && !run.isEmpty())
            readOwnSyntax(note, reading.map(run), spans);
        run = TextRange{-1, 0};
    };
    const auto marker = [&](qsizetype at, qsizetype length) {
        const qsizetype start = reading.map(at);
        return TextRange::fromBounds(start, std::max(start, reading.mapEnd(at, at + length)));
    };

    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (CommonMarkTree::isBlock(k))
            return true;
        const TextRange r = tree.range(node);
        if (r.location >= limit || r.end() > read.size())
            return false;
        if (k == Kind::text) {
            if (run.location >= 0 && r.location == run.end())
                run.length += r.length;
            else {
                flush();
                run = r;
            }
            return false;
        }
        flush();
        switch (k) {
        case Kind::code: {
            const qsizetype ticks = runOf(read, r.location, r.end(), u'`', r.length / 2);
            if (ticks > 0)
                spans.append(Span{reading.map(r), Style::code(),
                                  {marker(r.location, ticks), marker(r.end() - ticks, ticks)}});
            return false;
        }
        case Kind::emphasis:
        case Kind::strong:
        case Kind::strikethrough: {
            const TextRange d = delimitedRange(tree, node);
            const qsizetype width = delimiterWidth(tree, node, d);
            const TextRange r = d;
            if (width > 0 && r.length >= 2 * width)
                spans.append(Span{reading.map(TextRange::fromBounds(r.location + width, r.end() - width)),
                                  k == Kind::emphasis ? Style::italic()
                                                      : (k == Kind::strong ? Style::bold() : Style::strikethrough()),
                                  {marker(r.location, width), marker(r.end() - width, width)}});
            return true;
        }
        case Kind::link:
        case Kind::image: {
            if (r.isEmpty())
                return false;
            if (k == Kind::link && read[r.location] == u'<' && r.length >= 2) {
                spans.append(Span{reading.map(TextRange{r.location + 1, r.length - 2}), Style::link(),
                                  {marker(r.location, 1), marker(r.end() - 1, 1)}});
                return false;
            }
            if (k == Kind::link && tree.isAutolink(node)) {
                spans.append(Span{reading.map(r), Style::link(), {}});
                return false;
            }
            // The label runs from the "[" to the "]" after the label's last node.
            const qsizetype open = read[r.location] == u'!' ? r.location + 1 : r.location;
            qsizetype close = open + 1;
            for (cmark_node* child = CommonMarkTree::firstChild(node); child; child = CommonMarkTree::next(child))
                close = std::max(close, tree.range(child).end());
            while (close < r.end() && read[close] != u']')
                close += read[close] == u'\\' ? 2 : 1;
            close = std::min(close, r.end());
            spans.append(Span{reading.map(TextRange::fromBounds(open + 1, close)), Style::link(),
                              {marker(open, 1), marker(close, r.end() - close)}});
            return true;
        }
        case Kind::htmlInline:
            html.append(reading.map(r));
            return false;
        default:
            return true;
        }
    });
    flush();
}

// The raw HTML of one line: the scan's tags and styles where the tree reads raw HTML, and a markup span of
// its own for each piece of a raw HTML node the scan reads no token of.
void readHTML(QStringView line, qsizetype at, qsizetype contentLength, const QList<TextRange>& html, bool wholeLine,
              QList<Span>& out)
{
    QList<TextRange> pieces; // the raw HTML nodes on this line, in line units
    const TextRange bounds{at, contentLength};
    for (const TextRange& node : html) {
        const TextRange piece = node.intersection(bounds);
        if (piece.isEmpty())
            continue;
        if (piece == node) {
            pieces.append(TextRange{piece.location - at, piece.length});
        } else {
            // A part of a tag that runs over lines, which no scan of the line reads whole: shown, faint.
            out.append(Span{piece, Style::htmlInert(), {}});
        }
    }
    if (pieces.isEmpty())
        return;
    // Everything that is not raw HTML is hidden from the scan as code is.
    QList<TextRange> outside;
    qsizetype from = 0;
    for (const TextRange& piece : std::as_const(pieces)) {
        if (piece.location > from)
            outside.append(TextRange::fromBounds(from, piece.location));
        from = std::max(from, piece.end());
    }
    if (from < contentLength)
        outside.append(TextRange::fromBounds(from, contentLength));
    const HTMLSpans::LineScan scan = HTMLSpans::scan(line, contentLength, outside);
    for (const Span& span : scan.spans) {
        Span shifted = span;
        shifted.range.location += at;
        for (TextRange& m : shifted.markers)
            m.location += at;
        out.append(std::move(shifted));
    }
    for (const TextRange& piece : std::as_const(pieces)) {
        // Read when some span of the scan holds it as a tag; one it gives nothing for (a lone "<a href>", an
        // unknown element) is shown, faint.
        const bool read = std::any_of(scan.spans.begin(), scan.spans.end(), [&](const Span& span) {
            return span.range == piece || std::any_of(span.markers.begin(), span.markers.end(), [&](const TextRange& m) {
                       return m.intersection(piece) == piece;
                   });
        });
        if (!read)
            out.append(Span{TextRange{piece.location + at, piece.length}, Style::htmlInert(), {}});
    }
    if (wholeLine && scan.markupOnly) {
        const TextRange all{at, line.size()};
        out.append(Span{all, Style::htmlMarkup(), {all}});
    }
}

bool startsBlockHere(const LineRole& above, const LineRole& role)
{
    using Leaf = LineRole::Leaf;
    if (role.isTable() && above.isTable())
        return role.leaf == Leaf::tableHeader || role.quoteDepth != above.quoteDepth;
    if (role.leaf != above.leaf || (role.leaf != Leaf::paragraph && role.leaf != Leaf::setextText))
        return true;
    return role.item != LineRole::Item::none || role.quoteDepth != above.quoteDepth;
}

// Where a line's own text begins, after its container markers (and, on a block's first line, the spaces
// before its text).
qsizetype contentStart(QStringView line, const LineRole& role, bool first)
{
    qsizetype at = std::clamp<qsizetype>(first ? std::max(role.quoteTo, role.markerTo) : role.quoteTo, 0, line.size());
    if (first) {
        while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
            ++at;
    }
    return at;
}

} // namespace

void InlineReading::clear()
{
    m_block = Block{};
    m_definitions.reset();
    m_definitionLines.clear();
}

void InlineReading::followEdit(QStringView text, BlockRoles& roles, BlockRoles::Changed changed, qsizetype lineShift,
                               int revision)
{
    if (!m_definitions || m_definitionsRevision + 1 != revision)
        return;
    // The lines the edit touched or whose roles it changed; past a screenful it is cheaper to look again.
    constexpr qsizetype mostLinesLooked = 256;
    const auto forget = [&] {
        m_definitions.reset();
        m_definitionLines.clear();
    };
    if (changed.isEmpty() || changed.end - changed.first > mostLinesLooked || changed.first < 0
        || changed.end > roles.lineCount()) {
        forget();
        return;
    }
    // A line now outside every block may be (or join) a definition.
    for (qsizetype line = changed.first; line < changed.end; ++line) {
        if (roles.role(text, line).leaf == LineRole::Leaf::other) {
            forget();
            return;
        }
    }
    // The same lines before the edit: those above it kept their numbers, those below moved by the shift.
    const qsizetype oldEnd = changed.end - lineShift;
    for (const TextRange& run : m_definitionLines) {
        if (run.end() > changed.first && run.location < oldEnd) {
            forget();
            return;
        }
    }
    for (TextRange& run : m_definitionLines) {
        if (run.location >= oldEnd)
            run.location += lineShift;
    }
    m_definitionsRevision = revision;
}

const QString& InlineReading::definitions(QStringView text, BlockRoles& roles, int revision)
{
    if (m_definitions && m_definitionsRevision == revision)
        return *m_definitions;
    m_definitionsRevision = revision;
    m_definitions = QString();
    m_definitionLines.clear();
    QString& out = *m_definitions;
    qsizetype done = -1; // the last line taken
    for (qsizetype at = text.indexOf(u"]:"); at >= 0; at = text.indexOf(u"]:", at + 2)) {
        qsizetype line = roles.lineAt(at);
        if (line <= done || roles.role(text, line).leaf != LineRole::Leaf::other)
            continue;
        while (line > done + 1 && line > 0 && roles.role(text, line - 1).leaf == LineRole::Leaf::other)
            --line;
        out += u'\n';
        m_definitionLines.push_back(TextRange{line, 0});
        for (; line < roles.lineCount() && roles.role(text, line).leaf == LineRole::Leaf::other; ++line) {
            const qsizetype start = roles.lineStart(line);
            const qsizetype end = line + 1 < roles.lineCount() ? roles.lineStart(line + 1) - 1 : text.size();
            const QStringView lineText = text.sliced(start, end - start);
            out += lineText.sliced(contentStart(lineText, roles.role(text, line), true));
            out += u'\n';
            done = line;
        }
        m_definitionLines.back().length = line - m_definitionLines.back().location;
    }
    return out;
}

QList<Span> InlineReading::lineSpans(QStringView text, BlockRoles& roles, qsizetype line, int revision)
{
    using Leaf = LineRole::Leaf;
    if (line < 0 || line >= roles.lineCount())
        return {};
    const LineRole role = roles.role(text, line);
    if (role.leaf != Leaf::paragraph && role.leaf != Leaf::heading && role.leaf != Leaf::setextText && !role.isTable())
        return {};
    const auto lineEnd = [&](qsizetype l) {
        return l + 1 < roles.lineCount() ? roles.lineStart(l + 1) - 1 : text.size();
    };

    if (m_block.revision != revision || line < m_block.first || line > m_block.last) {
        qsizetype first = line;
        qsizetype last = line;
        if (role.leaf != Leaf::heading) {
            LineRole below = role;
            while (first > 0 && line - first < windowLines) {
                const LineRole above = roles.role(text, first - 1);
                if (startsBlockHere(above, below))
                    break;
                below = above;
                --first;
            }
            LineRole above = role;
            while (last + 1 < roles.lineCount() && last - line < windowLines) {
                const LineRole next = roles.role(text, last + 1);
                if (startsBlockHere(above, next))
                    break;
                above = next;
                ++last;
            }
        }
        Reading reading;
        for (qsizetype l = first; l <= last; ++l) {
            const qsizetype start = roles.lineStart(l);
            const QStringView lineText = text.sliced(start, lineEnd(l) - start);
            const qsizetype from = contentStart(lineText, roles.role(text, l), l == first);
            if (l > first)
                reading.addSyntax(u"\n");
            reading.add(lineText.sliced(from), start + from);
        }
        reading.closeNote();
        // A reference link may use a definition anywhere in the note.
        if (reading.text().contains(u']')) {
            const QString& defs = definitions(text, roles, revision);
            if (!defs.isEmpty()) {
                reading.addSyntax(u"\n");
                reading.addSyntax(defs);
            }
        }
        m_block = Block{first, last, revision, {}, {}};
        const CommonMarkTree tree(reading.text());
        readInlines(tree, reading, text, m_block.spans, m_block.html);
    }

    const qsizetype start = roles.lineStart(line);
    const qsizetype end = lineEnd(line);
    const TextRange bounds = TextRange::fromBounds(start, end);
    QList<Span> result;
    for (const Span& span : std::as_const(m_block.spans)) {
        const bool touches = span.range.intersects(bounds) || (span.range.isEmpty() && bounds.contains(span.range.location))
                             || std::any_of(span.markers.begin(), span.markers.end(),
                                            [&](const TextRange& m) { return m.intersects(bounds); });
        if (!touches)
            continue;
        Span cut{span.range.intersection(bounds), span.style, {}};
        if (span.range.isEmpty() || cut.range.isEmpty())
            cut.range = TextRange{std::clamp(span.range.location, start, end), 0};
        for (const TextRange& m : span.markers) {
            if (m.intersects(bounds))
                cut.markers.append(m.intersection(bounds));
        }
        result.append(std::move(cut));
    }
    const QStringView lineText = text.sliced(start, std::min(text.size(), end + 1) - start);
    readHTML(lineText, start, end - start, m_block.html, true, result);
    return result;
}

QList<Span> cellSpans(QStringView text, std::span<const TextRange> cells)
{
    QList<Span> result;
    if (cells.empty())
        return result;
    Reading reading;
    reading.addSyntax(u"|");
    for (const TextRange& cell : cells) {
        const TextRange content = cell.intersection(TextRange{0, text.size()});
        QString own = text.sliced(content.location, content.length).toString();
        own.replace(u'\n', u' ');
        own.replace(u'\r', u' ');
        // An escaped pipe is a literal "|" to the cell's inlines; cmark-gfm drops its backslash before it
        // reads them, which moves every position after it. Another escaped punctuation character reads the
        // same and keeps the positions.
        own.replace(QStringLiteral("\\|"), QStringLiteral("\\!"));
        reading.add(own, content.location);
        reading.addSyntax(u"|");
    }
    reading.closeNote();
    reading.addSyntax(u"\n|");
    for (size_t i = 0; i < cells.size(); ++i)
        reading.addSyntax(u"-|");
    reading.addSyntax(u"\n");

    const CommonMarkTree tree(reading.text());
    QList<TextRange> html;
    readInlines(tree, reading, text, result, html);
    for (const TextRange& cell : cells) {
        const TextRange content = cell.intersection(TextRange{0, text.size()});
        QList<Span> markup;
        readHTML(text.sliced(content.location, content.length), content.location, content.length, html, false, markup);
        for (Span& span : markup) {
            // An image tag alone is inert text, not hidden markup.
            if (span.style.kind == Style::Kind::htmlMarkup && span.markers.size() == 1 && span.markers.front() == span.range
                && span.range.length >= 4 && unicode::lowercased(text.sliced(span.range.location, 4)) == u"<img")
                span = Span{span.range, Style::htmlInert(), {}};
            result.append(std::move(span));
        }
    }
    return result;
}

} // namespace vesk::MarkdownSpans
