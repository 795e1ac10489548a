#pragma once

// What each line of a note is, as CommonMark reads it (cmark-gfm through `CommonMarkTree`): the innermost
// block that holds the line (paragraph, heading, code, HTML, table row, thematic break), the block quotes
// around it with the place of their ">" markers, and the list item markers that begin on it. The editor's
// styling reads these roles; it never decides on its own what a line is.
//
// The lines are split at "\n" only and counted from 0. A frontmatter block at the start of the note (the
// caller's `frontmatter`, whole lines from 0) is not Markdown: its lines have their own role and the
// reading starts after it.
//
// The reading is lazy and follows edits without reading the whole note again. cmark-gfm reads a note line
// by line, so the roles of the lines before a line depend only on the text before it; and a line where a
// top-level block, or an item of a top-level list, begins closes everything before it and is read the same
// whatever came before. Such a line (a unit start) is a place to start reading again. So:
// - roles are read forward in chunks that end at a unit start, as far as a caller asks;
// - an edit is read again from the last unit start before the edited lines up to the first unit start after
//   them that was a unit start before the edit too: from there on, the same text is read the same way, and
//   the roles known before are kept, moved by the lines the edit added or removed;
// - a reading that meets no such place soon (a fence opened above a long note) stops a good way past the
//   edit at a place to start again, and the rest is read lazily. Inside a top-level fenced block every line
//   is such a place: it is read as its opening fence followed by the lines from there.
// The roles are always those a reading of the whole note gives.
//
// Offsets in a role are UTF-16 offsets within the line. Not thread-safe; one owner.

#include "Markdown/TextRange.h"

#include <QStringView>

#include <optional>
#include <vector>

namespace vesk {

struct LineRole {
    enum class Leaf : quint8 {
        blank,           // no block holds text here: an empty line, or only a container's markers
        paragraph,
        heading,         // an ATX heading ("## Title")
        setextText,      // a text line of a setext heading
        setextUnderline, // the "===" or "---" under it
        fence,           // the opening or closing fence of fenced code
        code,            // a line of code: between fences, or indented
        html,            // a line of an HTML block
        tableHeader,
        tableDelimiter,
        tableRow,
        thematicBreak,
        other,           // text no block holds (a link reference definition)
        frontmatter,
    };
    enum class Item : quint8 { none, bullet, ordered, task, doneTask };

    Leaf leaf = Leaf::blank;
    quint8 headingLevel = 0; // headings and setext lines
    quint8 quoteDepth = 0;   // block quotes holding the line (a lazy line's included)
    Item item = Item::none;  // the innermost list item that begins on this line
    bool unitStart = false;  // a top-level block or an item of a top-level list begins here
    bool topLevelFenced = false; // a line of a fenced code block that no container holds
    // Where the markers of the block quotes stand on this line: from `quoteFrom` (the first ">", or the line's
    // start when only spaces come before it) to `quoteTo` (after the last ">" and the one space after it).
    // Both 0 when the line shows no ">" of its quotes (a lazy line, or none).
    qint32 quoteFrom = 0;
    qint32 quoteTo = 0;
    // The list markers that begin on this line: from the first marker (or the line's start when only spaces
    // come before it) to where the innermost item's text begins (after its marker, the space after it and a
    // task's check box with the space after that). Both 0 when no item begins here.
    qint32 markerFrom = 0;
    qint32 markerTo = 0;

    bool isCode() const { return leaf == Leaf::code || leaf == Leaf::fence; }
    bool isTable() const { return leaf == Leaf::tableHeader || leaf == Leaf::tableDelimiter || leaf == Leaf::tableRow; }
    bool isHeading() const { return leaf == Leaf::heading || leaf == Leaf::setextText; }

    friend bool operator==(const LineRole&, const LineRole&) = default;
};

class BlockRoles {
public:
    // Lines whose roles an edit changed, [first, end) in the lines after the edit. Empty when none did.
    struct Changed {
        qsizetype first = 0;
        qsizetype end = 0;
        bool isEmpty() const { return end <= first; }
    };

    BlockRoles() = default;

    // Starts over on `text`: nothing is read until a role is asked for.
    void reset(QStringView text, std::optional<TextRange> frontmatter);
    // Follows an edit: `text` is the text after it, in which `added` units at `start` took the place of
    // `removed` units. Reads again what the edit may have changed among the lines already read, and answers
    // the lines whose roles changed (the edited lines always among them). `text` must be the text the roles
    // were last given with that edit applied.
    Changed edit(QStringView text, std::optional<TextRange> frontmatter, qsizetype start, qsizetype removed,
                 qsizetype added);

    qsizetype lineCount() const { return qsizetype(m_lineStarts.size()); }
    // The line holding `offset` (an offset on a "\n" belongs to the line it ends) and where a line starts,
    // in the text the roles follow.
    qsizetype lineAt(qsizetype offset) const { return lineAtOffset(offset); }
    qsizetype lineStart(qsizetype line) const
    {
        return line >= 0 && line < lineCount() ? m_lineStarts[size_t(line)] : -1;
    }
    // The role of `line`, read now when it was not yet. `text` is the text the roles follow. A line past
    // the end has the blank role.
    const LineRole& role(QStringView text, qsizetype line);
    // Reads every line now.
    void readAll(QStringView text);
    // How many lines from the top have been read.
    qsizetype linesRead() const { return m_known; }

    // The roles of every line of `text`, read whole in one go (the reference the lazy reading equals).
    static std::vector<LineRole> readWhole(QStringView text, std::optional<TextRange> frontmatter);

private:
    // Where a reading stopped: a unit start, or (`fenceLine` set) a line of the top-level fenced block that
    // opens on `fenceLine`, which is read again from there by reading its opening fence first. `forced`
    // when the reading gave up on a place `accept` took.
    struct Stop {
        qsizetype line = 0;
        qsizetype fenceLine = -1;
        bool forced = false;
    };
    // Reads the lines from `from` (a unit start, or a line inside the top-level fenced block opening on
    // `fenceLine`) in chunks until it has read `through` and met a unit start that `accept` takes, or, a
    // good way past `through`, any place to start again; the roles of the lines from `from` to the stop are
    // appended to `out`.
    template <typename Accept>
    Stop readFrom(QStringView text, qsizetype from, qsizetype fenceLine, qsizetype through, Accept&& accept,
                  std::vector<LineRole>& out) const;
    qsizetype lineAtOffset(qsizetype offset) const;
    qsizetype bodyLine(QStringView text, std::optional<TextRange> frontmatter) const;

    std::vector<qsizetype> m_lineStarts{0}; // offset of each line's start
    std::vector<LineRole> m_roles;          // the lines read, [0, m_known)
    qsizetype m_known = 0;                  // lines read; a place to start again (see Stop) or the line count
    qsizetype m_knownFence = -1;            // the opening fence when m_known lies in a top-level fenced block
    qsizetype m_body = 0;                   // the first line after the frontmatter
    LineRole m_blank;
};

} // namespace vesk
