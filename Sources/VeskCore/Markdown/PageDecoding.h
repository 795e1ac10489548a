#pragma once

// Bytes of saved web pages and stylesheets to text: picking the character encoding, finding a page's
// title from its first bytes, and cutting text and bytes at safe places. Pure functions; any thread;
// nothing fails (an encoding that is not found or not usable falls back, invalid UTF-8 becomes U+FFFD).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::HTMLText {

// Version of the page-text rules (stored by the index so that a change re-extracts every page).
inline constexpr int version = 2;
// A page or stylesheet larger than this many bytes has no text extracted; of a page only the title is kept.
inline constexpr qsizetype maxRawBytes = 2'000'000;
// Byte cap (UTF-8) of a page's extracted text.
inline constexpr qsizetype maxPageTextBytes = 256'000;
// Bytes read from the start of a page by title().
inline constexpr qsizetype titlePrefixBytes = 65'536;

// The text of a page or stylesheet: a UTF-8 byte-order mark is dropped and the rest read leniently;
// UTF-16 by its byte-order mark; otherwise a charset declared in the first 1,024 bytes (latin1, ISO-8859-1,
// US-ASCII and x-user-defined read as Windows-1252; UTF-16 and UTF-32 declarations ignored); otherwise
// strict UTF-8, then strict Windows-1252 (five bytes of 0x80-0x9F are undefined there), then UTF-8 with
// invalid sequences replaced by U+FFFD.
QString decode(QByteArrayView data);

// The bytes read as Windows code page 1252; absent when they hold one of its five undefined bytes.
std::optional<QString> strictWindows1252Text(QByteArrayView data);

// The title of a page from its first titlePrefixBytes bytes, or absent.
std::optional<QString> title(QByteArrayView prefix);

// The text cut to at most `maxBytes` UTF-8 bytes: at the last line feed within the cap (line feeds
// before it dropped), else at the last character boundary, else empty. A text within the cap comes back
// unchanged.
QString capped(QStringView text, qsizetype maxBytes);

// The bytes without an incomplete UTF-8 sequence at their end.
QByteArray withoutPartialUTF8(QByteArrayView data);

// The charset named after the first "charset" in the bytes (lower-cased), or absent.
std::optional<QString> sniffCharset(QByteArrayView data);

} // namespace vesk::HTMLText
