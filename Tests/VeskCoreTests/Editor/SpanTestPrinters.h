/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup when an assertion fails,
 * so each stands in the namespace of the type it prints; elsewhere the lookup would miss it. They
 * are inline because several test sources may include the header. Enums are written as their
 * integer values.
 */
#pragma once

// Readable failure messages for the span, image-embed and table-grid tests.

#include "Editor/BlockTestPrinters.h"
#include "Editor/ImageEmbeds.h"
#include "Editor/MarkdownTableGrid.h"
#include "Markdown/MarkdownSpans.h"

#include <ostream>

namespace vesk {

namespace MarkdownSpans {

inline void PrintTo(const Span& span, std::ostream* os)
{
    *os << "{style " << int(span.style.kind);
    // A field that belongs to one kind is printed for that kind only, so spans differing just in
    // another kind's field print alike.
    if (span.style.kind == Style::Kind::heading)
        *os << " level " << span.style.level;
    if (span.style.kind == Style::Kind::task)
        *os << (span.style.done ? " done" : " open");
    if (span.style.kind == Style::Kind::callout)
        *os << " type " << span.style.type.toStdString();
    if (span.style.kind == Style::Kind::table)
        *os << " row " << int(span.style.rowKind);
    *os << " range (" << span.range.location << ", " << span.range.length << ") markers";
    for (const TextRange& marker : span.markers)
        *os << " (" << marker.location << ", " << marker.length << ')';
    *os << '}';
}

} // namespace MarkdownSpans

// A bare - stands for an absent optional; a present alt is quoted, so an empty one prints as ""
// and stays distinct.
inline void PrintTo(const ImageEmbed& embed, std::ostream* os)
{
    *os << "{range (" << embed.range.location << ", " << embed.range.length << ") line (" << embed.lineRange.location
        << ", " << embed.lineRange.length << ") target \"" << embed.target.toStdString() << "\" width "
        << (embed.maxWidth ? std::to_string(*embed.maxWidth) : "-") << " height "
        << (embed.maxHeight ? std::to_string(*embed.maxHeight) : "-") << " alt "
        << (embed.alt ? '"' + embed.alt->toStdString() + '"' : std::string("-")) << '}';
}

namespace MarkdownTableGrid {

inline void PrintTo(const Run& run, std::ostream* os)
{
    *os << "{style " << int(run.style.kind) << " range (" << run.range.location << ", " << run.range.length << ")}";
}

inline void PrintTo(const Cell& cell, std::ostream* os)
{
    *os << "{\"" << cell.text.toStdString() << "\" runs";
    // This direct call needs the Run overload declared above it.
    for (const Run& run : cell.runs)
        PrintTo(run, os);
    *os << " alignment " << int(cell.alignment) << (cell.isHeader ? " header}" : "}");
}

} // namespace MarkdownTableGrid

} // namespace vesk
