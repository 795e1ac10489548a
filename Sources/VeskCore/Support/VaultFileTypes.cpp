#include "Support/VaultFileTypes.h"

#include "Markdown/UnicodeText.h"

namespace vesk::VaultFileTypes {

namespace {

bool containsLowercased(const QStringList& table, QStringView extension)
{
    if (extension.isEmpty())
        return false;
    const QString lower = unicode::lowercased(extension);
    for (const QString& entry : table) {
        if (entry == lower)
            return true;
    }
    return false;
}

} // namespace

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
    };
    return table;
}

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

QStringView pathExtension(QStringView path)
{
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return name.mid(dot + 1);
}

} // namespace vesk::VaultFileTypes
