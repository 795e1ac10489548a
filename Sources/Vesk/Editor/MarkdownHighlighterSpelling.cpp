// Spelling marks: the visible words of a line that the spell checker refuses are underlined, except words
// the styling left unchecked (code, link targets, addresses, markup) and words joined to a path, address
// or file name.

#include "Editor/MarkdownHighlighter.h"

#include "Editor/SpellChecker.h"

#include <QTextBoundaryFinder>

namespace vesk {

namespace {

// A word joined to the next letter or digit by a path, address or file-name separator ("notes/plan.md",
// "example.com", "a@b"): part of a link target or file name shown as source, not prose to spell-check.
bool joinedBySeparator(QStringView line, qsizetype start, qsizetype end)
{
    const auto separator = [](QChar c) {
        return c == u'/' || c == u'\\' || c == u'.' || c == u':' || c == u'@' || c == u'_';
    };
    const bool before = start >= 2 && separator(line[start - 1]) && line[start - 2].isLetterOrNumber();
    const bool after = end + 1 < line.size() && separator(line[end]) && line[end + 1].isLetterOrNumber();
    return before || after;
}

} // namespace

void MarkdownHighlighter::markSpelling(LineStyleBuffer& buffer, QStringView line)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line.toString());
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            const QStringView word = line.mid(start, next - start);
            bool letters = false;
            bool visible = true;
            for (qsizetype i = 0; i < word.size(); ++i) {
                letters = letters || word[i].isLetter();
                visible = visible && !buffer.at(start + i).isHidden() && !buffer.isUnchecked(start + i);
            }
            if (letters && visible && !joinedBySeparator(line, start, next) && !m_spellChecker->isCorrect(word))
                buffer.forEach(TextRange{start, word.size()}, [](CharStyle& c) { c.spellingMark = true; });
        }
        start = next;
    }
}

} // namespace vesk
