/*
 * Splits a prompt that opens with a slash word and matches that word against the caller's
 * commands. Parsing chains the split and the resolution and gives up as soon as one yields
 * nothing; completion uses the same slash test but accepts several matches. Both compare lowered,
 * normalised text.
 */
#include "Brain/SlashCommand.h"

#include "Markdown/UnicodeText.h"

namespace vesk::SlashCommand {

namespace {

QString slashLowered(const QString& text)
{
    // Composed and decomposed spellings of one letter must compare equal, and lowering can leave a
    // decomposed sequence, so the result is composed again.
    return unicode::lowercased(text.normalized(QString::NormalizationForm_C)).normalized(QString::NormalizationForm_C);
}

// Whether `text` begins with the characters of `prefix` (the match ends between two characters).
bool slashStartsWith(const QString& text, const QString& prefix)
{
    if (!text.startsWith(prefix))
        return false;
    const qsizetype end = prefix.size();
    if (end == 0 || end == text.size())
        return true;
    if (text.at(end).isLowSurrogate())
        return false;
    // Stepping back one boundary and forward again returns to `end` only if it is a boundary
    // itself. For "x" against "x" plus a combining accent, the steps go from 1 to 0 to 2, so there
    // is no match.
    return unicode::nextGraphemeBoundary(text, unicode::previousGraphemeBoundary(text, end)) == end;
}

// The offset just after the leading spaces and the slash, or absent.
std::optional<qsizetype> slashBodyStart(const QString& text)
{
    qsizetype index = 0;
    while (index < text.size() && text.at(index) == u' ')
        ++index;
    if (index >= text.size() || text.at(index) != u'/')
        return std::nullopt;
    return index + 1;
}

// The offset of the first character from `start` whose first scalar is white space, or the text's length.
qsizetype slashFirstWhitespace(const QString& text, qsizetype start)
{
    qsizetype found = text.size();
    const QStringView rest = QStringView(text).sliced(start);
    unicode::forEachGrapheme(rest, [&](TextRange range) {
        if (unicode::isWhiteSpaceProperty(unicode::scalarAt(rest, range.location))) {
            found = start + range.location;
            return false;
        }
        return true;
    });
    return found;
}

} // namespace

std::optional<std::pair<QString, QString>> split(const QString& text)
{
    const auto start = slashBodyStart(text);
    if (!start)
        return std::nullopt;
    const qsizetype end = slashFirstWhitespace(text, *start);
    if (end == *start)
        return std::nullopt;
    return std::pair{text.sliced(*start, end - *start), text.sliced(end)};
}

std::optional<QString> resolve(const QString& token, const QStringList& commands)
{
    const QString lowered = slashLowered(token);
    for (const QString& command : commands) {
        if (slashLowered(command) == lowered)
            return command;
    }
    // An exact match has already won, so "re" is reachable beside "rename". With "open" and
    // "organise", "o" is ambiguous and gives nothing, while "or" gives "organise".
    std::optional<QString> only;
    for (const QString& command : commands) {
        if (slashStartsWith(slashLowered(command), lowered)) {
            if (only)
                return std::nullopt;
            only = command;
        }
    }
    return only;
}

std::optional<Parsed> parse(const QString& text, const QStringList& commands)
{
    const auto pieces = split(text);
    if (!pieces)
        return std::nullopt;
    const auto command = resolve(pieces->first, commands);
    if (!command)
        return std::nullopt;
    return Parsed{*command, unicode::trimmedWhitespaceAndNewlines(pieces->second), !pieces->second.isEmpty()};
}

QStringList completions(const QString& text, const QStringList& commands)
{
    const auto start = slashBodyStart(text);
    // A lone "/" passes and, as an empty prefix, lists every command.
    if (!start || slashFirstWhitespace(text, *start) < text.size())
        return {};
    const QString typed = slashLowered(text.sliced(*start));
    QStringList result;
    for (const QString& command : commands) {
        if (slashStartsWith(slashLowered(command), typed))
            result << command;
    }
    return result;
}

} // namespace vesk::SlashCommand
