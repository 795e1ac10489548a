#include "Diff/WordDiff.h"

#include "Markdown/TextRange.h"
#include "Markdown/UnicodeText.h"

#include <QHash>

#include <deque>
#include <limits>

namespace vesk::WordDiff {

namespace {

// ---- Units of text ----

// Whether a character (a grapheme cluster starting at `position`) is whitespace: its first scalar has the
// White_Space property. ASCII is settled without ICU.
bool wordDiffIsWhitespaceAt(QStringView text, qsizetype position)
{
    const char16_t c = text[position].unicode();
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return unicode::isWhiteSpaceProperty(unicode::scalarAt(text, position));
}

// Lines as ranges of the text. Only a line feed that is a character by itself ends a line: one right after a
// carriage return belongs to the CR LF character, which never ends a line.
std::vector<TextRange> wordDiffLineRanges(QStringView text)
{
    std::vector<TextRange> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
            result.push_back({start, i + 1 - start});
            start = i + 1;
        }
    }
    if (start < text.size())
        result.push_back({start, text.size() - start});
    return result;
}

// Maximal stretches of whitespace characters and of other characters, as ranges of the text.
std::vector<TextRange> wordDiffTokenRanges(QStringView text)
{
    std::vector<TextRange> result;
    unicode::GraphemeWalker walker(text);
    qsizetype start = 0;
    bool startIsSpace = false;
    for (qsizetype position = 0; position < text.size();) {
        const bool space = wordDiffIsWhitespaceAt(text, position);
        if (position == 0)
            startIsSpace = space;
        else if (space != startIsSpace) {
            result.push_back({start, position - start});
            start = position;
            startIsSpace = space;
        }
        position = walker.next(position);
    }
    if (start < text.size())
        result.push_back({start, text.size() - start});
    return result;
}

// The number of maximal stretches of non-whitespace characters.
std::int64_t wordDiffCountWords(QStringView text)
{
    std::int64_t count = 0;
    bool inWord = false;
    unicode::GraphemeWalker walker(text);
    for (qsizetype position = 0; position < text.size(); position = walker.next(position)) {
        const bool space = wordDiffIsWhitespaceAt(text, position);
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

bool wordDiffSameNFC(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    if (unicode::isNFC(a) && unicode::isNFC(b))
        return false;
    return unicode::nfc(a.toString()) == unicode::nfc(b.toString());
}

// Gives each distinct NFC form a small number, so that the search compares integers. Keys are views into
// the compared texts, or into the normalised copies kept here when a piece is not NFC already.
class WordDiffKeyTable {
public:
    std::int32_t idOf(QStringView piece)
    {
        QStringView key = piece;
        if (!unicode::isNFC(piece)) {
            m_normalised.push_back(unicode::nfc(piece.toString()));
            key = m_normalised.back();
        }
        const auto found = m_ids.constFind(key);
        if (found != m_ids.constEnd())
            return *found;
        const auto id = std::int32_t(m_ids.size());
        m_ids.insert(key, id);
        return id;
    }

    std::vector<std::int32_t> idsOf(QStringView text, const std::vector<TextRange>& pieces)
    {
        std::vector<std::int32_t> ids;
        ids.reserve(pieces.size());
        for (const TextRange& piece : pieces)
            ids.push_back(idOf(text.sliced(piece.location, piece.length)));
        return ids;
    }

private:
    QHash<QStringView, std::int32_t> m_ids;
    std::deque<QString> m_normalised; // a deque never moves what it holds
};

// ---- The shortest edit script ----

struct WordDiffEdits {
    std::vector<char> removed;  // per old index
    std::vector<char> inserted; // per new index
};

// Myers' greedy search, forward. Pass d writes the furthest x reached on each diagonal k = x - y for
// k = -d, -d + 2, ..., d into a slice of its own (2d + 1 values, index k + d), reading only the slice of pass
// d - 1; the slices are kept for the trace-back, so memory grows with the square of the number of edits and
// never with the product of the lengths. `Value` must hold n + m + D, the largest x any pass can reach.
template <typename Value>
void wordDiffSearch(const std::int32_t* a, qsizetype n, const std::int32_t* b, qsizetype m, WordDiffEdits& edits)
{
    edits.removed.assign(std::size_t(n), 0);
    edits.inserted.assign(std::size_t(m), 0);
    std::vector<std::vector<Value>> slices;
    qsizetype last = -1;
    for (qsizetype d = 0; d <= n + m && last < 0; ++d) {
        // Before pass 0 the only value read is V[1] = 0.
        const Value* previous = d == 0 ? nullptr : slices.back().data();
        auto before = [&](qsizetype k) -> qsizetype { return previous ? previous[k + d - 1] : 0; };
        std::vector<Value> slice(std::size_t(2 * d + 1), 0);
        for (qsizetype k = -d; k <= d; k += 2) {
            const bool down = k == -d || (k != d && before(k - 1) < before(k + 1));
            qsizetype x = down ? before(k + 1) : before(k - 1) + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            slice[std::size_t(k + d)] = Value(x);
            if (x >= n && y >= m) {
                last = d;
                break;
            }
        }
        slices.push_back(std::move(slice));
    }

    qsizetype x = n;
    qsizetype y = m;
    for (qsizetype d = last; d >= 1; --d) {
        const Value* previous = slices[std::size_t(d - 1)].data();
        auto before = [&](qsizetype k) -> qsizetype { return previous[k + d - 1]; };
        const qsizetype k = x - y;
        const bool down = k == -d || (k != d && before(k - 1) < before(k + 1));
        const qsizetype previousK = down ? k + 1 : k - 1;
        const qsizetype previousX = before(previousK);
        const qsizetype previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        if (y != previousY)
            edits.inserted[std::size_t(previousY)] = 1;
        else
            edits.removed[std::size_t(previousX)] = 1;
        x = previousX;
        y = previousY;
    }
}

WordDiffEdits wordDiffEdits(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
{
    WordDiffEdits edits;
    const auto n = qsizetype(a.size());
    const auto m = qsizetype(b.size());
    // Every value is at most n + m + D <= 2 (n + m): the compared stretches (at most 4,000 lines or 2,000
    // tokens) fit in 16 bits, which halves the memory of a long search.
    if (2 * (n + m) <= std::numeric_limits<std::uint16_t>::max())
        wordDiffSearch<std::uint16_t>(a.data(), n, b.data(), m, edits);
    else if (2 * (n + m) <= std::numeric_limits<std::int32_t>::max())
        wordDiffSearch<std::int32_t>(a.data(), n, b.data(), m, edits);
    else
        wordDiffSearch<qsizetype>(a.data(), n, b.data(), m, edits);
    return edits;
}

// ---- Building the runs ----

class WordDiffBuilder {
public:
    void emit(Kind kind, QStringView text)
    {
        if (text.isEmpty())
            return;
        if (!m_runs.empty() && m_runs.back().kind == kind) {
            m_runs.back().text += text;
            return;
        }
        m_runs.push_back(Run{m_nextID++, kind, text.toString()});
    }

    std::vector<Run> takeRuns() { return std::move(m_runs); }

private:
    std::vector<Run> m_runs;
    std::int64_t m_nextID = 0;
};

QStringView wordDiffSpan(QStringView text, const std::vector<TextRange>& pieces, qsizetype from, qsizetype to)
{
    if (from >= to)
        return text.sliced(0, 0);
    const qsizetype start = pieces[std::size_t(from)].location;
    return text.sliced(start, pieces[std::size_t(to - 1)].end() - start);
}

// Compares two stretches word by word, or gives them whole when they hold more than maxWordTokens tokens
// together. Returns true when given whole.
bool wordDiffWords(QStringView oldText, QStringView newText, WordDiffBuilder& builder)
{
    const std::vector<TextRange> oldTokens = wordDiffTokenRanges(oldText);
    const std::vector<TextRange> newTokens = wordDiffTokenRanges(newText);
    if (qsizetype(oldTokens.size() + newTokens.size()) > maxWordTokens) {
        builder.emit(Kind::removed, oldText);
        builder.emit(Kind::added, newText);
        return true;
    }
    WordDiffKeyTable keys;
    const WordDiffEdits edits = wordDiffEdits(keys.idsOf(oldText, oldTokens), keys.idsOf(newText, newTokens));
    const auto n = qsizetype(oldTokens.size());
    const auto m = qsizetype(newTokens.size());
    auto token = [](QStringView text, const TextRange& range) { return text.sliced(range.location, range.length); };
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        if (i < n && edits.removed[std::size_t(i)]) {
            builder.emit(Kind::removed, token(oldText, oldTokens[std::size_t(i++)]));
        } else if (j < m && edits.inserted[std::size_t(j)]) {
            builder.emit(Kind::added, token(newText, newTokens[std::size_t(j++)]));
        } else if (i < n && j < m) {
            builder.emit(Kind::same, token(oldText, oldTokens[std::size_t(i++)]));
            ++j;
        } else {
            break;
        }
    }
    return false;
}

// Lines up the lines of two middles and compares each hunk of changed lines word by word on its own.
// Returns true when any hunk was given whole.
bool wordDiffHunks(QStringView oldText, const std::vector<TextRange>& oldLines, QStringView newText,
    const std::vector<TextRange>& newLines, WordDiffBuilder& builder)
{
    WordDiffKeyTable keys;
    const WordDiffEdits edits = wordDiffEdits(keys.idsOf(oldText, oldLines), keys.idsOf(newText, newLines));
    const auto n = qsizetype(oldLines.size());
    const auto m = qsizetype(newLines.size());
    bool coarse = false;
    // The pending lines of a hunk are always consecutive lines of their text: a common line ends the hunk.
    qsizetype oldFrom = 0, oldTo = 0, newFrom = 0, newTo = 0;
    auto flush = [&] {
        if (oldFrom == oldTo && newFrom == newTo)
            return;
        coarse |= wordDiffWords(wordDiffSpan(oldText, oldLines, oldFrom, oldTo),
            wordDiffSpan(newText, newLines, newFrom, newTo), builder);
        oldFrom = oldTo;
        newFrom = newTo;
    };
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        if (i < n && edits.removed[std::size_t(i)]) {
            if (oldFrom == oldTo)
                oldFrom = i;
            oldTo = ++i;
        } else if (j < m && edits.inserted[std::size_t(j)]) {
            if (newFrom == newTo)
                newFrom = j;
            newTo = ++j;
        } else if (i < n && j < m) {
            flush();
            const TextRange& line = oldLines[std::size_t(i)];
            builder.emit(Kind::same, oldText.sliced(line.location, line.length));
            ++i;
            ++j;
        } else {
            break;
        }
    }
    flush();
    return coarse;
}

} // namespace

Result compare(QStringView oldText, QStringView newText)
{
    const std::vector<TextRange> oldLines = wordDiffLineRanges(oldText);
    const std::vector<TextRange> newLines = wordDiffLineRanges(newText);
    const auto oldCount = qsizetype(oldLines.size());
    const auto newCount = qsizetype(newLines.size());
    auto line = [](QStringView text, const TextRange& range) { return text.sliced(range.location, range.length); };

    // Lines common to the start and the end of both texts never reach the search.
    qsizetype prefix = 0;
    while (prefix < std::min(oldCount, newCount)
        && wordDiffSameNFC(line(oldText, oldLines[std::size_t(prefix)]), line(newText, newLines[std::size_t(prefix)])))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
        && wordDiffSameNFC(line(oldText, oldLines[std::size_t(oldCount - 1 - suffix)]),
            line(newText, newLines[std::size_t(newCount - 1 - suffix)])))
        ++suffix;

    WordDiffBuilder builder;
    builder.emit(Kind::same, wordDiffSpan(oldText, oldLines, 0, prefix));

    const std::vector<TextRange> oldMiddle(oldLines.begin() + prefix, oldLines.end() - suffix);
    const std::vector<TextRange> newMiddle(newLines.begin() + prefix, newLines.end() - suffix);
    Result result;
    if (qsizetype(oldMiddle.size() + newMiddle.size()) <= maxHunkLines) {
        result.coarse = wordDiffHunks(oldText, oldMiddle, newText, newMiddle, builder);
    } else {
        result.coarse = wordDiffWords(wordDiffSpan(oldText, oldMiddle, 0, qsizetype(oldMiddle.size())),
            wordDiffSpan(newText, newMiddle, 0, qsizetype(newMiddle.size())), builder);
    }

    builder.emit(Kind::same, wordDiffSpan(oldText, oldLines, oldCount - suffix, oldCount));
    result.runs = builder.takeRuns();
    for (const Run& run : result.runs) {
        if (run.kind == Kind::added)
            result.added += wordDiffCountWords(run.text);
        else if (run.kind == Kind::removed)
            result.removed += wordDiffCountWords(run.text);
        else
            continue;
        result.hasChanges = true;
    }
    return result;
}

QStringList lines(QStringView text)
{
    QStringList result;
    for (const TextRange& range : wordDiffLineRanges(text))
        result.append(text.sliced(range.location, range.length).toString());
    return result;
}

QStringList tokenise(QStringView text)
{
    QStringList result;
    for (const TextRange& range : wordDiffTokenRanges(text))
        result.append(text.sliced(range.location, range.length).toString());
    return result;
}

ChangeMap changeMap(const QStringList& oldElements, const QStringList& newElements)
{
    WordDiffKeyTable keys;
    std::vector<std::int32_t> a;
    std::vector<std::int32_t> b;
    a.reserve(std::size_t(oldElements.size()));
    b.reserve(std::size_t(newElements.size()));
    for (const QString& element : oldElements)
        a.push_back(keys.idOf(element));
    for (const QString& element : newElements)
        b.push_back(keys.idOf(element));
    const WordDiffEdits edits = wordDiffEdits(a, b);
    ChangeMap result;
    for (qsizetype i = 0; i < oldElements.size(); ++i) {
        if (edits.removed[std::size_t(i)])
            result.removed.emplace(i, oldElements[i]);
    }
    for (qsizetype j = 0; j < newElements.size(); ++j) {
        if (edits.inserted[std::size_t(j)])
            result.inserted.emplace(j, newElements[j]);
    }
    return result;
}

} // namespace vesk::WordDiff
