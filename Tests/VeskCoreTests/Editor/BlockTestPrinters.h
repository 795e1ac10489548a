/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so each must stay in its
 * type's namespace: global for QString, vesk for the others.
 */
#pragma once

// Readable failure messages for the block and table tests.

#include "Editor/MarkdownBlock.h"
#include "Markdown/TextRange.h"

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vesk {

inline void PrintTo(const TextRange& range, std::ostream* os)
{
    *os << '(' << range.location << ", " << range.length << ')';
}

inline void PrintTo(const MarkdownBlock::Kind& kind, std::ostream* os)
{
    *os << kind.displayName().toStdString();
    // Adds the field that belongs to the tag: an ordered kind numbered 3 ends in " #3".
    switch (kind.tag) {
    case MarkdownBlock::Kind::Tag::ordered:
        *os << " #" << kind.number;
        break;
    case MarkdownBlock::Kind::Tag::task:
        *os << (kind.done ? " done" : " open");
        break;
    case MarkdownBlock::Kind::Tag::callout:
        *os << " [" << kind.type.toStdString() << ']';
        break;
    // An unset language must not be dereferenced; "(none)" also tells it from an empty one.
    case MarkdownBlock::Kind::Tag::code:
        *os << " language " << (kind.language ? kind.language->toStdString() : "(none)");
        break;
    default:
        break;
    }
}

} // namespace vesk
