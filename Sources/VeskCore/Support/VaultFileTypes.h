#pragma once

// The vault's fixed tables of file names and extensions. Every table holds lower-case entries; the
// predicates lower-case the extension they are given first, so "Notes.MD" is a note and "Photo.PNG" an
// attachment. Folder names are compared exactly. The tables are built once, on first use, and are safe
// to read from any thread.

#include <QStringList>
#include <QStringView>

namespace vesk::VaultFileTypes {

// ".vesk", ".obsidian", ".trash", ".git", ".svn", "node_modules", ".DS_Store", "__pycache__",
// ".stfolder", ".stversions": folders the vault walk never enters (besides every folder whose name
// begins with ".").
const QStringList& ignoredDirectories();
// "md", "markdown", "mdown", "txt".
const QStringList& noteExtensions();
// "html", "htm".
const QStringList& pageExtensions();
// "css".
const QStringList& stylesheetExtensions();
// The page extensions followed by the stylesheet extensions.
const QStringList& documentExtensions();
// The eighteen extensions that make a file an attachment: "png", "jpg", "jpeg", "gif", "heic", "heif",
// "webp", "tiff", "tif", "bmp", "svg", "pdf", "m4a", "wav", "caf", "mp3", and the Windows metafiles "emf"
// and "wmf" that Word documents keep drawings in.
const QStringList& attachmentExtensions();
// The attachment extensions of the pictures the editor draws (the formats Qt's image readers read here):
// "png", "jpg", "jpeg", "gif", "webp", "tiff", "tif", "bmp", "svg". An embed of any other file is shown
// by its name.
const QStringList& drawnPictureExtensions();
// The file types a link names by their extension alone, as a file other than a note: the attachment
// extensions, the document extensions, and other pictures, audio, video, office documents and the like
// ("mp4", "docx", "canvas", ...). A link's target with any other text after its last "." ("Dr. Smith",
// "Meeting 2024.01.05") may name a note.
const QStringList& linkedFileExtensions();

// Exact, case-sensitive test of a folder's own name (not a path).
bool isIgnoredDirectory(QStringView folderName);

// Each takes an extension without its dot ("MD", "png") and compares it lower-cased.
bool isNoteExtension(QStringView extension);
bool isPageExtension(QStringView extension);
bool isStylesheetExtension(QStringView extension);
bool isDocumentExtension(QStringView extension);
bool isAttachmentExtension(QStringView extension);
bool isDrawnPictureExtension(QStringView extension);
bool isLinkedFileExtension(QStringView extension);

// The text after the last "." of the last "/"-separated component of a path or file name, or an empty
// view when that component has no "." ("a/b.c/README" has none; "a." gives "").
QStringView pathExtension(QStringView path);

} // namespace vesk::VaultFileTypes
