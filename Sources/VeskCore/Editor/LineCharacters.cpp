#include "Editor/LineCharacters.h"

#include "Markdown/UnicodeText.h"

namespace vesk::characters {

bool isBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const char16_t before = text[position - 1].unicode();
    const char16_t after = text[position].unicode();
    if (before < 0x80 && after < 0x80)
        return !(before == u'\r' && after == u'\n');
    // The last boundary before `position` is a real boundary; `position` is one exactly when it is the
    // first boundary after that.
    const qsizetype previous = unicode::previousGraphemeBoundary(text, position);
    return unicode::nextGraphemeBoundary(text, previous) == position;
}

bool isCharacter(QStringView text, qsizetype position, char16_t unit)
{
    return position >= 0 && position < text.size() && text[position] == unit && isBoundary(text, position)
        && isBoundary(text, position + 1);
}

bool startsWith(QStringView text, QStringView prefix)
{
    const qsizetype length = prefix.size();
    if (!text.startsWith(prefix))
        return false;
    // The prefix is ASCII without CR, so its inner boundaries are certain; only the one after it is not.
    return isBoundary(text, length);
}

qsizetype indexOfCharacter(QStringView text, char16_t unit, qsizetype from)
{
    for (qsizetype i = text.indexOf(QChar(unit), from); i >= 0; i = text.indexOf(QChar(unit), i + 1)) {
        if (isBoundary(text, i) && isBoundary(text, i + 1))
            return i;
    }
    return -1;
}

} // namespace vesk::characters
