#pragma once

// Generated note files for the note-scan benchmarks: a frontmatter block, then headings, paragraphs with
// wikilinks, Markdown links and tags, task lists, fenced and inline code, quotes and some inline HTML;
// plus one hostile note built to defeat any step that is not linear in its line length. The same seed
// gives the same notes.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace vesk::bench {

// `count` whole note texts of about `approxUnits` UTF-16 units each (LF line endings).
QStringList scanNotes(int count, int approxUnits = 4096, std::uint64_t seed = 7);

// One body of `units` UTF-16 units on a single line, dense with wikilinks (some nested and some never
// closed), tags, "<" characters and tags, backticks, Markdown links and unclosed brackets.
QString worstCaseScanBody(int units = 200000, std::uint64_t seed = 11);

} // namespace vesk::bench
