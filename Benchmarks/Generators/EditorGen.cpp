/*
 * Builds whole Markdown notes in memory, either a mix of blocks, tables and images or very long
 * single-line paragraphs in several scripts. Both public functions start one Random from the
 * shape's seed and append pieces until the note is long enough, so the last piece may run past the
 * length. The helpers take that Random by reference and advance it, so an added, removed or
 * reordered draw changes what is generated after it. Pieces that are blocks end with their own
 * line break, which lets the next one start a new line.
 */
#include "Generators/EditorGen.h"

#include "Generators/BenchData.h"

#include <iterator>

namespace vesk::bench {

namespace {

QString words(Random& random, int count)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += u' ';
        out += word(random);
    }
    return out;
}

// A paragraph line with a few inline constructs among plain words.
QString paragraph(Random& random)
{
    // Four to nine plain words come first, then one to four constructs, each followed by two to
    // six more words, so the line never ends on a construct.
    QString line = words(random, 4 + random.below(6));
    const int extras = 1 + random.below(4);
    for (int i = 0; i < extras; ++i) {
        switch (random.below(9)) {
        case 0: line += u" **"_qs + word(random) + u"**"_qs; break;
        case 1: line += u" *"_qs + word(random) + u'*'; break;
        case 2: line += u" `"_qs + word(random) + u" x`"_qs; break;
        case 3: line += u" [["_qs + word(random) + u' ' + word(random) + u"]]"_qs; break;
        case 4: line += u" ["_qs + word(random) + u"]("_qs + word(random) + u".md)"_qs; break;
        case 5: line += u" #"_qs + QStringLiteral("tag") + QString::number(random.below(50)); break;
        case 6: line += u" <b>"_qs + word(random) + u"</b>"_qs; break;
        case 7: line += u" ~~"_qs + word(random) + u"~~ =="_qs + word(random) + u"=="_qs; break;
        default: line += u" <span style=\"color: #c33\">"_qs + word(random) + u"</span>"_qs; break;
        }
        line += u' ' + words(random, 2 + random.below(5));
    }
    return line + u'\n';
}

QString table(Random& random)
{
    QString text = QStringLiteral("| Name | Amount | Note |\n|:---|---:|:-:|\n");
    const int rows = 3 + random.below(8);
    for (int i = 0; i < rows; ++i) {
        // The escaped pipe stays inside the third cell; unescaped it would split the row into more
        // cells than the three the header declares.
        text += u"| **"_qs + word(random) + u"** | "_qs + QString::number(random.below(1000)) + u" | "_qs + word(random)
                + u"<br>"_qs + word(random) + u" \\| [["_qs + word(random) + u"]] |\n"_qs;
    }
    return text;
}

QString image(Random& random, int index)
{
    // Even indexes give a Markdown image and odd ones an img tag, so pic-0.png is followed by
    // pic-1.jpg. The index is part of the file name, which keeps the targets within one note
    // distinct.
    if (index % 2 == 0)
        return u"!["_qs + word(random) + u"](Attachments/pic-"_qs + QString::number(index) + u".png)\n"_qs;
    return u"<img src=\"Attachments/pic-"_qs + QString::number(index) + u".jpg\" width=\"320\" alt=\""_qs + word(random)
           + u"\">\n"_qs;
}

QString block(Random& random)
{
    // Cases 0 to 7 have one chance in twelve each; the remaining four values fall to the default,
    // so a third of the blocks are plain paragraphs.
    switch (random.below(12)) {
    case 0: return u"## "_qs + words(random, 3) + u'\n';
    case 1: return u"- "_qs + paragraph(random);
    case 2: return u"- [ ] "_qs + paragraph(random);
    case 3: return QString::number(1 + random.below(30)) + u". "_qs + paragraph(random);
    case 4: return u"> "_qs + paragraph(random);
    case 5: return u"> [!note] "_qs + words(random, 3) + u'\n';
    case 6: return u"```swift\nlet "_qs + word(random) + u" = 1 // **not bold**\nprint(x)\n```\n"_qs;
    case 7: return QStringLiteral("\n");
    default: return paragraph(random);
    }
}

// A sentence in another script, or a few emoji: what makes the layout look for fallback fonts.
QString foreignRun(Random& random)
{
    static const char16_t* const runs[] = {
        u"\u4ECA\u65E5\u306F\u3068\u3066\u3082\u3044\u3044\u5929\u6C17\u3067\u3059\u3002",
        u"\u6211\u4EEC\u660E\u5929\u5728\u56FE\u4E66\u9986\u89C1\u9762\u3002",
        u"\u30E1\u30E2\u3092\u6574\u7406\u3057\u307E\u3057\u305F",
        u"\U0001F600\U0001F389\U0001F44D\U0001F3FD",
        u"\u2764\uFE0F \U0001F680",
    };
    return QString::fromUtf16(runs[random.below(int(std::size(runs)))]);
}

} // namespace

QString longParagraphNote(const LongParagraphShape& shape)
{
    Random random(shape.seed);
    QString out = QStringLiteral("# Long paragraphs\n\n");
    while (out.size() < shape.length) {
        QString line;
        // No piece added here holds a line break, so the whole paragraph stays one line. It ends
        // with the first piece that reaches paragraphLength, and the outer loop looks at the
        // note's length only between paragraphs. A note may therefore exceed its length by a
        // paragraph and a heading.
        while (line.size() < shape.paragraphLength) {
            line += words(random, 6 + random.below(10));
            switch (random.below(8)) {
            case 0: line += u" **"_qs + word(random) + u"** "_qs; break;
            case 1: line += u" ["_qs + word(random) + u"]("_qs + word(random) + u".md) "_qs; break;
            case 2: line += u" *"_qs + word(random) + u"* "_qs; break;
            // Two of the eight values lead here, so about a quarter of the pieces bring in a
            // foreign run; three more only end a sentence.
            case 3:
            case 4: line += u' ' + foreignRun(random) + u' '; break;
            default: line += u". "_qs; break;
            }
        }
        out += line + u"\n\n"_qs;
        if (random.below(3) == 0)
            out += u"## "_qs + words(random, 3) + u"\n\n"_qs;
    }
    return out;
}

QString editorNote(const EditorNoteShape& shape)
{
    Random random(shape.seed);
    QString out = QStringLiteral("---\ntitle: Bench\ntags: [a, b]\n---\n");
    // The distance in units between the starts of two tables: 200000 units and 50 tables give
    // 4000, so table 3 is due once the note holds 12000. A count of zero must not reach the
    // division; the value used instead is never consulted, since the loop tests the count first.
    const qsizetype tableSpacing = shape.tables > 0 ? shape.length / shape.tables : shape.length + 1;
    const qsizetype imageSpacing = shape.images > 0 ? shape.length / shape.images : shape.length + 1;
    int tables = 0;
    int images = 0;
    // All three goals must be met, so reaching the length does not end the note while tables or
    // images are still owed.
    while (out.size() < shape.length || tables < shape.tables || images < shape.images) {
        // Being due is measured against the text written so far, so the first table directly
        // follows the frontmatter and the first image comes right after it. A table wins when both
        // are due. The line breaks around it keep it apart from a paragraph above or below, which
        // could otherwise be read as part of it.
        if (tables < shape.tables && out.size() >= tables * tableSpacing) {
            out += u'\n' + table(random) + u'\n';
            ++tables;
        } else if (images < shape.images && out.size() >= images * imageSpacing) {
            out += image(random, images);
            ++images;
        } else if (out.size() < shape.length) {
            out += block(random);
        } else {
            // Past the length with tables or images still owed: place them at the end.
            out += tables < shape.tables ? u'\n' + table(random) + u'\n' : image(random, images);
            tables < shape.tables ? ++tables : ++images;
        }
    }
    return out;
}

} // namespace vesk::bench
