#include "Brain/ChatRewrite.h"

#include "Brain/NoteRefinement.h"
#include "Markdown/UnicodeText.h"

#include <QFile>
#include <QStringList>

namespace vesk::ChatRewrite {

namespace {

QString chatRewritePromptResource(const char* name)
{
    QFile file(QStringLiteral(":/vesk/Brain/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The prompt resource %s is missing from the core library.", name);
    return QString::fromUtf8(file.readAll());
}

bool beginsRewriteFence(QStringView line) { return line.startsWith(u"```"); }

// The first bare fence from line `from` on that closes no inner block, whatever follows it: a labelled
// fence ("```python") opens an inner block and the next fence line closes that. For a block followed by
// more than a short remark, where the fence pairing of refinement replies finds no close.
std::optional<qsizetype> firstOuterRewriteClose(const QStringList& lines, qsizetype from)
{
    bool insideInner = false;
    for (qsizetype i = from; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!beginsRewriteFence(line))
            continue;
        if (insideInner)
            insideInner = false;
        else if (unicode::trimSpaces(line) == u"```")
            return i;
        else
            insideInner = true;
    }
    return std::nullopt;
}

const QString& openingFence()
{
    static const QString fence = QStringLiteral("```") + marker();
    return fence;
}

// Where the block lies in the reply, in UTF-16 offsets: the opening fence, the replacement text between
// the fence line's line break and the closing fence's line break, and the closing fence's three backticks.
struct ReplacementSpan {
    qsizetype fenceStart = 0;
    qsizetype textStart = 0;
    qsizetype textEnd = 0;
    qsizetype closeEnd = 0;
};

std::optional<ReplacementSpan> findReplacementSpan(QStringView reply)
{
    const qsizetype fenceStart = reply.indexOf(openingFence());
    if (fenceStart < 0)
        return std::nullopt;
    const qsizetype afterFence = fenceStart + openingFence().size();
    const qsizetype lineBreak = reply.indexOf(u'\n', afterFence);
    if (lineBreak < 0)
        return std::nullopt;

    // Line 0 is the fence's own line; the others follow its line break. `starts` keeps each line's offset.
    QStringList lines{reply.mid(afterFence, lineBreak - afterFence).toString()};
    QList<qsizetype> starts{afterFence};
    qsizetype start = lineBreak + 1;
    // A second replacement block is not part of this one: this block must close before it opens.
    while (true) {
        const qsizetype end = reply.indexOf(u'\n', start);
        QString line = reply.mid(start, (end < 0 ? reply.size() : end) - start).toString();
        if (line.startsWith(openingFence()))
            break;
        // A reply with CR LF breaks: the CR belongs to the break, not to a fence line ("```\r" is bare).
        if (end >= 0 && line.endsWith(u'\r'))
            line.chop(1);
        lines.append(std::move(line));
        starts.append(start);
        if (end < 0)
            break;
        start = end + 1;
    }

    // A fence on line 1 stands right after the fence line's break and cannot close the block: the closing
    // fence is a line break followed by three backticks, and that break must not be the fence line's own.
    // So a fence on line 1 opens an inner block, whether bare or labelled. The block ends at the fence that
    // closes it, not at the first fence of a code block inside it: first the fence after which only a short
    // remark follows (inner fences paired), else the first bare fence that closes no labelled inner block.
    std::optional<qsizetype> close = noterefinement::enclosingClose(lines);
    if (!close || *close < 2) {
        close = std::nullopt;
        qsizetype from = 1;
        if (lines.size() > 1 && beginsRewriteFence(lines.at(1))) {
            from = 2;
            while (from < lines.size() && !beginsRewriteFence(lines.at(from)))
                ++from;
            ++from; // past the fence that closes the inner block
        }
        close = firstOuterRewriteClose(lines, from);
    }
    if (!close)
        return std::nullopt;
    const qsizetype closeStart = starts.at(*close);
    // With CR LF breaks the CR before the closing fence's LF is part of that break, not of the text.
    qsizetype textEnd = closeStart - 1;
    if (textEnd > lineBreak + 1 && reply.at(textEnd - 1) == u'\r')
        --textEnd;
    return ReplacementSpan{fenceStart, lineBreak + 1, textEnd, closeStart + 3};
}

} // namespace

const QString& marker()
{
    static const QString word = QStringLiteral("replacement");
    return word;
}

const QString& instructions()
{
    static const QString text = chatRewritePromptResource("ChatRewriteInstructions.txt");
    return text;
}

const QString& noteFileInstructions()
{
    static const QString text = chatRewritePromptResource("ChatRewriteNoteFileInstructions.txt");
    return text;
}

std::optional<QString> extract(QStringView reply)
{
    const std::optional<ReplacementSpan> span = findReplacementSpan(reply);
    if (!span)
        return std::nullopt;
    return reply.mid(span->textStart, span->textEnd - span->textStart).toString();
}

QString removing(QStringView reply)
{
    const std::optional<ReplacementSpan> span = findReplacementSpan(reply);
    if (!span)
        return reply.toString();
    const QString rest = reply.left(span->fenceStart).toString() + reply.mid(span->closeEnd).toString();
    return unicode::trimmedWhitespaceAndNewlines(rest);
}

bool looksLikeReplacement(QStringView reply) { return reply.contains(openingFence()); }

} // namespace vesk::ChatRewrite
