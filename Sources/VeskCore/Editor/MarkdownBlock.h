#pragma once

// One block of a note, as the editor's block commands see it: a list item with what is nested under it, or a
// block as CommonMark reads it, with the kind of block it is. Line numbers count lines split at "\n" only, from 0.

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

namespace vesk {

struct MarkdownBlock {
    // The kind of a block or line. `tag` says which case it is; only the field that belongs to that case
    // carries a value (build kinds with the named constructors so the others stay at their defaults).
    // Two kinds are equal when they are the same case with equal values; unused fields are not compared.
    struct Kind {
        enum class Tag { heading, ordered, task, callout, code, paragraph, bullet, quote, divider, table, blank };

        Tag tag = Tag::paragraph;
        int level = 0;                   // heading: 1 to 6 when classified
        qint64 number = 0;               // ordered: the item's number
        bool done = false;               // task
        QString type;                    // callout: the type as written between "[!" and "]"
        std::optional<QString> language; // code: the text after the opening fence, absent when empty

        static Kind heading(int level)
        {
            Kind kind = of(Tag::heading);
            kind.level = level;
            return kind;
        }
        static Kind ordered(qint64 number)
        {
            Kind kind = of(Tag::ordered);
            kind.number = number;
            return kind;
        }
        static Kind task(bool done)
        {
            Kind kind = of(Tag::task);
            kind.done = done;
            return kind;
        }
        static Kind callout(QString type)
        {
            Kind kind = of(Tag::callout);
            kind.type = std::move(type);
            return kind;
        }
        static Kind code(std::optional<QString> language)
        {
            Kind kind = of(Tag::code);
            kind.language = std::move(language);
            return kind;
        }
        static Kind paragraph() { return of(Tag::paragraph); }
        static Kind bullet() { return of(Tag::bullet); }
        static Kind quote() { return of(Tag::quote); }
        static Kind divider() { return of(Tag::divider); }
        static Kind table() { return of(Tag::table); }
        static Kind blank() { return of(Tag::blank); }
        // A kind of the given case with every value at its default.
        static Kind of(Tag tag)
        {
            Kind kind;
            kind.tag = tag;
            return kind;
        }

        // The title of the kind in the turn-into menu: "Heading 2", "Numbered list", "To-do list", ...
        QString displayName() const;
        // True for ordered, task and bullet.
        bool isListItem() const;
        // The Markdown that begins a line of this kind ("## ", "4. ", "- [ ] ", "> [!note] ", "- ", "> "),
        // empty for code, paragraph, divider, table and blank. `number` is used by ordered only; a heading's
        // level is limited to 1 through 6 here.
        QString marker(qint64 number = 0) const;

        friend bool operator==(const Kind& a, const Kind& b);
    };

    // A closed range of line numbers: `first` through `last`, both included.
    struct LineRange {
        qsizetype first = 0;
        qsizetype last = 0;

        qsizetype count() const { return last - first + 1; }
        bool contains(qsizetype line) const { return line >= first && line <= last; }
        friend bool operator==(const LineRange&, const LineRange&) = default;
    };

    Kind kind;
    LineRange lineRange;
    qsizetype indent = 0; // the indent level of the block's first line
    // The classified line's content; for a code block its language text (possibly empty), for a table
    // its first line trimmed.
    QString content;

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

} // namespace vesk
