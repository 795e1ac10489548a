/*
 * Reads one tag at a time and turns it into owed breaks, list dashes, cell bars, heading marks or
 * skipped content. tag() tells comments, declarations, end tags and start tags apart; for the last
 * two, readName() and readAttributes() consume the tag up to its ">" before endTag() or startTag()
 * acts, so i then stands behind the tag. A hidden element sets skipName and skipCount, and its
 * text is dropped until an end tag or an implied end clears them. No tree is kept: nesting lives
 * in a few counters that stray end tags cannot push below zero.
 */
#include "Markdown/HTMLTextScanner.h"

#include "Markdown/HTMLEntities.h"
#include "Markdown/UnicodeText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace vesk::HTMLText::scanning {

namespace {

// MARK: - Element tables

const QSet<QString>& rawTextElements()
{
    static const QSet<QString> names{"script", "style", "xmp", "iframe", "noembed", "noframes"};
    return names;
}

const QSet<QString>& blockElements()
{
    static const QSet<QString> names{"address", "article", "aside", "blockquote", "body", "center", "dialog",
                                     "div", "dl", "fieldset", "figcaption", "figure", "footer", "form", "header",
                                     "hgroup", "main", "nav", "p", "section", "summary", "details", "legend",
                                     "menu", "search"};
    return names;
}

// For an element whose end tag may be left out: the start tags that close it.
const QSet<QString>* optionalEndClosers(const QString& open)
{
    static const QHash<QString, QSet<QString>> table{
        {"p", {"p", "div", "ul", "ol", "table", "section", "article", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
               "blockquote", "header", "footer", "nav", "aside", "form", "hr", "dl", "details", "main"}},
        {"li", {"li"}},
        {"dt", {"dt", "dd"}},
        {"dd", {"dt", "dd"}},
        {"option", {"option", "optgroup"}},
        {"td", {"td", "th", "tr"}},
        {"th", {"td", "th", "tr"}},
        {"tr", {"tr"}},
    };
    // The table is never changed after it is built, so the returned pointer stays valid. Null
    // means that the element's end tag may not be left out.
    const auto it = table.constFind(open);
    return it == table.constEnd() ? nullptr : &it.value();
}

// End tags that end the skipping of a hidden element whose own end tag may be left out.
bool closesSkippedOptionalEnd(const QString& name)
{
    // Asked only while an element from optionalEndClosers() is being skipped: the end of a
    // container around a hidden li, td or option also ends that element.
    static const QSet<QString> extra{"table", "tbody", "tr", "ul", "ol", "dl", "select"};
    return blockElements().contains(name) || extra.contains(name);
}

int headingLevelOf(const QString& name)
{
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
        return name[1].unicode() - u'0';
    return 0;
}

// What a tag name means to the scanner, looked up once per tag instead of comparing the name against
// every table in turn.
enum class Tag {
    other, rawText, noscript, title, textarea, plaintext, foreign, br, paragraph, img, heading, li, list,
    lineItem, tr, cell, pre,
};

struct TagInfo {
    Tag tag = Tag::other;
    bool isVoid = false;
    bool block = false; // a name of blockElements (a paragraph break at its start and end)
};

// An unknown name yields the default TagInfo: other, not void, not a block. It is then ignored
// unless it is hidden.
TagInfo classify(const QString& name)
{
    static const QHash<QString, TagInfo> table = [] {
        QHash<QString, TagInfo> made;
        for (const QString& raw : rawTextElements())
            made[raw].tag = Tag::rawText;
        for (const QString& block : blockElements()) {
            made[block].tag = Tag::paragraph;
            made[block].block = true;
        }
        // hr and table break paragraphs like blocks but keep block false, since they are not in
        // blockElements(). endTag() therefore names "table" itself, and a stray "</hr>" does
        // nothing.
        made["hr"].tag = Tag::paragraph;
        made["table"].tag = Tag::paragraph;
        made["noscript"].tag = Tag::noscript;
        made["title"].tag = Tag::title;
        made["textarea"].tag = Tag::textarea;
        made["plaintext"].tag = Tag::plaintext;
        made["svg"].tag = Tag::foreign;
        made["math"].tag = Tag::foreign;
        made["br"].tag = Tag::br;
        made["img"].tag = Tag::img;
        for (const char* heading : {"h1", "h2", "h3", "h4", "h5", "h6"})
            made[heading].tag = Tag::heading;
        made["li"].tag = Tag::li;
        made["ul"].tag = Tag::list;
        made["ol"].tag = Tag::list;
        for (const char* item : {"dt", "dd", "option", "caption"})
            made[item].tag = Tag::lineItem;
        made["tr"].tag = Tag::tr;
        made["td"].tag = Tag::cell;
        made["th"].tag = Tag::cell;
        made["pre"].tag = Tag::pre;
        made["listing"].tag = Tag::pre;
        // Runs last and only sets the flag, so a void element that has a tag from the lines above
        // keeps it.
        for (const QString& element : HTMLEntities::voidElements())
            made[element].isVoid = true;
        return made;
    }();
    return table.value(name);
}

} // namespace

// MARK: - Tags

// The tag name from `i`, up to whitespace, "/" or ">", lower-cased (Unicode-aware beyond ASCII).
const QString& PageTextScanner::readName()
{
    // The result refers to the member name, which the next call overwrites; whatever must outlive
    // the tag, such as skipName, has to be a copy.
    const qsizetype start = i;
    bool ascii = true;
    while (i < n && !isHTMLSpace(b[i]) && b[i] != '/' && b[i] != '>') {
        if (static_cast<unsigned char>(b[i]) >= 0x80)
            ascii = false;
        ++i;
    }
    if (ascii) {
        // The buffer is reused from tag to tag: no allocation once it is long enough.
        name.resize(i - start);
        QChar* units = name.data();
        for (qsizetype k = start; k < i; ++k)
            units[k - start] = QChar(char16_t(asciiLower(b[k])));
    } else {
        name = unicode::lowercased(QString::fromUtf8(b + start, i - start));
    }
    return name;
}

void PageTextScanner::tag()
{
    // A "<" followed by anything else is text, as in "a < b".
    const bool tagStart = i + 1 < n
        && (isAsciiLetter(b[i + 1]) || b[i + 1] == '/' || b[i + 1] == '!' || b[i + 1] == '?');
    if (!tagStart) {
        if (!skipping())
            text("<", 1);
        ++i;
        return;
    }
    const char next = b[i + 1];
    if (next == '?') {
        skipPast(">", 1);
        return;
    }
    if (next == '/') {
        // "</" without a letter behind it is no end tag; everything up to the next ">" is dropped.
        if (i + 2 >= n || !isAsciiLetter(b[i + 2])) {
            skipPast(">", 1);
            return;
        }
        i += 2;
        readName();
        // The attributes of an end tag are not used, but reading them finds the right ">" when a
        // quoted value contains one.
        readAttributes();
        endTag(name);
        return;
    }
    if (next == '!') {
        // Handled while skipping too, so tags inside a comment do not disturb skipCount.
        if (match("<!--"))
            comment();
        else if (matchCI("<![cdata["))
            skipPast("]]>", 3);
        else
            skipPast(">", 1);
        return;
    }
    i += 1;
    readName();
    readAttributes();
    startTag(name);
}

// Leaves i behind the ">" that ends the tag, or at the end of the input. The ranges in attributes
// describe this tag only and are cleared by the next call.
void PageTextScanner::readAttributes()
{
    attributes.clear();
    selfClosing = false;
    while (i < n) {
        while (i < n && isHTMLSpace(b[i]))
            ++i;
        if (i >= n)
            break;
        if (b[i] == '/') {
            selfClosing = true;
            ++i;
            continue;
        }
        if (b[i] == '>') {
            ++i;
            return;
        }
        Attribute attribute;
        attribute.nameStart = i;
        // The name may turn out empty when a stray "=" comes first. The code below then consumes
        // the "=" and its value, so the loop still advances, and nothing is stored.
        while (i < n && !isHTMLSpace(b[i]) && b[i] != '/' && b[i] != '=' && b[i] != '>') {
            if (static_cast<unsigned char>(b[i]) >= 0x80)
                attribute.nameASCII = false;
            ++i;
        }
        attribute.nameLength = i - attribute.nameStart;
        while (i < n && isHTMLSpace(b[i]))
            ++i;
        if (i < n && b[i] == '=') {
            ++i;
            while (i < n && isHTMLSpace(b[i]))
                ++i;
            if (i < n && (b[i] == '"' || b[i] == '\'')) {
                const char quote = b[i++];
                attribute.valueStart = i;
                // A ">" between quotes belongs to the value. Without a closing quote the value
                // runs to the end of the input.
                while (i < n && b[i] != quote)
                    ++i;
                attribute.valueLength = i - attribute.valueStart;
                if (i < n)
                    ++i; // the closing mark
            } else {
                attribute.valueStart = i;
                // "/" does not end an unquoted value: in "<img src=a/>" the value is "a/" and
                // selfClosing stays false.
                while (i < n && !isHTMLSpace(b[i]) && b[i] != '>')
                    ++i;
                attribute.valueLength = i - attribute.valueStart;
            }
        }
        selfClosing = false; // the flag holds only for a "/" right before ">"
        if (attribute.nameLength > 0)
            attributes.push_back(attribute);
    }
}

// The name must be given in lower case. If an attribute is repeated the first one wins. An
// attribute without a value is present with empty text, which callers tell from an absent one: a
// bare "hidden" hides, a missing one does not.
std::optional<QString> PageTextScanner::attr(QStringView name) const
{
    for (const Attribute& a : attributes) {
        bool same = false;
        if (a.nameASCII) {
            same = a.nameLength == name.size();
            for (qsizetype k = 0; same && k < a.nameLength; ++k)
                same = char16_t(static_cast<unsigned char>(asciiLower(b[a.nameStart + k]))) == name[k].unicode();
        } else {
            same = unicode::lowercased(QString::fromUtf8(b + a.nameStart, a.nameLength)) == name;
        }
        if (same)
            return HTMLEntities::decode(QString::fromUtf8(b + a.valueStart, a.valueLength), true);
    }
    return std::nullopt;
}

bool PageTextScanner::isHidden(const QString& name) const
{
    if (name == u"template")
        return true;
    if (name == u"dialog" && !attr(u"open"))
        return true;
    // A bare "hidden" and any value other than "until-found" hide the element.
    if (const auto hidden = attr(u"hidden"); hidden && unicode::lowercased(*hidden) != u"until-found")
        return true;
    if (const auto style = attr(u"style")) {
        // Spaces and tabs are taken out first, so "Display: none" is compared as "display:none".
        // This is a plain text search over the attribute; style sheets play no part.
        QString compact;
        for (QChar c : unicode::lowercased(*style)) {
            if (!unicode::isSpaceOrTab(c.unicode()))
                compact.append(c);
        }
        if (compact.contains(u"display:none") || compact.contains(u"visibility:hidden"))
            return true;
    }
    return false;
}

// The "<" of the end tag of `name` from `i`, and the position behind its name; both the end of the input
// when there is none.
std::pair<qsizetype, qsizetype> PageTextScanner::findEndTag(const QString& name) const
{
    const qsizetype length = name.size();
    qsizetype from = i;
    while (from < n) {
        const void* found = std::memchr(b + from, '<', size_t(n - from));
        if (!found)
            break;
        const qsizetype at = static_cast<const char*>(found) - b;
        from = at + 1;
        // The last test keeps the comparison below inside the input when the page ends in the
        // middle of a name.
        if (at + 1 >= n || b[at + 1] != '/' || at + 2 + length > n)
            continue;
        bool same = true;
        for (qsizetype k = 0; same && k < length; ++k)
            same = char16_t(static_cast<unsigned char>(asciiLower(b[at + 2 + k]))) == name[k].unicode();
        if (!same)
            continue;
        const qsizetype behind = at + 2 + length;
        // The name must end here: "</scripts>" does not close a script, while "</script" at the
        // very end of the input does.
        if (behind == n || isHTMLSpace(b[behind]) || b[behind] == '/' || b[behind] == '>')
            return {at, behind};
    }
    return {n, n};
}

void PageTextScanner::startTag(const QString& tagName)
{
    const TagInfo info = classify(tagName);
    // Comes before the skipping check because such content is not markup: a "</div>" in a script
    // string inside a hidden div must not end the skipping. Without an end tag the rest of the
    // page is dropped.
    if (info.tag == Tag::rawText || (info.tag == Tag::noscript && scriptingEnabled)) {
        i = findEndTag(tagName).second;
        skipPast(">", 1);
        return;
    }
    if (info.tag == Tag::title || info.tag == Tag::textarea) {
        const auto [lt, behind] = findEndTag(tagName);
        // Markup inside these two elements is plain text and only references are decoded, so the
        // content is taken in one piece up to the "<" of the end tag.
        const QString content = HTMLEntities::decode(QString::fromUtf8(b + i, lt - i), false);
        const bool found = lt < n;
        i = behind;
        skipPast(">", 1);
        if (info.tag == Tag::textarea) {
            if (!skipping()) {
                lineBreak();
                text(content);
                // The first non-empty title wins. One without an end tag is not used, and neither
                // is one met while svgDepth counts an open svg or math element, where a title
                // labels the drawing and not the page.
                lineBreak();
            }
        } else if (!title && svgDepth == 0 && found) {
            // Also while skipping: a hidden head still names the page.
            const QString collapsed = HTMLText::collapse(content);
            if (!collapsed.isEmpty())
                title = collapsed;
        }
        return;
    }
    // Nothing after this tag is markup: the rest goes out as it stands, with "<" and "&" as
    // ordinary characters.
    if (info.tag == Tag::plaintext) {
        if (!skipping())
            text(b + i, n - i);
        i = n;
        return;
    }
    if (skipping()) {
        const QSet<QString>* closers = optionalEndClosers(*skipName);
        // In "<p hidden>a<div>b" the div ends the hidden p and is then handled below like a
        // visible tag, so only "a" is lost.
        if (closers && skipCount == 1 && closers->contains(tagName)) {
            // The hidden element's end tag was left out: this start tag closes it.
            skipName.reset();
            skipCount = 0;
        } else {
            // Counts nested elements of the same name so that the right end tag ends the skipping:
            // "<div hidden><div></div>x</div>" takes skipCount from 1 to 2, back to 1 and then to
            // 0, and "x" stays hidden. Self-closed foreign elements have no end tag and must not
            // be counted.
            if (tagName == *skipName && !info.isVoid
                && !(selfClosing && (svgDepth >= 1 || *skipName == u"svg" || *skipName == u"math")))
                ++skipCount;
            return;
        }
    }
    const bool foreign = info.tag == Tag::foreign;
    // Raised before the hidden check, so a title inside a hidden svg does not name the page
    // either. endTag() lowers it again when that skipping ends.
    if (foreign && !selfClosing)
        ++svgDepth;
    // Void elements and self-closed foreign ones have no end tag to wait for; skipping them would
    // swallow the text that follows. Elsewhere the "/" has no effect, so "<div hidden/>" does
    // start skipping.
    if (!info.isVoid && !(selfClosing && (svgDepth >= 1 || foreign)) && isHidden(tagName)) {
        skipName = tagName;
        skipCount = 1;
        return;
    }

    switch (info.tag) {
    case Tag::br:
        pendingSpace = false;
        if (headingLevel > 0) {
            pendingSpace = true;
        } else {
            // Written at once instead of owed, because repeated br tags add up: "a<br><br>b" has a
            // blank line between, whereas owed breaks merge into the larger one.
            out.append('\n');
            atLineStart = true;
        }
        break;
    case Tag::paragraph:
        paragraphBreak();
        break;
    case Tag::img:
        if (const auto alt = attr(u"alt")) {
            const QString collapsed = HTMLText::collapse(*alt);
            if (!collapsed.isEmpty()) {
                // The alt text is set off by a space on both sides, so an image between "a" and
                // "c" with alt "b" gives "a b c". collapse() has already put it on one line
                // without control characters, so it can bypass text().
                pendingSpace = true;
                flush();
                out.append(collapsed.toUtf8());
                pendingSpace = true;
                atLineStart = false;
            }
        }
        break;
    case Tag::heading: {
        const int level = headingLevelOf(tagName);
        // Must come before paragraphBreak(): while a heading is open, owedBreak() only owes a
        // space, and the new heading would land on the old one's line.
        closeHeading();
        paragraphBreak();
        flush();
        out.append('\x01'); // marks the line as a real heading until finish()
        out.append(QByteArray(level, '#'));
        out.append(' ');
        // The line counts as not yet begun after "## ", so whitespace before the heading's first
        // word is dropped. The same is done after the dash of a list item and after a cell bar.
        atLineStart = true;
        headingLevel = level;
        headingTextStart = out.size();
        break;
    }
    case Tag::li:
        lineBreak();
        flush();
        out.append("- ");
        atLineStart = true;
        break;
    case Tag::list:
        // Only the outermost list is set apart by a blank line; a nested one continues on the next
        // line.
        if (listDepth == 0)
            paragraphBreak();
        else
            lineBreak();
        ++listDepth;
        break;
    case Tag::lineItem:
        lineBreak();
        break;
    case Tag::tr:
        lineBreak();
        cellInRow = 0;
        break;
    case Tag::cell:
        // The bar goes between cells, not before the first one. The owed space is cleared because
        // the bar brings its own: "a </td><td> b" gives "a | b".
        if (cellInRow >= 1) {
            pendingSpace = false;
            flush();
            out.append(" | ");
            atLineStart = true;
        }
        ++cellInRow;
        break;
    case Tag::pre:
        paragraphBreak();
        ++preDepth;
        // HTML ignores a newline directly after the opening tag; kept, it would add an empty line
        // on top.
        if (i < n && b[i] == '\n')
            ++i;
        break;
    default:
        break;
    }
}

// While skipping, an end tag can only lower the count or end the skipping; it adds no break.
void PageTextScanner::endTag(const QString& tagName)
{
    if (skipping()) {
        if (tagName == *skipName) {
            if (--skipCount == 0) {
                skipName.reset();
                if (tagName == u"svg" || tagName == u"math")
                    svgDepth = std::max(svgDepth - 1, 0);
            }
        } else if (optionalEndClosers(*skipName) && skipCount == 1 && closesSkippedOptionalEnd(tagName)) {
            skipName.reset();
            skipCount = 0;
        }
        return;
    }
    const TagInfo info = classify(tagName);
    switch (info.tag) {
    case Tag::foreign:
        svgDepth = std::max(svgDepth - 1, 0);
        break;
    case Tag::heading:
        // Any heading end tag closes the open heading, whatever its number: "<h2>A</h3>" is
        // recorded at level 2. The order matters as in startTag(), since the break is only owed
        // once the heading is closed.
        closeHeading();
        paragraphBreak();
        break;
    case Tag::list:
        // Lowered first, so the depth tested is that of the surroundings: closing an inner list
        // gives a line break, closing the outermost a paragraph break.
        listDepth = std::max(listDepth - 1, 0);
        if (listDepth > 0)
            lineBreak();
        else
            paragraphBreak();
        break;
    case Tag::pre:
        preDepth = std::max(preDepth - 1, 0);
        paragraphBreak();
        break;
    case Tag::tr:
    case Tag::li:
    case Tag::lineItem:
        lineBreak();
        break;
    default:
        // "table", "p" and the other block elements.
        if (info.block || tagName == u"table")
            paragraphBreak();
        break;
    }
}

// Records the open heading by reading its text back from the buffer, from headingTextStart on.
// Does nothing when no heading is open, so it may be called freely.
void PageTextScanner::closeHeading()
{
    if (headingLevel == 0)
        return;
    const QString headingText = HTMLText::collapse(QString::fromUtf8(out.constData() + headingTextStart,
                                                           out.size() - headingTextStart));
    if (!headingText.isEmpty()) {
        headings.append(HTMLExtract::Heading{headingLevel, headingText});
        if (headingLevel == 1 && !firstH1)
            firstH1 = headingText;
    } else {
        // Removes the prefix of an empty heading: one marker byte, the "#" signs and a space,
        // which is 4 bytes for an h2. What is left usually ends in the newlines written before the
        // prefix, and then the next text is at a line start again.
        out.truncate(std::max<qsizetype>(headingTextStart - (headingLevel + 2), 0));
        if (out.isEmpty() || out.endsWith('\n'))
            atLineStart = true;
    }
    headingLevel = 0;
    // Whitespace before the end tag belongs to the heading and must not carry over into the text
    // behind it.
    pendingSpace = false;
}

} // namespace vesk::HTMLText::scanning
