#pragma once

// How one block (one line of the note) is laid out, beside its text: the record the editor's document layout
// reads. It lives in the block's user data, so setting it never touches the text or the undo stack. The
// highlighter owns `collapsed` and `indent`; the text view owns the room under a line (thumbnails) and the
// reserved height of a table grid.

#include <QTextBlock>
#include <QTextBlockUserData>

namespace vesk {

class BlockPresentation : public QTextBlockUserData {
public:
    bool collapsed = false;  // every character and the break are hidden: the line takes no height
    qreal indent = 0;        // left indent of every line of the block (quotes, callouts)
    qreal minimumHeight = 0; // the block is at least this tall (the room of a table grid under its last row)
    bool tableGap = false;   // the block is the last source row of a table drawn as a grid
    qreal spacingAfter = 0;  // extra room under the block (an image thumbnail)

    // Kept by the document layout: the block's height at `layoutWidth` in layout `generation`.
    qreal height = -1;
    qreal layoutWidth = -1;
    quint64 generation = 0;

    // The record of a block, made when the block has none. Never null for a valid block.
    static BlockPresentation* of(const QTextBlock& block);
    // The record when there is one, else null.
    static const BlockPresentation* find(const QTextBlock& block);
};

} // namespace vesk
