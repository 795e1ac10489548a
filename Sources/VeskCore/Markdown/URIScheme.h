#pragma once

#include <QStringView>

namespace vesk {

// True when the text begins with a URI scheme and a colon: an ASCII letter, then any ASCII letters,
// digits, "+", "-" or ".", then ":" ("https:", "mailto:", "x-devonthink-item:"). False for an empty
// text, a leading ":", or any other character before the first colon. The note index re-exports it.
bool hasURIScheme(QStringView text);

} // namespace vesk
