/*
 * Answers what kind of file an extension stands for and which folder names are to be skipped. Each
 * extension predicate hands its table to containsLowercased(), which lower-cases the extension and
 * looks for an equal entry; folder names are compared as they are. Some tables are joined from
 * others, so one extension can satisfy several predicates: "html" is a page, a document and a
 * linked file. pathExtension() yields the dotless text that the predicates expect.
 */
#include "Support/VaultFileTypes.h"

#include <unicode/ustring.h>

namespace vesk::VaultFileTypes {

namespace {

// Unicode's full lower case of an extension (root locale), so that "MD", "Md" and "\u212A"-spelled names
// match as they do everywhere else in the vault; ASCII, the common case, without a call into ICU.
QString lowercased(QStringView text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text.toString().toLower();
    // Lower-casing can lengthen a text: U+0130 becomes two UTF-16 units. The 8 spare units cover
    // this for short extensions; nine such characters need 18 units where 17 are there, and take
    // the second call.
    QString out(text.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                  reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        // Must be cleared, as ICU functions return at once when they are handed a failed status.
        // The second buffer has exactly the reported length; the missing terminator only gives a
        // warning, which U_FAILURE does not count.
        status = U_ZERO_ERROR;
        length = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                              reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), "", &status);
    }
    // Falls back to the text as given. It holds a non-ASCII character here and the tables are pure
    // ASCII, so it simply matches nothing.
    if (U_FAILURE(status))
        return text.toString();
    out.resize(length);
    return out;
}

bool containsLowercased(const QStringList& table, QStringView extension)
{
    // pathExtension() gives an empty view for "README" and for "a.", and neither belongs to a
    // table.
    if (extension.isEmpty())
        return false;
    const QString lower = lowercased(extension);
    for (const QString& entry : table) {
        if (entry == lower)
            return true;
    }
    return false;
}

} // namespace

// ".DS_Store" has capitals, so this table cannot be searched with containsLowercased(), which
// would never find it.
const QStringList& ignoredDirectories()
{
    static const QStringList table{
        QStringLiteral(".vesk"),         QStringLiteral(".obsidian"), QStringLiteral(".trash"),
        QStringLiteral(".git"),          QStringLiteral(".svn"),      QStringLiteral("node_modules"),
        QStringLiteral(".DS_Store"),     QStringLiteral("__pycache__"), QStringLiteral(".stfolder"),
        QStringLiteral(".stversions"),
    };
    return table;
}

// None of these appear in linkedFileExtensions(), which keeps notes and linked files apart; an
// entry added here should stay out of the tables joined there.
const QStringList& noteExtensions()
{
    static const QStringList table{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdown"),
                                   QStringLiteral("txt")};
    return table;
}

const QStringList& pageExtensions()
{
    static const QStringList table{QStringLiteral("html"), QStringLiteral("htm")};
    return table;
}

const QStringList& stylesheetExtensions()
{
    static const QStringList table{QStringLiteral("css")};
    return table;
}

const QStringList& documentExtensions()
{
    // Joined through the functions rather than the tables themselves, so both parts are built
    // before they are read, and an extension added to either shows up here and in
    // linkedFileExtensions().
    static const QStringList table = pageExtensions() + stylesheetExtensions();
    return table;
}

const QStringList& attachmentExtensions()
{
    static const QStringList table{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("tiff"),
        QStringLiteral("tif"),  QStringLiteral("bmp"),  QStringLiteral("svg"),  QStringLiteral("pdf"),
        QStringLiteral("m4a"),  QStringLiteral("wav"),  QStringLiteral("caf"),  QStringLiteral("mp3"),
        QStringLiteral("emf"),  QStringLiteral("wmf"),
    };
    return table;
}

// A list of its own, not derived from attachmentExtensions(): a new drawable format has to be
// added to both to stay an attachment. "heic", "heif", "emf" and "wmf" are attachments that are
// left out here.
const QStringList& drawnPictureExtensions()
{
    static const QStringList table{
        QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("webp"),
        QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("bmp"),  QStringLiteral("svg"),
    };
    return table;
}

const QStringList& linkedFileExtensions()
{
    static const QStringList table = attachmentExtensions() + documentExtensions() + QStringList{
        // pictures
        QStringLiteral("avif"), QStringLiteral("ico"),
        // audio
        QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("flac"), QStringLiteral("aac"),
        QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("m4b"), QStringLiteral("3gp"),
        // video
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"), QStringLiteral("webm"), QStringLiteral("mkv"),
        QStringLiteral("ogv"), QStringLiteral("avi"), QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("wmv"),
        // office documents, books and archives
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("ppt"),
        QStringLiteral("pptx"), QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp"), QStringLiteral("rtf"),
        QStringLiteral("csv"), QStringLiteral("pages"), QStringLiteral("numbers"), QStringLiteral("key"),
        QStringLiteral("epub"), QStringLiteral("zip"),
        // pages of other note programs
        QStringLiteral("xhtml"), QStringLiteral("canvas"),
    };
    return table;
}

// Expects one folder name: "a/.git" and ".Git" both give false.
bool isIgnoredDirectory(QStringView folderName)
{
    for (const QString& entry : ignoredDirectories()) {
        if (entry == folderName)
            return true;
    }
    return false;
}

bool isNoteExtension(QStringView extension) { return containsLowercased(noteExtensions(), extension); }
bool isPageExtension(QStringView extension) { return containsLowercased(pageExtensions(), extension); }
bool isStylesheetExtension(QStringView extension) { return containsLowercased(stylesheetExtensions(), extension); }
bool isDocumentExtension(QStringView extension) { return containsLowercased(documentExtensions(), extension); }
bool isAttachmentExtension(QStringView extension) { return containsLowercased(attachmentExtensions(), extension); }
bool isDrawnPictureExtension(QStringView extension) { return containsLowercased(drawnPictureExtensions(), extension); }
bool isLinkedFileExtension(QStringView extension) { return containsLowercased(linkedFileExtensions(), extension); }

// Returns a view into `path`, so it must not outlive that text. Only the last dot counts:
// "a.tar.gz" gives "gz", and ".gitignore" gives "gitignore".
QStringView pathExtension(QStringView path)
{
    // Without a "/" the search gives -1, and adding 1 starts the name at 0, the whole text.
    // Cutting the folders off first keeps the dot in "a/b.c/README" from counting.
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return name.mid(dot + 1);
}

} // namespace vesk::VaultFileTypes
