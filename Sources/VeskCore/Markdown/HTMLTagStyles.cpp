/*
 * Decides what look an HTML tag gives its content, from the element name and, for some elements,
 * from its attributes. Attribute values are entity-decoded, stripped of CSS comments, split into
 * declarations and applied one by one to a single style, so a later valid colour replaces an
 * earlier one. Declarations that cannot be used are skipped without affecting the others, and an
 * absent result tells callers that nothing took effect. Name lookups compare against lower-case
 * sets, so tag names must arrive in lower case. Link targets are checked separately, after
 * decoding, by their scheme.
 */
#include "Markdown/HTMLTagStyles.h"

#include "Markdown/HTMLEntities.h"
#include "Markdown/NumberText.h"
#include "Markdown/URIScheme.h"
#include "Markdown/UnicodeText.h"

namespace vesk::HTMLSpans {

namespace {

using MarkdownSpans::Style;

QSet<QString> nameSet(std::initializer_list<const char16_t*> names)
{
    QSet<QString> set;
    for (const char16_t* name : names)
        set.insert(QString::fromUtf16(name));
    return set;
}

// Style text with every "/* ... */" replaced by one space; an unclosed comment drops the rest.
QString withoutComments(QStringView text)
{
    if (!text.contains(u"/*"))
        return text.toString();
    QString result;
    result.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype open = text.indexOf(u"/*", position);
        if (open < 0) {
            result.append(text.mid(position));
            break;
        }
        result.append(text.mid(position, open - position));
        const qsizetype close = text.indexOf(u"*/", open + 2);
        if (close < 0)
            break;
        // The space keeps the texts on either side from joining into one word.
        result.append(u' ');
        position = close + 2;
    }
    return result;
}

// Declarations split at ";" outside quotes and parentheses; the text after the last ";" is one too.
QList<QStringView> declarations(QStringView text)
{
    QList<QStringView> result;
    // Holds the quote character that is open, or 0 outside quotes. Only the same character closes
    // it, so an apostrophe inside double quotes is plain text.
    char16_t quote = 0;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // Stops at 0, since a stray ")" would otherwise leave the depth negative and no later
            // ";" would split.
            depth = std::max(0, depth - 1);
        } else if (c == u';' && depth == 0) {
            result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // An unclosed quote or parenthesis makes everything from its declaration to the end one piece.
    // With balanced quotes, a:b;c:"x;y" gives two pieces, a:b and c:"x;y".
    result.append(text.mid(start));
    return result;
}

// Returns views into `text`, so the caller must keep the string alive while using them. The loop
// goes one step past the end to close a final word.
QList<QStringView> spaceSeparatedWords(QStringView text)
{
    QList<QStringView> words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == u' ' || text[i] == u'\t';
        if (separator) {
            if (start >= 0)
                words.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return words;
}

// Strips blanks and quotes from both ends in any mix but leaves inner spaces, so a quoted "courier
// new" matches its entry in the set. A name made only of such characters gives an empty view.
QStringView trimmedFamily(QStringView family)
{
    auto isTrimmed = [](QChar c) { return c == u' ' || c == u'\t' || c == u'"' || c == u'\''; };
    qsizetype start = 0;
    qsizetype stop = family.size();
    while (start < stop && isTrimmed(family[start]))
        ++start;
    while (stop > start && isTrimmed(family[stop - 1]))
        --stop;
    return family.mid(start, stop - start);
}

// Applies one declaration; false when it takes no effect.
bool apply(HTMLStyle& style, const QString& property, QStringView value)
{
    // For the keyword comparisons; colours are parsed from `value` because the colour parser
    // lower-cases for itself. `property` must already be trimmed and lower case.
    const QString lower = unicode::lowercased(value);
    if (property == u"color") {
        const auto color = CSSColor::parse(value);
        if (!color)
            return false;
        style.color = color;
        return true;
    }
    // The shorthand counts only when its whole value is a colour; "red no-repeat" does not parse
    // and leaves the style as it was.
    if (property == u"background-color" || property == u"background") {
        const auto color = CSSColor::parse(value);
        if (!color)
            return false;
        style.background = color;
        return true;
    }
    if (property == u"font-weight") {
        bool bold = lower == u"bold" || lower == u"bolder";
        if (!bold) {
            // Numeric weights from 600 to 1000 count as bold: "700" does, "500" has no effect.
            const auto weight = numbers::parseStrictDouble(lower);
            bold = weight && *weight >= 600 && *weight <= 1000;
        }
        if (!bold)
            return false;
        style.bold = true;
        return true;
    }
    if (property == u"font-style") {
        // The prefix test also admits an angle, as in "oblique 10deg".
        if (lower != u"italic" && !lower.startsWith(u"oblique"))
            return false;
        style.italic = true;
        return true;
    }
    if (property == u"text-decoration" || property == u"text-decoration-line") {
        bool any = false;
        // Several lines may be given at once, and words for line style or colour are passed over:
        // "underline dotted" sets the underline.
        for (const QStringView word : spaceSeparatedWords(lower)) {
            if (word == u"underline") {
                style.underline = true;
                any = true;
            } else if (word == u"line-through") {
                style.strikethrough = true;
                any = true;
            }
        }
        return any;
    }
    if (property == u"vertical-align") {
        if (lower == u"sub")
            style.baseline = HTMLStyle::Baseline::sub;
        else if (lower == u"super")
            style.baseline = HTMLStyle::Baseline::sup;
        else
            return false;
        return true;
    }
    if (property == u"font-family") {
        // One known family anywhere in the fallback list is enough, so "Some Font, monospace"
        // counts although the first name is unknown.
        for (const QStringView family : QStringView(lower).split(u',')) {
            if (monospaceFamilies().contains(trimmedFamily(family).toString())) {
                style.monospace = true;
                return true;
            }
        }
        return false;
    }
    return false;
}

} // namespace

// Like the other name tables here, built on first use and kept, so the returned reference stays
// valid.
const QSet<QString>& boldNames()
{
    static const QSet<QString> names = nameSet({u"b", u"strong", u"summary"});
    return names;
}

const QSet<QString>& italicNames()
{
    static const QSet<QString> names = nameSet({u"i", u"em", u"cite", u"var", u"dfn"});
    return names;
}

const QSet<QString>& strikeNames()
{
    static const QSet<QString> names = nameSet({u"s", u"del", u"strike"});
    return names;
}

const QSet<QString>& underlineNames()
{
    static const QSet<QString> names = nameSet({u"u", u"ins"});
    return names;
}

const QSet<QString>& codeNames()
{
    static const QSet<QString> names = nameSet({u"code", u"kbd", u"samp"});
    return names;
}

const QHash<QString, int>& headingLevels()
{
    static const QHash<QString, int> levels{
        {QStringLiteral("h1"), 1}, {QStringLiteral("h2"), 2}, {QStringLiteral("h3"), 3},
        {QStringLiteral("h4"), 4}, {QStringLiteral("h5"), 5}, {QStringLiteral("h6"), 6},
    };
    return levels;
}

// Entries must be lower case and without quotes, the form in which `apply` looks them up.
const QSet<QString>& monospaceFamilies()
{
    static const QSet<QString> names =
        nameSet({u"monospace", u"ui-monospace", u"sf mono", u"menlo", u"monaco", u"courier", u"courier new"});
    return names;
}

// The first matching rule wins. Only "span", "font" and the block elements have their declared
// style read; a style attribute on "b" or "code", for example, is not looked at here.
std::optional<Style> pairedStyle(const Tag& openingTag)
{
    const QString& name = openingTag.name;
    if (boldNames().contains(name))
        return Style::bold();
    if (italicNames().contains(name))
        return Style::italic();
    if (strikeNames().contains(name))
        return Style::strikethrough();
    if (underlineNames().contains(name)) {
        HTMLStyle style;
        style.underline = true;
        return Style::htmlStyled(style);
    }
    if (codeNames().contains(name))
        return Style::code();
    if (const auto level = headingLevels().constFind(name); level != headingLevels().constEnd())
        return Style::heading(*level);
    if (name == u"mark")
        return Style::highlight();
    if (name == u"sub" || name == u"sup") {
        HTMLStyle style;
        style.baseline = name == u"sub" ? HTMLStyle::Baseline::sub : HTMLStyle::Baseline::sup;
        style.scale = 0.75;
        return Style::htmlStyled(style);
    }
    if (name == u"small") {
        HTMLStyle style;
        style.scale = 0.85;
        return Style::htmlStyled(style);
    }
    // A target that may not be followed still yields a style, so the tags remain a pair and the
    // content simply has no look of its own.
    if (name == u"a")
        return isLinkable(openingTag.raw(u"href")) ? Style::link() : Style::htmlMarkup();
    if (name == u"abbr")
        return Style::htmlMarkup();
    if (name == u"span" || name == u"font") {
        if (const auto declared = declaredStyle(openingTag))
            return Style::htmlStyled(*declared);
        return Style::htmlMarkup();
    }
    // Differs from "span" when nothing is declared: the result is absent, so the tags stand alone.
    if (blockNames().contains(name)) {
        if (const auto declared = declaredStyle(openingTag))
            return Style::htmlStyled(*declared);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<HTMLStyle> declaredStyle(const Tag& tag)
{
    std::optional<HTMLStyle> style;
    // Decoding must come before the split into declarations: the ";" that ends an entity such as
    // &quot; would otherwise cut a declaration in two.
    if (const auto attribute = tag.raw(u"style"))
        style = parseStyleAttribute(HTMLEntities::decode(*attribute, true));
    if (tag.name == u"font") {
        if (const auto attribute = tag.raw(u"color")) {
            if (const auto color = CSSColor::parse(HTMLEntities::decode(*attribute, true))) {
                // A style attribute with no usable declaration leaves the style absent, so one is
                // created here to hold the colour. If it exists but sets only, say, bold, the
                // colour is added to it.
                if (!style) {
                    style = HTMLStyle{};
                    style->color = color;
                } else if (!style->color) {
                    style->color = color;
                }
            }
        }
    }
    return style;
}

std::optional<HTMLStyle> parseStyleAttribute(QStringView text)
{
    static const QStringView ignoredFragments[] = {u"url(", u"expression(", u"var(", u"calc(", u"attr("};
    // Must stay alive through the loop, because the declarations and values are views into it.
    const QString uncommented = withoutComments(text);
    HTMLStyle style;
    bool applied = false;
    for (const QStringView declaration : declarations(uncommented)) {
        const qsizetype colon = declaration.indexOf(u':');
        // Also skips the empty piece that follows a final ";".
        if (colon < 0)
            continue;
        const QString property = unicode::lowercased(unicode::trimWhitespaceAndNewlines(declaration.left(colon)));
        QStringView value = unicode::trimWhitespaceAndNewlines(declaration.mid(colon + 1));
        if (value.contains(u'\\'))
            continue;
        const QString lowerValue = unicode::lowercased(value);
        // Tested on the lower-cased value so that "URL(" is caught too; one match drops this
        // declaration and no other.
        if (std::any_of(std::begin(ignoredFragments), std::end(ignoredFragments),
                        [&](QStringView fragment) { return lowerValue.contains(fragment); }))
            continue;
        // Removes a trailing "!important", with or without spaces after the mark, so that "red
        // !important" is applied as "red". Any other text after "!" stays in the value.
        const qsizetype bang = value.lastIndexOf(u'!');
        if (bang >= 0 && unicode::lowercased(unicode::trimSpaces(value.mid(bang + 1))) == u"important")
            value = unicode::trimSpaces(value.left(bang));
        if (apply(style, property, value))
            applied = true;
    }
    // Keeps "nothing declared" distinct from a default style, which `pairedStyle` would otherwise
    // wrap as a real one.
    if (!applied)
        return std::nullopt;
    return style;
}

bool isLinkable(const std::optional<QString>& href)
{
    if (!href)
        return false;
    // The scheme has to be read from the decoded text, since entities can spell any of its letters
    // or the colon.
    QString target = HTMLEntities::decode(*href, true);
    // Drops spaces and control characters everywhere, not only at the ends, so a line break inside
    // a scheme name cannot make the target look relative. Only this local copy changes.
    target.removeIf([](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; });
    if (target.isEmpty())
        return false;
    // No scheme means a relative target such as "page.html", which is allowed.
    if (!hasURIScheme(target))
        return true;
    // Schemes ignore case, so "HTTPS:" has to match as well; any scheme outside the three is
    // refused.
    const QString scheme = unicode::lowercased(QStringView(target).left(target.indexOf(u':')));
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

} // namespace vesk::HTMLSpans
