#include "Editor/InlineSpanReading.h"

#include "SpanTestPrinters.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using MarkdownSpans::InlineReading;
using MarkdownSpans::Span;

// The spans of every line of `text`, read as a freshly opened note reads them.
QList<QList<Span>> freshSpans(const QString& text)
{
    BlockRoles roles;
    roles.reset(text, std::nullopt);
    InlineReading reading;
    QList<QList<Span>> out;
    for (qsizetype line = 0; line < roles.lineCount(); ++line)
        out.append(reading.lineSpans(text, roles, line, 0));
    return out;
}

struct Edit {
    const char* what;
    QString find;     // the edit goes at the first occurrence of this
    qsizetype offset; // units into it
    qsizetype removed;
    QString inserted;
};

// A note typed into edit after edit: the definitions the reading keeps from one edit to the next must give
// the same spans as reading the note anew, whether the edit left them alone, moved them or changed them.
TEST(InlineSpanReading, DefinitionsKeptAcrossEditsMatchAFreshReading)
{
    QString text = u"# Notes\n\nSee [foo] and [bar] here.\n\nMore text.\n\n[foo]: /u\n"_qs;
    const Edit edits[] = {
        {"typing in a paragraph away from the definitions", u"More text."_qs, 4, 0, u"x"_qs},
        {"lines added above the definitions", u"# Notes\n"_qs, 8, 0, u"Para one.\n\nPara two.\n\n"_qs},
        {"the definition's bracket deleted after the lines above it moved, so it reads as text", u"[foo]: /u"_qs, 0, 1,
         QString()},
        {"the bracket put back", u"foo]: /u"_qs, 0, 0, u"["_qs},
        {"the definition's label changed", u"[foo]: /u"_qs, 3, 1, u"x"_qs},
        {"the label put back", u"[fox]: /u"_qs, 3, 1, u"o"_qs},
        {"a new definition typed on a line of its own", u"[foo]: /u\n"_qs, 10, 0, u"[bar]: /b\n"_qs},
        {"the blank line above the definitions removed, so they join the paragraph", u"Morex text.\n\n"_qs, 12, 1,
         QString()},
        {"the blank line put back", u"Morex text.\n"_qs, 12, 0, u"\n"_qs},
        {"a fence opened between the links and the definitions", u"Morex text."_qs, 0, 0, u"```\n"_qs},
        {"the fence closed again", u"```\n"_qs, 0, 4, QString()},
        {"lines removed above the definitions", u"Para one.\n\n"_qs, 0, 11, QString()},
        {"the definition's destination line broken", u"[bar]: /b"_qs, 6, 0, u"\n"_qs},
    };

    BlockRoles roles;
    roles.reset(text, std::nullopt);
    InlineReading reading;
    int revision = 0;
    // Read the link line once so the definitions are in hand before the first edit.
    for (qsizetype line = 0; line < roles.lineCount(); ++line)
        reading.lineSpans(text, roles, line, revision);

    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const qsizetype at = text.indexOf(edit.find);
        ASSERT_GE(at, 0);
        const qsizetype start = at + edit.offset;
        const qsizetype lineShift = edit.inserted.count(u'\n') - QStringView(text).sliced(start, edit.removed).count(u'\n');
        text.replace(start, edit.removed, edit.inserted);
        ++revision;
        const BlockRoles::Changed changed = roles.edit(text, std::nullopt, start, edit.removed, edit.inserted.size());
        reading.followEdit(text, roles, changed, lineShift, revision);

        const QList<QList<Span>> expected = freshSpans(text);
        ASSERT_EQ(roles.lineCount(), expected.size());
        for (qsizetype line = 0; line < roles.lineCount(); ++line)
            EXPECT_EQ(reading.lineSpans(text, roles, line, revision), expected[line]) << "line " << line << "\n" << text.toStdString();
    }
}

} // namespace
} // namespace vesk
