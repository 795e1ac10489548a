// The inserter ("/") and link-picker ("[[") triggers: opening them as their characters are typed,
// following the query as the caret moves, and applying or dismissing a choice.

#include "Editor/MarkdownTextView.h"

#include "Editor/MarkdownTextViewDelegate.h"

#include <QTextDocument>

namespace vesk {

QRect MarkdownTextView::anchorRect() const
{
    return cursorRect();
}

void MarkdownTextView::handleTypedText(const QString& typed)
{
    // The caret is read after the typed character has gone in, so the character to examine sits
    // just before it.
    const QString text = string();
    const qsizetype c = selectedRange().location;
    if (typed == u"/") {
        const qsizetype t = c - 1;
        if (t < 0 || text[t] != u'/')
            return;
        // The inserter opens only at the start of the text, after a newline or after a space, so
        // the slash in "a/b" stays plain text.
        if (t == 0 || text[t - 1] == u'\n' || text[t - 1] == u' ') {
            inserterTriggerLocation = t;
            if (mdDelegate)
                mdDelegate->showInserter(this, QString(), anchorRect());
        }
        return;
    }
    // The trigger is stored as the position after both brackets, whereas the inserter's is that of
    // the slash itself. The query arithmetic below depends on this difference.
    if (c >= 2 && QStringView(text).mid(c - 2, 2) == u"[[") {
        linkTriggerLocation = c;
        if (mdDelegate)
            mdDelegate->showLinkPicker(this, QString(), anchorRect());
        return;
    }
    updateActiveQuery();
}

void MarkdownTextView::updateActiveQuery()
{
    if (!inserterTriggerLocation && !linkTriggerLocation)
        return;
    const QString text = string();
    const qsizetype c = selectedRange().location;
    if (inserterTriggerLocation) {
        const qsizetype t = *inserterTriggerLocation;
        // A caret at or before the slash has left the query.
        if (t >= c || c > text.size()) {
            dismissPopovers();
            return;
        }
        // With "/he" at the start of the text and the caret at 3, t is 0 and the query is the two
        // characters from 1, "he".
        const QString query = text.mid(t + 1, c - t - 1);
        if (query.contains(u' ') || query.contains(u'\n')) {
            dismissPopovers();
            return;
        }
        if (mdDelegate)
            mdDelegate->showInserter(this, query, anchorRect());
    }
    if (linkTriggerLocation) {
        const qsizetype l = *linkTriggerLocation;
        // Here the caret may equal the trigger: that is the empty query straight after the
        // brackets.
        if (c < l || c > text.size()) {
            dismissPopovers();
            return;
        }
        const QString query = text.mid(l, c - l);
        // Unlike the inserter's query, a link query may contain spaces; only a newline ends it.
        if (query.contains(u'\n')) {
            dismissPopovers();
            return;
        }
        if (mdDelegate)
            mdDelegate->showLinkPicker(this, query, anchorRect());
    }
}

void MarkdownTextView::dismissPopovers()
{
    inserterTriggerLocation.reset();
    linkTriggerLocation.reset();
    if (mdDelegate)
        mdDelegate->closePopover();
}

void MarkdownTextView::applyInserter(const MarkdownBlock::Kind& kind)
{
    if (!inserterTriggerLocation)
        return;
    const qsizetype t = *inserterTriggerLocation;
    const qsizetype c = selectedRange().location;
    {
        const EditGroup group(*this);
        // Removes the slash and the query typed after it. The max turns a caret before the slash
        // into an empty range instead of a reversed one.
        replace(TextRange::fromBounds(t, std::max(t, c)), QString());
        inserterTriggerLocation.reset();
        if (mdDelegate)
            mdDelegate->closePopover();
        if (kind.tag == MarkdownBlock::Kind::Tag::divider) {
            const TextRange selection = selectedRange();
            replace(selection, QStringLiteral("---\n"));
            // The inserted text is four characters long, so the caret lands at the start of the
            // line below the divider.
            setSelectedRange(TextRange{selection.location + 4, 0});
            return;
        }
        turnSelectionInto(kind);
    }
    const TextRange line = caretLine();
    const QString text = string();
    // The caret goes before the line's newline, not after it, which would be the next line. A last
    // line without a newline uses its plain end.
    const qsizetype end = line.length > 0 && text[line.end() - 1] == u'\n' ? line.end() - 1 : line.end();
    setSelectedRange(TextRange{end, 0});
}

void MarkdownTextView::applyLink(const QString& target)
{
    if (!linkTriggerLocation)
        return;
    const qsizetype l = *linkTriggerLocation;
    const qsizetype c = selectedRange().location;
    // Only the query is replaced, as the opening brackets lie before l: "[[No" with target "Notes"
    // becomes "[[Notes]]".
    replace(TextRange::fromBounds(l, std::max(l, c)), target + QStringLiteral("]]"));
    linkTriggerLocation.reset();
    if (mdDelegate)
        mdDelegate->closePopover();
}

} // namespace vesk
