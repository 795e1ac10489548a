#pragma once

// What the note scan reads out of a note body: title, links, tags, headings, tasks, block ids, word count
// and excerpt. A plain value; every offset and range is in UTF-16 code units from the start of the text
// that was scanned, and every line number is a 0-based index of a "\n"-separated line of that text.

#include "Markdown/TextRange.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace vesk {

struct NoteScan {
    struct Wikilink {
        QString target;                 // trimmed; empty when the link names only a heading or block
        std::optional<QString> heading; // trimmed
        std::optional<QString> blockID; // as written after "#^"
        std::optional<QString> alias;   // trimmed; present but empty for [[Note|]]
        bool isEmbed = false;           // written ![[...]]
        TextRange range;                // from "[[" (or the "!" of an embed) through the closing "]]"

        friend bool operator==(const Wikilink&, const Wikilink&) = default;
    };

    // A link or image as CommonMark reads it: inline (`[text](dest "title")`, `[text](<dest>)`) or through a
    // reference definition (`[text][ref]`, `[text][]`, `[text]`). Autolinks are not Markdown links here.
    struct MarkdownLink {
        QString text; // between the brackets, as written; may be empty
        QString url;  // the destination as CommonMark reads it: without angle brackets and title, backslash
                      // escapes and character references resolved, percent escapes as written; never empty
        bool isImage = false;
        // From the "[" (the "!" of an image) through the ")" of an inline link or the last "]" of a
        // reference; the link's line is the line of its start.
        TextRange range;

        friend bool operator==(const MarkdownLink&, const MarkdownLink&) = default;
    };

    struct Heading {
        qint64 level = 1; // 1 to 6
        QString text;
        qint64 line = 0;

        friend bool operator==(const Heading&, const Heading&) = default;
    };

    struct TaskItem {
        QString text;
        bool done = false;
        qint64 line = 0;

        friend bool operator==(const TaskItem&, const TaskItem&) = default;
    };

    std::optional<QString> title;            // the text of the first level-1 heading, even when empty
    std::vector<Wikilink> wikilinks;         // in order of appearance
    std::vector<MarkdownLink> markdownLinks; // in order of appearance
    QStringList tags;                        // without "#", each text once, in order of first appearance
    std::vector<Heading> headings;
    std::vector<TaskItem> tasks;
    QStringList blockIDs;                    // in order, repeats kept
    qint64 wordCount = 0;
    QString excerpt;                         // at most 200 characters

    friend bool operator==(const NoteScan&, const NoteScan&) = default;
};

} // namespace vesk
