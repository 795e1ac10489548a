#pragma once

// The JSON grammar of RFC 8259, checked exactly. QJsonDocument reads more than JSON: raw control characters
// and line breaks inside strings, unknown escapes ("\x41"), numbers such as "1." and ".5"; and it refuses some
// JSON (numbers beyond a double's range). A model's reply that is not JSON must be refused as such, and one
// that is must be read, so readers of model JSON take their values from parseStrictJSON(), which checks and
// builds in one pass. Pure; any thread.

#include <QByteArrayView>
#include <QJsonValue>

#include <optional>

namespace vesk {

// Whether the UTF-8 bytes are one JSON value with optional white space (space, tab, LF, CR) around it.
// Nesting is checked without recursion, so any depth is safe to check. The bytes are not checked for
// UTF-8 validity (text from QString::toUtf8 always is).
bool isStrictJSON(QByteArrayView utf8);

// How deep parseStrictJSON() lets containers nest (Qt's own values are freed recursively).
inline constexpr int maxStrictJsonDepth = 512;

// What parseStrictJSON() makes of a number beyond a double's range ("1e400", "1e-400"): that double's infinity
// (or zero), as the C library reads it, or a string holding the number as written, for readers that turn
// numbers into text and must not write "inf" or "0" for what the text said.
enum class StrictJsonOutOfRange { asDouble, asWrittenText };

// The value of the UTF-8 bytes when they are one JSON value as isStrictJSON() reads them, made in the same
// pass, so the check and the values can never disagree; absent otherwise, and when containers nest deeper
// than maxStrictJsonDepth. A repeated key keeps its last value; a number beyond a double's range is read as
// `outOfRange` says; a "\u" escape of a lone surrogate stays in the string as it is.
std::optional<QJsonValue> parseStrictJSON(QByteArrayView utf8,
                                          StrictJsonOutOfRange outOfRange = StrictJsonOutOfRange::asDouble);

} // namespace vesk
