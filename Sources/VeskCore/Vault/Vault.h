#pragma once

// The vault: the folder of Markdown files the user chose, and every way the rest of the system reaches it.
//
// A `Vault` is immutable after creation (its root and its sync provider) and is shared by reference
// (std::shared_ptr<const Vault>); every member may be called from any thread at once. All operations are
// synchronous file-system calls on the caller's thread and take no lock.
//
// Locations are absolute QString paths. Vault-relative paths are "/"-separated with no leading "/".
// On Linux names are byte strings of up to 255 bytes: the walks pass over names that are not valid UTF-8
// (they cannot round-trip through QString), and every name this class builds stays within 255 UTF-8 bytes.
//
// Listings never fail: they return what they can read and pass unreadable entries over. Creating, writing
// and moving throw `VaultWriteError` (Vault/VaultWriteError.h) or `FileSystemError` (Platform/FileSystem.h);
// creating and moving never replace an item that already exists.

#include "Platform/FileSystem.h"
#include "Vault/Note.h"
#include "Vault/SyncProvider.h"
#include "Vault/VaultDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

// Declared in AttachmentNaming.h, VaultTree.h, VaultListing.h, TrashedNote.h, VaultWarning.h and UbiquityStatus.h.
class AttachmentNaming;
class VaultTree;
struct FrontmatterDoc;
struct VaultListing;
struct TrashedNote;
struct TrashListing;
struct VaultWarning;
enum class DownloadAsk;
enum class UbiquityStatus;

class Vault final {
public:
    using IndexedKind = VaultIndexedKind;

    // A file's modification date, size and download need: two looks at a vault differ for a path exactly
    // when its stamps differ.
    struct NoteStamp {
        QDateTime modified;
        qint64 size = 0;
        bool needsDownload = false;
        friend bool operator==(const NoteStamp&, const NoteStamp&) = default;
    };

    struct NotesAndDocuments {
        std::vector<Note> notes;
        std::vector<VaultDocument> documents;
        // The file stamp of each note as the walk measured it, at the note's position in `notes`; absent for a
        // placeholder of a note that is not on disk.
        std::vector<std::optional<FileStamp>> noteStamps;
    };

    // Opens a folder for the walks: an open descriptor of the folder at the absolute path, or -1. The default
    // opens with O_DIRECTORY | O_NOFOLLOW. Tests pass one that refuses chosen folders (they run as root).
    using DirectoryOpener = std::function<int(const QByteArray& absolutePath)>;

    // The root is standardised (made absolute, "." and ".." removed, no trailing "/"). Without a provider,
    // the provider is detected from the root. Never fails.
    explicit Vault(const QString& root, std::optional<SyncProvider> provider = std::nullopt);
    Vault(const QString& root, std::optional<SyncProvider> provider, DirectoryOpener openDirectory);

    const QString& root() const { return m_root; }
    SyncProvider provider() const { return m_provider; }

    // ---- Fixed tables (lower-case entries; built once, safe from any thread) ----
    static const QStringList& ignoredDirectories();
    static const QStringList& noteExtensions();
    static const QStringList& attachmentExtensions();
    static const QStringList& pageExtensions();
    static const QStringList& stylesheetExtensions();
    static const QStringList& documentExtensions();

    // ---- Paths ----
    // The root with the vault-relative path appended (the root itself for an empty path).
    QString url(QStringView relativePath) const;
    // The vault-relative path of an absolute path, after removing "." and ".." components; absent for the
    // root itself and for anything outside it. A path is inside only when it continues the root after a
    // "/": with root "/v/Notes", "/v/NotesOld/x.md" is outside.
    std::optional<QString> relativePath(QStringView path) const;
    // True when a vault-relative path would lead out of the vault: it begins with "/" or "~", or one of its
    // "/"-separated pieces is exactly "..".
    static bool leavesVault(QStringView path);
    // Throws unless an operation may create, change, move, delete or read what a vault-relative path
    // names: VaultWriteError::invalidPath when it holds NUL (the system calls would cut it there),
    // ::outsideVault when it leads out of the vault, ::throughLink when one of its folders (and, with
    // `includingLast`, the last component too) is a symbolic link, whose real location may lie anywhere.
    // The root itself may be a link; components are examined without following links, from the root's
    // real location. Components that do not exist yet are fine (they will be created as folders).
    void requireSafePath(QStringView relativePath, bool includingLast = false) const;
    // A leftover temporary file of an interrupted save: ".vesk-tmp-" followed by anything.
    static bool isTemporaryName(QStringView name);
    // Removes the ".vesk-tmp-" files that interrupted saves left anywhere in the vault (the trash and other
    // dot folders included, links never followed) whose modification time is at least `minimumAge` seconds
    // before `now`; younger ones may belong to a save still under way. Returns how many were removed. Walks
    // the whole vault: call it off the GUI thread when a vault is opened. Never fails.
    int removeLeftoverTemporaryFiles(const QDateTime& now, qint64 minimumAge = leftoverTemporaryAge) const;
    static constexpr qint64 leftoverTemporaryAge = 3600;

    // ---- Support folders ----
    // ".vesk" in the root.
    QString supportDirectory() const;
    // Creates ".vesk", the per-device folder and the empty marker ".vesk/.nosync" where missing. Throws
    // FileSystemError when a folder cannot be created; a marker that cannot be made is ignored.
    void ensureSupportDirectory() const;
    // GenericDataLocation + "/Vesk/Indexes/" + the first 16 lowercase hex digits of the SHA-256 of the root's
    // UTF-8 path. Not created here.
    QString perDeviceDirectory() const;
    // The key naming a per-device folder: the path itself, or with `containerMoves` the path with symbolic
    // links resolved and the home folder written "~" when it lies inside it.
    static QString perDeviceKey(const QString& path, const QString& home, bool containerMoves);
    // "index.sqlite" in the per-device folder.
    QString indexURL() const;

    // ---- Notes ----
    // Every note of the vault, in walk order, then the iCloud placeholders (iCloud Drive vaults only) whose
    // note is not on disk. Unsorted. Never fails.
    std::vector<Note> enumerateNotes() const;
    // A title made into a file name stem: trimmed, the characters / : \ * ? " < > | line feed, tab and NUL
    // replaced by "-", leading dots removed, "Untitled" when empty; at most 200 characters and never more than
    // `maxStemBytes` UTF-8 bytes, cut between characters (grapheme clusters).
    static QString sanitiseFilename(QStringView title);
    // Leaves room in a 255-byte name for a number (" 99999") and an extension (".markdown").
    static constexpr qsizetype maxStemBytes = 255 - 15;
    // The note a placeholder file name (".Plan.md.icloud") stands for ("Plan.md"), or absent.
    static std::optional<QString> logicalNoteName(QStringView stubName);

    // ---- Documents and kinds ----
    // By the last component's extension, lower-cased: note, page or stylesheet; absent otherwise.
    static std::optional<IndexedKind> indexedKind(QStringView path);
    static bool isDocument(QStringView path);
    static bool isSameKind(QStringView a, QStringView b);
    static std::optional<QString> logicalDocumentName(QStringView stubName);
    // What a listing holds of each note found on disk: every field, or all but the absolute path (`url`) and
    // the title, both left empty, for a caller that keeps tens of thousands of notes and has the root (they
    // are about half of what a listed note takes). Placeholders of notes not on disk always hold every field.
    enum class NoteFields { all, withoutURLAndTitle };
    // Notes and documents in one walk; documents inside a listed page's "_files" companion folder are left
    // out. Unsorted. Never fails.
    NotesAndDocuments enumerateNotesAndDocuments(NoteFields fields = NoteFields::all) const;
    std::vector<VaultDocument> enumerateDocuments() const;
    // Whether the path lies in a page's "_files" companion folder; `pageStemExists` is asked for each
    // candidate page path without extension ("Folder/Page", case as written).
    static bool isInsideSavedPageFolder(QStringView path, const std::function<bool(const QString&)>& pageStemExists);
    // The same, looking for the page (or its iCloud placeholder) on disk.
    static bool isInsideSavedPageFolder(QStringView path, const Vault& vault);
    // SQL conditions on a column (inserted unchanged) holding vault-relative paths.
    static QString sqlIsNote(QStringView column);
    static QString sqlIsPage(QStringView column);
    static QString sqlIsStylesheet(QStringView column);

    // ---- Freshness and name clashes ----
    // Whether an item (also a folder, a dangling link) is at the path or, in an iCloud Drive vault, the
    // placeholder of that name. Never fails.
    bool isNameTaken(const QString& path) const;
    // Throws VaultWriteError::notMaterialised after starting the download when only the placeholder of the
    // item is there; returns otherwise.
    void requireMaterialisedForMove(const QString& path) const;
    static QHash<QString, NoteStamp> stamps(const std::vector<Note>& notes);
    // The stamp of the note at a vault-relative path (of its placeholder when only that is there, in an iCloud
    // Drive vault); absent when neither exists.
    std::optional<NoteStamp> stamp(const QString& relativePath) const;
    // Paths added, removed or with a different stamp.
    static QSet<QString> changedPaths(const QHash<QString, NoteStamp>& older, const QHash<QString, NoteStamp>& newer);

    // Note paths and folder changes read from one update of a metadata query over the vault.
    struct MetadataUpdate {
        QSet<QString> notes; // vault-relative paths of the notes the update touched
        bool foldersChanged = false;
        friend bool operator==(const MetadataUpdate&, const MetadataUpdate&) = default;
    };
    // Which items a metadata query over the vault matches: those whose path begins with one of the prefixes.
    struct MetadataPredicate {
        QStringList prefixes;
        bool matches(QStringView itemPath) const;
        friend bool operator==(const MetadataPredicate&, const MetadataPredicate&) = default;
    };
    // The prefixes under which the vault's items appear in metadata results: the vault path, then the real
    // path, each with one trailing "/", each also in its "/private" twin form; no duplicates.
    static QStringList metadataPathPrefixes(QStringView vaultPath, const std::optional<QString>& realPath);
    static MetadataPredicate metadataPredicate(QStringView vaultPath, const std::optional<QString>& realPath);
    // Maps the absolute paths of one update onto the vault; absent (never partial) when any path lies under
    // no prefix, or when there are no prefixes and the update holds a path.
    static std::optional<MetadataUpdate> readMetadataUpdate(const QStringList& changed, const QStringList& added,
                                                            const QStringList& removed, const QStringList& prefixes);

    // ---- Whole notes ----
    // The note at a vault-relative path as a frontmatter document, or absent when there is no file. Throws what
    // AtomicWrite::read throws.
    std::optional<FrontmatterDoc> readNote(const QString& relativePath) const;
    // Serialises the document and writes it through the gateway. Throws VaultWriteError::readOnlyDocument for
    // a page or stylesheet path, or the write's error.
    void writeNote(const FrontmatterDoc& document, const QString& relativePath) const;

    // ---- Note naming and creation ----
    static QString untitledName() { return QStringLiteral("Untitled"); }
    // Creates "<stem>.md" under the first free name ("<stem> 2.md", "<stem> 3.md"...) in a folder of the
    // vault (empty or "/": the root; created when missing). The file is created exclusively: a file that appears
    // under the chosen name meanwhile is never replaced; the next free name is taken. Throws
    // VaultWriteError::outsideVault for a folder that leads out of the vault, FileSystemError or the write's
    // error.
    Note createNote(const QString& title, const QString& folder, const QString& content) const;
    // "Untitled" or "Untitled " + a decimal number without leading zero, after dropping folder and extension.
    static bool isUntitled(QStringView pathOrName);
    // Whether both paths reach the same existing file (device and inode).
    static bool isSameItem(const QString& a, const QString& b);
    // Renames a note in its folder, keeping its extension; returns the new vault-relative path (the old one,
    // untouched, when the stem does not change). Throws VaultWriteError::notMaterialised, ::alreadyExists,
    // ::outsideVault (a path leading out of the vault), or the move's error; the file keeps its name on every
    // failure.
    QString renameNote(const QString& relativePath, const QString& title) const;

    // ---- Attachments ----
    static QString attachmentsFolder() { return QStringLiteral("Attachments"); }
    // Saves bytes as a new file in "Attachments" (or "Attachments/<subfolder>") under "pasted-<yyyy-MM-dd-HHmmss>"
    // of `now` in local time, or the sanitised preferred stem with spaces as "-"; a taken name gets " 2", " 3"...
    // before the extension. Never replaces a file. Returns the vault-relative path; throws the write's error.
    QString saveAttachment(const QByteArray& data, QStringView ext, const std::optional<QString>& preferredStem,
                           const QDateTime& now, const std::optional<QString>& subfolder = std::nullopt) const;
    // The same within a run of saves (an import): the run lists each folder once and counts on from the last
    // number it gave a stem, instead of listing the folder for every save (Vault/AttachmentNaming.h).
    QString saveAttachment(const QByteArray& data, QStringView ext, const std::optional<QString>& preferredStem,
                           const QDateTime& now, const std::optional<QString>& subfolder,
                           AttachmentNaming& naming) const;
    // "![](" + path + ")".
    static QString attachmentEmbed(QStringView relativePath);
    // "[" + label + "](" + path + ")".
    static QString recordingLink(QStringView relativePath, QStringView label);
    // The note text with the trimmed transcript placed above the line linking the recording; absent when no
    // line links it.
    static std::optional<QString> noteWithTranscript(QStringView transcript, QStringView recordingPath,
                                                     QStringView label, QStringView noteText);
    // Vault-relative paths of every attachment file, sorted by the code points of their NFC forms.
    QStringList enumerateAttachments() const;
    // Whether a link target names a file that is not a note (it has an extension, and not a note one).
    static bool isNonNoteFileTarget(QStringView target);

    // Test seam, process-wide, never used by production code: called with the path of a name found free,
    // just before the new file claims it, so a test can drop a file there as a sync service might.
    // An empty function removes it.
    using FreeNameHook = std::function<void(const QString& path)>;
    static void setFreeNameHookForTesting(FreeNameHook hook);

private:
    // One file (or a link to one) met by the walk.
    struct WalkedFile {
        QString name;
        QString relativePath;
        QDateTime modified; // invalid when unknown
        QDateTime created;  // invalid when unknown
        qint64 size = -1;   // -1 when unknown
        std::optional<FileStamp> stamp; // when measured
    };
    // Walks the vault depth first in directory order, never entering ignored folders, dot folders, packages
    // ("*.textbundle"), symbolic links or unreadable folders, and passing over names that are not valid UTF-8.
    // `wants` sees each file name first; only wanted files are measured (when `measure`) and handed to `visit`.
    // With `memoise`, creation dates are taken from the last memoising walk where the file is unchanged, and
    // this walk's become the memo (a walk of the notes; smaller walks leave the memo as it is).
    void walk(const std::function<bool(QStringView name)>& wants, bool measure,
              const std::function<void(const WalkedFile&)>& visit, bool memoise = false) const;
    // Without notes, note files are neither measured nor listed (the documents come out the same).
    NotesAndDocuments listNotesAndDocuments(bool withDocuments, bool withNotes = true,
                                            NoteFields fields = NoteFields::all) const;
    NotesAndDocuments documentsOf(NotesAndDocuments listing) const;
    static QString sqlHasExtension(QStringView column, QStringList extensions);
    // Pairs (parent as written, lower-cased stem) of every "_files" folder among the path's folders.
    static std::vector<std::pair<QString, QString>> savedPageFolders(QStringView path);
    // The stem cut between characters so that stem + tail (" 2.md", ".png") fits a 255-byte name.
    static QString fittedName(QStringView stem, QStringView tail);
    // Creates an empty file exclusively (O_EXCL) to claim a free name before its content is written: true
    // when claimed, false when something is there already; throws FileSystemError otherwise.
    static bool claimNewFile(const QString& path);
    // Removes a claimed file after its write failed, while it is still the empty file that was claimed.
    static void releaseClaim(const QString& path);
    static void runFreeNameHook(const QString& path);
    // Whether a folder (vault-relative, empty for the root) passes requireSafePath with its last component.
    bool isSafeFolder(const QString& folder) const;

    QString m_root;
    SyncProvider m_provider = SyncProvider::none;
    DirectoryOpener m_openDirectory;
    // What the last measuring walk read of each file's creation date, shared by copies of this vault
    // (VaultNotes.cpp): a file whose inode and change time are the same is not asked again.
    struct CreatedMemo;
    std::shared_ptr<CreatedMemo> m_createdMemo;
    static std::shared_ptr<CreatedMemo> makeCreatedMemo();

public:
    // Folders, tree, listing, trash: defined in VaultTree.cpp, VaultListing.cpp, VaultTrash.cpp

    // ---- Folder tree and folder operations (VaultTree.cpp) ----
    // Despite the name, the vault-relative path of every folder of the vault (ignored and dot folders and
    // packages excepted, with everything below them), each before its contents. Never fails.
    QStringList emptyFolderPaths() const;
    // The tree of the given notes (and documents), every folder and every attachment.
    VaultTree tree(const std::vector<Note>& notes) const;
    VaultTree tree(const std::vector<Note>& notes, const std::vector<VaultDocument>& documents) const;
    // Creates the folder under the sanitised name, or the first free "<name> 2", "<name> 3"... in the
    // parent folder (empty: the root; created when missing). Returns its vault-relative path. Throws
    // VaultWriteError::outsideVault for a parent that leads out of the vault, or FileSystemError.
    QString createFolder(const QString& name, const QString& parentPath) const;
    // Moves a note, keeping its name, into a folder (empty: the root; created when missing). Returns the new
    // path (the old one when it is already there). Throws VaultWriteError::notMaterialised, ::alreadyExists,
    // ::outsideVault, FileSystemError or the move's error.
    QString moveNote(const QString& notePath, const QString& folderPath) const;
    // Renames a folder in place to the sanitised name, with everything inside. Returns the new path (the old
    // one for the same name). Throws VaultWriteError::alreadyExists, ::outsideVault or the move's error.
    QString renameFolder(const QString& folderPath, const QString& newName) const;

    // ---- Listing (VaultListing.cpp) ----
    // A document on disk, not stale and larger than this (bytes) is not fetched unasked.
    static constexpr qint64 documentAskCeiling = 5242880;
    // A timed snapshot of the notes, documents and folders with their stamps and iCloud counts.
    VaultListing walk(DownloadAsk notes, DownloadAsk documents) const;
    // The same with the caller's download request (which may throw; failures are not counted).
    VaultListing walk(DownloadAsk notes, DownloadAsk documents,
                      const std::function<void(const QString& path)>& requestDownload) const;
    // Whether a walk asks for a document in this state; `knownSize` is absent when it is not on disk.
    static bool asksForDocument(UbiquityStatus status, std::optional<qint64> knownSize, DownloadAsk ask);
    // The number of distinct listed paths that are not pending.
    static qsizetype countedNotes(const QStringList& listed, const QStringList& pending);

    // ---- Trash (VaultTrash.cpp; the rules are in TrashedNote.h) ----
    // ".trash" in the root.
    QString trashURL() const;
    static QString trashFolderName() { return QStringLiteral(".trash"); }
    // Moves the note into the trash under a free name and records its origin. Throws
    // VaultWriteError::notMaterialised (download started), ::outsideVault, FileSystemError or the move's error.
    void trashNote(const QString& notePath) const;
    // Moves the folder with everything in it into the trash ("Name", "Name 2"...); records no origin.
    void trashFolder(const QString& folderPath) const;
    // The trashed notes, pages and stylesheets, newest first, and the count of other files. Never fails.
    TrashListing trashedNotes() const;
    // The entry holding the note: by origin first, then an origin-less entry of the same stem (perhaps
    // numbered) and extension. Untitled notes never match.
    static std::optional<TrashedNote> trashedNote(const QString& notePath, const std::vector<TrashedNote>& trashed);
    bool trashHolds(const QString& notePath) const;
    // Throws VaultWriteError::outsideVault when the record's file is not inside this vault's trash (a forged or
    // stale record), ::throughLink when the trash or a folder in it is a link; an origin whose folders pass
    // through a link counts as unsafe.
    // Moves the file back to its origin (or the root when that is unsafe or of another kind) under a free name,
    // recreating its folder; returns the vault-relative path. Removes the origin attribute.
    QString restoreTrashedNote(const TrashedNote& trashed) const;
    // Writes the text as a new file in the trash with the note's origin; returns ".trash/<name>". Throws
    // VaultWriteError::readOnlyDocument for a page or stylesheet name, or the write's error.
    QString keepInTrash(const QString& text, const QString& notePath) const;
    // Removes the trash with everything in it; a ".trash" that is a link loses only the link. Throws
    // FileSystemError.
    void emptyTrash() const;
    // The origin attribute ("user.com.vesk.trash-origin", UTF-8). Writing never fails (a file system without
    // `user.` attributes keeps none); reading gives absent for none, an empty value or bytes that are not UTF-8.
    static void setTrashOrigin(const QString& origin, const QString& filePath);
    static std::optional<QString> trashOrigin(const QString& filePath);

    // ---- Diagnosis (VaultDiagnosis.cpp) ----
    // The banner's warnings in check order ("missing" alone, or "readonly", "double-sync", "evicted",
    // "conflicts"). Never fails.
    std::vector<VaultWarning> diagnose() const;
    // Absolute paths of note files whose names look like sync-conflict copies, in walk order (hidden entries
    // and package contents skipped).
    QStringList conflictFiles() const;
    // Note files whose content is not on this computer, counting up to `limit`.
    int countEvicted(int limit) const;
};

} // namespace vesk
