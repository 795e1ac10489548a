/*
 * Produces note texts for scanning, held in memory: realistic notes with frontmatter, a title and
 * mixed blocks, and a dense body of markup fragments without any note structure. Realistic notes
 * grow block by block until they reach the wanted size, so they end a little above it, while the
 * dense body is cut to the exact size. Each public function seeds its own Random and passes it
 * down, so the number of draws a helper makes affects the text that follows.
 */
#include "Generators/NoteGen.h"

#include "Generators/BenchData.h"

#include <array>

namespace vesk::bench {

namespace {

QString noteWords(Random& random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += u' ';
        text += word(random);
    }
    return text;
}

// One sentence-like run with an occasional link, tag, code span or emphasis; about one run in eight
// also holds inline HTML.
QString richText(Random& random, int pieces)
{
    // Drawn once for the run, so tags gather in a few runs instead of being spread thinly over
    // all. In such a run a piece has a chance of 1/60 + 1/40, or 1 in 24, to be a tag, so a short
    // run may still hold none.
    const bool html = random.below(8) == 0;
    QString text;
    for (int i = 0; i < pieces; ++i) {
        if (i)
            text += u' ';
        // Values 8 to 19 fall to the default, so at least twelve pieces in twenty are plain words.
        switch (random.below(20)) {
        case 0:
            text += QStringLiteral("[[") + word(random) + QStringLiteral("]]");
            break;
        case 1:
            text += QStringLiteral("[[") + word(random) + u'#' + word(random) + u'|' + word(random) + QStringLiteral("]]");
            break;
        case 2:
            text += QStringLiteral("[") + word(random) + QStringLiteral("](https://example.com/") + word(random) + u')';
            break;
        case 3:
            text += u'#' + word(random);
            break;
        case 4:
            text += u'`' + word(random) + QStringLiteral(" x = 1`");
            break;
        case 5:
            text += QStringLiteral("**") + word(random) + QStringLiteral("**");
            break;
        case 6:
            // The second draw happens only when html is set, so runs without HTML use up fewer
            // numbers.
            if (html && random.below(3) == 0)
                text += QStringLiteral("<b>") + word(random) + QStringLiteral("</b>");
            else
                text += word(random);
            break;
        case 7:
            if (html && random.below(2) == 0)
                text += QStringLiteral("<span style=\"color: red\">") + noteWords(random, 2)
                    + QStringLiteral("</span>");
            else
                text += word(random) + u',';
            break;
        default:
            text += word(random);
        }
    }
    return text;
}

QString frontmatter(Random& random)
{
    // The fixed digits around the two draws keep month and day two digits wide and valid, from
    // 2024-01-10 to 2024-09-19.
    QString text = QStringLiteral("---\ntitle: ") + noteWords(random, 3) + QStringLiteral("\ntags: [")
        + word(random) + QStringLiteral(", ") + word(random) + QStringLiteral("]\ncreated: 2024-0")
        + QString::number(1 + random.below(9)) + QStringLiteral("-1") + QString::number(random.below(10))
        + QStringLiteral("\npriority: ") + QString::number(random.below(5)) + QStringLiteral("\n---\n");
    return text;
}

QString noteBlock(Random& random)
{
    // Task lists take two of the twelve values and rich paragraphs five, so those paragraphs make
    // up most of the text, being the longest blocks as well.
    switch (random.below(12)) {
    case 0:
        return QStringLiteral("## ") + noteWords(random, 3) + u'\n';
    case 1:
    case 2: {
        QString list;
        const int items = 2 + random.below(4);
        for (int i = 0; i < items; ++i)
            list += (random.below(2) ? QStringLiteral("- [ ] ") : QStringLiteral("- [x] ")) + richText(random, 5) + u'\n';
        return list;
    }
    case 3:
        // The link and the tag stand inside fenced code, where they are plain text; a scanner that
        // overlooks the fence would report both.
        return QStringLiteral("```swift\nlet ") + word(random) + QStringLiteral(" = [[not a link]] // #no\nprint(1)\n```\n");
    case 4:
        return QStringLiteral("> ") + richText(random, 10) + u'\n';
    case 5:
        return QStringLiteral("1. ") + richText(random, 6) + QStringLiteral("\n2. ") + richText(random, 6) + u'\n';
    case 6:
        // The line ends in a block identifier made of up to three letters and a number, such as
        // ^vau7 from "vault" and 7. Identifiers can repeat within a note.
        return richText(random, 12) + QStringLiteral(" ^") + word(random).left(3).toLower() + QString::number(random.below(100)) + u'\n';
    default:
        return richText(random, 20 + random.below(20)) + u'\n';
    }
}

} // namespace

QStringList scanNotes(int count, int approxUnits, std::uint64_t seed)
{
    Random random(seed);
    QStringList notes;
    notes.reserve(count);
    for (int n = 0; n < count; ++n) {
        QString note = frontmatter(random) + QStringLiteral("# ") + noteWords(random, 3) + QStringLiteral("\n\n");
        // The size includes the frontmatter and title. The extra line break leaves a blank line
        // after each block, so neighbouring blocks do not merge.
        while (note.size() < approxUnits)
            note += noteBlock(random) + u'\n';
        notes.append(note);
    }
    return notes;
}

QString worstCaseScanBody(int units, std::uint64_t seed)
{
    // Openers without a closer, stray closers and single backticks are mixed with complete
    // constructs, so the random order leaves many constructs open or closed much later. The span
    // holds a link and a tag inside a quoted attribute.
    static const std::array<const char16_t*, 16> pieces = {
        u"[[note]] ", u"[[", u"]] ", u"#tag ", u"#caf\u00E9/sub ", u"< ", u"<b>", u"</b> ", u"`", u"` ",
        u"[a](b) ", u"[x](", u"![[pic.png]] ", u"<span title='[[y]] #z'>", u"[[a|b]] ", u"( ",
    };
    Random random(seed);
    QString body;
    // The loop stops at the first piece that reaches the size, and the longest piece has 23 units,
    // so 32 spare units cover the overshoot without another allocation.
    body.reserve(units + 32);
    while (body.size() < units)
        body += QString::fromUtf16(pieces[size_t(random.below(int(pieces.size())))]);
    // The cut may fall inside a piece, but not inside a character, since every character in the
    // table is a single UTF-16 unit.
    body.truncate(units);
    return body;
}

} // namespace vesk::bench
