// The editor's inline spans while a note is typed into: a reading that follows each edit (keeping the note's
// link reference definitions when the edit leaves them alone) gives every line the spans a fresh reading of
// the edited note gives it.
//
// Input: one byte for the number of edits (up to four), three bytes per edit (where, how many units it
// removes, which piece it types), then the note.

#include "FuzzSupport.h"

#include "Editor/BlockRoles.h"
#include "Editor/InlineSpanReading.h"
#include "Markdown/MarkdownSpans.h"

using namespace vesk;

namespace {

// Pieces that make, break, move or hide definitions and the links that use them.
const char16_t* const pieces[] = {
    u"\n", u"\n\n", u"[a]: /u\n", u"[a]", u"]", u":", u"[", u"x", u" ", u"```\n", u"> ", u"- ", u"\t", u"<div>\n",
    u"    ", u"---\n", u"[b]:\n/v \"t\"\n", u"=\n", u"\\",
};

QList<QList<MarkdownSpans::Span>> freshSpans(const QString& text)
{
    BlockRoles roles;
    roles.reset(text, MarkdownSpans::frontmatterRange(text));
    MarkdownSpans::InlineReading reading;
    QList<QList<MarkdownSpans::Span>> out;
    for (qsizetype line = 0; line < roles.lineCount(); ++line)
        out.append(reading.lineSpans(text, roles, line, 0));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 2048)
        return 0;
    const size_t edits = std::min<size_t>(data[0] % 5, (size - 1) / 3);
    const uint8_t* edit = data + 1;
    QString text = fuzz::textOf(edit + 3 * edits, size - 1 - 3 * edits);

    BlockRoles roles;
    roles.reset(text, MarkdownSpans::frontmatterRange(text));
    MarkdownSpans::InlineReading reading;
    int revision = 0;
    for (qsizetype line = 0; line < roles.lineCount(); ++line)
        reading.lineSpans(text, roles, line, revision);

    for (size_t k = 0; k < edits; ++k, edit += 3) {
        const qsizetype start = qsizetype(edit[0]) * (text.size() + 1) / 256;
        const qsizetype removed = std::min<qsizetype>(edit[1] % 8, text.size() - start);
        const QString inserted = QString::fromUtf16(pieces[edit[2] % std::size(pieces)]);
        const qsizetype lineShift = inserted.count(u'\n') - QStringView(text).sliced(start, removed).count(u'\n');
        text.replace(start, removed, inserted);
        ++revision;
        const BlockRoles::Changed changed =
            roles.edit(text, MarkdownSpans::frontmatterRange(text), start, removed, inserted.size());
        reading.followEdit(text, roles, changed, lineShift, revision);

        const QList<QList<MarkdownSpans::Span>> expected = freshSpans(text);
        FUZZ_CHECK(roles.lineCount() == expected.size(), text);
        for (qsizetype line = 0; line < roles.lineCount(); ++line)
            FUZZ_CHECK(reading.lineSpans(text, roles, line, revision) == expected[line], text);
    }
    return 0;
}
