/*
 * Turns text into a unit-length vector of hashed features, with no trained data. vector() takes
 * the tokens of words(), which folds case and accents, splits with ICU and stems English; tokens,
 * adjacent pairs and character grams are each hashed to one dimension and a sign, and their
 * weighted sum is scaled to length 1. sharesWordPiece() splits the same way, but unstemmed, to
 * find a common three-character piece. Folding, stemming, hashing and weights all shape the
 * numbers, so changing any of them makes new vectors incomparable with stored ones.
 */
#include "Index/LexicalSentenceModel.h"

#include "Markdown/UnicodeText.h"

#include <QSet>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vesk {

namespace {

// Feature kinds are mixed into the hash so that a word and a character gram of the same letters land
// on unrelated dimensions.
enum class Feature : std::uint64_t { unigram = 1, bigram = 2, gram = 3 };

constexpr std::uint64_t hashSeed = 0x5645534b2d4c5831ull; // fixed: stored vectors depend on it
constexpr double unigramWeight = 1.0;
constexpr double bigramWeight = 0.5;
// Small because a word has many grams: "cat" becomes "<cat>", with three 3-grams, two 4-grams and
// one 5-gram, so six additions of 0.25 stand beside the single 1.0 for the word.
constexpr double gramWeight = 0.25;

// FNV-1a over UTF-16 code units (each as two bytes, low first), then the splitmix64 finaliser for
// well-spread low bits. Independent of the machine's byte order.
struct Hasher {
    std::uint64_t h;
    explicit Hasher(Feature kind) : h(0xcbf29ce484222325ull ^ hashSeed) { mixValue(std::uint64_t(kind)); }
    void mixUnit(char16_t unit)
    {
        h = (h ^ (unit & 0xff)) * 0x100000001b3ull;
        h = (h ^ (unit >> 8)) * 0x100000001b3ull;
    }
    void mixValue(std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            h = (h ^ ((value >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    }
    void mix(QStringView text)
    {
        for (QChar c : text)
            mixUnit(c.unicode());
    }
    std::uint64_t finish() const
    {
        std::uint64_t z = h + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

void add(std::vector<double>& sum, std::uint64_t hash, double weight)
{
    const auto index = std::size_t(hash % LexicalSentenceModel::dimensionCount);
    // The top bit of the hash picks the sign, so features that collide on a dimension can cancel
    // out and do not always pile up.
    sum[index] += (hash >> 63) ? -weight : weight;
}

// ICU's word-break iterator is costly to create; each thread keeps one.
icu::BreakIterator* wordBreaker()
{
    // An iterator holds its text and position, so threads cannot share one. If creation fails, the
    // null stays for the life of the thread.
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return breaker.get();
}

bool isAsciiText(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool endsWith(const QString& word, const char* suffix, qsizetype minimumStem)
{
    const qsizetype n = qsizetype(std::strlen(suffix));
    // The subtraction is signed: a word shorter than the suffix gives a negative number and does
    // not match.
    return word.size() - n >= minimumStem && word.endsWith(QLatin1StringView(suffix));
}

bool isVowel(QChar c)
{
    return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y';
}

// The character 3- to 5-grams of "<word>", hashed straight from the code units.
void addGrams(std::vector<double>& sum, QStringView word)
{
    // The two markers count as characters, so even "a" yields one gram, "<a>", and a gram at the
    // start or end of a word differs from the same letters inside it.
    const qsizetype n = word.size() + 2;
    auto unitAt = [&](qsizetype i) -> char16_t {
        if (i == 0)
            return u'<';
        if (i == n - 1)
            return u'>';
        return word[i - 1].unicode();
    };
    for (int length = 3; length <= 5; ++length) {
        for (qsizetype start = 0; start + length <= n; ++start) {
            Hasher hasher(Feature::gram);
            for (qsizetype i = start; i < start + length; ++i)
                hasher.mixUnit(unitAt(i));
            add(sum, hasher.finish(), gramWeight);
        }
    }
}

} // namespace

LexicalSentenceModel::LexicalSentenceModel(QString language)
    : m_language(std::move(language))
    , m_english(m_language == u"en" || m_language.startsWith(u"en-") || m_language.startsWith(u"en_"))
{
}

QString LexicalSentenceModel::name() const
{
    return QStringLiteral("vesk-lexical-1");
}

QString LexicalSentenceModel::folded(const QString& text)
{
    // ASCII has no accents to strip, so lowercasing is enough and ICU is skipped.
    if (isAsciiText(text))
        return text.toLower();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return unicode::caseFolded(text);
    const QString caseFolded = unicode::caseFolded(text);
    // This is a read-only alias of the buffer, not a copy; caseFolded must stay alive and
    // unchanged while source is in use.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(caseFolded.utf16()),
                                    int32_t(caseFolded.size()));
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status))
        return caseFolded;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // "é" was decomposed into "e" and a combining accent; dropping the accent makes "café" and
        // "cafe" the same word.
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    // Composing again restores what decomposition split without adding accents, such as Hangul
    // syllables.
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status))
        return caseFolded;
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

QString LexicalSentenceModel::stem(const QString& word)
{
    QString w = word;
    // Must come before the plural rules, which would cut "dog's" to "dog'".
    if (w.endsWith(u"'s") || w.endsWith(u"\u2019s"))
        w.chop(2);
    // The first matching rule wins: "classes" gives "class" and "stories" gives "story". "ties"
    // leaves too little for the second rule and falls to the third, giving "tie".
    if (endsWith(w, "sses", 2))
        w.chop(2);
    else if (endsWith(w, "ies", 2))
        w = w.left(w.size() - 3) + u'y';
    else if (endsWith(w, "s", 3) && !w.endsWith(u"ss") && !w.endsWith(u"us") && !w.endsWith(u"is"))
        w.chop(1);

    bool chopped = false;
    // At least three letters must remain, so "bring" stays whole.
    if (endsWith(w, "ing", 3)) {
        w.chop(3);
        chopped = true;
    } else if (endsWith(w, "ed", 3)) {
        w.chop(2);
        chopped = true;
    } else if (endsWith(w, "ly", 4)) {
        w.chop(2);
    }
    // "planned" → "plann" → "plan"; "filled" keeps its double l.
    if (chopped && w.size() >= 3) {
        // Doubled vowels stay as well: "seeing" gives "see", the same as the bare word.
        const QChar last = w.back();
        if (last == w[w.size() - 2] && !isVowel(last) && last != u'l' && last != u's' && last != u'z')
            w.chop(1);
    }
    // "make", "making", "maked" meet at "mak".
    if (w.size() > 3 && w.endsWith(u'e'))
        w.chop(1);
    return w;
}

QStringList LexicalSentenceModel::words(const QString& text) const
{
    QStringList result;
    const QString foldedText = folded(text);
    icu::BreakIterator* breaker = wordBreaker();
    if (!breaker)
        return result;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(foldedText.utf16()),
                                    int32_t(foldedText.size()));
    // The iterator reports UTF-16 offsets, which are also QString positions, so its boundaries can
    // slice foldedText directly.
    breaker->setText(source);
    int32_t start = breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
        // Statuses below this limit mark spaces and punctuation: "Hello, world" keeps two of its
        // four segments.
        if (breaker->getRuleStatus() < UBRK_WORD_NONE_LIMIT)
            continue;
        const QString word = foldedText.mid(start, end - start);
        result.append(m_english ? stem(word) : word);
    }
    // A sentence of symbols only ("→ ★ ✓") still says something: its visible runs count as words.
    if (result.isEmpty()) {
        qsizetype i = 0;
        while (i < foldedText.size()) {
            while (i < foldedText.size() && foldedText[i].isSpace())
                ++i;
            const qsizetype begin = i;
            while (i < foldedText.size() && !foldedText[i].isSpace())
                ++i;
            if (i > begin)
                result.append(foldedText.mid(begin, i - begin));
        }
    }
    // The breaker outlives this call but the text does not, so it is set to another one before
    // returning.
    breaker->setText(icu::UnicodeString());
    return result;
}

bool LexicalSentenceModel::sharesWordPiece(const QString& a, const QString& b)
{
    const LexicalSentenceModel unstemmed{QString()};
    // Calls `each` on every 3-gram until it returns true. The first use returns false throughout
    // to collect all pieces; the second stops at the first match, such as "<pl" for "planning" and
    // "plans".
    const auto grams = [](const QString& word, const auto& each) {
        const QString marked = u'<' + word + u'>';
        for (qsizetype start = 0; start + 3 <= marked.size(); ++start)
            if (each(QStringView(marked).mid(start, 3)))
                return true;
        return false;
    };
    QSet<QString> pieces;
    for (const QString& word : unstemmed.words(a))
        grams(word, [&](QStringView gram) {
            pieces.insert(gram.toString());
            return false;
        });
    if (pieces.isEmpty())
        return false;
    for (const QString& word : unstemmed.words(b))
        if (grams(word, [&](QStringView gram) { return pieces.contains(gram.toString()); }))
            return true;
    return false;
}

std::optional<std::vector<double>> LexicalSentenceModel::vector(const QString& text) const
{
    const QStringList tokens = words(text);
    if (tokens.isEmpty())
        return std::nullopt;
    std::vector<double> sum(dimensionCount, 0.0);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        Hasher unigram(Feature::unigram);
        unigram.mix(tokens[i]);
        add(sum, unigram.finish(), unigramWeight);
        // Pairs make word order count: "dog bites" and "bites dog" share their unigrams but not
        // their bigram. The space keeps "ab c" apart from "a bc".
        if (i > 0) {
            Hasher bigram(Feature::bigram);
            bigram.mix(tokens[i - 1]);
            bigram.mixUnit(u' ');
            bigram.mix(tokens[i]);
            add(sum, bigram.finish(), bigramWeight);
        }
        addGrams(sum, tokens[i]);
    }
    double squares = 0;
    for (double v : sum)
        squares += v * v;
    // Additions of opposite sign can cancel to nothing, and a zero vector cannot be scaled to
    // length 1.
    if (!(squares > 0))
        return std::nullopt;
    // With length 1, the dot product of two vectors is their cosine similarity.
    const double scale = 1.0 / std::sqrt(squares);
    for (double& v : sum)
        v *= scale;
    return sum;
}

} // namespace vesk
