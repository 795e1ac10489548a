/*
 * Picks the few lines of already retrieved chunks that most likely answer a short fact question,
 * and formats them as text. In block, isLookup first rejects other questions, extract then picks
 * the lines, and an advice text from the Qt resources closes the result. The output of keywords
 * feeds both the lookup test and the choice of lines, so a change there or in the stopwords shifts
 * both. The state kept between calls is constant: word and phrase tables and the advice, each
 * built on first use.
 */
#include "Brain/FocusLines.h"

#include "Markdown/UnicodeText.h"

#include <QFile>
#include <QRegularExpression>
#include <unicode/uchar.h>

namespace vesk::FocusLines {

namespace {

// The macro turns the general category into a single bit, so one AND tests it against all the L
// and N subcategories at once.
bool focusIsLetterOrNumber(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// A character is a letter or number when its first scalar is one, so a combining accent stays in its word.
bool focusCharacterIsWordPart(QStringView character)
{
    return !character.isEmpty() && focusIsLetterOrNumber(unicode::scalarAt(character, 0));
}

bool focusHasLetterOrNumber(QStringView text)
{
    // Steps by scalar, not by UTF-16 unit: scalarAt reports how many units it read, so a surrogate
    // pair is tested as one letter instead of two halves that belong to no letter category.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        if (focusIsLetterOrNumber(unicode::scalarAt(text, i, &units)))
            return true;
        i += units;
    }
    return false;
}

// Gives an empty string when the resource can't be opened; block then still returns its lines,
// only without the advice after them.
QString focusAdviceText()
{
    QFile file(QStringLiteral(":/vesk/Brain/FocusLinesAdvice.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The whole-word, case-insensitive expression of one key word: no letter or number may touch it. A combining
// mark after it counts as well, since it makes the word's last character another letter ("phone" + U+0301).
QRegularExpression focusWordExpression(const QString& word)
{
    return QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(word)
                                  + QStringLiteral("(?![\\p{L}\\p{N}\\p{M}])"),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

bool focusMatchesAny(const std::vector<QRegularExpression>& expressions, const QString& text)
{
    for (const QRegularExpression& expression : expressions) {
        if (expression.match(text).hasMatch())
            return true;
    }
    return false;
}

// Strips heading and emphasis marks and spaces from both ends, so "## **attachments**" becomes
// "attachments". Marks inside the text stay, and a text made only of marks becomes empty because
// the two indexes meet.
QString focusTrimmedMarks(QStringView text)
{
    const auto isMark = [](QChar c) { return c == u'#' || c == u'*' || c == u'_' || c == u' '; };
    qsizetype start = 0, end = text.size();
    while (start < end && isMark(text[start]))
        ++start;
    while (end > start && isMark(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

} // namespace

const QSet<QString>& stopwords()
{
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "a",      "an",   "the",   "my",    "me",    "i",     "you",   "your",  "our",   "we",   "it",
            "its",    "is",   "are",   "was",   "were",  "be",    "been",  "do",    "does",  "did",  "have",
            "has",    "had",  "of",    "for",   "in",    "on",    "to",    "at",    "by",    "and",  "or",
            "with",   "about", "from", "as",    "this",  "that",  "these", "those", "there", "here", "what",
            "whats",  "which", "who",  "whom",  "how",   "when",  "where", "why",   "can",   "could", "would",
            "should", "will", "shall", "may",   "might", "please", "tell", "give",  "show",  "find", "get",
            "got",    "need", "want",  "know",  "look",  "up",    "again", "now",   "any",   "some", "all",
            "one",    "number", "note", "notes", "vault", "mine", "s",     "t",     "re",    "m",    "ll",
            "ve",     "d",    "just",  "also",  "so",    "if",    "then",  "than",  "not",   "no",   "yes"};
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Cuts the text into words at each grapheme that is no letter or number. "What is Anna's phone
// number" splits into what, is, anna, s, phone and number; the stopwords and the single "s" drop
// out, which leaves anna and phone.
QStringList keywords(const QString& text)
{
    QString lowered = unicode::lowercased(text);
    // The typographic apostrophe becomes a plain one first, so that the next replacement splits
    // both spellings at the same place.
    lowered.replace(QChar(0x2019), u'\'');
    lowered.replace(u'\'', u' ');
    QStringList result;
    QString word;
    // Counts graphemes, since the size of the word is in UTF-16 units: one letter with a combining
    // accent has two units but is still too short to be a key word.
    qsizetype wordCharacters = 0;
    const auto finishWord = [&] {
        if (wordCharacters >= 2 && !stopwords().contains(word) && !result.contains(word))
            result << word;
        word.clear();
        wordCharacters = 0;
    };
    unicode::forEachGrapheme(lowered, [&](TextRange range) {
        const QStringView character = QStringView(lowered).sliced(range.location, range.length);
        if (focusCharacterIsWordPart(character)) {
            word += character;
            ++wordCharacters;
        } else {
            finishWord();
        }
    });
    // No separator follows a word that ends the text, so it has to be closed here or it would be
    // lost.
    finishWord();
    return result;
}

bool isLookup(const QString& question)
{
    // These are found as substrings of the lower-cased question, so they must be lower case
    // themselves. "summar" covers both "summary" and "summarise", while the space in "list " keeps
    // "listed" from matching.
    static const QStringList notLookups{
        QStringLiteral("summar"),          QStringLiteral("explain"),        QStringLiteral("describe"),
        QStringLiteral("overview"),        QStringLiteral("everything"),     QStringLiteral("tell me about"),
        QStringLiteral("what do my notes"), QStringLiteral("what did i"),    QStringLiteral("what have i"),
        QStringLiteral("list "),           QStringLiteral("how do i"),       QStringLiteral("why ")};
    const QString lowered = unicode::lowercased(question);
    for (const QString& phrase : notLookups) {
        if (lowered.contains(phrase))
            return false;
    }
    const qsizetype count = keywords(question).size();
    return count >= 1 && count <= 4;
}

bool isLendable(const QString& line, const QString& title)
{
    if (!focusHasLetterOrNumber(line))
        return false;
    const QString loweredLine = unicode::lowercased(line);
    const QString loweredTitle = unicode::lowercased(title);
    // The separator is part of the prefix, so under the title "Anna" the line "Anna > Contact" is
    // refused but "Annabel > Contact" is not.
    if (loweredLine == loweredTitle || loweredLine.startsWith(loweredTitle + QStringLiteral(" > ")))
        return false;
    // Only the last step of a breadcrumb decides: "Work > ## Attachments" is refused, "Attachments
    // > Invoice" is not. A line without a separator is its own last step, so last() has an element
    // to return.
    const QString last = loweredLine.split(QStringLiteral(" > ")).last();
    return focusTrimmedMarks(last) != u"attachments";
}

// Works in two passes. The first counts for each key word the chunks that hold it in text or
// title; the second walks the chunks again and picks lines by the rarest words alone. If anna is
// in one chunk and phone in five, only lines with anna are picked; words that tie for the lowest
// count all take part.
std::vector<Line> extract(const QString& question, const std::vector<RetrievedChunk>& chunks, int maxLines,
                          int maxLineLength)
{
    const QStringList words = keywords(question);
    std::vector<QRegularExpression> expressions;
    for (const QString& word : words) {
        QRegularExpression expression = focusWordExpression(word);
        if (expression.isValid())
            expressions.push_back(std::move(expression));
    }
    // Besides ending a question without key words, this keeps min_element below from being
    // dereferenced on an empty range.
    if (expressions.empty())
        return {};

    // How many chunks mention each word; only the rarest words pick lines.
    std::vector<qsizetype> counts(expressions.size(), 0);
    for (size_t i = 0; i < expressions.size(); ++i) {
        for (const RetrievedChunk& chunk : chunks) {
            if (expressions[i].match(chunk.text).hasMatch() || expressions[i].match(chunk.noteTitle).hasMatch())
                ++counts[i];
        }
    }
    const qsizetype smallest = *std::min_element(counts.begin(), counts.end());
    // A key word that no chunk holds means the excerpts don't cover the question, so lines
    // matching the other words would mislead. An empty chunk list ends here too, as its counts are
    // all zero.
    if (smallest == 0)
        return {};
    std::vector<QRegularExpression> rare;
    for (size_t i = 0; i < expressions.size(); ++i) {
        if (counts[i] == smallest)
            rare.push_back(expressions[i]);
    }

    std::vector<Line> result;
    QSet<QString> lendingPaths;
    QSet<QString> takenTexts;
    for (const RetrievedChunk& chunk : chunks) {
        // The path is checked because one note can arrive as several chunks; once one of them has
        // lent a line, the title no longer counts for the rest.
        bool titleHoldsWord = !lendingPaths.contains(chunk.notePath) && focusMatchesAny(rare, chunk.noteTitle);
        const QStringList lines = chunk.text.split(u'\n');
        for (const QString& rawLine : lines) {
            const QString line = unicode::trimmedSpaces(rawLine);
            if (line.isEmpty() || line.startsWith(QStringLiteral("![")) || line.startsWith(QStringLiteral("|--"))
                || line.startsWith(QStringLiteral("| ---")))
                continue;
            // Clearing the flag makes the later lines of this chunk qualify by their own text. A
            // line that may not be lent falls through to the second test and can still be picked
            // when it holds a rare word itself.
            if (titleHoldsWord && isLendable(line, chunk.noteTitle)) {
                lendingPaths.insert(chunk.notePath);
                titleHoldsWord = false;
            } else if (!focusMatchesAny(rare, line)) {
                continue;
            }
            QString text = line;
            const QStringView kept = unicode::graphemePrefix(line, maxLineLength);
            if (kept.size() < line.size())
                text = kept.toString() + QChar(0x2026);
            // Duplicates are compared after shortening, so two long lines that differ only beyond
            // the cut count as one.
            const QString lowered = unicode::lowercased(text);
            if (takenTexts.contains(lowered))
                continue;
            takenTexts.insert(lowered);
            result.push_back(Line{chunk.noteTitle, text});
            if (qsizetype(result.size()) >= maxLines)
                return result;
        }
    }
    return result;
}

std::optional<QString> block(const QString& question, const std::vector<RetrievedChunk>& chunks)
{
    if (!isLookup(question))
        return std::nullopt;
    // Asking for ten lines although eight are the most allowed lets the next test tell "exactly
    // eight" from "too many". With a limit of eight, a question matching twelve lines would look
    // acceptable.
    const std::vector<Line> lines = extract(question, chunks, 10, 200);
    if (lines.empty() || lines.size() > 8)
        return std::nullopt;
    static const QString advice = focusAdviceText();
    QString text = QStringLiteral("Lines in the excerpts above that mention the question's key words (")
                   + keywords(question).join(QStringLiteral(", ")) + QStringLiteral("):\n");
    for (const Line& line : lines)
        text += QStringLiteral("- ") + line.title + QStringLiteral(": ") + line.text + u'\n';
    return text + advice;
}

} // namespace vesk::FocusLines
