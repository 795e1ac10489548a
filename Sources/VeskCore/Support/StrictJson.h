#pragma once

// The JSON grammar of RFC 8259, checked exactly. QJsonDocument reads more than JSON: raw control characters
// and line breaks inside strings, unknown escapes ("\x41"), numbers such as "1." and ".5". A model's reply that
// is not JSON must be refused as such, so readers of model JSON check the bytes here before QJsonDocument
// builds the values. Pure; any thread.

#include <QByteArrayView>

namespace vesk {

// Whether the UTF-8 bytes are one JSON value with optional white space (space, tab, LF, CR) around it.
// Nesting is checked without recursion, so any depth is safe to check. The bytes are not checked for
// UTF-8 validity (text from QString::toUtf8 always is).
bool isStrictJSON(QByteArrayView utf8);

} // namespace vesk
