/*
 * Scans from the front and settles at the first colon or the first unit a scheme cannot hold, so
 * later text is not read.
 */
#include "Markdown/URIScheme.h"

namespace vesk {

namespace {
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
} // namespace

bool hasURIScheme(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text[0].unicode()))
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':')
            return true;
        if (!(isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    // The text ended without a colon, as "https" does.
    return false;
}

} // namespace vesk
