/*
 * Decides from a candidate's title and excerpt, and from the content hashes of other notes,
 * whether it is junk. classify first runs verdict on each candidate, which reduces the excerpt to
 * its substance and puts title and body through the text tests. Candidates without a verdict are
 * then grouped by content hash and compared with the filed notes and with one another. Whether the
 * excerpt was cut is worked out once in verdict and passed down, so that a half piece at the end
 * is not judged.
 */
#include "Brain/Filing/JunkDetector.h"

#include "Brain/Filing/FilingText.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>

namespace vesk {

JunkVerdict JunkVerdict::duplicate(const QString& of)
{
    return JunkVerdict{Rule::duplicate, of, QStringLiteral("The same text as ") + of};
}

JunkVerdict JunkVerdict::of(Rule rule)
{
    switch (rule) {
    // A duplicate needs the other note's path, which this function does not have, so the rule
    // leaves the switch and gets an empty reason.
    case Rule::duplicate: break;
    case Rule::empty: return JunkVerdict{rule, {}, QStringLiteral("Nothing in it but the title")};
    case Rule::hashtagsOnly: return JunkVerdict{rule, {}, QStringLiteral("Only hashtags")};
    case Rule::bareCode: return JunkVerdict{rule, {}, QStringLiteral("A bare number or code, and nothing about it")};
    case Rule::linkOnly: return JunkVerdict{rule, {}, QStringLiteral("A link, and nothing about it")};
    }
    return JunkVerdict{rule, {}, {}};
}

namespace JunkDetector {

namespace {

// Group 1 is the tag without its link, so "[#work](x)" can be replaced with "#work".
const QRegularExpression& junkLinkedHashtag()
{
    static const QRegularExpression expression(QStringLiteral(R"(\[(#[^\]\s]+)\]\([^)]*\))"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// Group 1 is the label and group 2 the target; either may be empty.
const QRegularExpression& junkMarkdownLink()
{
    static const QRegularExpression expression(QStringLiteral(R"(\[([^\]]*)\]\(([^)]*)\))"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

bool isJunkEdgePunctuation(char32_t c)
{
    static constexpr char32_t set[] = {u'.',    u',',    u';',    u':',    u'!',    u'?',    u'(',    u')',    u'[',
                                       u']',    u'{',    u'}',    u'"',    u'\'',   0x2018, 0x2019, 0x201C, 0x201D,
                                       u'-',    0x2013, 0x2014, u'/',    u'&',    u'*',    u'_',    u'~'};
    return std::find(std::begin(set), std::end(set), c) != std::end(set);
}

// The text split at white space and line breaks, empty pieces dropped.
QStringList junkWhitespaceSplit(QStringView text)
{
    QStringList pieces;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, i, &units);
        if (unicode::isWhitespaceOrNewline(c)) {
            if (start >= 0)
                pieces.append(text.mid(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
        // Advances by the one or two units the scalar took, so a surrogate pair is not split.
        i += units;
    }
    if (start >= 0)
        pieces.append(text.mid(start).toString());
    return pieces;
}

bool junkIsBlankLine(QStringView line)
{
    return unicode::trimSpaces(line).isEmpty();
}

} // namespace

QStringList words(QStringView text)
{
    // The split runs on the lower-cased copy, because lower-casing can change a string's length
    // and offsets into the original might not fit.
    const QString lower = unicode::lowercased(text);
    QStringList result;
    qsizetype start = -1;
    for (qsizetype i = 0; i < lower.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(lower, i, &units);
        if (unicode::isAlphanumeric(c)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            result.append(lower.mid(start, i - start));
            start = -1;
        }
        i += units;
    }
    if (start >= 0)
        result.append(lower.mid(start));
    return result;
}

QString headingStripped(QStringView line)
{
    const QStringView trimmed = unicode::trimSpaces(line);
    qsizetype hashes = 0;
    while (hashes < trimmed.size() && trimmed[hashes] == u'#')
        ++hashes;
    // One to six hashes followed by a space make a heading. "#tag" and a line with seven hashes
    // come back trimmed but with their hashes.
    if (hashes >= 1 && hashes <= 6 && hashes < trimmed.size() && trimmed[hashes] == u' ')
        return unicode::trimmedSpaces(trimmed.mid(hashes + 1));
    return trimmed.toString();
}

QString substance(const QString& excerpt, const QString& title)
{
    // The placeholder excerpt is text itself and would otherwise count as a body.
    if (excerpt == filingtext::emptyNoteExcerpt())
        return {};
    QList<QStringView> lines = QStringView(excerpt).split(u'\n');
    qsizetype first = 0;
    while (first < lines.size() && junkIsBlankLine(lines[first]))
        ++first;
    const QStringList titleWords = words(title);
    // Words are compared instead of raw text, so a first line "# Plan: B" repeats the title "plan
    // b". A title without words is left out, or a first line of pure punctuation would match it
    // and be dropped.
    if (!titleWords.isEmpty() && first < lines.size() && words(headingStripped(lines[first])) == titleWords)
        ++first;
    QStringList kept;
    for (qsizetype i = first; i < lines.size(); ++i)
        kept.append(lines[i].toString());
    return unicode::trimmedWhitespaceAndNewlines(kept.join(u'\n'));
}

bool isCut(const QString& excerpt)
{
    // A short note may end in an ellipsis of its own, so the length has to match as well.
    return excerpt.endsWith(QChar(0x2026)) && unicode::graphemeCount(excerpt) == filingtext::excerptCharacters + 1;
}

QStringList tokens(const QString& text, bool cut)
{
    QStringView view(text);
    if (cut && view.endsWith(QChar(0x2026)))
        view.chop(1);
    QStringList pieces = junkWhitespaceSplit(view);
    // The last piece may be half a word or half a link and would be judged wrongly. A cut text of
    // a single piece therefore gives an empty list, which callers must handle.
    if (cut && !pieces.isEmpty())
        pieces.removeLast();
    return pieces;
}

// Opening brackets and quotes are skipped, then only the beginning is tested, so words after a
// link do not change the answer. The forms with three dashes match a scheme whose "://" has been
// turned into dashes.
bool looksLikeURL(QStringView text)
{
    QString lower = unicode::lowercased(unicode::trimWhitespaceAndNewlines(text));
    qsizetype start = 0;
    while (start < lower.size() && QStringView(u"<([\"'").contains(lower[start]))
        ++start;
    const QStringView rest = QStringView(lower).mid(start);
    for (const char16_t* prefix : {u"http://", u"https://", u"http---", u"https---", u"www."}) {
        if (rest.startsWith(QStringView(prefix)))
            return true;
    }
    return false;
}

// Separators are skipped, and any other character outside ASCII letters and digits fails the text.
// Of the characters kept, at most 24, no more than 60 percent may be letters: "AB-123" has 2
// letters in 5, and 30 >= 20 passes; "Room 12" has 4 in 6, and 36 >= 40 fails.
bool looksLikeCode(QStringView text)
{
    qint64 kept = 0;
    qint64 digits = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, i, &units);
        i += units;
        if (std::u32string_view(U" -_.#/:()").find(c) != std::u32string_view::npos)
            continue;
        const bool asciiLetter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        const bool asciiDigit = c >= U'0' && c <= U'9';
        if (!asciiLetter && !asciiDigit)
            return false;
        ++kept;
        if (asciiDigit)
            ++digits;
        if (kept >= 25)
            return false;
    }
    if (kept == 0 || digits == 0)
        return false;
    return 6 * kept >= 10 * (kept - digits);
}

// Three words of letters alone make a phrase, once punctuation at their edges is stripped. "Call
// home, (tomorrow)" passes; "Call 2 people" has two such words and fails. A word with a mark
// inside it, such as "don't", is not counted.
bool isPhrase(QStringView title)
{
    int count = 0;
    for (const QString& token : junkWhitespaceSplit(title)) {
        // Strip edge punctuation scalar by scalar from both ends.
        qsizetype begin = 0;
        qsizetype end = token.size();
        while (begin < end) {
            qsizetype units = 1;
            const char32_t c = unicode::scalarAt(token, begin, &units);
            if (!isJunkEdgePunctuation(c))
                break;
            begin += units;
        }
        while (end > begin) {
            qsizetype back = end - 1;
            // A low surrogate at the end belongs to the high one before it, so the step back
            // covers both and the whole scalar is tested.
            if (back > begin && token[back].isLowSurrogate() && token[back - 1].isHighSurrogate())
                --back;
            if (!isJunkEdgePunctuation(unicode::scalarAt(token, back)))
                break;
            end = back;
        }
        if (begin == end)
            continue;
        bool letters = true;
        for (qsizetype i = begin; i < end && letters;) {
            qsizetype units = 1;
            letters = unicode::isAlphabetic(unicode::scalarAt(token, i, &units));
            i += units;
        }
        if (letters && ++count >= 3)
            return true;
    }
    return false;
}

bool isHashtagsOnly(const QString& text, bool cut)
{
    QString bare = text;
    // Linked tags are unwrapped first, since a piece starting with a bracket would fail the test
    // for "#" below.
    bare.replace(junkLinkedHashtag(), QStringLiteral("\\1"));
    const QStringList pieces = tokens(bare, cut);
    // Without this, a text with no pieces would pass the loop untested and count as hashtags.
    if (pieces.isEmpty())
        return false;
    for (const QString& piece : pieces) {
        QStringView tag(piece);
        while (!tag.isEmpty() && (tag.endsWith(u',') || tag.endsWith(u'.') || tag.endsWith(u';')))
            tag.chop(1);
        // A heading line splits into a lone "#" or a run such as "##" plus its words; the size
        // test refuses the first and the check of the second character the other.
        if (tag.size() < 2 || tag[0] != u'#')
            return false;
        const char32_t second = unicode::scalarAt(tag, 1);
        if (second == U'#' || unicode::isWhitespaceOrNewline(second))
            return false;
    }
    return true;
}

// The order of the tests decides the reason given. The link rule comes first because looksLikeCode
// also accepts the dots, colons and slashes of a web address, so one rich in digits could pass as
// a code.
std::optional<JunkVerdict> verdict(const FilingCandidate& candidate)
{
    const QString body = substance(candidate.excerpt, candidate.title);
    const bool cut = isCut(candidate.excerpt);
    if (looksLikeURL(candidate.title)) {
        if (body.isEmpty())
            return JunkVerdict::of(JunkVerdict::Rule::linkOnly);
        QString spelled = body;
        // A Markdown link is spelled out as label and target, so words in the label become pieces
        // of their own and keep the note from counting as a bare link.
        spelled.replace(junkMarkdownLink(), QStringLiteral("\\1 \\2"));
        QStringList pieces = tokens(spelled, cut);
        // Starts as false for an empty list, which a cut body of one piece gives: nothing whole
        // was seen, so nothing is concluded.
        bool allLinks = !pieces.isEmpty();
        for (QString& piece : pieces) {
            while (!piece.isEmpty() && QStringView(u">)],.;").contains(piece.back()))
                piece.chop(1);
            if (!looksLikeURL(piece)) {
                allLinks = false;
                break;
            }
        }
        if (allLinks)
            return JunkVerdict::of(JunkVerdict::Rule::linkOnly);
    }
    if (body.isEmpty()) {
        // A title can pass both this test and the next, as "a b c 123" does with three letters and
        // three digits; the code rule then wins.
        if (looksLikeCode(candidate.title))
            return JunkVerdict::of(JunkVerdict::Rule::bareCode);
        // A title of three or more plain words says something by itself, so the note is kept
        // despite its empty body.
        if (isPhrase(candidate.title))
            return std::nullopt;
        return JunkVerdict::of(JunkVerdict::Rule::empty);
    }
    if (isHashtagsOnly(body, cut))
        return JunkVerdict::of(JunkVerdict::Rule::hashtagsOnly);
    return std::nullopt;
}

QHash<QString, JunkVerdict> classify(const std::vector<FilingCandidate>& candidates,
                                     const QHash<QString, QString>& filedHashes)
{
    QHash<QString, JunkVerdict> verdicts;
    std::vector<const FilingCandidate*> remaining;
    for (const FilingCandidate& candidate : candidates) {
        // A candidate with a verdict takes no part in the duplicate search. Two empty notes with
        // the same hash both stay empty, and neither is named as the original of another note.
        if (auto found = verdict(candidate))
            verdicts.insert(candidate.path, *found);
        else
            remaining.push_back(&candidate);
    }

    // The smallest filed path carrying each hash.
    QHash<QString, QString> filedByHash;
    for (auto it = filedHashes.constBegin(); it != filedHashes.constEnd(); ++it) {
        auto existing = filedByHash.find(it.value());
        if (existing == filedByHash.end())
            filedByHash.insert(it.value(), it.key());
        else if (filingtext::codePointLess(it.key(), existing.value()))
            existing.value() = it.key();
    }

    QHash<QString, std::vector<const FilingCandidate*>> groups;
    for (const FilingCandidate* candidate : remaining)
        groups[candidate->contentHash].push_back(candidate);
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        std::vector<const FilingCandidate*>& group = it.value();
        const auto twin = filedByHash.constFind(it.key());
        // A filed note with the same text makes the whole group duplicates, even a group of one.
        // filedHashes should not list a candidate's own path, or the note could be reported as a
        // duplicate of itself.
        if (twin != filedByHash.constEnd()) {
            for (const FilingCandidate* candidate : group)
                verdicts.insert(candidate->path, JunkVerdict::duplicate(twin.value()));
            continue;
        }
        if (group.size() < 2)
            continue;
        // The note modified longest ago becomes the original and the later ones name it. Equal
        // dates are settled by path, so the choice does not depend on the order of the input.
        std::stable_sort(group.begin(), group.end(), [](const FilingCandidate* a, const FilingCandidate* b) {
            if (a->modified != b->modified)
                return a->modified < b->modified;
            return filingtext::codePointLess(a->path, b->path);
        });
        for (size_t i = 1; i < group.size(); ++i)
            verdicts.insert(group[i]->path, JunkVerdict::duplicate(group[0]->path));
    }
    return verdicts;
}

} // namespace JunkDetector
} // namespace vesk
