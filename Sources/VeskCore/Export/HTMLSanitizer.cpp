/*
 * Filters raw HTML in a single pass, without building a tree. read() copies text and looks at one
 * tag at a time: parseTag takes it apart, the name sets decide whether the tag is written, left
 * out or dropped with its content, and attributes are then tested one by one, addresses and styles
 * also by value. Tags are written anew from their parsed form rather than copied. m_dropping holds
 * the name of an element whose content is being skipped and lasts from call to call, so the pieces
 * of one block have to be passed in order.
 */
#include "Export/HTMLSanitizer.h"

#include "Export/HTMLRenderer.h"
#include "Markdown/HTMLEntities.h"

#include <QSet>

#include <vector>

namespace vesk {

namespace {

// The lookups compare lower-case names exactly, so the entries given here have to be lower case.
QSet<QString> nameSet(std::initializer_list<const char16_t*> names)
{
    QSet<QString> set;
    for (const char16_t* name : names)
        set.insert(QString::fromUtf16(name));
    return set;
}

const QSet<QString>& allowedElements()
{
    // Built on the first call and shared afterwards. An element that is neither here nor in
    // droppedWithContent() loses its tags but keeps its text: "<blink>x</blink>" leaves "x".
    static const QSet<QString> names = nameSet({
        u"a", u"abbr", u"b", u"bdi", u"bdo", u"br", u"cite", u"code", u"data", u"del", u"dfn", u"em", u"font",
        u"i", u"img", u"ins", u"kbd", u"mark", u"q", u"rp", u"rt", u"ruby", u"s", u"samp", u"small", u"span",
        u"strike", u"strong", u"sub", u"sup", u"time", u"tt", u"u", u"var", u"wbr",
        u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"div", u"dl", u"dt", u"dd",
        u"figcaption", u"figure", u"footer", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"hr", u"li",
        u"main", u"nav", u"ol", u"p", u"pre", u"section", u"summary", u"ul",
        u"caption", u"col", u"colgroup", u"table", u"tbody", u"td", u"tfoot", u"th", u"thead", u"tr",
    });
    return names;
}

// Elements dropped together with their content.
const QSet<QString>& droppedWithContent()
{
    // Removing only the tags of these elements would leave script source or style rules standing
    // in the page as text.
    static const QSet<QString> names = nameSet({u"script", u"style", u"iframe", u"frame", u"frameset", u"object",
                                                u"embed", u"applet", u"noscript", u"noembed", u"noframes",
                                                u"template", u"svg", u"math", u"textarea", u"select", u"title",
                                                u"xmp"});
    return names;
}

bool isAllowedAttribute(QStringView element, QStringView attribute)
{
    // These are accepted on any allowed element. "style" is here because its value gets a test of
    // its own, in isSafeStyle.
    static const QSet<QString> everywhere = nameSet({u"title", u"lang", u"dir", u"align", u"style", u"class", u"id"});
    if (everywhere.contains(attribute.toString()))
        return true;
    // Pairs one element with the extra attributes it may have, so "href" is accepted on "a" but
    // not on "div".
    const auto is = [&](const char16_t* e, std::initializer_list<const char16_t*> attributes) {
        if (element != QStringView(e))
            return false;
        for (const char16_t* a : attributes) {
            if (attribute == QStringView(a))
                return true;
        }
        return false;
    };
    return is(u"a", {u"href", u"name"}) || is(u"img", {u"src", u"alt", u"width", u"height"})
        || is(u"td", {u"colspan", u"rowspan", u"valign"}) || is(u"th", {u"colspan", u"rowspan", u"valign", u"scope"})
        || is(u"ol", {u"start", u"type", u"reversed"}) || is(u"ul", {u"type"}) || is(u"li", {u"value"})
        || is(u"details", {u"open"}) || is(u"font", {u"color", u"face", u"size"}) || is(u"col", {u"span", u"width"})
        || is(u"colgroup", {u"span", u"width"}) || is(u"table", {u"border", u"width"})
        || is(u"q", {u"cite"}) || is(u"blockquote", {u"cite"}) || is(u"del", {u"cite", u"datetime"})
        || is(u"ins", {u"cite", u"datetime"}) || is(u"time", {u"datetime"}) || is(u"data", {u"value"})
        || is(u"abbr", {u"title"}) || is(u"bdo", {u"dir"});
}

bool isAddressAttribute(QStringView attribute)
{
    // An attribute that holds an address has to be named here when it is added to the allowed
    // ones; otherwise its value would be written without passing isSafeAddress.
    return attribute == u"href" || attribute == u"src" || attribute == u"cite";
}

// The properties a style may set: text, colour, spacing, borders and box size. None of them takes an
// image, a font file or any other address, whatever its value.
bool isAllowedStyleProperty(QStringView name)
{
    // Names are matched whole. The shorthands "background" and "list-style" can take an image, so
    // they are absent and only parts such as "background-color" and "list-style-type" are listed.
    static const QSet<QString> names = nameSet({
        u"color", u"background-color", u"opacity", u"font-family", u"font-size", u"font-style", u"font-variant",
        u"font-weight", u"line-height", u"letter-spacing", u"word-spacing", u"text-align", u"text-decoration",
        u"text-decoration-line", u"text-decoration-style", u"text-decoration-color", u"text-decoration-thickness",
        u"text-indent", u"text-transform", u"text-underline-offset", u"white-space", u"word-break", u"overflow-wrap",
        u"vertical-align", u"direction", u"unicode-bidi", u"writing-mode", u"list-style-type", u"list-style-position",
        u"display", u"float", u"clear", u"width", u"height", u"min-width", u"min-height", u"max-width", u"max-height",
        u"margin", u"margin-top", u"margin-right", u"margin-bottom", u"margin-left", u"padding", u"padding-top",
        u"padding-right", u"padding-bottom", u"padding-left", u"border", u"border-top", u"border-right",
        u"border-bottom", u"border-left", u"border-width", u"border-style", u"border-color", u"border-radius",
        u"border-collapse", u"border-spacing", u"table-layout", u"caption-side", u"empty-cells",
    });
    return names.contains(name.toString());
}

// The functions a value may call: colours and arithmetic. Any other (url, image-set, image, cross-fade,
// element, src, expression, one a later browser adds) could fetch something or run script.
bool isAllowedStyleFunction(QStringView name)
{
    static const QSet<QString> names = nameSet({u"rgb", u"rgba", u"hsl", u"hsla", u"hwb", u"lab", u"lch", u"oklab",
                                                u"oklch", u"calc", u"min", u"max", u"clamp"});
    return names.contains(name.toString());
}

// A style that loads nothing and runs nothing: every declaration sets an allowed property, and its value
// calls only allowed functions. Anything a browser could read otherwise than this reading does (escapes,
// comments, at-rules, quotes left open, markup, controls) makes the whole style unsafe.
bool isSafeStyle(QStringView value)
{
    // A backslash could spell a name in a way the test further down does not recognise: a browser
    // reads "u\72l(" as "url(".
    for (const QChar c : value) {
        if (c == u'\\' || c == u'<' || c == u'>' || c == u'@' || c == u'{' || c == u'}' || c.unicode() < 0x20
            || c.unicode() == 0x7F)
            return false;
    }
    if (value.contains(u"/*"))
        return false;
    // Declarations, split at semicolons outside quotes.
    std::vector<QStringView> declarations;
    // A null QChar means that the scan is outside quotes; inside them it holds the quote that will
    // end the string, so the other kind of quote is ordinary text.
    QChar quote;
    qsizetype start = 0;
    // Semicolons inside quotes don't split: font-family:"a;b"; color:red gives two declarations,
    // not three.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            declarations.push_back(value.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (!quote.isNull())
        return false;
    // What follows the last semicolon is a declaration too. After a closing semicolon it is empty,
    // and the loop below skips it.
    declarations.push_back(value.sliced(start));
    for (const QStringView declaration : declarations) {
        if (declaration.trimmed().isEmpty())
            continue;
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            return false;
        // Only the first colon separates the name from the value. The name is trimmed and put in
        // lower case because CSS ignores case there, while the set is matched exactly.
        const QString property = declaration.first(colon).trimmed().toString().toLower();
        if (!isAllowedStyleProperty(property))
            return false;
        const QStringView v = declaration.sliced(colon + 1);
        // Visits each opening parenthesis, nested ones and those inside quotes included, and walks
        // back over the name before it. In "rgb(1,2,3)" the parenthesis is at 3 and the walk ends
        // at 0, which gives "rgb". A parenthesis with no name before it, as in "calc((1px + 2px) *
        // 2)", is not in the set and refuses the style.
        for (qsizetype open = v.indexOf(u'('); open >= 0; open = v.indexOf(u'(', open + 1)) {
            qsizetype nameStart = open;
            while (nameStart > 0 && (v[nameStart - 1].isLetterOrNumber() || v[nameStart - 1] == u'-'
                                     || v[nameStart - 1] == u'_'))
                --nameStart;
            if (!isAllowedStyleFunction(v.sliced(nameStart, open - nameStart).toString().toLower()))
                return false;
        }
    }
    return true;
}

// Limited to ASCII, as HTML tag names begin with an ASCII letter; QChar's own letter test would
// accept many more characters.
bool isNameStart(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isNameChar(QChar c) { return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u':'; }
// The five characters HTML counts as white space. QChar::isSpace would also accept others, such as
// U+00A0.
bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

void appendText(QString& out, QStringView text)
{
    // References are decoded before the text is escaped; otherwise "&amp;" would come out as
    // "&amp;amp;". Decoded markup remains text: "&lt;b&gt;" becomes "<b>" and is escaped again.
    if (text.contains(u'&'))
        HTMLRenderer::appendEscaped(out, HTMLEntities::decode(text, false));
    else
        HTMLRenderer::appendEscaped(out, text);
}

struct ParsedTag {
    QString name; // lower case
    bool closing = false;
    bool selfClosing = false;
    struct Attribute {
        QString name; // lower case
        QString value; // references decoded
        bool hasValue = false; // written with "="
    };
    QList<Attribute> attributes;
    qsizetype end = 0;                             // just after the ">"
};

// The tag starting at `at` ("<" or "</" and a name, attributes, ">"), or absent when none starts there.
std::optional<ParsedTag> parseTag(QStringView html, qsizetype at)
{
    // Reads forward from the "<" with one index and gives up as soon as the text can't be a tag.
    // "<3", "< b" and a tag that the input ends before ">" are all absent, and read() then writes
    // the "<" as text.
    const qsizetype n = html.size();
    qsizetype i = at + 1;
    ParsedTag tag;
    if (i < n && html[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    if (i >= n || !isNameStart(html[i]))
        return std::nullopt;
    const qsizetype nameStart = i;
    while (i < n && isNameChar(html[i]))
        ++i;
    tag.name = html.sliced(nameStart, i - nameStart).toString().toLower();
    while (true) {
        // Each pass of the loop ends the tag, skips a slash or takes one attribute, so the index
        // moves forward each time and the loop finishes.
        while (i < n && isSpace(html[i]))
            ++i;
        if (i >= n)
            return std::nullopt;
        if (html[i] == u'>') {
            tag.end = i + 1;
            return tag;
        }
        if (html[i] == u'/' && i + 1 < n && html[i + 1] == u'>') {
            tag.selfClosing = true;
            tag.end = i + 2;
            return tag;
        }
        // A slash that is not directly followed by ">" only separates attributes, so "<br / >" is
        // a tag but not a self-closing one.
        if (html[i] == u'/') {
            ++i;
            continue;
        }
        const qsizetype attributeStart = i;
        while (i < n && !isSpace(html[i]) && html[i] != u'>' && html[i] != u'=' && html[i] != u'/'
               && html[i] != u'"' && html[i] != u'\'')
            ++i;
        // Nothing was read, so a quote or "=" stands where a name should begin. Giving up here
        // also keeps the loop from running forever on that character.
        if (i == attributeStart)
            return std::nullopt;
        QString name = html.sliced(attributeStart, i - attributeStart).toString().toLower();
        // White space may stand before the "=". If no "=" follows, the attribute has no value and
        // the next pass goes on from here.
        while (i < n && isSpace(html[i]))
            ++i;
        QString value;
        bool hasValue = false;
        if (i < n && html[i] == u'=') {
            hasValue = true;
            ++i;
            while (i < n && isSpace(html[i]))
                ++i;
            if (i >= n)
                return std::nullopt;
            if (html[i] == u'"' || html[i] == u'\'') {
                const QChar quote = html[i];
                // Searches for the same kind of quote, so title="a>b" keeps its ">" and the tag
                // doesn't end there. A quote that is never closed means there is no tag.
                const qsizetype close = html.indexOf(quote, i + 1);
                if (close < 0)
                    return std::nullopt;
                value = html.sliced(i + 1, close - i - 1).toString();
                i = close + 1;
            } else {
                // An unquoted value ends only at white space or ">", so in "<a href=x/>" the value
                // is "x/" and the tag is not self-closing.
                const qsizetype valueStart = i;
                while (i < n && !isSpace(html[i]) && html[i] != u'>')
                    ++i;
                value = html.sliced(valueStart, i - valueStart).toString();
            }
        }
        // The value is decoded before it is judged, so "javascript&#58;x" reaches isSafeAddress
        // with a real colon.
        tag.attributes.append({std::move(name), HTMLEntities::decode(value, true), hasValue});
    }
}

} // namespace

bool HTMLSanitizer::isAllowedElement(QStringView lowerCaseName)
{
    return allowedElements().contains(lowerCaseName.toString());
}

bool HTMLSanitizer::isSafeAddress(QStringView value)
{
    // The scheme as a browser reads it: controls and spaces around and inside it ignored.
    QString scheme;
    for (QChar c : value) {
        if (c.unicode() <= 0x20)
            continue;
        if (c == u':')
            break;
        // This keeps a later colon from being taken for the end of a scheme: "notes/a:b" is a
        // path.
        if (c == u'/' || c == u'?' || c == u'#')
            return true; // a path, query or fragment before any colon: relative
        scheme.append(c.toLower());
    }
    // The loop may have gathered a whole file name such as "page.html"; without a colon that is
    // relative and not a scheme. An empty value is accepted here as well.
    if (!value.contains(u':'))
        return true;
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tel";
}

void HTMLSanitizer::append(QString& out, QStringView html)
{
    read(out, html, false);
}

// The result has its references decoded and is not escaped, so it is not HTML and has to be
// escaped before it goes into a page.
void HTMLSanitizer::appendPlainText(QString& out, QStringView html)
{
    read(out, html, true);
}

// Scans from one "<" to the next. In both modes the same text and elements are dropped; `plain`
// changes only what is written, which is decoded text with no tags instead of escaped text with
// filtered ones.
void HTMLSanitizer::read(QString& out, QStringView html, bool plain)
{
    const auto text = [&](QStringView piece) {
        if (!plain)
            appendText(out, piece);
        else
            out += piece.contains(u'&') ? HTMLEntities::decode(piece, false) : piece.toString();
    };
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        if (!m_dropping.isEmpty()) {
            // Skip to the end of the element whose content is dropped.
            qsizetype k = i;
            std::optional<ParsedTag> closing;
            // parseTag is tried at each "</", so letter case is ignored and the whole name has to
            // match: "</scripts>" doesn't end a dropped "script".
            while ((k = html.indexOf(u"</", k)) >= 0) {
                closing = parseTag(html, k);
                if (closing && closing->closing && closing->name == m_dropping)
                    break;
                closing.reset();
                k += 2;
            }
            // The end may come in a later call, since inline tags can arrive as separate pieces.
            // m_dropping stays set, and nothing more of this piece is written.
            if (!closing)
                return;
            m_dropping.clear();
            i = closing->end;
            continue;
        }
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0) {
            text(html.sliced(i));
            return;
        }
        text(html.sliced(i, lt - i));
        // The longer openings are tested before "<!", which would match a comment or CDATA too and
        // end it at the first ">". For all four forms a missing end drops the rest of this piece.
        const QStringView rest = html.sliced(lt);
        // Comments, declarations, processing instructions and CDATA: dropped whole.
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", lt + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (rest.startsWith(u"<![CDATA[")) {
            const qsizetype end = html.indexOf(u"]]>", lt + 9);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (rest.startsWith(u"<?")) {
            const qsizetype end = html.indexOf(u"?>", lt + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (rest.startsWith(u"<!")) {
            const qsizetype end = html.indexOf(u'>', lt + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const std::optional<ParsedTag> tag = parseTag(html, lt);
        if (!tag) {
            // Not a tag, so only this one character is written and the scan goes on right after
            // it: "1 < 2" comes out as "1 &lt; 2".
            out += plain ? QLatin1StringView("<") : QLatin1StringView("&lt;");
            i = lt + 1;
            continue;
        }
        i = tag->end;
        if (droppedWithContent().contains(tag->name)) {
            // A void element (embed, frame) holds nothing: what follows its tag is not its content.
            if (!tag->closing && !tag->selfClosing && !HTMLEntities::isVoidElement(tag->name))
                m_dropping = tag->name;
            continue;
        }
        // Only the tag is left out; the text and tags that follow are still read as usual.
        if (!isAllowedElement(tag->name))
            continue;
        if (plain) {
            // A line break is the one tag with a counterpart in plain text.
            if (tag->name == u"br" && !tag->closing)
                out += u'\n';
            continue;
        }
        out += u'<';
        if (tag->closing)
            out += u'/';
        out += tag->name;
        if (!tag->closing) {
            for (const auto& [name, value, hasValue] : tag->attributes) {
                // Event handlers such as "onclick" are refused by prefix, before the allowed names
                // are consulted, so a name added there by mistake would still be left out.
                if (name.startsWith(u"on") || !isAllowedAttribute(tag->name, name))
                    continue;
                // A refused value costs only its attribute: <a href="javascript:x" title="t">
                // becomes <a title="t">.
                if (isAddressAttribute(name) && !isSafeAddress(value))
                    continue;
                if (name == u"style" && !isSafeStyle(value))
                    continue;
                out += u' ';
                // The name needs no escaping, because having passed isAllowedAttribute it equals
                // one of the names listed there.
                out += name;
                // Keeps attributes without a value in their short form, as in <details open>.
                if (!hasValue)
                    continue;
                out += QLatin1StringView("=\"");
                // parseTag decoded the value, so it is escaped again here. Double quotes are used
                // whatever the note had: title='a"b' becomes title="a&quot;b".
                HTMLRenderer::appendEscaped(out, value);
                out += u'"';
            }
            if (tag->selfClosing)
                out += QLatin1StringView(" /");
        }
        out += u'>';
    }
}

} // namespace vesk
