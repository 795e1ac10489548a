/*
 * Builds the short text a note is named from and turns the model's reply into a file name stem. On
 * the way out, excerpt() strips frontmatter and Markdown marks, and hasEnoughText() and
 * userMessage() both work on its result. On the way back, parse() cleans the reply, takes one of
 * its first two lines through unwrapped(), rejects an echo of the prompt, then tidies, shortens
 * and passes the rest through the vault's file name rules. Trimming works on whole grapheme
 * clusters, so a base character is not parted from its combining marks.
 */
#include "Brain/NoteTitler.h"

#include "Brain/NoteRefinement.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <unicode/uchar.h>
#include <utility>
#include <vector>

namespace vesk::NoteTitler {

namespace {

// The characters trimmed from the ends of a title: straight and curly quotes, guillemets, backtick,
// asterisk, underscore and space.
bool titlerIsWrapper(QStringView character)
{
    // Every character listed below is one UTF-16 unit, so a longer cluster, such as a quote with a
    // combining mark, is text and stays.
    if (character.size() != 1)
        return false;
    switch (character[0].unicode()) {
    case u'"': case u'\'': case 0x201C: case 0x201D: case 0x2018: case 0x2019: case 0x00AB: case 0x00BB:
    case u'`': case u'*': case u'_': case u' ':
        return true;
    default:
        return false;
    }
}

bool titlerIsClosingPunctuation(QStringView character)
{
    if (character.size() != 1)
        return false;
    switch (character[0].unicode()) {
    case u'.': case u':': case u';': case u'?': case u'!': case u',': case 0x3002: case 0xFF1F: case 0xFF01:
        return true;
    default:
        return false;
    }
}

// Removes whole characters from the end while `drop` holds for the last one.
template <typename Drop>
QString titlerTrimmedEnd(QString text, Drop drop)
{
    while (!text.isEmpty()) {
        const qsizetype last = unicode::previousGraphemeBoundary(text, text.size());
        if (!drop(QStringView(text).sliced(last)))
            break;
        text.truncate(last);
    }
    return text;
}

// Removes whole characters from the start while `drop` holds for the first one.
template <typename Drop>
QString titlerTrimmedStart(const QString& text, Drop drop)
{
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype next = unicode::nextGraphemeBoundary(text, start);
        if (!drop(QStringView(text).sliced(start, next - start)))
            break;
        start = next;
    }
    return text.sliced(start);
}

QString titlerTrimmedWrappers(const QString& text)
{
    return titlerTrimmedEnd(titlerTrimmedStart(text, titlerIsWrapper), titlerIsWrapper);
}

// Judges a cluster by the general category of its first scalar, letter or number. The apostrophe
// counts too, so that "user's" stays one word and can match the connectives.
bool titlerIsWordCharacter(QStringView character)
{
    if (character == u"'")
        return true;
    const char32_t first = unicode::scalarAt(character, 0);
    return (U_GET_GC_MASK(UChar32(first)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Gives an empty string when the resource cannot be opened.
QString titlerResourceText(const QString& name)
{
    QFile file(QStringLiteral(":/vesk/Brain/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

struct TitlerNoise {
    QRegularExpression expression;
    QString replacement;
};

// Headings, image embeds, links (their text kept), list markers and task boxes, wiki-link brackets.
const std::vector<TitlerNoise>& titlerNoise()
{
    // The patterns run in this order. Images must go before links, or the link pattern would turn
    // "![alt](a.png)" into "!alt". For "- [ ] Buy [milk](m.md)" the link pattern leaves "- [ ] Buy
    // milk" and the list pattern then leaves "Buy milk".
    static const std::vector<TitlerNoise> noise = [] {
        const std::pair<const char16_t*, const char16_t*> patterns[] = {
            {u"(?m)^[ \\t]*#{1,6}(?:[ \\t][^\\n]*)?$\\n?", u""},
            {u"!\\[[^\\]]*\\]\\([^)]*\\)", u""},
            {u"\\[([^\\]]*)\\]\\([^)]*\\)", u"\\1"},
            {u"(?m)^[ \\t]*(?:[-*+\u2022]|\\d+[.)])[ \\t]+(?:\\[[ xX]\\][ \\t]*)?", u""},
            {u"\\[\\[|\\]\\]", u""},
        };
        std::vector<TitlerNoise> built;
        for (const auto& [pattern, replacement] : patterns) {
            QRegularExpression expression(QString::fromUtf16(pattern), QRegularExpression::UseUnicodePropertiesOption);
            // A pattern that does not compile is left out, and the others still apply.
            if (expression.isValid())
                built.push_back(TitlerNoise{std::move(expression), QString::fromUtf16(replacement)});
        }
        return built;
    }();
    return noise;
}

// Phrases are removed in list order, so a longer one must stand before a shorter one it contains.
// If "eight words" went first, "two to eight words" would leave "two", which is no connective, and
// the echo would pass as a title. Entries must be lower case with straight apostrophes, because
// isEcho() folds the candidate that way first.
const QStringList& titlerEchoPhrases()
{
    static const QStringList phrases{
        QStringLiteral("reply with the title"),
        QStringLiteral("the title only"),
        QStringLiteral("title only"),
        QStringLiteral("two to eight words"),
        QStringLiteral("eight words"),
        QStringLiteral("plain text"),
        QStringLiteral("no quotes"),
        QStringLiteral("no trailing period"),
        QStringLiteral("trailing period"),
        QStringLiteral("no markdown"),
        QStringLiteral("no \"title:\" label"),
        QStringLiteral("no title label"),
        QStringLiteral("title label"),
        QStringLiteral("in the note's own language"),
        QStringLiteral("note's own language"),
        QStringLiteral("own language"),
        QStringLiteral("prefer words the note itself uses"),
        QStringLiteral("words the note itself uses"),
        QStringLiteral("never a generic title"),
        QStringLiteral("generic title"),
        QStringLiteral("such as notes, untitled, thoughts or ideas"),
        QStringLiteral("tell the user which note this is"),
        QStringLiteral("which note this is"),
        QStringLiteral("among a hundred others"),
        QStringLiteral("name this note"),
        QStringLiteral("name the note"),
        QStringLiteral("name the user's note"),
        QStringLiteral("the user's note"),
        QStringLiteral("from its text"),
    };
    return phrases;
}

// Words that may remain between removed phrases without making the candidate a real title. Lower
// case as well, for the same reason.
const QSet<QString>& titlerEchoConnectives()
{
    static const QSet<QString> words{
        "a",      "an",    "the",   "and",    "or",     "with",   "in",   "of",     "only",   "no",
        "not",    "its",   "it",    "this",   "that",   "for",    "to",   "from",   "is",     "as",
        "be",     "own",   "such",  "never",  "ever",   "please", "here", "here's", "heres",  "your",
        "you",    "user",  "users", "user's", "title",  "label",  "text", "note",   "reply",  "should",
        "would",  "tell",  "prefer", "words", "word",   "itself", "uses", "use"};
    return words;
}

} // namespace

const QString& instructions()
{
    static const QString text = titlerResourceText(QStringLiteral("TitleInstructions.txt"));
    return text;
}

QString excerpt(const QString& note)
{
    QString text = FrontmatterDoc(note).body;
    for (const TitlerNoise& noise : titlerNoise())
        text.replace(noise.expression, noise.replacement);
    // Trimmed before the cut, so leading blank lines do not use up the character limit.
    return unicode::graphemePrefix(unicode::trimWhitespaceAndNewlines(text), maxExcerptCharacters).toString();
}

bool hasEnoughText(const QString& note)
{
    // Counted after the noise is gone, so a note made of headings and images alone does not
    // qualify.
    const QString text = excerpt(note);
    qsizetype scalars = 0;
    for (qsizetype i = 0; i < text.size();) {
        // scalarAt sets this to the scalar's length in UTF-16 units; a surrogate pair is stepped
        // over whole and counts once.
        qsizetype units = 1;
        if (!unicode::isWhitespaceOrNewline(unicode::scalarAt(text, i, &units)))
            ++scalars;
        i += units;
    }
    return scalars > 11;
}

QString userMessage(const QString& note) { return QStringLiteral("Name this note.\n\n") + excerpt(note); }

QString unwrapped(const QString& line)
{
    // White space must follow the marker, so a title such as "3.5 mm jacks" keeps its number.
    static const QRegularExpression listMarker(QStringLiteral("^(?:\\d+[.)]|[-*\u2022])\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Wrappers come off first because they can hide the marker and the label. The line **1. Title:
    // "Plan"** becomes 1. Title: "Plan, then Title: "Plan, then "Plan with a space before it, and
    // the last trim leaves Plan.
    QString text = titlerTrimmedWrappers(line);
    const QRegularExpressionMatch marker = listMarker.match(text);
    if (marker.hasMatch())
        text.remove(0, marker.capturedLength(0));
    if (text.startsWith(QStringLiteral("title:"), Qt::CaseInsensitive))
        text.remove(0, 6);
    qsizetype hashes = 0;
    while (hashes < text.size() && text.at(hashes) == u'#')
        ++hashes;
    text.remove(0, hashes);
    return titlerTrimmedWrappers(text);
}

bool isEcho(const QString& candidate)
{
    QString text = unicode::lowercased(candidate);
    // Models often write the curly apostrophe; the phrase and word lists hold the straight one.
    text.replace(QChar(0x2019), u'\'');
    // A space takes the phrase's place so that the words on either side do not join into one.
    for (const QString& phrase : titlerEchoPhrases())
        text.replace(phrase, QStringLiteral(" "));
    QStringList words;
    QString word;
    unicode::forEachGrapheme(text, [&](TextRange range) {
        const QStringView character = QStringView(text).sliced(range.location, range.length);
        if (titlerIsWordCharacter(character)) {
            word += character;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    });
    // The last word has no separator after it to end it in the loop.
    if (!word.isEmpty())
        words << word;
    // One word outside the connectives makes it a real title. "The title only, please" leaves just
    // "please" and is an echo, while "Garden plan" stops at "garden". No words at all also counts
    // as an echo, which parse() relies on to reject an empty candidate.
    for (const QString& each : std::as_const(words)) {
        if (!titlerEchoConnectives().contains(each))
            return false;
    }
    return true;
}

QString shortened(const QString& title, qsizetype maxCharacters)
{
    // The prefix is a view of the title, so equal sizes mean nothing was cut off.
    const QStringView kept = unicode::graphemePrefix(title, maxCharacters);
    if (kept.size() == title.size())
        return title;
    QString cut = kept.toString();
    // Avoids ending in half a word: "Winter garden plan" cut to 10 characters is "Winter gar",
    // which becomes "Winter". A single long word has no space and keeps the hard cut.
    const qsizetype space = cut.lastIndexOf(u' ');
    if (space >= 0)
        cut.truncate(space);
    return titlerTrimmedWrappers(cut);
}

std::optional<QString> parse(const QString& reply)
{
    const QString cleaned = noterefinement::clean(reply);

    // Lines at every line-break character (a CR LF pair is one break), trimmed, empty ones dropped.
    QStringList lines;
    qsizetype start = 0;
    // Reads `start` by reference, so it must run before `start` moves past the line break.
    const auto takeLine = [&](qsizetype end) {
        const QString line = unicode::trimmedSpaces(QStringView(cleaned).sliced(start, end - start));
        if (!line.isEmpty())
            lines << line;
    };
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const char16_t unit = cleaned.at(i).unicode();
        const bool lineBreak = (unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
        if (!lineBreak)
            continue;
        takeLine(i);
        if (unit == u'\r' && i + 1 < cleaned.size() && cleaned.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    takeLine(cleaned.size());
    if (lines.isEmpty())
        return std::nullopt;

    QString candidate = unwrapped(lines.first());
    // The first line may be a lead-in such as "Here is a title:" or a bare "Title:" label, which
    // unwraps to nothing. Only the second line is tried in its place; with a single line the
    // candidate is kept and its colon is trimmed below.
    if ((candidate.isEmpty() || candidate.endsWith(u':') || isEcho(candidate)) && lines.size() > 1)
        candidate = unwrapped(lines.at(1));
    // Checked again because the candidate may now be the second line.
    if (isEcho(candidate))
        return std::nullopt;

    // Punctuation can hide a closing quote. From "Garden plan". in quotes with a full stop after
    // them, unwrapped() leaves Garden plan". and these two trims remove the stop and then the
    // quote.
    QString title = titlerTrimmedEnd(candidate, titlerIsClosingPunctuation);
    title = titlerTrimmedWrappers(title);
    // Done before the file name step, so "Garden: spring" keeps its two parts apart with a dash.
    title.replace(QStringLiteral(": "), QStringLiteral(" \u2013 "));

    // Runs of white space become single spaces.
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < title.size();) {
        qsizetype units = 1;
        const char32_t scalar = unicode::scalarAt(title, i, &units);
        if (unicode::isWhiteSpaceProperty(scalar)) {
            if (!piece.isEmpty())
                pieces << std::exchange(piece, QString());
        } else {
            piece += QStringView(title).sliced(i, units);
        }
        i += units;
    }
    if (!piece.isEmpty())
        pieces << piece;
    // Shortened after the white space is collapsed, so that runs of spaces do not count towards
    // the limit.
    title = shortened(pieces.join(u' '), maxTitleLength);
    if (title.isEmpty())
        return std::nullopt;

    // A file name stem (the store keeps room for a number and an extension within 255 bytes).
    QString name = Vault::sanitiseFilename(title);
    // Hyphens and spaces are cut from both ends in any mix. A name made only of them becomes empty
    // and is rejected below.
    qsizetype first = 0, last = name.size();
    while (first < last && (name.at(first) == u'-' || name.at(first) == u' '))
        ++first;
    while (last > first && (name.at(last - 1) == u'-' || name.at(last - 1) == u' '))
        --last;
    name = name.sliced(first, last - first);
    // A generic name would tell the user nothing, so it counts as no title.
    if (name.isEmpty() || Vault::isUntitled(name) || name.compare(QStringLiteral("untitled"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return name;
}

} // namespace vesk::NoteTitler
