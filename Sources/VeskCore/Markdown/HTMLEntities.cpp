/*
 * Replaces the character references in HTML text with the characters they stand for, and tells
 * which elements are void. The decoder walks from one "&" to the next, tries to read a reference
 * there, and copies everything else through as it stands. Names are looked up in a hash merged
 * from three tables, while numbers go through a mapping that replaces code points unfit for text.
 * The hash and the sets are built at first use and only read afterwards, so decoding keeps no
 * state between calls.
 */
#include "Markdown/HTMLEntities.h"

#include <QHash>
#include <algorithm>

namespace vesk::HTMLEntities {

namespace {

// HTML 4.01's Latin-1 entity set in code-point order: the name at index i is U+00A0 + i.
constexpr char16_t latin1Names[] =
    u"nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg plusmn sup2 "
    u"sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute Acirc "
    u"Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve "
    u"Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute "
    u"acirc atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde "
    u"ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml";

struct NamedScalar {
    const char16_t* name;
    char32_t scalar;
};

// "apos" is the one name here that is absent from legacyNames(), so "&apos;" is decoded but
// "&apos" without the semicolon stays text.
constexpr NamedScalar markupNames[] = {
    {u"quot", 0x22}, {u"amp", 0x26}, {u"apos", 0x27}, {u"lt", 0x3C}, {u"gt", 0x3E},
};

// These code points are not consecutive, so each is written out. Case is significant: "dagger" and
// "Dagger" are different characters.
constexpr NamedScalar furtherNames[] = {
    {u"OElig", 0x152},   {u"oelig", 0x153},   {u"Scaron", 0x160},  {u"scaron", 0x161},  {u"Yuml", 0x178},
    {u"fnof", 0x192},    {u"circ", 0x2C6},    {u"tilde", 0x2DC},   {u"ensp", 0x2002},   {u"emsp", 0x2003},
    {u"thinsp", 0x2009}, {u"zwnj", 0x200C},   {u"zwj", 0x200D},    {u"lrm", 0x200E},    {u"rlm", 0x200F},
    {u"ndash", 0x2013},  {u"mdash", 0x2014},  {u"lsquo", 0x2018},  {u"rsquo", 0x2019},  {u"sbquo", 0x201A},
    {u"ldquo", 0x201C},  {u"rdquo", 0x201D},  {u"bdquo", 0x201E},  {u"dagger", 0x2020}, {u"Dagger", 0x2021},
    {u"bull", 0x2022},   {u"hellip", 0x2026}, {u"permil", 0x2030}, {u"prime", 0x2032},  {u"Prime", 0x2033},
    {u"lsaquo", 0x2039}, {u"rsaquo", 0x203A}, {u"euro", 0x20AC},   {u"trade", 0x2122},  {u"larr", 0x2190},
    {u"uarr", 0x2191},   {u"rarr", 0x2192},   {u"darr", 0x2193},   {u"harr", 0x2194},   {u"minus", 0x2212},
    {u"infin", 0x221E},  {u"ne", 0x2260},     {u"le", 0x2264},     {u"ge", 0x2265},     {u"hearts", 0x2665},
    {u"check", 0x2713},  {u"star", 0x2606},
};

const QHash<QString, char32_t>& named()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> map;
        for (const auto& entry : markupNames)
            map.insert(QString::fromUtf16(entry.name), entry.scalar);
        // The position in the split gives the code point, so a missing or doubled space in the
        // list would shift every later name. "copy" is at index 9 and becomes 0xA0 + 9 = U+00A9.
        const auto names = QStringView(latin1Names).split(u' ');
        for (qsizetype i = 0; i < names.size(); ++i)
            map.insert(names[i].toString(), char32_t(0xA0 + i));
        for (const auto& entry : furtherNames)
            map.insert(QString::fromUtf16(entry.name), entry.scalar);
        return map;
    }();
    return table;
}

// The replacements the HTML standard makes for numeric references 0x80-0x9F; 0 marks the five values
// it leaves alone (0x81, 0x8D, 0x8F, 0x90, 0x9D).
constexpr char32_t windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 0x98
};

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Returns -1 for a unit that is no digit in the given base, which ends the run: in "&#12ab" the
// decimal reading stops at "a" with the value 12.
int digitValue(char16_t c, bool hexadecimal)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (hexadecimal) {
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
    }
    return -1;
}

struct Reference {
    char32_t scalar;
    qsizetype length; // in UTF-16 units from the "&"; every unit of a reference is ASCII
};

// The reference whose "&" is at `i`, or absent. All reference syntax is ASCII, so counting UTF-16 units
// here is the same as counting scalars.
std::optional<Reference> reference(QStringView text, qsizetype i, bool inAttribute)
{
    const qsizetype n = text.size();
    if (i + 1 >= n)
        return std::nullopt;
    if (text[i + 1] == u'#') {
        if (i + 2 >= n)
            return std::nullopt;
        const bool hexadecimal = text[i + 2] == u'x' || text[i + 2] == u'X';
        const qsizetype digitsStart = hexadecimal ? i + 3 : i + 2;
        if (digitsStart >= n)
            return std::nullopt;
        const quint32 base = hexadecimal ? 16 : 10;
        quint32 value = 0;
        qsizetype j = digitsStart;
        // Saturating at 0x110000 keeps any run of digits in range; all of them belong to the reference.
        while (j < n) {
            const int digit = digitValue(text[j].unicode(), hexadecimal);
            if (digit < 0)
                break;
            // The cap also rules out overflow: at most 0x110000 * 16 + 15 is computed, which fits
            // 32 bits. A capped value is above 0x10FFFF, so it comes out as U+FFFD.
            value = std::min<quint32>(value * base + quint32(digit), 0x110000);
            ++j;
        }
        // Without a digit, as in "&#;" or "&#xg", there is no reference and the text stays as
        // written.
        if (j == digitsStart)
            return std::nullopt;
        // The semicolon is optional after a number, in attributes too: "&#65 b" gives "A" with a
        // length of 4.
        if (j < n && text[j] == u';')
            ++j;
        return Reference{scalarForCodePoint(value), j - i};
    }

    // Bounds the work done for an "&" before a long run of letters; the names in the tables are
    // far shorter.
    constexpr qsizetype maximumNameLength = 32;
    qsizetype j = i + 1;
    while (j < n && j - (i + 1) < maximumNameLength && isAsciiAlphanumeric(text[j].unicode()))
        ++j;
    if (j == i + 1)
        return std::nullopt;
    const QStringView name = text.mid(i + 1, j - (i + 1));
    if (j < n && text[j] == u';') {
        if (const auto scalar = scalarNamed(name))
            return Reference{*scalar, j + 1 - i};
    }
    if (!inAttribute && legacyNames().contains(name.toString()))
        return Reference{*scalarNamed(name), j - i};
    return std::nullopt;
}

void appendScalar(QString& result, char32_t scalar)
{
    if (QChar::requiresSurrogates(scalar)) {
        result.append(QChar(QChar::highSurrogate(scalar)));
        result.append(QChar(QChar::lowSurrogate(scalar)));
    } else {
        result.append(QChar(char16_t(scalar)));
    }
}

} // namespace

// Makes a single pass and never reads its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
QString decode(QStringView text, bool inAttribute)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString result;
    // A reference never yields more units than it occupies, so the input size is enough.
    result.reserve(text.size());
    qsizetype copied = 0;
    while (amp >= 0) {
        if (const auto ref = reference(text, amp, inAttribute)) {
            result.append(text.mid(copied, amp - copied));
            appendScalar(result, ref->scalar);
            copied = amp + ref->length;
            amp = text.indexOf(u'&', copied);
        } else {
            // `copied` stays put, so this "&" goes out with the next stretch of plain text.
            // Searching from the very next unit lets "&&amp;" become "&&".
            amp = text.indexOf(u'&', amp + 1);
        }
    }
    result.append(text.mid(copied));
    return result;
}

std::optional<char32_t> scalarNamed(QStringView name)
{
    const auto& table = named();
    const auto found = table.constFind(name.toString());
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

// The result is never zero, a surrogate or above 0x10FFFF, which appendScalar() needs to write
// well-formed UTF-16.
char32_t scalarForCodePoint(quint32 codePoint)
{
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0xFFFD;
    // Tab, line feed, form feed and carriage return are kept; other control characters become a
    // space.
    if (codePoint < 0x20) {
        if (codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0C || codePoint == 0x0D)
            return codePoint;
        return 0x20;
    }
    if (codePoint == 0x7F)
        return 0x20;
    if (codePoint >= 0x80 && codePoint <= 0x9F) {
        // For example 0x80 becomes U+20AC, while 0x81 has a zero in the table and is returned
        // unchanged.
        const char32_t replacement = windows1252[codePoint - 0x80];
        return replacement ? replacement : codePoint;
    }
    return codePoint;
}

// Each name added here must also be in one of the tables behind named(), because reference()
// dereferences the lookup unchecked.
const QSet<QString>& legacyNames()
{
    static const QSet<QString> names{QStringLiteral("amp"),  QStringLiteral("lt"),   QStringLiteral("gt"),
                                     QStringLiteral("quot"), QStringLiteral("nbsp"), QStringLiteral("copy"),
                                     QStringLiteral("reg")};
    return names;
}

const QSet<QString>& voidElements()
{
    static const QSet<QString> names{
        QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),    QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),
    };
    return names;
}

// The comparison is exact, so the caller lower-cases first: "BR" would give false.
bool isVoidElement(QStringView lowerCaseName) { return voidElements().contains(lowerCaseName.toString()); }

} // namespace vesk::HTMLEntities
