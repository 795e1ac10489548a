#pragma once

// A deterministic Markdown note for the editor's text-model benchmarks: frontmatter, headings, paragraphs
// with inline styles, links, tags and inline HTML, lists and tasks, quotes and callouts, fenced code,
// pipe tables and image embeds (Markdown images and img tags), spread evenly through the note.

#include <QString>

namespace vesk::bench {

struct EditorNoteShape {
    qsizetype length = 200000; // UTF-16 units, reached or just passed
    int tables = 50;
    int images = 100;
    unsigned seed = 11;
};

QString editorNote(const EditorNoteShape& shape = {});

// A note of long paragraphs, each one line of about `paragraphLength` units: prose with inline styles and
// links among Latin words, runs of Chinese and Japanese and emoji (so fallback fonts are needed), short
// headings between them.
struct LongParagraphShape {
    qsizetype length = 200000;
    qsizetype paragraphLength = 12000;
    unsigned seed = 17;
};

QString longParagraphNote(const LongParagraphShape& shape = {});

} // namespace vesk::bench
