#include "Editor/BlockModel.h"

#include "Editor/LineCharacters.h"
#include "Markdown/NumberText.h"
#include "Markdown/UnicodeText.h"

namespace vesk::BlockModel {

namespace {

using Tag = MarkdownBlock::Kind::Tag;

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The number written at the start of a trimmed line: its leading numeric characters (Numeric_Type other
// than none) read as a decimal integer. Only ASCII digits read as one, so a line whose numeric prefix holds
// any other numeral, or a digit with a mark on it, has no number; nor has a prefix too long for 64 bits.
// `digits` receives the prefix's length in UTF-16 units.
std::optional<qint64> leadingNumber(QStringView t, qsizetype& digits)
{
    qsizetype end = 0;
    while (end < t.size() && isAsciiDigit(t[end]))
        ++end;
    if (end == 0)
        return std::nullopt;
    if (!characters::isBoundary(t, end))
        return std::nullopt;
    if (end < t.size() && unicode::numericType(unicode::scalarAt(t, end)) != unicode::NumericType::none)
        return std::nullopt;
    digits = end;
    return numbers::parseStrictInteger(t.first(end));
}

Classification make(MarkdownBlock::Kind kind, QStringView content = {})
{
    return Classification{std::move(kind), content.toString()};
}

// A trimmed line after "- ", "* " or "+ ": a to-do item when it begins with "[", one character and "]".
Classification classifyListItem(QStringView rest)
{
    if (characters::isCharacter(rest, 0, u'[') && rest.size() >= 3) {
        const qsizetype secondEnd = unicode::nextGraphemeBoundary(rest, 1);
        if (characters::isCharacter(rest, secondEnd, u']')) {
            const bool done = !(secondEnd == 2 && rest[1] == u' ');
            return make(MarkdownBlock::Kind::task(done), unicode::trimSpaces(rest.sliced(secondEnd + 1)));
        }
    }
    return make(MarkdownBlock::Kind::bullet(), rest);
}

// A trimmed line that begins with ">": a callout when the text after ">" and its spaces is "[!type]...".
Classification classifyQuote(QStringView t)
{
    qsizetype start = 1;
    while (characters::isCharacter(t, start, u' '))
        ++start;
    const QStringView rest = t.sliced(start);
    if (characters::startsWith(rest, u"[!")) {
        const qsizetype close = characters::indexOfCharacter(rest, u']', 2);
        if (close >= 0) {
            return make(MarkdownBlock::Kind::callout(rest.sliced(2, close - 2).toString()),
                        unicode::trimSpaces(rest.sliced(close + 1)));
        }
    }
    return make(MarkdownBlock::Kind::quote(), rest);
}

} // namespace

Classification classify(QStringView line)
{
    const QStringView t = unicode::trimSpaces(line);
    if (t.isEmpty())
        return make(MarkdownBlock::Kind::blank());
    if (t == u"---" || t == u"***" || t == u"___")
        return make(MarkdownBlock::Kind::divider());

    if (t[0] == u'#') {
        qsizetype hashes = 0;
        while (hashes < t.size() && t[hashes] == u'#')
            ++hashes;
        // A mark on the last "#" makes it another character, so the run is not followed by a space.
        if (hashes <= 6 && characters::isCharacter(t, hashes, u' '))
            return make(MarkdownBlock::Kind::heading(int(hashes)), t.sliced(hashes + 1));
    }

    if (t == u"-" || t == u"*" || t == u"+")
        return make(MarkdownBlock::Kind::bullet());
    if (t == u">")
        return make(MarkdownBlock::Kind::quote());
    if (const auto number = emptyOrderedNumber(t))
        return make(MarkdownBlock::Kind::ordered(*number));

    if (characters::isCharacter(t, 0, u'>'))
        return classifyQuote(t);

    for (const QStringView bullet : {u"- ", u"* ", u"+ "}) {
        if (characters::startsWith(t, bullet))
            return classifyListItem(t.sliced(2));
    }
    qsizetype digits = 0;
    if (const auto number = leadingNumber(t, digits)) {
        const QStringView rest = t.sliced(digits);
        if (characters::startsWith(rest, u". ") || characters::startsWith(rest, u") "))
            return make(MarkdownBlock::Kind::ordered(*number), rest.sliced(2));
    }
    return make(MarkdownBlock::Kind::paragraph(), t);
}

qsizetype indentLevel(QStringView line)
{
    qsizetype columns = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if ((c != u' ' && c != u'\t') || !characters::isBoundary(line, i + 1))
            break;
        columns += c == u'\t' ? 2 : 1;
    }
    return columns / 2;
}

QString indentString(qsizetype level)
{
    return level < 1 ? QString() : QString(2 * level, u' ');
}

std::optional<qint64> emptyOrderedNumber(QStringView trimmedLine)
{
    qsizetype digits = 0;
    const auto number = leadingNumber(trimmedLine, digits);
    if (!number)
        return std::nullopt;
    const QStringView rest = trimmedLine.sliced(digits);
    if (rest != u"." && rest != u")")
        return std::nullopt;
    return number;
}

qsizetype writtenNumberLength(QStringView line)
{
    if (classify(line).kind.tag != Tag::ordered)
        return 0;
    const QStringView t = unicode::trimSpaces(line);
    qsizetype digits = 0;
    while (digits < t.size() && isAsciiDigit(t[digits]))
        ++digits;
    return digits;
}

} // namespace vesk::BlockModel
