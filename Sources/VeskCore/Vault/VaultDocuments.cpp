// Indexed kinds, the document listing, saved-page companion folders and the SQL conditions by kind.

#include "Vault/Vault.h"

#include "Markdown/UnicodeText.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultFileTypes.h"

#include <QDir>

namespace vesk {

QString rawValue(VaultIndexedKind kind)
{
    switch (kind) {
    case VaultIndexedKind::note: return QStringLiteral("note");
    case VaultIndexedKind::page: return QStringLiteral("page");
    case VaultIndexedKind::stylesheet: return QStringLiteral("stylesheet");
    }
    return QString();
}

std::optional<VaultIndexedKind> indexedKindFromRawValue(QStringView raw)
{
    // The reverse lookup goes through rawValue, so the two directions cannot disagree. The
    // comparison is exact: "Page" finds nothing. A new kind has to be added to this list as well,
    // or its raw value will not be read back.
    for (VaultIndexedKind kind : {VaultIndexedKind::note, VaultIndexedKind::page, VaultIndexedKind::stylesheet}) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

std::optional<Vault::IndexedKind> Vault::indexedKind(QStringView path)
{
    const QStringView extension = VaultFileTypes::pathExtension(path);
    if (VaultFileTypes::isNoteExtension(extension))
        return IndexedKind::note;
    if (VaultFileTypes::isPageExtension(extension))
        return IndexedKind::page;
    if (VaultFileTypes::isStylesheetExtension(extension))
        return IndexedKind::stylesheet;
    return std::nullopt;
}

bool Vault::isDocument(QStringView path)
{
    const auto kind = indexedKind(path);
    return kind == IndexedKind::page || kind == IndexedKind::stylesheet;
}

// Two paths of no indexed kind also count as the same kind, because two empty optionals compare
// equal.
bool Vault::isSameKind(QStringView a, QStringView b) { return indexedKind(a) == indexedKind(b); }

std::optional<QString> Vault::logicalDocumentName(QStringView stubName)
{
    auto name = ubiquity::logicalName(stubName);
    if (!name)
        return std::nullopt;
    const QStringView extension = VaultFileTypes::pathExtension(*name);
    // Size minus extension minus the dot is the length of the stem: "a.html" gives 6 - 4 - 1 = 1.
    // Zero or less means nothing stands before the extension, and such a name is refused.
    if (!VaultFileTypes::isDocumentExtension(extension) || name->size() - extension.size() - 1 <= 0)
        return std::nullopt;
    return name;
}

// Works on the text of the path only. For each folder whose name ends in "_files" it returns the
// parent as written and the stem in lower case: "Web/Trip_files/a.css" gives ("Web", "trip"). The
// parent keeps its case because isInsideSavedPageFolder opens it on disk; documentsOf lowers it
// itself.
std::vector<std::pair<QString, QString>> Vault::savedPageFolders(QStringView path)
{
    std::vector<std::pair<QString, QString>> folders;
    const QList<QStringView> pieces = path.split(u'/');
    if (pieces.size() < 2)
        return folders;
    // Stops before the last piece, which is the item itself and not a folder around it.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString lower = unicode::lowercased(pieces[i]);
        // A folder named just "_files" has six characters and no stem, so it belongs to no page.
        if (lower.size() > 6 && lower.endsWith(QLatin1String("_files"))) {
            QString parent;
            for (qsizetype j = 0; j < i; ++j) {
                if (j > 0)
                    parent += u'/';
                parent += pieces[j];
            }
            folders.emplace_back(parent, lower.chopped(6));
        }
    }
    return folders;
}

Vault::NotesAndDocuments Vault::enumerateNotesAndDocuments(NoteFields fields) const
{
    return documentsOf(listNotesAndDocuments(true, true, fields));
}

// Leaves out the documents inside a listed page's companion folder.
Vault::NotesAndDocuments Vault::documentsOf(NotesAndDocuments listing) const
{
    // The page set is built once; every candidate companion folder is then a lookup, with no disk access.
    QSet<QString> pages;
    for (const VaultDocument& document : listing.documents) {
        if (document.kind == IndexedKind::page)
            pages.insert(unicode::lowercased(document.relativePath));
    }
    const auto insideListedPageFolder = [&](const VaultDocument& document) {
        for (const auto& [parent, stem] : savedPageFolders(document.relativePath)) {
            // The page set holds lower-cased relative paths, so the key needs the same shape:
            // lower case, and no leading "/" for a folder in the root.
            const QString key = parent.isEmpty() ? stem : unicode::lowercased(parent) + u'/' + stem;
            if (pages.contains(key + QStringLiteral(".html")) || pages.contains(key + QStringLiteral(".htm")))
                return true;
        }
        return false;
    };
    std::erase_if(listing.documents, insideListedPageFolder);
    return listing;
}

// The notes are not listed at all: only documents are measured.
std::vector<VaultDocument> Vault::enumerateDocuments() const { return documentsOf(listNotesAndDocuments(true, false)).documents; }

// Leaves the lookup to the caller: pageStemExists gets the would-be page path without its
// extension, in the case as written, such as "Web/Trip" for "Web/Trip_files/a.css". Outer folders
// are tried first, and the first hit ends the search.
bool Vault::isInsideSavedPageFolder(QStringView path, const std::function<bool(const QString&)>& pageStemExists)
{
    const QList<QStringView> pieces = path.split(u'/');
    if (pieces.size() < 2)
        return false;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QStringView piece = pieces[i];
        const QString lower = unicode::lowercased(piece);
        if (lower.size() <= 6 || !lower.endsWith(QLatin1String("_files")))
            continue;
        QString candidate;
        for (qsizetype j = 0; j < i; ++j)
        {
            candidate += pieces[j];
            candidate += u'/';
        }
        // The piece as written loses the six characters of "_files" (lower-casing never changes them).
        candidate += piece.chopped(6);
        if (pageStemExists(candidate))
            return true;
    }
    return false;
}

// Reads the entries of the parent folder instead of testing two fixed paths, since the stem is in
// lower case while the page on disk may be written "Trip.HTML".
bool Vault::isInsideSavedPageFolder(QStringView path, const Vault& vault)
{
    for (const auto& [parent, stem] : savedPageFolders(path)) {
        const QString folder = parent.isEmpty() ? vault.root() : vault.url(parent);
        QDir dir(folder);
        if (!dir.exists())
            continue;
        // Hidden entries are needed because a placeholder's name starts with "."; without them a
        // page that is not downloaded yet would not be found.
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const QString html = stem + QStringLiteral(".html");
        const QString htm = stem + QStringLiteral(".htm");
        for (const QString& entry : names) {
            QString name = entry;
            if (name.startsWith(u'.')) {
                if (const auto inner = ubiquity::logicalName(name))
                    name = *inner;
            }
            const QString lower = unicode::lowercased(name);
            if (lower == html || lower == htm)
                return true;
        }
    }
    return false;
}

QString Vault::sqlHasExtension(QStringView column, QStringList extensions)
{
    // Sorting gives the same SQL text for the same extensions, whatever order they arrive in.
    std::sort(extensions.begin(), extensions.end());
    QStringList forms;
    for (const QString& extension : extensions)
        forms.append(QStringLiteral("lower(") + column.toString() + QStringLiteral(") LIKE '%.") + extension + u'\'');
    // The parentheses keep the OR chain together when it is joined with AND. For the column path
    // and the extensions html and htm the result is (lower(path) LIKE '%.htm' OR lower(path) LIKE
    // '%.html').
    return u'(' + forms.join(QStringLiteral(" OR ")) + u')';
}

QString Vault::sqlIsNote(QStringView column) { return sqlHasExtension(column, noteExtensions()); }
QString Vault::sqlIsPage(QStringView column) { return sqlHasExtension(column, pageExtensions()); }
QString Vault::sqlIsStylesheet(QStringView column) { return sqlHasExtension(column, stylesheetExtensions()); }

} // namespace vesk
