#pragma once

// The two whole-note refinements the assistant offers (clarify, deepen): their prompts, the split of a note
// into its untouched frontmatter block and the body that is sent, and the way back from the model's reply
// to a proposed body. Models wrap answers in code fences, add closing remarks and drop image embeds; the
// reply is cleaned, dropped file references are put back near where they stood, and the body's leading and
// trailing line breaks are restored, so a proposal differs from the body only where the wording changed.
//
// Everything here is pure and may run on any thread. Nothing throws: a reply that yields no usable text
// gives no proposal.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

enum class NoteRefinement { clarify, deepen };

namespace noterefinement {

// The longest body, in characters (grapheme clusters), that is sent for a whole-note refinement.
inline constexpr qsizetype maxBodyCharacters = 24000;

// [clarify, deepen].
const std::vector<NoteRefinement>& allCases();
// "clarify" or "deepen"; also the id.
QString rawValue(NoteRefinement refinement);
// Exactly one of the two raw values (case-sensitive); absent for anything else.
std::optional<NoteRefinement> fromRawValue(const QString& raw);
// Menu title ("Rewrite Clearly", "Add Depth").
QString title(NoteRefinement refinement);
// Name of the symbol image shown beside the title.
QString symbol(NoteRefinement refinement);
// One sentence shown under the title.
QString summary(NoteRefinement refinement);
// The system prompt of the refinement.
QString instruction(NoteRefinement refinement);

// One reference to a file in a text: the link target or embedded file name as written, and the
// zero-based index of the "\n"-separated line holding it.
struct FileReference {
    QString target;
    qsizetype line = 0;

    friend bool operator==(const FileReference&, const FileReference&) = default;
};

// (prefix, body): the note's frontmatter block unchanged and its body; prefix + body is always the note.
// A note whose parsed body is not a byte-exact suffix of its text gives an empty prefix.
std::pair<QString, QString> split(const QString& note);

// The reply without a wrapping code fence or a trailing remark after one, trimmed of white space and
// line breaks. A fenced block labelled with another language than Markdown or plain text stays fenced
// unless its last line is a bare fence.
QString clean(const QString& reply);

// Given lines whose first one opens a fenced block, the index of the bare fence that closes it with only
// a short remark (see `isChatter`) after it. Fences of inner code blocks are paired and skipped, so a
// fenced answer that itself holds a code block is not cut at the inner block's closing fence. Absent when
// no such fence exists (or with fewer than two lines).
std::optional<qsizetype> enclosingClose(const QStringList& lines);

// Whether lines after a closing fence are only a remark: at most two non-blank lines, each at most 160
// characters, holding no link or backtick and not shaped like a heading, list item, quote or table row.
bool isChatter(const QStringList& lines);

// Every file reference of the text in line order: images (also web images), links to files that are not
// notes (web and mail links excluded) and wiki embeds.
std::vector<FileReference> fileReferences(const QString& text);

// The refined text with every line of the body that held a file reference missing from the refined text
// put back: under its kept heading or after its paragraph, else at the start or end by where it stood.
QString restoringFiles(const QString& refined, const QString& body);

// Where old line `originalLine` goes among `current`; see restoringFiles.
qsizetype insertionIndex(qsizetype originalLine, const QStringList& original, const QStringList& current,
                         bool appendByDefault);

// The text between the body's leading line breaks and (at most one of) its final line break.
QString rewrap(const QString& text, const QString& body);

// The proposed new body for a reply, or absent when the reply yields nothing or repeats the body.
std::optional<QString> proposal(const QString& reply, const QString& body);

// "Apply that to this note:", two line feeds and the body.
QString userMessage(const QString& body);

} // namespace noterefinement
} // namespace vesk
