#pragma once

// One Word document (.docx, an Office Open XML package) made into Markdown, with the picture files it
// carries handed back beside the text.
//
// The package is unpacked with Unarchive::extract (the same checks and budget as every archive) into a new folder of
// the caller's scratch folder, which stays in place (the media are read from it); a conversion that fails
// removes it again. Read are the main document part (where the package's relationships "_rels/.rels" put
// it, else "word/document.xml") and its relationships, and where they exist the numbering definitions
// (list levels, numbered or bulleted, start values), the styles (names of paragraph and character
// styles), the footnotes and endnotes (each found through the document's relationship of its type, else
// by its usual name beside the document), and the entries of the "media" folder beside the document.
//
// What the text keeps: headings, bold, italic and struck runs (runs of one format are one span, with
// white space at its edges outside the markers), superscripts and subscripts, links (hyperlink elements
// and HYPERLINK fields, simple or complex), lists with their nesting and numbering, code blocks and inline
// code (the source-code, preformatted and code styles), block quotes (quote and block-text styles),
// tables, footnotes and endnotes (as "[^1]" references with their definitions at the end), and pictures
// in place as "![description](target)". A picture's target is what the caller's PictureLink gives for
// its file; without one, the picture's relationship target as the package writes it (relative to the
// document's folder, for example "media/image1.png"). A picture on the web keeps its address; one whose
// file the package lacks is left out. Of a markup-compatibility choice (AlternateContent) one branch is read:
// its first Choice, else its Fallback.
//
// The document part is read in one streaming pass with QXmlStreamReader without namespace processing:
// elements are matched by their local name (after the first colon) whatever their prefix, attributes by
// their names as written ("w:val"). External entities are never resolved, and the reader's limit on
// entity expansion stays in force, so a DOCTYPE entity bomb fails as a damaged document.
//
// The Markdown reads back in CommonMark (cmark-gfm with its table and strikethrough extensions) as the
// document (DocxMarkdown.h): text is escaped where inline syntax could begin, and each line a paragraph, an
// item or a quote begins is escaped where a block could begin; a manual line break is a hard break ("\" at
// the line's end; a space in a heading or a cell, where no break can stand, and for a page or column break);
// an item's later lines stand at its text's column; emphasis is kept where cmark-gfm reads its markers as
// the document's formats and left out where it would not; a link holds no link (the inner one is kept).
// A table, code or a quote between the items of a list ends the list, and the list goes on after it with
// its next number, as the document's paragraphs stand side by side.
//
// Synchronous on the caller's thread; conversions share nothing.

#include <QString>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk::Unarchive {
struct Budget; // Import/Unarchive.h
}

namespace vesk::DocxReader {

struct Result {
    QString markdown;  // no frontmatter, no leading or trailing blank line, no final line feed
    // Absolute paths of the entries of the media folder, in the file manager's order, then of any other
    // file of the package that a picture of the text shows, in the order of the text.
    QStringList media;
};

// Throws what Unarchive::extract throws, and ImportError::unreadableSource when the document part is
// missing or unreadable ("isn't a Word document Vesk can read") or not well-formed ("is damaged").
// The package counts against the import's budget, and its skipped entries are added to the budget's list
// (named "<document file name>/<entry name>"); the form without a budget keeps one of its own with the
// default limits.
Result convert(const QString& docxPath, const QString& scratchFolder, Unarchive::Budget& budget);
Result convert(const QString& docxPath, const QString& scratchFolder);

// The target a picture's link is written with, given the index in Result::media of the picture's file and
// that file's path. Called during the conversion, on its thread, once for every picture of the text.
using PictureLink = std::function<QString(qsizetype mediaIndex, const QString& file)>;
Result convert(const QString& docxPath, const QString& scratchFolder, Unarchive::Budget& budget, const PictureLink& pictureLink);

// The parts of a package beside the document part; an empty part is a missing one.
struct Parts {
    QHash<QString, QString> relationships; // relationship ids to targets
    QByteArray numbering;                  // "word/numbering.xml"
    QByteArray styles;                     // "word/styles.xml"
    QByteArray footnotes;                  // "word/footnotes.xml"
    QByteArray endnotes;                   // "word/endnotes.xml"
};

// The Markdown of a document part's XML; absent when the XML is not well-formed.
std::optional<QString> markdownOfDocumentXML(const QByteArray& xml, const Parts& parts);
std::optional<QString> markdownOfDocumentXML(const QByteArray& xml, const QHash<QString, QString>& relationships);
// The relationship map of a relationships part; empty when it is not well-formed.
QHash<QString, QString> relationshipsOfXML(const QByteArray& xml);

} // namespace vesk::DocxReader
