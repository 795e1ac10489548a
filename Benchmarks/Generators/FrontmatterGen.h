#pragma once

// Generated notes with varied frontmatter for the frontmatter benchmarks: scalars, quoted strings, dates
// and date-times, flow and block lists, literal blocks, comments, and bodies of a few paragraphs. The same
// seed gives the same notes.

#include <QStringList>
#include <cstdint>

namespace vesk::bench {

// `count` whole note texts (LF line endings; every eighth note uses CR LF, every tenth has no frontmatter).
QStringList frontmatterNotes(int count, std::uint64_t seed = 42);

} // namespace vesk::bench
