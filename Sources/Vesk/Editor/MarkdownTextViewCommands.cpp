// Editing commands, each made of calls to the one edit primitive: new lines that continue lists, hard
// breaks, indenting and outdenting, list-aware Backspace, inline markers, links, line prefixes, dividers,
// duplicating and moving blocks, and turning lines into another kind of block.

#include "Editor/MarkdownTextView.h"

#include "Editor/BlockCommands.h"
#include "Editor/BlockModel.h"
#include "Editor/MarkerBackspace.h"
#include "Markdown/MarkdownSpans.h"

#include <QApplication>
#include <QMenu>
#include <QTextDocument>

namespace vesk {
namespace {

// The stretch that differs between two texts: the common prefix and suffix left out, never splitting a
// surrogate pair.
struct Difference {
    // Both texts share start, since all before it is equal. The ends are exclusive: oldEnd counts
    // in the first text, newEnd in the second.
    qsizetype start = 0;
    qsizetype oldEnd = 0;
    qsizetype newEnd = 0;
};

// From "a\nb\n" to "b\na\n" nothing matches in front and one newline matches behind, giving 0, 3
// and 3: only "a\nb" needs replacing.
Difference difference(QStringView a, QStringView b)
{
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(a.size(), b.size());
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    // The last equal unit is the first half of a pair whose second halves differ, so the whole
    // pair goes into the changed stretch.
    if (prefix > 0 && prefix < shorter && a[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // The suffix may not reach back into the prefix. From "a\n" to "a\na\n" the prefix takes both
    // characters of the shorter text, leaving a pure insertion at 2.
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && suffix < shorter - prefix && a[a.size() - suffix].isLowSurrogate())
        --suffix;
    return Difference{prefix, a.size() - suffix, b.size() - suffix};
}

} // namespace

void MarkdownTextView::insertNewline() { applyListKey(BlockModel::ListKey::newline); }

void MarkdownTextView::insertLineBreak()
{
    const TextRange selection = selectedRange();
    replace(selection, QStringLiteral("  \n"));
    // Past the two spaces and the newline.
    setSelectedRange(TextRange{selection.location + 3, 0});
}

void MarkdownTextView::insertTab() { applyListKey(BlockModel::ListKey::tab); }

void MarkdownTextView::insertBacktab() { applyListKey(BlockModel::ListKey::backtab); }

void MarkdownTextView::applyListKey(BlockModel::ListKey key)
{
    const TextRange selection = selectedRange();
    const BlockModel::ListKeyEdits result = BlockModel::listKey(string(), selection, key);
    // With no edits the text and the selection stay as they were.
    if (result.edits.empty())
        return;
    const EditGroup group(*this);
    // Each edit applies to the text left by the ones before it, and its offset is used unshifted,
    // so the order of the list matters.
    for (const BlockModel::TextEdit& edit : result.edits)
        replace(TextRange{edit.offset, edit.length}, edit.text);
    // The caret counts in the edited text, so string() is read again here for the upper bound.
    setSelectedRange(TextRange{std::min(result.caret, string().size()), 0});
}

void MarkdownTextView::deleteBackward()
{
    const TextRange selection = selectedRange();
    // A selection is deleted as such; the marker rules apply to a caret only.
    if (!selection.isEmpty()) {
        replace(selection, QString());
        return;
    }
    // No result means an ordinary Backspace; a result without edits means the key does nothing.
    const std::optional<BlockModel::ListKeyEdits> result = BlockModel::markerBackspace(string(), selection.location);
    if (!result) {
        QTextCursor c = textCursor();
        c.deletePreviousChar();
        // textCursor() hands out a copy, so the view takes up the new caret only when it is set
        // back.
        setTextCursor(c);
        return;
    }
    if (result->edits.empty())
        return;
    const EditGroup group(*this);
    for (const BlockModel::TextEdit& edit : result->edits)
        replace(TextRange{edit.offset, edit.length}, edit.text);
    setSelectedRange(TextRange{std::min(result->caret, string().size()), 0});
}

void MarkdownTextView::toggleInlineMarker(const QString& marker)
{
    const qsizetype n = marker.size();
    const TextRange selection = selectedRange();
    if (selection.isEmpty()) {
        replace(selection, marker + marker);
        // The caret lands between the two markers, ready for typing.
        setSelectedRange(TextRange{selection.location + n, 0});
        return;
    }
    const QString text = string();
    const QString selected = text.mid(selection.location, selection.length);
    // "**word**" also starts and ends with "*". Without this test, asking for italic would strip
    // one star from each side and leave "*word*".
    const bool boldTakenForItalic = marker == u"*" && selected.startsWith(u"**") && selected.endsWith(u"**");
    // The length test keeps one character from serving both markers: "***" starts and ends with
    // "**" but is too short to hold two of them.
    if (selected.size() >= 2 * n && selected.startsWith(marker) && selected.endsWith(marker) && !boldTakenForItalic) {
        replace(selection, selected.mid(n, selected.size() - 2 * n));
        setSelectedRange(TextRange{selection.location, selection.length - 2 * n});
        return;
    }
    // Markers just outside the selection. The bounds come first, so that both lookups stay inside
    // the text.
    if (selection.location >= n && selection.end() + n <= text.size()
        && QStringView(text).mid(selection.location - n, n) == marker
        && QStringView(text).mid(selection.end(), n) == marker) {
        // With "b" selected at 4 in "a **b** c", the stretch from 2 to 7 becomes "b", selected
        // again at 2.
        replace(TextRange::fromBounds(selection.location - n, selection.end() + n), selected);
        setSelectedRange(TextRange{selection.location - n, selection.length});
        return;
    }
    replace(selection, marker + selected + marker);
    // The text stays selected without its markers, so the same command run again finds them
    // outside and removes them.
    setSelectedRange(TextRange{selection.location + n, selection.length});
}

void MarkdownTextView::insertMarkdownLink()
{
    const TextRange selection = selectedRange();
    if (selection.isEmpty()) {
        replace(selection, QStringLiteral("[]()"));
        setSelectedRange(TextRange{selection.location + 1, 0});
        return;
    }
    const QString selected = string().mid(selection.location, selection.length);
    // A selected web address becomes the target and the caret goes to the empty label; any other
    // text becomes the label and the caret goes to the empty target.
    if (selected.startsWith(QLatin1String("http://")) || selected.startsWith(QLatin1String("https://"))) {
        replace(selection, QStringLiteral("[](") + selected + u')');
        setSelectedRange(TextRange{selection.location + 1, 0});
        return;
    }
    replace(selection, u'[' + selected + QStringLiteral("]()"));
    // The 3 stands for "[", "]" and "(". For "word" at 10 the caret goes to 17, just before ")".
    setSelectedRange(TextRange{selection.location + selection.length + 3, 0});
}

void MarkdownTextView::toggleLinePrefix(const QString& prefix)
{
    const TextRange line = caretLine();
    const QString text = string();
    // The comparison is literal: with the prefix "- ", "- a" becomes "a", but "* a" becomes "- *
    // a".
    if (QStringView(text).mid(line.location, line.length).startsWith(prefix))
        replace(TextRange{line.location, prefix.size()}, QString());
    else
        replace(TextRange{line.location, 0}, prefix);
}

void MarkdownTextView::insertWikilink()
{
    const TextRange selection = selectedRange();
    const QString selected = string().mid(selection.location, selection.length);
    replace(selection, QStringLiteral("[[") + selected + QStringLiteral("]]"));
    // The caret stays inside the link, after the selected text and before "]]".
    setSelectedRange(TextRange{selection.location + 2 + selected.size(), 0});
}

void MarkdownTextView::insertDividerLine()
{
    const TextRange selection = selectedRange();
    const QString text = string();
    // In the middle of a line the divider needs a newline in front to get a line of its own. The
    // test for 0 keeps the lookup from reading before the text.
    const bool atLineStart = selection.location == 0 || text[selection.location - 1] == u'\n';
    replace(selection, atLineStart ? QStringLiteral("---\n") : QStringLiteral("\n---\n"));
}

void MarkdownTextView::duplicateCurrentBlock()
{
    const QString text = string();
    const std::optional<BlockModel::BlockEdit> edit =
        BlockModel::duplicateBlock(text, lineIndex(selectedRange().location));
    if (!edit)
        return;
    // The edit carries the whole new text; only the stretch that differs is replaced, not the full
    // note.
    const Difference d = difference(text, edit->text);
    replace(TextRange::fromBounds(d.start, d.oldEnd), edit->text.mid(d.start, d.newEnd - d.start));
    // Looked up after the replacement, when the view holds the text with the copy in it.
    setSelectedRange(TextRange{locationOfLine(edit->lineRange.first), 0});
}

void MarkdownTextView::moveCurrentBlock(bool up)
{
    const QString text = string();
    const TextRange selection = selectedRange();
    const std::optional<BlockModel::BlockEdit> edit = BlockModel::moveBlock(text, lineIndex(selection.location), up);
    if (!edit) {
        QApplication::beep();
        return;
    }
    // The caret's column has to be taken before the replacement changes the lines.
    const qsizetype inLine = selection.location - caretLine().location;
    const Difference d = difference(text, edit->text);
    replace(TextRange::fromBounds(d.start, d.oldEnd), edit->text.mid(d.start, d.newEnd - d.start));
    setSelectedRange(TextRange{std::min(locationOfLine(edit->lineRange.first) + inLine, edit->text.size()), 0});
}

void MarkdownTextView::showTurnIntoMenu()
{
    using Kind = MarkdownBlock::Kind;
    const std::vector<Kind> kinds{Kind::paragraph(), Kind::heading(1),  Kind::heading(2),          Kind::heading(3),
                                  Kind::bullet(),    Kind::ordered(1),  Kind::task(false),          Kind::quote(),
                                  Kind::callout(QStringLiteral("note")), Kind::divider()};
    // popup() returns at once, so the menu must outlive this call. It is kept until the next one
    // replaces it.
    delete m_turnIntoMenu;
    m_turnIntoMenu = new QMenu(this);
    for (const Kind& kind : kinds) {
        QAction* action = m_turnIntoMenu->addAction(kind.displayName());
        // The kind is captured by value, as the list is gone when an action fires. The selection
        // is read only then.
        connect(action, &QAction::triggered, this, [this, kind] { turnSelectionInto(kind); });
    }
    const QRect anchor = anchorRect();
    m_turnIntoMenu->popup(viewport()->mapToGlobal(anchor.bottomLeft()));
}

void MarkdownTextView::turnSelectionInto(const MarkdownBlock::Kind& kind)
{
    const QString text = string();
    const TextRange selection = selectedRange();
    const TextRange lines = MarkdownHighlighter::paragraphRange(text, selection);
    QStringView body = QStringView(text).mid(lines.location, lines.length);
    // The last newline is left out of the split, which would otherwise yield an extra empty line,
    // and out of the replaced range, so it stays in the note.
    const bool trailingBreak = body.endsWith(u'\n');
    if (trailingBreak)
        body.chop(1);
    // Each line is turned as CommonMark reads it in the note: what its markers are, and whether it is text
    // at all (a line of code or HTML stays as it is).
    BlockRoles roles;
    // Roles come from the whole note, because a line's meaning can depend on lines above it, such
    // as an opening fence.
    roles.reset(text, MarkdownSpans::frontmatterRange(text));
    qsizetype lineIndex = roles.lineAt(lines.location);
    QStringList out;
    qint64 number = 0;
    for (QStringView line : body.split(u'\n')) {
        if (line.isEmpty())
            out.append(QString());
        else
            out.append(BlockModel::turnInto(line, roles.role(text, lineIndex), kind, ++number));
        // Empty lines count here, to keep the index in step with the note's lines.
        ++lineIndex;
    }
    replace(TextRange{lines.location, body.size()}, out.join(u'\n'));
    setSelectedRange(TextRange{lines.location, 0});
}

} // namespace vesk
