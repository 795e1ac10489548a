#pragma once

// One Word document (.docx, an Office Open XML package) made into Markdown, with the picture files it
// carries handed back beside the text.
//
// The package is unpacked with Unarchive::extract (the same checks as every archive) into a new folder of
// the caller's scratch folder, which stays in place (the media are read from it); a conversion that fails
// removes it again. Only "word/document.xml", its relationships
// "word/_rels/document.xml.rels" and the entries of "word/media" are read: paragraph styles are judged by
// their identifiers, every list item becomes a "- " bullet, and pictures are not placed in the text.
//
// The document part is read in one streaming pass with QXmlStreamReader without namespace processing:
// elements are matched by their local name (after the first colon) whatever their prefix, attributes by
// their names as written ("w:val"). External entities are never resolved, and the reader's limit on
// entity expansion stays in force, so a DOCTYPE entity bomb fails as a damaged document. Each piece of
// character data the reader delivers is escaped and wrapped in its emphasis markers on its own.
//
// Synchronous on the caller's thread; conversions share nothing.

#include <QString>
#include <QHash>
#include <QStringList>

#include <optional>

namespace vesk::DocxReader {

struct Result {
    QString markdown;  // no frontmatter, no leading or trailing blank line, no final line feed
    QStringList media; // absolute paths of the entries of "word/media", in the file manager's order
};

// Throws what Unarchive::extract throws, and ImportError::unreadableSource when the document part is
// missing or unreadable ("isn't a Word document Vesk can read") or not well-formed ("is damaged").
Result convert(const QString& docxPath, const QString& scratchFolder);

// The Markdown of a document part's XML; absent when the XML is not well-formed. `relationships` maps
// relationship ids to targets.
std::optional<QString> markdownOfDocumentXML(const QByteArray& xml, const QHash<QString, QString>& relationships);
// The relationship map of a relationships part; empty when it is not well-formed.
QHash<QString, QString> relationshipsOfXML(const QByteArray& xml);

} // namespace vesk::DocxReader
