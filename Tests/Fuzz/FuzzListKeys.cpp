// The list keys (Return, Tab, Shift-Tab and the renumbering after them) against cmark-gfm: notes are built
// from the fuzzer's bytes out of the pieces lists are made of (indentation, block quotes, bullets, numbers
// with both delimiters, check boxes, fences, indented code, HTML blocks, headings, breaks, paragraphs and a
// frontmatter), a key is pressed at the end of one line, and cmark-gfm must agree: the lines read as list
// items and their lists are cmark-gfm's, before and after the key, and the caret's list gains or moves
// exactly the item the key made while every other block reads the same. Also, on any text: the edits stay
// inside it and the caret inside the result.

#include "FuzzSupport.h"

#include "CmarkListOracle.h"
#include "Editor/BlockCommands.h"

#include <QStringList>
#include <array>

using namespace vesk;

namespace {

const char* const prefixes[] = {"", "", "", " ", "  ", "   ", "    ", "\t", "> ", ">", "> > ", "   > ", "      ",
                                "     "};
const char* const markers[] = {"",   "",     "1. ", "2. ", "1) ", "3) ", "10. ", "- ",    "* ",  "+ ",
                               "1.", "-",    "- [ ] ", "1.  ", "9. ", "1. - ", "- 1. ", "-\t", "1.\t", "01. "};
const char* const contents[] = {"a",    "b c",   "",     "```",  "~~~",   "````", "```js",   "<div>",
                                "</div>", "<!--", "-->", "# h", "---",   "***",  "===",      "2024. x",
                                "<em>x</em>", "text", "> q", "<x>", "- - -", "1. y", "    code", "*"};

template <size_t N>
const char* pick(const char* const (&table)[N], uint8_t byte)
{
    return table[byte % N];
}

QString noteOf(const uint8_t* data, size_t size)
{
    QString note;
    size_t i = 1;
    if (size > 0 && (data[0] & 1))
        note += QStringLiteral("---\nk: v\n---\n");
    QStringList lines;
    for (; i + 2 < size && lines.size() < 16; i += 3) {
        QString line = QString::fromLatin1(pick(prefixes, data[i])) + QString::fromLatin1(pick(markers, data[i + 1]))
                       + QString::fromLatin1(pick(contents, data[i + 2]));
        if ((data[i] & 0x80) && (data[i + 1] & 0x80))
            line.clear();
        lines << line;
    }
    return note + lines.join(u'\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096 || size < 2)
        return 0;

    // Any text: the edits fit it.
    {
        const QString text = fuzz::textOf(data + 1, size - 1);
        const qsizetype caret = qsizetype(data[0]) * 7 % (text.size() + 1);
        for (const auto key : {BlockModel::ListKey::newline, BlockModel::ListKey::tab, BlockModel::ListKey::backtab}) {
            const BlockModel::ListKeyEdits result = BlockModel::listKey(text, TextRange{caret, 0}, key);
            QString after = text;
            for (const BlockModel::TextEdit& edit : result.edits) {
                FUZZ_CHECK(edit.offset >= 0 && edit.length >= 0 && edit.offset + edit.length <= after.size(), text);
                after.replace(edit.offset, edit.length, edit.text);
            }
            FUZZ_CHECK(result.caret >= 0 && result.caret <= after.size(), text);
        }
    }

    // A note of list pieces, and cmark-gfm's reading of it.
    const QString note = noteOf(data, size);
    const QString agreed = test::cmarkOracle::readingAgrees(note);
    FUZZ_CHECK(agreed.isEmpty(), agreed + QStringLiteral("\n---- in:\n") + note);
    const qsizetype lineCount = note.count(u'\n') + 1;
    const qsizetype line = qsizetype(data[size - 1]) % lineCount;
    qsizetype lineEnd = 0;
    for (qsizetype i = 0; i <= line; ++i)
        lineEnd = note.indexOf(u'\n', i == 0 ? 0 : lineEnd + 1);
    if (lineEnd < 0)
        lineEnd = note.size();
    const auto key = std::array{BlockModel::ListKey::newline, BlockModel::ListKey::tab,
                                BlockModel::ListKey::backtab}[size_t(data[size - 2]) % 3];
    const BlockModel::ListKeyEdits result = BlockModel::listKey(note, TextRange{lineEnd, 0}, key);
    const QString after = BlockModel::applied(note, result.edits);
    const QString keyed = test::cmarkOracle::keyAgrees(note, line, true, key, after, result.edits, false);
    FUZZ_CHECK(keyed.isEmpty(), keyed + QStringLiteral("\n---- key %1 on line %2 of:\n").arg(int(key)).arg(line)
                                    + note + QStringLiteral("\n---- after:\n") + after);
    return 0;
}
