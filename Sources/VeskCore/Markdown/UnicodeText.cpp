#include "Markdown/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace vesk::unicode {

namespace {

const UChar* icuChars(QStringView text) { return reinterpret_cast<const UChar*>(text.utf16()); }

// One character break iterator per thread: creating one costs far more than a whole scan of a line.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

// Between two ASCII units there is always a cluster boundary, except inside CR LF. This keeps the common
// case away from ICU entirely.
bool asciiBoundaryAfter(QStringView text, qsizetype position)
{
    const char16_t c = text[position].unicode();
    if (c >= 0x80)
        return false;
    if (position + 1 >= text.size())
        return true;
    const char16_t d = text[position + 1].unicode();
    return d < 0x80 && !(c == u'\r' && d == u'\n');
}

// Where the cluster that starts at `position` ends, for the scripts whose clusters the rules settle from
// two neighbouring units alone: printable ASCII, the letters of Latin-1 and Latin Extended-A, the basic
// Greek and Cyrillic letters, the common dashes, quotes and ellipsis (U+2010 to U+2027), CJK ideographs,
// precomposed Hangul syllables (a syllable joins only a following jamo, and these are none) and Khmer
// letters with their signs (every sign U+17B4 to U+17D3 is Extend or SpacingMark, which join whatever is
// before them; nothing joins a sign to what follows). Apart from the Khmer signs every one of these is of
// the break class Other and no pictograph, so only a mark or joiner after it keeps it joined. A control
// ends its cluster at once, CR LF being one cluster. -1 when ICU must decide. European, Chinese, Korean
// and Khmer notes would otherwise ask ICU's iterator about almost every character.
bool isOtherLetterOrPunctuation(char16_t c)
{
    return (c >= 0xC0 && c <= 0x17F) || (c >= 0x391 && c <= 0x3C9) || (c >= 0x410 && c <= 0x44F)
        || (c >= 0x2010 && c <= 0x2027) || (c >= 0x4E00 && c <= 0x9FFF);
}

bool isKnownBase(char16_t c)
{
    return (c >= 0x20 && c < 0x7F) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1780 && c <= 0x17D3)
        || isOtherLetterOrPunctuation(c);
}

bool startsKnownCluster(char16_t c)
{
    return c < 0x80 || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1780 && c <= 0x17B3) || isOtherLetterOrPunctuation(c);
}

bool joinsAnyBase(char16_t c) { return c >= 0x17B4 && c <= 0x17D3; }

qsizetype knownClusterEnd(QStringView text, qsizetype position)
{
    const qsizetype size = text.size();
    for (qsizetype i = position;; ++i) {
        if (i + 1 >= size)
            return size;
        const char16_t c = text[i].unicode();
        const char16_t d = text[i + 1].unicode();
        if (c < 0x20 || c == 0x7F)
            return c == u'\r' && d == u'\n' ? i + 2 : i + 1;
        if (!isKnownBase(c))
            return -1;
        if (startsKnownCluster(d))
            return i + 1;
        if (!joinsAnyBase(d))
            return -1;
    }
}

template <typename Apply>
qsizetype withIterator(QStringView text, Apply&& apply)
{
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, icuChars(text), text.size(), &status);
    if (!iterator || U_FAILURE(status))
        return -1;
    iterator->setText(&ut, status);
    const qsizetype result = U_FAILURE(status) ? -1 : apply(*iterator);
    utext_close(&ut);
    return result;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

QString mapCase(QStringView text, CaseMap map)
{
    if (text.isEmpty())
        return QString();
    QString out(text.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(reinterpret_cast<UChar*>(out.data()), out.size(), icuChars(text), text.size(), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<UChar*>(out.data()), out.size(), icuChars(text), text.size(), "", &status);
    }
    if (U_FAILURE(status))
        return text.toString();
    out.resize(length);
    return out;
}

int32_t foldCase(UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char*, UErrorCode* status)
{
    return u_strFoldCase(dest, capacity, src, length, U_FOLD_CASE_DEFAULT, status);
}

} // namespace

char32_t scalarAt(QStringView text, qsizetype index, qsizetype* units)
{
    const char16_t c = text[index].unicode();
    if (QChar::isHighSurrogate(c) && index + 1 < text.size() && QChar::isLowSurrogate(text[index + 1].unicode())) {
        if (units)
            *units = 2;
        return QChar::surrogateToUcs4(c, text[index + 1].unicode());
    }
    if (units)
        *units = 1;
    return c;
}

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }

bool isWhiteSpaceProperty(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }

NumericType numericType(char32_t c)
{
    switch (u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL:
        return NumericType::decimal;
    case U_NT_DIGIT:
        return NumericType::digit;
    case U_NT_NUMERIC:
        return NumericType::numeric;
    default:
        return NumericType::none;
    }
}

bool isSpaceOrTab(char32_t c)
{
    if (c == U'\t' || c == U' ')
        return true;
    if (c < 0x80)
        return false;
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == U' ' || c == 0x85)
        return true;
    if (c < 0x80)
        return false;
    const int8_t type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

namespace {
// Every member of both sets lies in the BMP, so the trims can test single units.
template <bool (*Member)(char32_t)>
QStringView trimWith(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && Member(text[start].unicode()))
        ++start;
    while (end > start && Member(text[end - 1].unicode()))
        --end;
    return text.sliced(start, end - start);
}
} // namespace

QStringView trimSpaces(QStringView text) { return trimWith<isSpaceOrTab>(text); }
QStringView trimWhitespaceAndNewlines(QStringView text) { return trimWith<isWhitespaceOrNewline>(text); }

QString lowercased(QStringView text) { return mapCase(text, u_strToLower); }
QString uppercased(QStringView text) { return mapCase(text, u_strToUpper); }
QString caseFolded(QStringView text) { return mapCase(text, foldCase); }

namespace {
const UNormalizer2* nfcNormalizer()
{
    static const UNormalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* made = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return normalizer;
}
} // namespace

bool isNFC(QStringView text)
{
    // Below U+0300 nothing composes or reorders: the usual Latin text never reaches ICU.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; }))
        return true;
    const UNormalizer2* normalizer = nfcNormalizer();
    if (!normalizer)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const UBool normal = unorm2_isNormalized(normalizer, icuChars(text), int32_t(text.size()), &status);
    return U_FAILURE(status) || normal;
}

QString nfc(const QString& text)
{
    if (isNFC(text))
        return text;
    const UNormalizer2* normalizer = nfcNormalizer();
    // NFC grows a text by at most three times (a few letters have no composed form); the second round is
    // only a guard should a later Unicode version exceed that.
    QString result(text.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = unorm2_normalize(normalizer, icuChars(text), int32_t(text.size()),
        reinterpret_cast<UChar*>(result.data()), int32_t(result.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        status = U_ZERO_ERROR;
        length = unorm2_normalize(normalizer, icuChars(text), int32_t(text.size()),
            reinterpret_cast<UChar*>(result.data()), int32_t(result.size()), &status);
    }
    if (U_FAILURE(status))
        return text;
    result.truncate(length);
    return result;
}

GraphemeWalker::GraphemeWalker(QStringView text)
    : m_text(text)
{
}

GraphemeWalker::~GraphemeWalker()
{
    delete static_cast<icu::BreakIterator*>(m_iterator);
    if (m_utext) {
        utext_close(static_cast<UText*>(m_utext));
        delete static_cast<UText*>(m_utext);
    }
}

qsizetype GraphemeWalker::next(qsizetype position)
{
    if (position >= m_text.size())
        return m_text.size();
    if (asciiBoundaryAfter(m_text, position))
        return position + 1;
    if (const qsizetype end = knownClusterEnd(m_text, position); end >= 0)
        return end;
    if (!m_iterator) {
        icu::BreakIterator* shared = characterIterator();
        if (!shared)
            return position + 1;
        auto* ut = new UText(UTEXT_INITIALIZER);
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(ut, icuChars(m_text), m_text.size(), &status);
        icu::BreakIterator* own = shared->clone();
        if (own)
            own->setText(ut, status);
        m_utext = ut;
        m_iterator = own;
        if (!own || U_FAILURE(status))
            return position + 1;
    }
    const int32_t next = static_cast<icu::BreakIterator*>(m_iterator)->following(int32_t(position));
    return next == icu::BreakIterator::DONE || next <= position ? m_text.size() : qsizetype(next);
}

qsizetype nextGraphemeBoundary(QStringView text, qsizetype position)
{
    if (position >= text.size())
        return text.size();
    if (asciiBoundaryAfter(text, position))
        return position + 1;
    if (const qsizetype end = knownClusterEnd(text, position); end >= 0)
        return end;
    const qsizetype next = withIterator(text, [&](icu::BreakIterator& it) { return qsizetype(it.following(int32_t(position))); });
    return next <= position || next == icu::BreakIterator::DONE ? text.size() : next;
}

qsizetype previousGraphemeBoundary(QStringView text, qsizetype position)
{
    if (position <= 0)
        return 0;
    if (position > text.size())
        position = text.size();
    // `position` is a boundary; position - 1 is one too when the unit there is ASCII and either starts the
    // text or follows another ASCII unit other than the CR of a CR LF pair.
    const char16_t last = text[position - 1].unicode();
    if (last < 0x80) {
        if (position == 1)
            return 0;
        const char16_t before = text[position - 2].unicode();
        if (before < 0x80 && !(before == u'\r' && last == u'\n'))
            return position - 1;
    }
    const qsizetype previous = withIterator(text, [&](icu::BreakIterator& it) { return qsizetype(it.preceding(int32_t(position))); });
    return previous < 0 ? 0 : previous;
}

bool isGraphemeBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return position == 0 || position == text.size();
    const char16_t before = text[position - 1].unicode();
    const char16_t after = text[position].unicode();
    // A control ends its cluster and starts one of its own, CR LF being one cluster.
    if (before < 0x20 || before == 0x7F)
        return !(before == u'\r' && after == u'\n');
    if (after < 0x20 || after == 0x7F)
        return true;
    // The shortcut units join nothing that follows them, and those that start a cluster join nothing before
    // them: whatever precedes `before`, the two are apart.
    if (isKnownBase(before) && startsKnownCluster(after))
        return true;
    // Without ICU every unit counts as a cluster, as the walk then counts them.
    return withIterator(text, [&](icu::BreakIterator& it) { return qsizetype(it.isBoundary(int32_t(position)) ? 1 : 0); }) != 0;
}

bool isLoneUnitCluster(QStringView text, qsizetype position)
{
    return position >= 0 && position < text.size() && isGraphemeBoundary(text, position)
        && isGraphemeBoundary(text, position + 1);
}

qsizetype indexOfLoneUnit(QStringView text, char16_t unit, qsizetype from)
{
    for (qsizetype at = std::max<qsizetype>(from, 0); at < text.size(); ++at) {
        at = text.indexOf(QChar(unit), at);
        if (at < 0)
            break;
        if (isLoneUnitCluster(text, at))
            return at;
    }
    return text.size();
}

std::vector<TextRange> graphemeClusters(QStringView text)
{
    std::vector<TextRange> clusters;
    clusters.reserve(size_t(text.size()));
    forEachGrapheme(text, [&](TextRange r) { clusters.push_back(r); });
    return clusters;
}

qsizetype graphemeCount(QStringView text)
{
    qsizetype count = 0;
    forEachGrapheme(text, [&](TextRange) { ++count; });
    return count;
}

QStringView graphemePrefix(QStringView text, qsizetype count)
{
    GraphemeWalker walker(text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count && position < text.size(); ++i)
        position = walker.next(position);
    return text.first(position);
}

} // namespace vesk::unicode
