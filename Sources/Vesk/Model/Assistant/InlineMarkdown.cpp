#include "Model/Assistant/InlineMarkdown.h"

#include "Markdown/CommonMark.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace vesk {

// The answer is read once by cmark-gfm (CommonMarkTree) and written back as typed, with only the markup of
// the inlines it found taken out: emphasis and strikethrough delimiters, a link's brackets and destination,
// a code span's backticks, an escape's backslash; an entity or escape reads as the character it stands for.
// A fenced code block is its content. Everything else (block markers, indentation, line breaks, raw HTML,
// indented code) is copied from the source between the nodes. The source is walked with one cursor that
// only moves forward, so a node whose position cmark-gfm gives loosely can drop or repeat nothing.

namespace {

using Kind = InlineMarkdown::Kind;
using Tree = CommonMarkTree;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

class AnswerWriter {
public:
    explicit AnswerWriter(const QString& source)
        : s(source)
        , tree(source)
        , mayEscape(source.contains(u'\\') || source.contains(u'&'))
    {
    }

    InlineMarkdown::Rendered run()
    {
        out.text.reserve(s.size());
        spans.reserve(size_t(s.size() / 16));
        // Depth first without recursion: a deep nest of quotes or emphasis costs no stack.
        cmark_node* const root = tree.root();
        cmark_node* node = Tree::firstChild(root);
        while (node) {
            if (enter(node) && Tree::firstChild(node)) {
                node = Tree::firstChild(node);
                continue;
            }
            leave(node);
            while (node) {
                if (cmark_node* after = Tree::next(node)) {
                    node = after;
                    break;
                }
                node = Tree::parent(node);
                if (!node || node == root) {
                    node = nullptr;
                    break;
                }
                leave(node);
            }
        }
        copyTo(s.size());
        out.spans.reserve(qsizetype(spans.size()));
        for (const InlineMarkdown::Span& span : spans) {
            if (span.length > 0)
                out.spans.append(span);
        }
        return std::move(out);
    }

private:
    // What a node left open when it was entered: its span, and where its closing markup starts.
    struct Open {
        cmark_node* node = nullptr;
        size_t span = 0;
        qsizetype closer = -1; // the source offset of the closing markup, or -1 for none
        qsizetype end = 0;     // the source offset after the node
    };

    void copyTo(qsizetype position)
    {
        position = std::min(position, s.size());
        if (position > at) {
            out.text += QStringView(s).sliced(at, position - at);
            at = position;
        }
    }

    void skipTo(qsizetype position) { at = std::max(at, std::min(position, s.size())); }

    bool sourceHas(qsizetype position, QChar c) const { return position >= 0 && position < s.size() && s[position] == c; }

    // The number of `c` at `position`, at most `most`.
    qsizetype runAt(qsizetype position, QChar c, qsizetype most) const
    {
        qsizetype n = 0;
        while (n < most && sourceHas(position + n, c))
            ++n;
        return n;
    }

    size_t openSpan(Kind kind, const QString& url = {})
    {
        spans.push_back({kind, out.text.size(), 0, url});
        return spans.size() - 1;
    }

    void closeSpan(size_t index) { spans[index].length = out.text.size() - spans[index].start; }

    static bool isDelimited(Tree::Kind kind)
    {
        return kind == Tree::Kind::emphasis || kind == Tree::Kind::strong || kind == Tree::Kind::strikethrough;
    }

    static Kind spanKind(cmark_node* node)
    {
        switch (Tree::kind(node)) {
        case Tree::Kind::strong:
            return Kind::Strong;
        case Tree::Kind::strikethrough:
            return Kind::Strikethrough;
        default:
            return Kind::Emphasis;
        }
    }

    // cmark-gfm places emphasis loosely when a delimiter run is only partly used ("**a*", "***a**"): the
    // delimiters of emphasis, strong emphasis and strikethrough are found from their content instead, the
    // run of one or two units right before it (after it for the closer). Each bound is worked out once.
    qsizetype delimiterLength(cmark_node* node)
    {
        if (const auto found = lengths.find(node); found != lengths.end())
            return found->second;
        const qsizetype content = contentStart(node);
        const QChar c = content > 0 && content <= s.size() ? s[content - 1] : QChar();
        qsizetype length = 0;
        if (Tree::kind(node) == Tree::Kind::strikethrough) {
            if (c == u'~')
                length = runBefore(content, c, 2);
        } else if (c == u'*' || c == u'_') {
            const qsizetype wanted = Tree::kind(node) == Tree::Kind::strong ? 2 : 1;
            length = runBefore(content, c, wanted) == wanted ? wanted : 0;
        }
        // The closer must match, or nothing is taken for markup.
        const qsizetype end = contentEnd(node);
        if (length > 0 && runAt(end, c, length) != length)
            length = 0;
        // Asked again only by the emphasis holding this one.
        if (cmark_node* holder = Tree::parent(node); holder && isDelimited(Tree::kind(holder)))
            lengths.emplace(node, length);
        return length;
    }

    qsizetype runBefore(qsizetype position, QChar c, qsizetype most) const
    {
        qsizetype n = 0;
        while (n < most && sourceHas(position - 1 - n, c))
            ++n;
        return n;
    }

    // Where a node starts and ends in the source, its markup included.
    qsizetype startOf(cmark_node* node)
    {
        if (isDelimited(Tree::kind(node)))
            return contentStart(node) - delimiterLength(node);
        return tree.range(node).location;
    }

    qsizetype endOf(cmark_node* node)
    {
        const Tree::Kind kind = Tree::kind(node);
        if (isDelimited(kind))
            return contentEnd(node) + delimiterLength(node);
        if ((kind == Tree::Kind::link || kind == Tree::Kind::image) && !(kind == Tree::Kind::link && tree.isAutolink(node)))
            return linkEnd(node);
        return tree.range(node).end();
    }

    // The bounds of a node's content: its first child's start, its last child's end (for a node without
    // children, where cmark-gfm places it). A nest of emphasis is walked down without recursion and its
    // bounds worked out from the innermost node up, so a nest thousands deep costs no stack.
    qsizetype contentStart(cmark_node* node) { return contentBound(node, starts, true); }
    qsizetype contentEnd(cmark_node* node) { return contentBound(node, ends, false); }

    qsizetype contentBound(cmark_node* node, std::unordered_map<cmark_node*, qsizetype>& known, bool start)
    {
        if (const auto found = known.find(node); found != known.end())
            return found->second;
        const auto child = [start](cmark_node* n) {
            cmark_node* c = Tree::firstChild(n);
            while (!start && c && Tree::next(c))
                c = Tree::next(c);
            return c;
        };
        cmark_node* first = child(node);
        if (!first || !isDelimited(Tree::kind(first))) {
            // No nest below: nothing to remember (the common case costs no table).
            if (!first)
                return start ? tree.range(node).location : contentStart(node);
            return start ? startOf(first) : endOf(first);
        }
        std::vector<cmark_node*> chain{node};
        for (cmark_node* c = first; c && isDelimited(Tree::kind(c)) && !known.count(c); c = child(c))
            chain.push_back(c);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            cmark_node* c = child(*it);
            qsizetype bound = 0;
            if (!c)
                bound = start ? tree.range(*it).location : contentStart(*it);
            else
                bound = start ? startOf(c) : endOf(c);
            known.emplace(*it, bound);
        }
        return known.at(node);
    }

    // A link's tail ("](...)", "][ref]", "]") runs to where the next inline starts; the last inline of a
    // paragraph, heading or cell runs to the end of its block's text. cmark-gfm ends a link whose destination
    // or title runs over lines on its first line.
    qsizetype linkEnd(cmark_node* node)
    {
        const TextRange r = tree.range(node);
        if (cmark_node* after = Tree::next(node)) {
            const Tree::Kind kind = Tree::kind(after);
            if (kind == Tree::Kind::softBreak || kind == Tree::Kind::lineBreak) {
                // A break has no position: the tail ends its line, before the blanks or backslash of the break.
                qsizetype end = s.indexOf(u'\n', std::max(contentEnd(node), r.location));
                if (end < 0)
                    end = s.size();
                while (end > r.location && (isBlank(s[end - 1]) || s[end - 1] == u'\r'))
                    --end;
                if (kind == Tree::Kind::lineBreak && end > r.location && s[end - 1] == u'\\')
                    --end;
                return end;
            }
            const qsizetype next = startOf(after);
            if (next >= r.location)
                return next;
        } else if (cmark_node* holder = Tree::parent(node); holder && Tree::isBlock(Tree::kind(holder))) {
            qsizetype end = std::min(tree.range(holder).end(), s.size());
            while (end > r.end() && isBlank(s[end - 1]))
                --end;
            return std::max(end, r.location);
        }
        return r.end();
    }

    bool enter(cmark_node* node)
    {
        switch (Tree::kind(node)) {
        case Tree::Kind::codeBlock:
            if (Tree::isFenced(node))
                writeFencedCode(node);
            return false;
        case Tree::Kind::htmlBlock:
        case Tree::Kind::htmlInline:
        case Tree::Kind::softBreak:
            return false; // as typed
        case Tree::Kind::text:
            writeText(node);
            return false;
        case Tree::Kind::lineBreak:
            writeLineBreak();
            return false;
        case Tree::Kind::code: {
            const TextRange r = tree.range(node);
            copyTo(r.location);
            skipTo(r.end());
            const size_t span = openSpan(Kind::Code);
            out.text += Tree::literal(node);
            closeSpan(span);
            return false;
        }
        case Tree::Kind::emphasis:
        case Tree::Kind::strong:
        case Tree::Kind::strikethrough: {
            const qsizetype length = delimiterLength(node);
            const qsizetype content = contentStart(node);
            copyTo(content - length);
            skipTo(content);
            opened.push_back(Open{node, openSpan(spanKind(node)), contentEnd(node), endOf(node)});
            return true;
        }
        case Tree::Kind::link:
        case Tree::Kind::image:
            return enterLink(node);
        default:
            return true;
        }
    }

    void leave(cmark_node* node)
    {
        if (opened.empty() || opened.back().node != node)
            return;
        const Open open = opened.back();
        opened.pop_back();
        if (open.closer >= 0) {
            copyTo(open.closer);
            closeSpan(open.span);
            skipTo(open.end);
        } else {
            closeSpan(open.span);
        }
    }

    bool enterLink(cmark_node* node)
    {
        const TextRange r = tree.range(node);
        const QString url = Tree::destination(node);
        if (Tree::kind(node) == Tree::Kind::link && tree.isAutolink(node)) {
            // The address as shown, without the angle brackets of "<...>"; nothing inside is markup.
            const bool bracketed = sourceHas(r.location, u'<') && sourceHas(r.end() - 1, u'>');
            copyTo(r.location);
            skipTo(r.location + (bracketed ? 1 : 0));
            const size_t span = openSpan(Kind::Link, url);
            copyTo(r.end() - (bracketed ? 1 : 0));
            closeSpan(span);
            skipTo(r.end());
            return false;
        }
        // "[" (an image keeps its "!") before the text; the text ends at the last child's end, or right
        // after the "[" of a link without text, and the rest ("](...)", "][ref]", "]") is markup.
        qsizetype bracket = r.location;
        if (Tree::kind(node) == Tree::Kind::image && sourceHas(bracket, u'!'))
            ++bracket;
        const qsizetype end = endOf(node);
        if (!sourceHas(bracket, u'[')) {
            copyTo(r.location);
            opened.push_back(Open{node, openSpan(Kind::Link, url), -1, end});
            return true;
        }
        copyTo(bracket);
        skipTo(bracket + 1);
        const qsizetype textEnd = Tree::firstChild(node) ? std::clamp(contentEnd(node), bracket + 1, end) : bracket + 1;
        opened.push_back(Open{node, openSpan(Kind::Link, url), textEnd, end});
        return true;
    }

    // A text node as written, unless it holds a backslash escape or an entity: then as CommonMark reads it.
    // The blanks at its end that cmark-gfm drops before a line break stay.
    void writeText(cmark_node* node)
    {
        if (!mayEscape)
            return;
        TextRange r = tree.range(node);
        if (cmark_node* after = Tree::next(node)) {
            const TextRange next = tree.range(after);
            if (next.location >= r.location && next.location < r.end())
                r.length = next.location - r.location;
        }
        if (r.location < at)
            return;
        const QStringView written = QStringView(s).sliced(std::min(r.location, s.size()),
                                                        std::clamp<qsizetype>(r.length, 0, s.size() - r.location));
        if (!written.contains(u'\\') && !written.contains(u'&'))
            return;
        const QString literal = Tree::literal(node);
        if (written == literal)
            return;
        qsizetype blanks = 0;
        while (blanks < written.size() && isBlank(written[written.size() - 1 - blanks]))
            ++blanks;
        copyTo(r.location);
        out.text += literal;
        if (!literal.endsWith(written.last(blanks)))
            out.text += written.last(blanks);
        skipTo(r.end());
    }

    // A hard break written as "\" before the line end loses its backslash; one written as spaces keeps them.
    void writeLineBreak()
    {
        qsizetype newline = s.indexOf(u'\n', at);
        if (newline < 0)
            newline = s.size();
        qsizetype marker = newline;
        while (marker > at && s[marker - 1] == u'\r')
            --marker;
        if (marker > at && s[marker - 1] == u'\\') {
            copyTo(marker - 1);
            skipTo(marker);
        }
    }

    // A fenced block is its content: the fence lines and the info string go; the container markers before the
    // opening fence and the line break after the closing one stay.
    void writeFencedCode(cmark_node* node)
    {
        const TextRange r = tree.range(node);
        // Spaces before the fence are its indentation, not text; a container's marker before it stays.
        const qsizetype lineStart = tree.lineStart(tree.lineAt(r.location));
        const QStringView before = QStringView(s).sliced(lineStart, std::max<qsizetype>(0, r.location - lineStart));
        copyTo(std::all_of(before.begin(), before.end(), isBlank) ? lineStart : r.location);
        skipTo(r.location);
        QString code = Tree::literal(node);
        if (code.endsWith(u'\n'))
            code.chop(1);
        const size_t span = openSpan(Kind::CodeBlock);
        out.text += code;
        closeSpan(span);
        skipTo(r.end());
    }

    const QString& s;
    const Tree tree;
    const bool mayEscape; // any text node may be written with an escape or an entity
    InlineMarkdown::Rendered out;
    std::vector<InlineMarkdown::Span> spans; // in the order they open: an enclosing span before its contents
    std::vector<Open> opened;
    std::unordered_map<cmark_node*, qsizetype> starts, ends, lengths;
    qsizetype at = 0; // the first source unit not yet written or skipped
};

} // namespace

InlineMarkdown::Rendered InlineMarkdown::parse(const QString& markdown)
{
    return AnswerWriter(markdown).run();
}

InlineMarkdown::Rendered InlineMarkdown::plain(const QString& text)
{
    return {text, {}};
}

} // namespace vesk
