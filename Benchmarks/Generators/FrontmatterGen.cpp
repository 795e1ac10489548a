/*
 * Generates complete note texts as lists of lines, joined only at the end, so that one choice of
 * line ending covers frontmatter and body alike. One Random runs through all the notes, so each
 * depends on the draws of those before it, and a larger count extends the list without changing
 * its earlier notes. Which notes lack frontmatter or use CR LF depends on the position alone, not
 * on chance.
 */
#include "Generators/FrontmatterGen.h"

#include "Generators/BenchData.h"

namespace vesk::bench {

namespace {

QString frontmatterWords(Random& random, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word(random));
    return list.join(u' ');
}

QString twoDigits(int value) { return QString::number(value).rightJustified(2, u'0'); }

QString dateText(Random& random)
{
    // Years run from 2020 to 2029, and days stop at 28 so that the date exists in every month,
    // February included.
    return QStringLiteral("20%1-%2-%3").arg(twoDigits(20 + random.below(10)), twoDigits(1 + random.below(12)),
                                            twoDigits(1 + random.below(28)));
}

QStringList frontmatterLines(Random& random)
{
    QStringList lines;
    lines.append(QStringLiteral("title: ") + frontmatterWords(random, 2 + random.below(4)));
    if (random.below(3) == 0)
        lines.append(QStringLiteral("# imported properties"));
    lines.append(QStringLiteral("created: ") + dateText(random));
    if (random.below(2) == 0)
        lines.append(QStringLiteral("remind: %1T%2:%3:00Z").arg(dateText(random), twoDigits(random.below(24)),
                                                                twoDigits(random.below(60))));
    // The same key comes in both YAML list styles: a flow list whose last item is quoted because
    // it holds two words, or a block list of one to five items.
    if (random.below(2) == 0) {
        lines.append(
            QStringLiteral("tags: [%1, %2, \"%3\"]").arg(word(random), word(random), frontmatterWords(random, 2)));
    } else {
        lines.append(QStringLiteral("tags:"));
        const int items = 1 + random.below(5);
        for (int i = 0; i < items; ++i)
            lines.append(QStringLiteral("  - ") + word(random));
    }
    lines.append(QStringLiteral("priority: %1").arg(random.below(5)));
    lines.append(QStringLiteral("done: ") + (random.below(2) ? QStringLiteral("true") : QStringLiteral("no")));
    if (random.below(4) == 0) {
        lines.append(QStringLiteral("summary: |"));
        const int count = 1 + random.below(4);
        // The two-space indent is what makes these lines part of the literal block; without it
        // they would end the value.
        for (int i = 0; i < count; ++i)
            lines.append(QStringLiteral("  ") + frontmatterWords(random, 6));
    }
    if (random.below(4) == 0)
        lines.append(QStringLiteral("source: 'https://example.org/%1'").arg(random.below(100000)));
    if (random.below(5) == 0)
        lines.append(QStringLiteral("meta: {a: 1, b: [x, y]}"));
    // A blank line and a comment close the properties, so the last line before the closing marker
    // holds no key.
    lines.append(QString());
    lines.append(QStringLiteral("# end"));
    return lines;
}

} // namespace

QStringList frontmatterNotes(int count, std::uint64_t seed)
{
    Random random(seed);
    QStringList notes;
    notes.reserve(count);
    for (int n = 0; n < count; ++n) {
        QStringList lines;
        // Notes 9, 19, 29 and so on start directly with their body.
        if (n % 10 != 9) {
            lines.append(QStringLiteral("---"));
            lines.append(frontmatterLines(random));
            lines.append(QStringLiteral("---"));
        }
        const int paragraphs = 2 + random.below(6);
        for (int p = 0; p < paragraphs; ++p) {
            lines.append(frontmatterWords(random, 10 + random.below(40)));
            lines.append(QString());
        }
        // Notes 7, 15, 23 and so on get CR LF; note 39 is the first that also lacks frontmatter.
        // The last line is empty, so the text ends with a line break.
        notes.append(lines.join(n % 8 == 7 ? QStringLiteral("\r\n") : QStringLiteral("\n")));
    }
    return notes;
}

} // namespace vesk::bench
