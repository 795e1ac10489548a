/*
 * Measures indent straight from a line's leading whitespace, but lets BlockRoles decide whether
 * the line is an ordered item before counting its digits.
 */
#include "Editor/BlockModel.h"

#include "Editor/BlockRoles.h"
#include "Editor/LineCharacters.h"
#include "Markdown/UnicodeText.h"

namespace vesk::BlockModel {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

qsizetype indentLevel(QStringView line)
{
    qsizetype columns = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // A space or tab that a combining mark joins is part of a larger character, so it ends the
        // indent.
        if ((c != u' ' && c != u'\t') || !characters::isBoundary(line, i + 1))
            break;
        columns += c == u'\t' ? 2 : 1;
    }
    // An odd column is dropped: a tab and a space make 3 columns, level 1.
    return columns / 2;
}

QString indentString(qsizetype level)
{
    return level < 1 ? QString() : QString(2 * level, u' ');
}

qsizetype writtenNumberLength(QStringView line)
{
    const std::vector<LineRole> roles = BlockRoles::readWhole(line, std::nullopt);
    if (roles.empty() || roles.front().item != LineRole::Item::ordered)
        return 0;
    const QStringView t = unicode::trimSpaces(line);
    // In "- 1. x" the innermost item is ordered, but the count starts at "-" and gives 0.
    qsizetype digits = 0;
    while (digits < t.size() && isAsciiDigit(t[digits]))
        ++digits;
    return digits;
}

} // namespace vesk::BlockModel
