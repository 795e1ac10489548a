#include "Import/DocxMarkdown.h"

#include "Import/HTMLToMarkdown.h"
#include "Import/MarkdownWriting.h"
#include "Markdown/CommonMark.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <optional>

namespace vesk::DocxMarkdown {

namespace {

bool isAsciiPunctuation(char32_t c)
{
    return (c >= U'!' && c <= U'/') || (c >= U':' && c <= U'@') || (c >= U'[' && c <= U'`') || (c >= U'{' && c <= U'~');
}

bool isAsciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

Neighbour classOf(char32_t c)
{
    if (unicode::isWhitespaceOrNewline(c))
        return Neighbour::space;
    if (isAsciiPunctuation(c) || (c > 0x7F && QChar::isPunct(c)))
        return Neighbour::punctuation;
    return Neighbour::other;
}

// Whether text from `i` on reads as a character reference: "&" then a name, "#digits" or "#xhex", then ";",
// or may read as one with the text written after it (the text ends before the reference could).
bool startsCharacterReference(QStringView text, qsizetype i)
{
    qsizetype j = i + 1;
    if (j < text.size() && text[j] == u'#') {
        ++j;
        const bool hex = j < text.size() && (text[j] == u'x' || text[j] == u'X');
        if (hex)
            ++j;
        const qsizetype digits = j;
        while (j < text.size() && (hex ? isAsciiAlphanumeric(text[j]) : (text[j] >= u'0' && text[j] <= u'9')))
            ++j;
        return j == text.size() || (j > digits && text[j] == u';');
    }
    const qsizetype name = j;
    while (j < text.size() && isAsciiAlphanumeric(text[j]))
        ++j;
    return j == text.size() || (j > name && text[j] == u';');
}

// The markers of a piece's formats, outermost first.
std::vector<QStringView> markersOf(const StyledText& piece)
{
    std::vector<QStringView> markers;
    if (piece.bold)
        markers.push_back(u"**");
    if (piece.italic)
        markers.push_back(u"*");
    if (piece.strike)
        markers.push_back(u"~~");
    return markers;
}

bool hasMarker(const StyledText& piece, QStringView marker)
{
    return marker == u"**" ? piece.bold : marker == u"*" ? piece.italic : piece.strike;
}

// One piece as it shows (what a reader of the Markdown must find) and as it is written.
struct WrittenPiece {
    QString shown;
    QString markdown;
};

// Text escaped; outside a link's text a bare web address in it is written so that the autolink reads it
// back whole (MarkdownWriting.h).
QString escapedText(QStringView text, bool inLinkText)
{
    return inLinkText ? escapeText(text) : markdownwriting::escapeWithBareLinks(text, [](QStringView run) { return escapeText(run); });
}

WrittenPiece written(const StyledText& piece, QStringView core, bool inLinkText)
{
    if (piece.script == Script::none)
        return {core.toString(), escapedText(core, inLinkText)};
    const bool superscript = piece.script == Script::superscript;
    if (const std::optional<QString> characters = HTMLToMarkdown::scriptCharacters(core.toString(), superscript))
        return {*characters, *characters};
    const QString open = superscript ? QStringLiteral("<sup>") : QStringLiteral("<sub>");
    const QString close = superscript ? QStringLiteral("</sup>") : QStringLiteral("</sub>");
    return {open + core.toString() + close, open + escapedText(core, inLinkText) + close};
}

// What a reader must find: each character that is not white space, with the formats around it.
struct ShownCharacter {
    QChar character;
    bool bold;
    bool italic;
    bool strike;
    friend bool operator==(const ShownCharacter&, const ShownCharacter&) = default;
};

struct Rendering {
    QString markdown;
    std::vector<ShownCharacter> shown;
    bool hasMarkers = false;
    bool endsInPunctuation = false; // the last character before the closing markers
    // Every run of markers is of one character and stands where it can only open (white space on its
    // left, or punctuation before a letter) or only close (white space on its right, or a letter before
    // what may follow a span): cmark-gfm reads such markers as written, without being asked.
    bool oneSided = true;
};

bool isSpace(QChar c)
{
    return unicode::isWhitespaceOrNewline(c.unicode());
}

// The pieces written with their markers. A marker that several pieces in a row keep is opened once, and of
// the markers a piece opens, the one its followers keep longest is opened first, so that it is closed last.
// White space as CommonMark's emphasis rules know it: tab, line feed, form feed, carriage return and the
// space separators (not every character Unicode counts as white space: U+0085 and U+2028 are not).
bool isMarkdownWhitespace(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c.category() == QChar::Separator_Space;
}

// Whether markers written one after the other are all "*" or all "~".
bool oneCharacter(const std::vector<QStringView>& markers)
{
    return std::all_of(markers.begin(), markers.end(), [&](QStringView m) { return m.front() == markers.front().front(); });
}

Rendering render(const std::vector<StyledText>& pieces, Neighbour before, bool inLinkText)
{
    Rendering out;
    bool first = true;
    std::vector<QStringView> open; // innermost last
    QString space;                 // white space waiting for the markers around it
    for (size_t p = 0; p < pieces.size(); ++p) {
        const StyledText& styled = pieces[p];
        const QStringView text(styled.text);
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && isSpace(text[begin]))
            ++begin;
        while (end > begin && isSpace(text[end - 1]))
            --end;
        if (begin == end) {
            space += text;
            continue;
        }
        space += text.first(begin);
        std::vector<QStringView> wanted = markersOf(styled);
        // How far each wanted marker reaches: the number of pieces from this one on that keep it.
        const auto reach = [&](QStringView marker) {
            size_t q = p;
            while (q < pieces.size() && hasMarker(pieces[q], marker))
                ++q;
            return q - p;
        };
        std::stable_sort(wanted.begin(), wanted.end(), [&](QStringView a, QStringView b) { return reach(a) > reach(b); });
        // Markers the piece does not keep are closed, with every marker opened inside them.
        size_t kept = 0;
        while (kept < open.size() && std::find(wanted.begin(), wanted.end(), open[kept]) != wanted.end())
            ++kept;
        const std::vector<QStringView> closed(open.begin() + qsizetype(kept), open.end());
        while (open.size() > kept) {
            out.markdown += open.back();
            open.pop_back();
        }
        out.markdown += space;
        const bool closersSpaced = !space.isEmpty() && isMarkdownWhitespace(space.front());
        const bool openersSpaced = !space.isEmpty() && isMarkdownWhitespace(space.back());
        const bool unspaced = space.isEmpty();
        space.clear();
        std::vector<QStringView> opened;
        for (const QStringView marker : wanted) {
            if (std::find(open.begin(), open.end(), marker) == open.end()) {
                out.markdown += marker;
                open.push_back(marker);
                opened.push_back(marker);
                out.hasMarkers = true;
            }
        }
        const WrittenPiece piece = written(styled, text.sliced(begin, end - begin), inLinkText);
        if (!closed.empty() && (!closersSpaced || !oneCharacter(closed)))
            out.oneSided = false;
        if (!opened.empty()) {
            const bool leftIsSpace = openersSpaced || (first && unspaced && (before == Neighbour::none || before == Neighbour::space));
            const bool punctuationBeforeLetter = first && before == Neighbour::punctuation
                && classOf(piece.shown.front().unicode()) == Neighbour::other;
            if (!oneCharacter(opened) || !(leftIsSpace || punctuationBeforeLetter))
                out.oneSided = false;
        }
        first = false;
        // A piece that opens with a link (a bare "www." address written as one) after a "!" would make it
        // a picture: the "!" is escaped.
        if (piece.markdown.startsWith(u'['))
            markdownwriting::escapeBangBeforeLink(out.markdown);
        out.markdown += piece.markdown;
        for (const QChar c : piece.shown) {
            if (!isSpace(c))
                out.shown.push_back(ShownCharacter{c, styled.bold, styled.italic, styled.strike});
        }
        out.endsInPunctuation = classOf(piece.shown.back().unicode()) == Neighbour::punctuation;
        space = text.sliced(end).toString();
    }
    if (!open.empty() && (!oneCharacter(std::vector<QStringView>(open.begin(), open.end())) || (space.isEmpty() ? out.endsInPunctuation : !isMarkdownWhitespace(space.front()))))
        out.oneSided = false;
    while (!open.empty()) {
        out.markdown += open.back();
        open.pop_back();
    }
    out.markdown += space;
    return out;
}

// The characters cmark-gfm shows for a line of Markdown, with the formats around each; absent when the
// line is read as anything but one paragraph of text and formats.
std::optional<std::vector<ShownCharacter>> readBack(const QString& markdown)
{
    const CommonMarkTree tree(markdown);
    cmark_node* paragraph = CommonMarkTree::firstChild(tree.root());
    if (!paragraph || CommonMarkTree::next(paragraph) || CommonMarkTree::kind(paragraph) != CommonMarkTree::Kind::paragraph)
        return std::nullopt;
    std::vector<ShownCharacter> shown;
    bool readable = true;
    const std::function<void(cmark_node*, bool, bool, bool)> visit = [&](cmark_node* node, bool bold, bool italic, bool strike) {
        for (cmark_node* child = CommonMarkTree::firstChild(node); child && readable; child = CommonMarkTree::next(child)) {
            switch (CommonMarkTree::kind(child)) {
            case CommonMarkTree::Kind::text:
            case CommonMarkTree::Kind::htmlInline:
                for (const QChar c : CommonMarkTree::literal(child)) {
                    if (!isSpace(c))
                        shown.push_back(ShownCharacter{c, bold, italic, strike});
                }
                break;
            case CommonMarkTree::Kind::strong:
                visit(child, true, italic, strike);
                break;
            case CommonMarkTree::Kind::emphasis:
                visit(child, bold, true, strike);
                break;
            case CommonMarkTree::Kind::strikethrough:
                visit(child, bold, italic, true);
                break;
            case CommonMarkTree::Kind::link:
                // A bare address the autolink reads as a link shows its text.
                visit(child, bold, italic, strike);
                break;
            default:
                readable = false;
            }
        }
    };
    visit(paragraph, false, false, false);
    if (!readable)
        return std::nullopt;
    return shown;
}

// Whether cmark-gfm reads the rendering, after `before` and before what may follow it, as it was meant.
bool readsBack(const Rendering& rendering, Neighbour before)
{
    const QString prefix = before == Neighbour::punctuation ? QStringLiteral(".") : before == Neighbour::other ? QStringLiteral("a") : QString();
    std::vector<ShownCharacter> expected;
    for (const QChar c : prefix)
        expected.push_back(ShownCharacter{c, false, false, false});
    expected.insert(expected.end(), rendering.shown.begin(), rendering.shown.end());
    // The span is read inside a line, where no block begins: white space before it and what would start a
    // block at a line's start are taken away as the line's own writer takes them.
    const QString line = escapeLineStart(unicode::trimWhitespaceAndNewlines(QString(prefix + rendering.markdown)).toString());
    if (readBack(line) != expected)
        return false;
    // What follows a span is white space, punctuation or the end: only after punctuation does the
    // difference between the last two matter to its closing markers.
    if (!rendering.endsInPunctuation)
        return true;
    expected.push_back(ShownCharacter{u'.', false, false, false});
    return readBack(line + u'.') == expected;
}

} // namespace

Neighbour lastCharacterClass(QStringView markdown)
{
    if (markdown.isEmpty())
        return Neighbour::none;
    qsizetype units = 1;
    const qsizetype last = markdown.size() - (markdown.size() > 1 && markdown.back().isLowSurrogate() ? 2 : 1);
    return classOf(unicode::scalarAt(markdown, last, &units));
}

QString escapeText(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        bool escaped = u == u'\\' || u == u'*' || u == u'_' || u == u'`' || u == u'[' || u == u']' || u == u'~';
        if (u == u'<') {
            // A "<" before a letter, "/", "!" or "?" may open raw HTML or an autolink; one at the end may
            // meet such a character in the text written after it.
            const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : u'a';
            escaped = (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || next == u'/' || next == u'!' || next == u'?';
        } else if (u == u'&') {
            escaped = startsCharacterReference(text, i);
        }
        if (escaped)
            out += u'\\';
        out += c;
    }
    return out;
}

QString styledMarkdown(const std::vector<StyledText>& pieces, Neighbour before, bool inLinkText)
{
    const Rendering rendering = render(pieces, before, inLinkText);
    if (!rendering.hasMarkers || rendering.oneSided || readsBack(rendering, before))
        return rendering.markdown;
    // One stretch of one format (a run of pieces that keep it) that CommonMark cannot hold where it stands
    // is left out, the others kept: strikethrough first, then italic, then bold.
    using Flag = bool StyledText::*;
    for (const Flag flag : {&StyledText::strike, &StyledText::italic, &StyledText::bold}) {
        for (size_t first = 0; first < pieces.size();) {
            if (!(pieces[first].*flag)) {
                ++first;
                continue;
            }
            size_t end = first;
            std::vector<StyledText> fewer = pieces;
            while (end < pieces.size() && pieces[end].*flag)
                fewer[end++].*flag = false;
            const Rendering candidate = render(fewer, before, inLinkText);
            if (!candidate.hasMarkers || candidate.oneSided || readsBack(candidate, before))
                return candidate.markdown;
            first = end;
        }
    }
    // Else whole formats are left out, the fewest first: strikethrough, then italic, then bold, then two of
    // them; without any the text reads back as written.
    static constexpr unsigned dropOrders[] = {0b001, 0b010, 0b100, 0b011, 0b101, 0b110};
    for (const unsigned drop : dropOrders) {
        std::vector<StyledText> fewer = pieces;
        for (StyledText& piece : fewer) {
            piece.strike = piece.strike && !(drop & 0b001);
            piece.italic = piece.italic && !(drop & 0b010);
            piece.bold = piece.bold && !(drop & 0b100);
        }
        const Rendering candidate = render(fewer, before, inLinkText);
        if (!candidate.hasMarkers || candidate.oneSided || readsBack(candidate, before))
            return candidate.markdown;
    }
    std::vector<StyledText> plain = pieces;
    for (StyledText& piece : plain)
        piece.bold = piece.italic = piece.strike = false;
    return render(plain, before, inLinkText).markdown;
}

QString escapeLineStart(QStringView line)
{
    if (line.isEmpty())
        return QString();
    const QChar first = line.front();
    // Headings, quotes, bullets, setext underlines and thematic breaks begin with one of these; "*", "_",
    // "`", "~" and "<" are escaped as text already.
    if (first == u'#' || first == u'>' || first == u'-' || first == u'+' || first == u'=' || first == u'|')
        return u'\\' + line.toString();
    // A table's delimiter row may begin with a colon: ":--|--:".
    if (first == u':' && std::all_of(line.begin(), line.end(), [](QChar c) {
            return c == u':' || c == u'-' || c == u'|' || c == u' ' || c == u'\t';
        }))
        return u'\\' + line.toString();
    // An ordered list's marker: digits, then "." or ")".
    qsizetype digits = 0;
    while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9')
        ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == u'.' || line[digits] == u')'))
        return line.first(digits).toString() + u'\\' + line.sliced(digits).toString();
    return line.toString();
}

QString headingLine(int level, QStringView text)
{
    qsizetype run = text.size();
    while (run > 0 && text[run - 1] == u'#')
        --run;
    QString line = QString(std::clamp(level, 1, 6), u'#') + u' ';
    // "# a #" is a heading "a": a closing run after a space, or the whole text, would be dropped.
    if (run < text.size() && (run == 0 || isSpace(text[run - 1])))
        line += text.first(run).toString() + u'\\' + text.sliced(run).toString();
    else
        line += text;
    return line;
}

QStringList paragraphLines(QStringView markdown)
{
    QStringList lines;
    for (const QStringView line : markdown.split(u'\n'))
        lines.append(escapeLineStart(unicode::trimWhitespaceAndNewlines(line)));
    while (!lines.isEmpty() && lines.front().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        lines[i] += u'\\';
    return lines;
}

QString plainText(QStringView text)
{
    QStringList lines;
    for (const QStringView line : text.split(u'\n'))
        lines.append(escapeLineStart(escapedText(unicode::trimWhitespaceAndNewlines(line), false)));
    return lines.join(u'\n');
}

} // namespace vesk::DocxMarkdown
