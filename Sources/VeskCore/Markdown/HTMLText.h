#pragma once

// The plain text of a saved web page, for the note index: its title, its headings and its text shaped as
// safe Markdown. The only heading lines of the text are the page's real h1-h6 headings; every other line
// that would read as an ATX heading, a code fence or a dash rule gets a leading backslash, and no line is
// longer than maxLineCharacters characters (grapheme clusters).
//
// A byte-level scanner walks the UTF-8 of the page once and appends to one buffer; it builds no tree.
// Pure functions without shared state: any thread may call them. Nothing here fails: invalid UTF-8
// becomes U+FFFD, anything unterminated runs to the end, unrecognised references stay as written.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace vesk {

struct HTMLExtract {
    struct Heading {
        int level = 1;  // 1 to 6
        QString text;   // whitespace collapsed
        friend bool operator==(const Heading&, const Heading&) = default;
    };

    std::optional<QString> title; // the title element, else the first non-empty h1; absent without either
    QString text;
    QList<Heading> headings;      // document order
    friend bool operator==(const HTMLExtract&, const HTMLExtract&) = default;
};

namespace HTMLText {

// The longest output line, in characters.
inline constexpr int maxLineCharacters = 1000;
// Bytes of UTF-8 a scan reads at most; the rest of a larger document is ignored.
inline constexpr qsizetype maxScanBytes = 16 * 1024 * 1024;

// Title, headings and Markdown-safe text of an HTML document. With `scriptingEnabled` (what callers pass)
// the content of noscript is dropped.
HTMLExtract extract(QStringView html, bool scriptingEnabled);

// A line cut into pieces of at most `limit` characters, breaking at the last space before the limit where
// there is one, each piece escaped (see escaped()) except the first when `keepingFirst`. An empty line
// gives no pieces; a limit below 2 falls back to wrap().
QStringList wrapEscaped(QStringView line, int limit, bool keepingFirst);

// Control characters removed (removingControlCharacters), then split at whitespace, line breaks and
// no-break spaces, empty pieces dropped, joined by single spaces.
QString collapse(QStringView text);
// Every scalar below U+0020 other than tab, line feed and carriage return removed, and U+007F.
QString removingControlCharacters(QStringView text);

// Line shaping, open for tests.
// "\" before the line when, trimmed of white space as the note scan trims it (space separators such as
// the no-break space, and the tab), it would read as an ATX heading, a code fence ("```", "~~~") or a dash
// rule.
QString escaped(QStringView line);
// Whether escaped() puts a "\" before the line.
bool needsEscape(QStringView line);
// "#" to "######" followed by a space or the end.
bool looksLikeHeading(QStringView text);
// At least three characters after trimming, all "-".
bool looksLikeRule(QStringView text);
// Where to end a piece of at most `limit` characters: the last space at or before the limit that has a
// non-space before it, else the limit. Absent when the text is not longer than the limit. UTF-16 offset.
std::optional<qsizetype> cut(QStringView text, int limit);
// Pieces of at most `limit` characters (a limit below 1 gives the line whole), leading spaces of each
// continuation dropped.
QStringList wrap(QStringView line, int limit);

} // namespace HTMLText

} // namespace vesk
