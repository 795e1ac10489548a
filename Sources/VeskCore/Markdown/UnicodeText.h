#pragma once

// The text toolkit shared by the whole text model: Unicode properties from ICU, the two whitespace sets
// the rules use, trimming for each, extended grapheme clusters over UTF-16, and full case mapping.
//
// Qt's own helpers are not these rules: QChar::isSpace() and QString::trimmed() include line breaks,
// QChar::isLetter() is not Unicode Alphabetic. Every position here is a UTF-16 code-unit offset.

#include "Markdown/TextRange.h"

#include <QString>
#include <QStringView>
#include <type_traits>
#include <vector>

namespace vesk::unicode {

// The scalar starting at `index` (a surrogate pair is combined; a lone surrogate is returned as it is).
// `units`, when given, receives 1 or 2.
char32_t scalarAt(QStringView text, qsizetype index, qsizetype* units = nullptr);

// Unicode properties of a scalar.
bool isAlphabetic(char32_t c);
bool isWhiteSpaceProperty(char32_t c);
enum class NumericType { none, decimal, digit, numeric };
NumericType numericType(char32_t c);
// Alphabetic, or any Numeric_Type other than none: what the rules call a letter or digit.
inline bool isAlphanumeric(char32_t c) { return isAlphabetic(c) || numericType(c) != NumericType::none; }

// "Whitespace": the Unicode space separators (general category Zs) and the tab, without line breaks.
bool isSpaceOrTab(char32_t c);
// "Whitespace and newlines": every separator (Zs, Zl, Zp), U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);

// Trimming with each set; the views point into `text`.
QStringView trimSpaces(QStringView text);
QStringView trimWhitespaceAndNewlines(QStringView text);
inline QString trimmedSpaces(QStringView text) { return trimSpaces(text).toString(); }
inline QString trimmedWhitespaceAndNewlines(QStringView text) { return trimWhitespaceAndNewlines(text).toString(); }

// Full case mapping and folding with ICU's root locale (ß lower-cases to ß, folds to ss; İ lower-cases
// to i + U+0307). Lone surrogates pass through unchanged.
QString lowercased(QStringView text);
QString uppercased(QStringView text);
QString caseFolded(QStringView text);

// Canonical composition (NFC) with ICU. `isNFC` answers from ICU's quick check and a full check only when
// that is unsure; `nfc` returns the text itself (shared, not copied) when it is already NFC.
bool isNFC(QStringView text);
QString nfc(const QString& text);

// Extended grapheme clusters ("characters" in every rule of the design).
// The first cluster boundary after `position` (the text length at the end); `position` must be a boundary.
qsizetype nextGraphemeBoundary(QStringView text, qsizetype position);
// The last cluster boundary before `position` (0 at the start).
qsizetype previousGraphemeBoundary(QStringView text, qsizetype position);
// Whether `position` (a UTF-16 offset, 0 to the text's length) is a cluster boundary, as a walk from the
// start would find it; any offset may be asked, one inside a cluster or a surrogate pair too. Settled from
// the two units around it where the rules allow (ASCII, controls, the shortcut scripts), else by ICU.
bool isGraphemeBoundary(QStringView text, qsizetype position);
// Whether the unit at `position` is a whole cluster by itself: the "!" of "a!b", not that of "!\u0301" nor
// the line feed of CR LF. Lets a scan for one punctuation character look at units instead of clusters.
bool isLoneUnitCluster(QStringView text, qsizetype position);
// The first UTF-16 offset at or after `from` where `unit` stands as a cluster by itself, or the text's length.
// Searched with QStringView::indexOf; only the units found are checked, so a long text costs one scan.
qsizetype indexOfLoneUnit(QStringView text, char16_t unit, qsizetype from);
// Every cluster of the text in order, as UTF-16 ranges.
std::vector<TextRange> graphemeClusters(QStringView text);
qsizetype graphemeCount(QStringView text);
// The first `count` characters of the text (all of it when shorter).
QStringView graphemePrefix(QStringView text, qsizetype count);

// Walks the cluster boundaries of one text forwards; ICU is set up once, on the first non-ASCII unit.
// The text must outlive the walker. Not thread-safe; cheap to make.
class GraphemeWalker {
public:
    explicit GraphemeWalker(QStringView text);
    ~GraphemeWalker();
    GraphemeWalker(const GraphemeWalker&) = delete;
    GraphemeWalker& operator=(const GraphemeWalker&) = delete;
    // The first boundary after `position`, which must itself be a boundary.
    qsizetype next(qsizetype position);

private:
    QStringView m_text;
    void* m_iterator = nullptr; // icu::BreakIterator, owned
    void* m_utext = nullptr;    // UText, owned
};

// Calls `visit(TextRange)` for each cluster in order; stops early when `visit` returns false.
template <typename Visit>
void forEachGrapheme(QStringView text, Visit&& visit)
{
    GraphemeWalker walker(text);
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype next = walker.next(position);
        if constexpr (std::is_same_v<decltype(visit(TextRange{})), bool>) {
            if (!visit(TextRange{position, next - position}))
                return;
        } else {
            visit(TextRange{position, next - position});
        }
        position = next;
    }
}

} // namespace vesk::unicode
