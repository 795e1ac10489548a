// Marker hiding and reveal: the reveal range and the rule that reads it (touches), the paragraph around a
// position, moving the reveal range with the caret (restyling the paragraphs that change appearance), the
// first heading hidden for repeating the note's title, and the visible pieces and length of a range.

#include "Editor/MarkdownHighlighter.h"

#include "Editor/BlockPresentation.h"
#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownScanner.h"

#include <QTextDocument>

#include <algorithm>

namespace vesk {

bool MarkdownHighlighter::reveal(std::optional<TextRange> range)
{
    if (!document())
        return false;
    const QString& all = text();
    const std::optional<TextRange> frontmatter = m_facts.frontmatter;
    bool metTable = false;
    auto paragraphOf = [&](const std::optional<TextRange>& r) -> std::optional<TextRange> {
        if (!r || r->location > all.size())
            return std::nullopt;
        TextRange p = paragraphRange(all, TextRange{r->location, std::min(r->length, all.size() - r->location)});
        if (frontmatter && p.location < frontmatter->end())
            p = p.united(*frontmatter);
        if (!p.isEmpty() && QStringView(all).mid(p.location, p.length).contains(u'|')) {
            if (auto table = tableHolding(p.location)) {
                p = p.united(table->range);
                metTable = true;
            }
        }
        return p;
    };
    const std::optional<TextRange> oldParagraph = paragraphOf(revealRange);
    const std::optional<TextRange> newParagraph = paragraphOf(range);
    revealRange = range;
    if (oldParagraph == newParagraph)
        return false; // the same paragraph (a caret moved by typing in it): nothing shows or hides
    if (oldParagraph)
        highlight(*oldParagraph, true);
    if (newParagraph)
        highlight(*newParagraph, true);
    return metTable;
}

std::optional<TextRange> MarkdownHighlighter::duplicateTitleRange(QStringView text, std::optional<TextRange> frontmatter,
                                                                  const std::optional<QString>& title)
{
    if (!title)
        return std::nullopt;
    auto trimBlanks = [](QStringView s) {
        qsizetype a = 0;
        qsizetype b = s.size();
        while (a < b && (s[a] == u' ' || s[a] == u'\t' || s[a].category() == QChar::Separator_Space))
            ++a;
        while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1].category() == QChar::Separator_Space))
            --b;
        return s.mid(a, b - a);
    };
    const QStringView wanted = trimBlanks(*title);
    if (wanted.isEmpty())
        return std::nullopt;
    const qsizetype from = frontmatter ? frontmatter->end() : 0;
    if (from >= text.size())
        return std::nullopt;
    // The first block after the frontmatter, read by CommonMark from whole lines up to the first blank line
    // after text: that block is whole there, and what follows a heading changes nothing about it. Past a few
    // thousand units (two lines with text at least, for a setext underline) the block is no title, and this
    // runs after every edit: the reading stops there.
    constexpr qsizetype enough = 4096;
    qsizetype end = from;
    int textLines = 0;
    while (end < text.size()) {
        const qsizetype newline = text.indexOf(u'\n', end);
        const qsizetype next = newline < 0 ? text.size() : newline + 1;
        const QStringView line = text.sliced(end, next - end);
        const bool blank = std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; });
        if (blank && textLines > 0)
            break;
        if (!blank)
            ++textLines;
        end = next;
        if (textLines >= 2 && end - from >= enough)
            break;
    }
    const CommonMarkTree tree(text.sliced(from, end - from));
    cmark_node* first = CommonMarkTree::firstChild(tree.root());
    if (!first || CommonMarkTree::kind(first) != CommonMarkTree::Kind::heading)
        return std::nullopt;
    if (trimBlanks(MarkdownScanner::headingText(tree, first)).compare(wanted, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    qsizetype through = from + tree.lineEnd(tree.lastLine(first));
    if (through < text.size() && text[through] == u'\n')
        ++through;
    return TextRange::fromBounds(from, through);
}

bool MarkdownHighlighter::touches(const std::optional<TextRange>& reveal, TextRange range)
{
    if (!reveal)
        return false;
    if (!reveal->isEmpty())
        return reveal->intersects(range);
    return reveal->location == range.location;
}

TextRange MarkdownHighlighter::paragraphRange(QStringView text, TextRange range)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype start = location == 0 ? 0 : text.lastIndexOf(u'\n', location - 1) + 1;
    const qsizetype last = range.isEmpty() ? location : std::min(range.end(), text.size()) - 1;
    if (last >= text.size())
        return TextRange::fromBounds(start, text.size());
    const qsizetype newline = text.indexOf(u'\n', std::max(last, start));
    return TextRange::fromBounds(start, newline < 0 ? text.size() : newline + 1);
}

QList<TextRange> MarkdownHighlighter::shownPieces(TextRange range, QTextDocument* document)
{
    QList<TextRange> pieces;
    auto add = [&](TextRange piece) {
        if (piece.isEmpty())
            return;
        if (!pieces.isEmpty() && pieces.last().end() == piece.location)
            pieces.last().length += piece.length;
        else
            pieces.append(piece);
    };
    for (QTextBlock block = document->findBlock(int(range.location)); block.isValid() && block.position() < range.end();
         block = block.next()) {
        const qsizetype start = block.position();
        const TextRange blockRange{start, block.length()};
        const TextRange part = blockRange.intersection(range);
        // Hidden runs of the block, in document offsets.
        QList<TextRange> hidden;
        for (const QTextLayout::FormatRange& f : block.layout()->formats())
            if (f.format.hasProperty(QTextFormat::FontPointSize) && f.format.fontPointSize() < 1)
                hidden.append(TextRange{start + f.start, f.length});
        const BlockPresentation* presentation = BlockPresentation::find(block);
        if (presentation && presentation->collapsed)
            hidden.append(TextRange{start + block.length() - 1, 1});
        std::sort(hidden.begin(), hidden.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
        qsizetype position = part.location;
        for (const TextRange& h : hidden) {
            if (h.end() <= position)
                continue;
            if (h.location >= part.end())
                break;
            add(TextRange::fromBounds(position, std::max(position, h.location)));
            position = std::max(position, h.end());
        }
        add(TextRange::fromBounds(position, std::max(position, part.end())));
    }
    return pieces;
}

qsizetype MarkdownHighlighter::shownLength(TextRange range, QTextDocument* document)
{
    qsizetype total = 0;
    for (const TextRange& piece : shownPieces(range, document))
        total += piece.length;
    return total;
}

} // namespace vesk
