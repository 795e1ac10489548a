#pragma once

// The per-vault index: a cache of the vault's notes, saved web pages and stylesheets in one SQLite file
// ("index.sqlite" in the vault's per-device folder), kept on this device only. An unusable or outdated file
// is deleted and made again rather than repaired.
//
// One connection, guarded by one recursive lock that every primitive holds for its whole duration; a
// transaction holds it from BEGIN to COMMIT (a full reindex lets it go between batches, see fullReindex).
// Work that needs no connection (reading files, parsing, hashing, chunking) runs before it is taken.
// Searches read on read-only connections of their own beside it (readQuery), without the lock.
//
// Errors: every operation that can fail throws IndexError (its description is the user's sentence). Read
// helpers documented as "never fails" return empty results instead. Any thread may call any member.

#include "Index/Chunker.h"
#include "Index/ChunkVectorMatrix.h"
#include "Index/FilingLedger.h"
#include "Index/IndexError.h"
#include "Index/KeywordBackend.h"
#include "Index/LinkTargets.h"
#include "Index/PendingWrites.h"
#include "Index/SQLValue.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/NoteScan.h"
#include "Platform/FileSystem.h"
#include "Vault/Note.h"
#include "Vault/VaultDocument.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
class QElapsedTimer;

namespace vesk {

class CommonMarkTree;
class LinkedFiles;
class Vault;
enum class UbiquityStatus;

// The index lock: recursive, and served in the order it was asked for, so that a long series of writes that
// lets go of it between steps lets every waiting reader in before it takes it again. waitUntil() gives up
// every level this thread holds while it waits for a condition, and takes them all back afterwards.
class IndexLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // `ready` is checked with the lock's own mutex held, whenever the lock is let go; it must not block.
    void waitUntil(const std::function<bool()>& ready);
    // Whether this thread holds the lock exactly once: whoever took it holds nothing of the index above.
    bool heldOnceByThisThread();
    bool heldByThisThread();

    // Test seam: `observer` (null by default) is called on every thread that finds the lock held by another
    // and is about to wait for it, before it waits; it must not take the lock.
    static void setWaitObserverForTesting(void (*observer)());

private:
    static std::atomic<void (*)()> s_waitObserver;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_owner;
    int m_depth = 0;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

// One passage of a note or document as stored in `chunks`.
struct IndexedChunk {
    QString notePath;
    qint64 ordinal = 0;
    QString text;
    friend bool operator==(const IndexedChunk&, const IndexedChunk&) = default;
};

// The vector of one passage, with the passage text it was computed from: it is stored only while the
// chunk still holds that text.
struct ChunkEmbedding {
    QString notePath;
    qint64 ordinal = 0;
    std::vector<float> vector;
    QString text;
    friend bool operator==(const ChunkEmbedding&, const ChunkEmbedding&) = default;
};

// Where a full reindex stands: `completed` files handled before `path` (empty in the final report).
struct IndexProgress {
    qint64 completed = 0;
    qint64 total = 0;
    QString path;
    double fraction() const { return total < 1 ? 1.0 : double(completed) / double(total); }
    friend bool operator==(const IndexProgress&, const IndexProgress&) = default;
};

// What a full reindex did.
struct ReindexSummary {
    qint64 indexed = 0;
    qint64 unchanged = 0;
    qint64 removed = 0;
    QStringList pending; // notes that became pending rows, in pass order
    QStringList stale;   // the part of `pending` whose newer version isn't readable yet
    qint64 documentsIndexed = 0;
    qint64 documentsUnchanged = 0;
    QStringList pendingDocuments;
    double duration = 0; // seconds
};

class NoteIndex final : public FilingLedger {
public:
    // ---- Values ----
    struct TagCount {
        QString tag;
        qint64 count = 0;
        friend bool operator==(const TagCount&, const TagCount&) = default;
    };
    struct OutgoingLink {
        QString target;
        std::optional<QString> resolved;
        friend bool operator==(const OutgoingLink&, const OutgoingLink&) = default;
    };
    struct UnresolvedTarget {
        QString target;
        qint64 count = 0;
        friend bool operator==(const UnresolvedTarget&, const UnresolvedTarget&) = default;
    };
    struct PendingRow {
        QString path;
        QString reason;
        friend bool operator==(const PendingRow&, const PendingRow&) = default;
    };
    // What `notes` holds about a document: two stamps are equal field by field.
    struct DocumentStamp {
        double modified = 0; // seconds since 1970
        qint64 size = 0;
        QString hash;
        friend bool operator==(const DocumentStamp&, const DocumentStamp&) = default;
    };
    // A saved page or stylesheet reduced to the rows it is written as.
    struct PreparedDocument {
        VaultDocument document;
        QString title;
        QString hash; // "doc<version>:" + content hash
        qint64 wordCount = 0;
        QString excerpt;
        QString body;
        QStringList chunks;
        std::vector<Chunker::Passage> passages; // where each of `chunks` lies in `body`
        friend bool operator==(const PreparedDocument&, const PreparedDocument&) = default;
    };
    // One element of the documents pass's write batch.
    struct PendingWrite {
        QString path;
        QString reason;
    };
    using DocumentWrite = std::variant<PreparedDocument, PendingWrite>;

    // Pending reasons.
    static QString staleReason() { return QStringLiteral("a newer version isn't readable yet"); }
    static QString placeholderReason() { return QStringLiteral("isn't readable yet"); }
    static QString downloadingReason() { return QStringLiteral("waiting to be readable"); }
    static QString unreadableReason() { return QStringLiteral("couldn't be read"); }

    // Raised whenever what is stored changes meaning, so an older file is rebuilt rather than served: 6 stores
    // links resolved through folder-qualified targets, and "[[Note\|alias]]" with the target "Note".
    static constexpr int schemaVersion = 6;

    // ---- Lifecycle ----
    // Opens or creates the file, checks the version and makes the schema ready; an unusable or outdated
    // file (also one made with a full-text module that this SQLite lacks) is discarded with its -wal and
    // -shm files and made again. Throws IndexError (or the file system's error of a removal) when even
    // that fails.
    explicit NoteIndex(const QString& fileURL);
    // Makes the vault's support folders (their error is thrown), then opens `indexLocation` of its root.
    explicit NoteIndex(const Vault& vault);
    ~NoteIndex();
    NoteIndex(const NoteIndex&) = delete;
    NoteIndex& operator=(const NoteIndex&) = delete;

    static QString indexLocation(const QString& vaultRoot);
    // Finalizes cached statements and closes the connection; every primitive then fails with "index is
    // closed". Closing twice does nothing.
    void close();

    const QString& fileURL() const { return m_fileURL; }

    // ---- Damage ----
    // A read or a write that SQLite answers with SQLITE_CORRUPT or SQLITE_NOTADB fails as usual; then, as
    // soon as nothing holds the index (no transaction, no full reindex), the file is closed, discarded and
    // made anew, empty, once per opening: the notes are the truth, and a full reindex fills it again (one
    // that meets the damage itself runs once more into the new file). A second damage in the same opening
    // is not rebuilt: its operations fail, as they would with no rebuild at all.
    // True once this opening has discarded a damaged file.
    bool rebuiltAfterDamage() const { return m_rebuiltAfterDamage; }
    // Called after a rebuild that no full reindex under way will fill: the owner runs one. It is called on
    // the thread that met the damage with the index lock held, so it must only post work elsewhere.
    void setOnRebuiltAfterDamage(std::function<void()> callback);

    // ---- A full disk ----
    // A write that fails because the disk (or the user's quota) is full damages nothing: the file keeps what
    // it held, searches go on serving it, and diskFull() says so until a write succeeds again. A file opened
    // while the disk is full is kept too: SQLite cannot then make the shared-memory file that its
    // write-ahead log needs, so the connection holds the file alone (the log's index in its own memory)
    // until retryAfterDiskFull() opens it as usual again.
    bool diskFull() const { return m_diskFull; }
    // Called each time the index finds the disk full (once until a write succeeds again), on the thread that
    // met it with the index lock held: it must only post work elsewhere.
    void setOnDiskFull(std::function<void()> callback);
    // While the disk is full: once there is room (at least `spaceNeededToRetry` bytes free) and a small
    // committed write succeeds, the state ends and true is returned; the owner then indexes what changed
    // meanwhile. True at once when the disk was not full. Waits for the index lock: call it off the GUI
    // thread.
    bool retryAfterDiskFull();
    static constexpr qint64 spaceNeededToRetry = 8 * 1024 * 1024;

    // Test switch: whether new connections may use SQLite's FTS5 module (Debian's SQLite always has it).
    // With false, indexes are made with the LIKE backend and an index holding a full-text table is rebuilt.
    static void setFullTextAllowedForTesting(bool allowed);
    // The page cache of a full reindex's pass, in KiB (a small one makes the pass write pages out early).
    static void setPassCacheSizeForTesting(int kibibytes);
    // How many bytes of files a full reindex's batch reads at most (1 MiB unless changed; a batch always
    // holds at least one note to read).
    static void setPassReadBytesPerBatchForTesting(qint64 bytes);
    // How long a statement waits for another connection's lock before it fails (5000 ms unless changed).
    static void setBusyTimeoutForTesting(int milliseconds);
    // How long after its last change (its change time) a file must have been still before the full reindex
    // records the stamp of a read of it; default two seconds (see fullReindex). Tests pass 0.
    static void setStampSettleTimeForTesting(qint64 nanoseconds);
    static constexpr qint64 defaultStampSettleNanoseconds = 2'000'000'000;
    // How long settling the links of other notes after a note's write or removal holds the lock at a
    // stretch before it lets readers in (40 ms unless changed; 0 lets go after every 32 updated pairs).
    static void setSettleHoldForTesting(qint64 milliseconds);
    static constexpr qint64 defaultSettleHoldMilliseconds = 40;

    // ---- SQL primitives ----
    // SQL without parameters, possibly several statements.
    void exec(const QString& sql);
    // One parameterised statement that changes rows; its prepared form is kept for the connection's life.
    void run(const QString& sql, const SQLValues& values = {});
    // One parameterised read; `row` runs once per row. An exception from `row` ends the query and reaches
    // the caller unchanged.
    void query(const QString& sql, const SQLValues& values, const std::function<void(const Row&)>& row) const;
    // As query(), through a statement prepared once and kept for the connection's life (searches run the
    // same few texts again and again). `bindMore`, when given, binds further parameters (pointers) after
    // `values` are bound.
    void queryCached(const QString& sql, const SQLValues& values, const std::function<void(sqlite3_stmt*)>& bindMore,
                     const std::function<void(const Row&)>& row) const;
    // Runs `body` as one atomic unit. Inside an open transaction of this thread the body simply runs and
    // commits or rolls back with the outer one (no savepoints).
    template <typename Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&>;

    // As queryCached(), for searches: on one of the index's read-only connections, which read the last
    // committed state of the file beside the index's connection (write-ahead mode) and never wait for the
    // index lock, so that a search answers while a full reindex, a save or a checkpoint writes. On the index's
    // connection, under the lock, instead: from a thread that holds the lock (it reads its own writes), while
    // readers are shut out (a full reindex of an empty index writing through a rollback journal, a file held
    // alone on a full disk) and when a read-only connection cannot prepare the statement or fails before its
    // first row. `row` must not wait for another thread that waits for the index lock.
    void readQuery(const QString& sql, const SQLValues& values, const std::function<void(sqlite3_stmt*)>& bindMore,
                   const std::function<void(const Row&)>& row) const;

    KeywordBackend keywordBackend() const;
    void useKeywordBackend(KeywordBackend backend);

    // The lock every primitive holds, for callers that group reads (recursive).
    IndexLock& lock() const { return m_lock; }

    // The index's writes under way: a note's or document's reindex from the moment it is called (its hashing
    // and preparing outside the lock included), every other write of its own and every transaction, from
    // when it asks for the lock until it lets go. A full reindex counts only while it writes a batch, not
    // while it reads files with its transaction open. Long readers on connections of their own stand aside
    // while the count is not 0 (see PendingWrites).
    const PendingWrites& pendingWrites() const { return m_pendingWrites; }

    // Copies the whole write-ahead log into the index file and truncates the log to nothing, for when a burst
    // of writes has ended (a full reindex, the embedding back-fill): the log otherwise keeps the size of the
    // largest burst on disk. Does nothing inside a transaction or while a full reindex runs on another
    // thread; never throws. Returns whether the log was emptied.
    bool truncateLog();
    // The most the log keeps on disk once a checkpoint has copied it into the file and a writer has started
    // it again from its beginning (4 MB; tests set another for connections opened afterwards).
    static void setLogSizeLimitForTesting(qint64 bytes);
    // Test seam: `observer` (null by default) is called for every checkpoint that a commit starts: with false
    // on the committing thread as the checkpoint's thread is started, with true on that thread once the
    // checkpoint has ended.
    static void setCheckpointObserverForTesting(void (*observer)(bool ended));
    // Test seam: `hook` (null by default) is called on a checkpoint's thread as it starts copying the log into
    // the file (false) and once it has copied (true), so that a test can place a commit's snapshot and the
    // commit itself around the copy, as a steady stream of commits places them by chance.
    static void setCheckpointCopyHookForTesting(void (*hook)(bool copied));

    // ---- Vectors ----
    static QByteArray encode(const std::vector<float>& vector);
    static std::vector<float> decode(const QByteArray& bytes);

    // ---- Note reindexing ----
    // Rewrites every row of the note when its text changed (true), or only drops its pending row (false).
    bool reindex(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc);
    // Deletes everything of the note and unresolves the links that pointed at it.
    void removeNote(const QString& path);
    // 64 lowercase hex digits of the SHA-256 of the UTF-8 text.
    static QString contentHash(const QString& text);
    // The page and stylesheet counterpart of reindex: prepare, then write.
    bool reindex(const VaultDocument& document, const QByteArray& data);
    // A note's filing decisions and cached note vectors; runs in the caller's transaction.
    void removeFilingRows(const QString& path);

    // ---- Link resolution ----
    // Resolves the links of one source note (and the links elsewhere waiting for it), or every link.
    // Returns the number of (source, target) pairs resolved.
    qint64 resolveLinks(const std::optional<QString>& source = std::nullopt);
    static QString linkKey(QStringView target) { return LinkTargets::linkKey(target); }
    // The note a wikilink naming `target` from the note at `sourcePath` resolves to now, by the rule of
    // LinkTargets over the indexed notes and their aliases. Never fails.
    std::optional<QString> linkResolution(QStringView target, const QString& sourcePath);
    // The file other than a note (vault-relative) that a link naming `target` from the note at `sourcePath`
    // in the vault at `vaultRoot` names, by the rule the index reads links by (LinkedFiles): a file of a type
    // Vesk knows or of some other extension, found where the rule finds a note of that name. None when the
    // target names a note by its text alone or no file answers. Never fails.
    std::optional<QString> linkedFile(QStringView target, const QString& sourcePath, const QString& vaultRoot);
    struct LinkTarget {
        QString name;
        std::optional<QString> heading;
        friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
    };
    // The vault target of a Markdown link's URL, or absent when it does not point into the vault. A leading
    // "./" stays (a path from the note's folder); angle brackets around the whole URL do not.
    static std::optional<LinkTarget> internalLinkTarget(const QString& url);
    static bool hasURIScheme(QStringView text);

    // ---- Full reindex, pruning, pending rows ----
    using ProgressCallback = std::function<void(const IndexProgress&)>;
    // Brings the index in line with the whole vault: notes read and parsed in parallel outside the lock while
    // the batch before is written, all in one transaction that readers may enter between batches and other
    // writers wait for; documents follow in batches of 50. Progress runs on this thread, never locked. A
    // pass that finds the file damaged has it rebuilt (see rebuiltAfterDamage) and runs once more.
    //
    // A note whose file still has the stamp recorded in `note_stamps` (size, modification time, change time
    // and inode all equal) is not read again. A note that is read has the stamp of the bytes read recorded
    // with its rows, unless its file changed less than the settle time before the read: the change time has
    // the granularity of a kernel clock tick, so a second write within the same tick could leave the stamp
    // as it was. When no note changed, none vanished and the links are still as the last pass left them
    // (`index_marks`), the end of the pass does nothing whose cost grows with the vault.
    ReindexSummary fullReindex(const Vault& vault, const ProgressCallback& progress = {});
    // True while another thread's full reindex is under way: a write from this thread would wait for its end.
    bool fullReindexElsewhere() const { return passOfAnotherThread(); }
    // Removes every row of `notes` (and all that belongs to it) whose path is not kept; returns the count.
    qint64 prune(const QSet<QString>& keeping);
    // Pending rows of notes, ordered by path; never fails.
    std::vector<PendingRow> pendingNotes() const;
    static std::optional<QString> pendingReason(UbiquityStatus status);

    // ---- Documents (pages and stylesheets) ----
    static PreparedDocument prepared(const VaultDocument& document, const QByteArray& data);
    // Writes the rows in one transaction: true when rewritten, false when only `modified`/`size` refreshed.
    bool write(const PreparedDocument& document);
    std::optional<QString> storedHash(const QString& path) const;
    QHash<QString, DocumentStamp> storedDocumentStamps(const std::optional<QString>& path = std::nullopt) const;
    static bool stampMatches(const std::optional<DocumentStamp>& stamp, const VaultDocument& document);
    static QString documentHashPrefix();
    // Upserts the pending row with the current time.
    void recordPending(const QString& path, const QString& reason);

    // ---- Queries (never fail: a closed index or a failing statement gives what was read) ----
    std::optional<QString> title(const QString& path) const;
    std::optional<QString> body(const QString& path) const;
    std::vector<IndexedChunk> chunks(const QString& path) const;
    std::vector<TagCount> allTags() const;
    QStringList backlinks(const QString& path) const;
    std::vector<OutgoingLink> outgoingLinks(const QString& path) const;
    std::vector<UnresolvedTarget> unresolvedLinks() const;
    qint64 noteCount() const;
    qint64 chunkCount() const;
    qint64 documentCount() const;
    QHash<QString, QString> excerpts() const;

    // The consecutive pieces of a list, each `size` long except perhaps the last.
    template <typename T>
    static std::vector<std::vector<T>> chunks(const std::vector<T>& list, std::size_t size);

    // ---- Chunk embeddings ----
    // Chunks without a vector of `provider`: notes first, then saved pages (never stylesheets), each by
    // path and ordinal; at most `limit`. With `after` (a chunk of an earlier answer), only the chunks that
    // come after it in that order: each batch of a long walk then reads just its own rows, where a walk from
    // the start steps over every chunk embedded so far. Throws IndexError.
    std::vector<IndexedChunk> chunksNeedingEmbedding(const QString& provider, int limit,
                                                     const std::optional<IndexedChunk>& after = std::nullopt) const;
    // Stores the vectors in one transaction. An empty vector is dropped (the chunk stays unembedded), and a
    // vector whose chunk is gone or no longer holds the embedded text updates nothing. Returns how many
    // chunks took their vector. Throws IndexError.
    qint64 storeEmbeddings(const std::vector<ChunkEmbedding>& embeddings, const QString& provider);
    // Whether some chunk holds a vector of another provider; never fails.
    bool embeddingProviderChanged(const QString& provider) const;
    // Clears every vector of another provider; returns how many were cleared. Throws IndexError.
    qint64 invalidateEmbeddings(const QString& keeping);
    // Chunks holding a vector of any provider; never fails.
    qint64 embeddedChunkCount() const;
    // The semantic scan over every stored vector of the query's length (of `provider` when given), read
    // from the in-memory matrix that follows the chunks table; best first, at most `limit`, each with a
    // cosine strictly above `minimumScore`. Throws IndexError when the index is closed. The index is held
    // only while the matrix catches up with the table; `caughtUp`, when given, is called once that is done
    // (before the scan itself, which other statements do not wait for).
    std::vector<ChunkVectorMatrix::Candidate> nearestChunks(const std::vector<float>& query,
                                                            const std::optional<QString>& provider, int limit,
                                                            double minimumScore,
                                                            const std::function<void()>& caughtUp = {}) const;
    // The in-memory copy of the stored chunk vectors behind nearestChunks (made on the first scan).
    struct VectorMirror;

    // ---- One document at a time ----
    struct DocumentIndexOutcome {
        enum class Kind { pending, indexed, unchanged, vanished };
        Kind kind = Kind::unchanged;
        QString reason; // for pending only
        static DocumentIndexOutcome pending(QString reason) { return {Kind::pending, std::move(reason)}; }
        static DocumentIndexOutcome indexed() { return {Kind::indexed, {}}; }
        static DocumentIndexOutcome unchanged() { return {Kind::unchanged, {}}; }
        static DocumentIndexOutcome vanished() { return {Kind::vanished, {}}; }
        friend bool operator==(const DocumentIndexOutcome&, const DocumentIndexOutcome&) = default;
    };
    static QString unindexableReason() { return QStringLiteral("couldn't be indexed"); }
    // Indexes one page or stylesheet by path; every failure becomes an outcome. Never throws.
    DocumentIndexOutcome indexDocument(const QString& relativePath, const Vault& vault);
    // Pending rows of pages and stylesheets by path; never fails.
    std::vector<PendingRow> pendingDocuments() const;
    // (notes, documents) pending; never fails.
    std::pair<qint64, qint64> pendingCounts() const;

    // ---- Filing ledger and note vectors ----
    QHash<FilingLedgerKey, FilingDecision> lookup(const std::vector<FilingLedgerKey>& keys) const override;
    void record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>& entries) override;
    void markApplied(const QMap<QString, QString>& moves, const QString& modelKey) override;
    void forgetDecisions(const QStringList& paths, const QString& modelKey) override;
    QSet<QString> userPlaced(const std::vector<FilingLedgerKey>& keys) const override;
    bool tryMarkApplied(const QMap<QString, QString>& moves, const QString& modelKey) override;
    bool tryForgetDecisions(const QStringList& paths, const QString& modelKey) override;
    struct NoteVector {
        QString path;
        QString contentHash;
        std::vector<float> vector;
    };
    std::optional<std::vector<float>> noteVector(const QString& path, const QString& hash, const QString& provider) const;
    void storeNoteVectors(const std::vector<NoteVector>& items, const QString& provider);
    std::vector<std::vector<float>> chunkVectors(const QString& path) const;
    std::vector<FilingSubject> filedSubjects(const QSet<QString>& excluding) const;

    // ---- Internals shared by the index's source files ----
    // The row of `notes` for a note or a document, inserted or brought up to date in place.
    // A chunk's text from its row `c` of `chunks` and its note's row `t` of `note_text` (chunkRowsWithText).
    static constexpr const char* chunkTextSQL =
        "(CASE WHEN c.trail IS NULL THEN '' ELSE c.trail || char(10, 10) END"
        " || substr(t.body, c.body_start + 1, c.body_length))";
    static constexpr const char* chunkRowsWithText = "chunks c JOIN note_text t ON t.note_path = c.note_path";
    static constexpr const char* noteRowUpsert =
        "INSERT INTO notes (relative_path, name, title, folder, modified, created,\n"
        "                   size, content_hash, word_count, excerpt)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(relative_path) DO UPDATE SET\n"
        "    name = excluded.name, title = excluded.title, folder = excluded.folder,\n"
        "    modified = excluded.modified, created = excluded.created, size = excluded.size,\n"
        "    content_hash = excluded.content_hash, word_count = excluded.word_count,\n"
        "    excerpt = excluded.excerpt";
    // A note ready to be written: everything computed from its text outside the lock, down to the UTF-8
    // bytes of every row, so that writing it only binds and steps. The scan and the body are not kept.
    struct PreparedNote {
        Note note;
        QString hash;
        QString title;
        QMap<QString, YAMLValue> properties; // for the name lookup (aliases)
        QStringList linkTargets;              // target_name of every links row, in row order
        struct Property {
            QByteArray key;
            std::optional<QByteArray> text;
            std::optional<double> number;
            const char* kind = "";
        };
        struct Link {
            QByteArray target;
            std::optional<QByteArray> heading, blockID, alias;
            bool isEmbed = false;
        };
        struct Task {
            qint64 line = 0;
            QByteArray text;
            bool done = false;
        };
        struct Heading {
            qint64 level = 0;
            QByteArray text;
            qint64 line = 0;
        };
        struct Rows {
            QByteArray path, name, title, folder, hash, excerpt, body;
            double modified = 0, created = 0;
            qint64 size = 0, wordCount = 0;
            std::vector<Property> properties;
            std::vector<QByteArray> tags;
            std::vector<Link> links;
            std::vector<Task> tasks;
            std::vector<Heading> headings;
            struct Chunk {
                QByteArray text;  // matched against the vectors worth keeping, not stored
                QByteArray trail; // null when no heading is above the chunk
                qint64 start = 0, length = 0;
            };
            std::vector<Chunk> chunks;
            // Targets of links not stored because a file of their name exists (rows of `file_links`).
            std::vector<QByteArray> fileLinks;
        } rows;
    };
    static PreparedNote prepareNote(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc);
    // `files` gives the vault's files a link may name by a file of its name existing, asked only when a link
    // needs them (none: no such link names a file). The overload without it walks the vault for them when the
    // note's absolute path is known and one of its links needs them. `tree`, when given, is the body's
    // reading the scan was made from; the passages are cut from it rather than from a second reading.
    static PreparedNote prepareNote(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc, QString hash,
                                    const std::function<const LinkedFiles*()>& files,
                                    const CommonMarkTree* tree = nullptr);

    // Whether a link of the scan may name a file only by a file of its name existing.
    static bool linksAskForFiles(const NoteScan& scan);

private:
    struct Cached;

    // Lifecycle steps. `exclusive`: the connection holds the file alone and keeps the log's index in memory
    // (a full disk), with no checkpoints of its own.
    void open(bool exclusive = false);
    // Construction met a full disk: the file is opened again on an exclusive connection and kept when its
    // schema is complete and current. False (and no connection) otherwise.
    bool openOnFullDisk();
    void noticeDiskFull() const;
    int storedSchemaVersion();
    void rebuildFromScratch();
    void discardDatabaseFile();
    void createSchema();
    bool createFullTextIndex();
    void excludeFromBackup();
    bool fullTextMismatch();
    void closeConnection();
    // Damage: noticeFailure() remembers an error that says the file is damaged; recoverIfSafe() rebuilds
    // the file when one was noticed and this thread holds the index once, outside any transaction (called
    // by the primitives on entry and when they fail, and by transactions after their rollback; never
    // throws); rebuildAfterDamage() does it, waiting for another thread's full reindex to end first, and
    // tells whether it did.
    void noticeFailure(const IndexError& error) const;
    void recoverIfSafe() const noexcept;
    bool rebuildAfterDamage();
    bool rebuildDamagedFile(); // with the lock held once, outside a transaction
    struct AfterFailure;
    ReindexSummary fullReindexPass(const Vault& vault, const ProgressCallback& progress);
    [[noreturn]] void throwClosed() const;
    QString lastError() const;

    // The stamp of the bytes a note's rows were made from; absent deletes the recorded one (the next full
    // reindex then reads the note). Runs in the caller's transaction.
    void recordStamp(const QString& path, const std::optional<FileStamp>& stamp);
    // A note was written or removed outside a full reindex: its links and those pointing at it were resolved
    // for that note alone, which may differ from a resolution of all links. Runs in the caller's transaction.
    void linksUnsettled();
    // Removes the rows of every listed path in one transaction (the pass's own pruning).
    void removeNotes(const QStringList& paths);

    // Reindex steps (inside the transaction).
    // `isNew`: the note has no rows yet (a full reindex knows), so there is nothing to delete or keep.
    void writePrepared(const PreparedNote& note, bool isNew = false);
    void deleteNoteRows(const QString& path);
    // Chunk text (UTF-8) → its stored vector and provider.
    QHash<QByteArray, std::pair<QByteArray, QString>> existingVectors(const QString& path);
    // The statements of a note's rows, prepared once per connection; step() runs one and resets it. A
    // statement of a table a note can have many rows in inserts 2^rowsLog2 rows at once (see writeRows()).
    Statement& rowStatement(int which, int rowsLog2 = 0);
    void step(Statement& statement);
    void removeNoteRows(const QString& path);

    // Link resolution. The name lookup is kept between resolutions and updated by the index's own writes of
    // notes; any other write through exec() or run(), and any rollback, drops it so that it is read again.
    // The notes' link keys and aliases (LinkTargets), kept between resolutions.
    using NameLookup = LinkTargets;
    const NameLookup& nameLookup();
    // Fills `lookup` from the notes and their aliases.
    void readNameLookup(NameLookup& lookup);
    // What resolveLinks() does for every link, for the full reindex: each stored target name is looked up
    // once and the rows are updated through their rowid, so it needs no secondary index (a pass into an
    // empty index runs it before making them). Returns the number of rows whose resolution it changed.
    qint64 resolveEveryLinkRow();
    void noteKeysChanged(const QString& path, const PreparedNote* note);
    // The keys of links the note at `path` answers to now: its keys in the name lookup (path, name, aliases)
    // and the tails of its path (what a link naming its folders is looked up under).
    QStringList answeringKeys(const QString& path);
    // Resolves again every stored link whose target name waits under one of `keys`, resolved or not, and
    // unresolves those no note answers any longer: what a note that arrived, went or changed its names
    // changes for the links of other notes. Then unresolves the links still resolved to a `removed` path.
    // Runs after the write that changed the names has committed, in transactions of its own, each holding
    // the lock for at most about the settle hold (inside a transaction of the caller's, in that).
    void settleLinksNamed(const QStringList& keys, const QStringList& removed = {});
    // The stored target names waiting under `keys`, sorted, each once.
    QStringList targetNamesUnder(const QStringList& keys);
    // settleLinksNamed for target names already found.
    void settleNamesInHolds(const QStringList& named, const QStringList& removed);
    // What of the queued settling fits in the writer's own transaction, whose hold of the lock `held` has
    // measured: most writes change names few links use, and settled there they cost no commit of their own.
    // What the hold has no time for stays queued for settleQueued().
    void settleQueuedWithin(const QElapsedTimer& held);
    // The target names of the queued keys and those a hold left, sorted, each once; the queue of both is
    // emptied.
    QStringList takeQueuedNames();
    // One name's rows of settleLinksNamed, in the caller's transaction: false when the time of the hold
    // that `timer` measures ran out before every row was updated (the rest is asked again).
    bool settleName(const QString& name, const QElapsedTimer& timer);
    // The same as the public resolveLinks(); with `waitingToo` false, a source's own links alone.
    qint64 resolveLinks(const std::optional<QString>& source, bool waitingToo);
    // Waiting key (LinkTargets::waitingKey) → the target names stored in `links` under it (a name whose
    // rows were all deleted may stay): a note's reindex reads the waiting links of just these names instead of every unresolved link.
    // Read with the name lookup's rules: kept by the index's own writes, dropped with the name lookup.
    using TargetNames = QHash<QString, QSet<QString>>;
    const TargetNames& targetNames();
    void dropNameLookup()
    {
        m_nameLookup.reset();
        m_targetNames.reset();
    }
    // A note's write or removal queues the keys whose links of other notes to settle, and the removed path;
    // settleQueuedWithin() settles what fits in the write's own transaction, settleQueued() the rest once it
    // has committed, in holds of their own (see settleLinksNamed). Under m_lock; filled and drained within
    // one hold of it, emptied by a rollback.
    QStringList m_keysToSettle;
    QStringList m_namesToSettle; // target names found for keys whose settling the write's hold left
    QStringList m_removedToUnresolve;
    void queueSettling(const QStringList& keys, const std::optional<QString>& removed);
    void forgetQueuedSettling();
    struct InternalWrites;
    void settleQueued(std::optional<InternalWrites>& writes);
    // Held by the index's own write operations: their statements keep the name lookup (they update it).
    struct InternalWrites {
        NoteIndex& index;
        PendingWrites::Scope pending; // counted before the lock is asked for, until after it is let go
        std::lock_guard<IndexLock> guard;
        explicit InternalWrites(NoteIndex& owner) : index(owner), pending(owner.m_pendingWrites), guard(owner.m_lock)
        {
            index.awaitWriteTurn();
            ++index.m_internalWrites;
        }
        ~InternalWrites()
        {
            --index.m_internalWrites;
            index.recoverIfSafe(); // a write that met a damaged file: rebuilt before the lock goes
        }
        InternalWrites(const InternalWrites&) = delete;
        InternalWrites& operator=(const InternalWrites&) = delete;
    };

    // Documents pass of the full reindex.
    void indexDocuments(const std::vector<VaultDocument>& documents, const QHash<QString, DocumentStamp>& stamps,
                        qint64 completedBefore, qint64 total, const ProgressCallback& progress,
                        ReindexSummary& summary);
    void flushDocuments(std::vector<DocumentWrite>& batch, ReindexSummary& summary);
    bool writeDocumentRows(const PreparedDocument& document);

    // Single-value reads for the queries.
    qint64 count(const QString& sql) const;
    std::optional<QString> singleText(const QString& sql, const QString& path) const;

    QString m_fileURL;
    mutable std::mutex m_backendLock;
    KeywordBackend m_storedKeywordBackend = KeywordBackend::likeScan;
    sqlite3* m_db = nullptr;
    mutable IndexLock m_lock;
    PendingWrites m_pendingWrites;
    int m_transactionDepth = 0;
    // The thread of a full reindex whose one transaction stays open while it lets go of the lock between
    // batches: readers get in then, every other writer waits (awaitWriteTurn) until the pass has ended.
    std::atomic<std::thread::id> m_passThread{};
    bool m_constructed = false; // construction discards a damaged file its own way
    mutable std::atomic<bool> m_damaged{false};
    std::atomic<bool> m_rebuiltAfterDamage{false};
    mutable std::atomic<bool> m_damagedAgain{false}; // logged once
    std::function<void()> m_onRebuiltAfterDamage;   // under m_lock
    mutable std::atomic<bool> m_diskFull{false};
    bool m_exclusiveConnection = false;             // under m_lock: opened by openOnFullDisk()
    std::function<void()> m_onDiskFull;             // under m_lock
    void awaitWriteTurn();
    bool passOfAnotherThread() const;
    QHash<QString, std::shared_ptr<Statement>> m_writeCache;
    std::vector<std::unique_ptr<Statement>> m_rowStatements; // under m_lock, see rowStatement()
    mutable QHash<QString, std::shared_ptr<Statement>> m_readCache; // under m_lock
    bool m_bulkMode = false;
    // The vault's files that links may name (see LinkedFiles), read again whenever a folder has changed.
    // Called without the index lock held, so that the walk holds up no other index call.
    std::shared_ptr<const LinkedFiles> currentLinkedFiles(const QString& vaultRoot);
    std::mutex m_linkedFilesLock;
    std::shared_ptr<const LinkedFiles> m_linkedFiles; // under m_linkedFilesLock
    // Set while a full reindex writes with the full-text triggers dropped: writePrepared() then keeps
    // notes_fts in step itself, with plain inserts that never make SQLite flush the full-text table's
    // pending entries (a statement that fires a trigger opens a statement savepoint, and FTS5 writes its
    // pending entries out as a new segment at every savepoint).
    bool m_fullTextByHand = false;
    std::unique_ptr<NameLookup> m_nameLookup;   // under m_lock
    std::unique_ptr<TargetNames> m_targetNames; // under m_lock
    int m_internalWrites = 0;                  // under m_lock: depth of the index's own write operations

    // How long a statement waits for a lock of SQLite's that another connection holds.
    static constexpr int busyTimeoutMilliseconds = 5000;
    static std::atomic<bool> s_fullTextAllowed;
    static std::atomic<int> s_passCacheKiB;
    static std::atomic<qint64> s_passReadBytesPerBatch;
    static std::atomic<int> s_busyTimeoutMilliseconds;
    static std::atomic<qint64> s_stampSettleNanoseconds;
    static std::atomic<qint64> s_settleHoldMilliseconds;
    static std::atomic<qint64> s_logSizeLimit;

    // Has the memory freed by the full reindex's reader threads, or by loading the matrix, handed back to the
    // system at the process's next quiet moment, off this thread (see Platform/ProcessMemory.h): handing it
    // back holds the allocator's locks long enough to stall a search.
    static void returnFreedMemory();

    VectorMirror& vectorMirror() const;
    // A write statement failed: the vector changes its triggers reported may have been undone with it.
    void forgetVectorChanges() const;
    mutable std::shared_ptr<VectorMirror> m_vectorMirror;

    // Checkpoints of the write-ahead log run on a thread of their own, over a connection of their own, once
    // a commit leaves the log long: the commit that crosses the mark (often a note's save on the GUI
    // thread) no longer copies the log into the file and waits for the disk. See NoteIndexCheckpoint.cpp.
    struct Checkpointer;
    void startCheckpointing();
    void stopCheckpointing();
    // A passive checkpoint on this connection, now (with the lock held, outside a transaction): a full
    // reindex over a populated index runs one after each batch it commits, so that the log starts again
    // from its beginning instead of holding the whole pass.
    void checkpointNow();
    // The same on the checkpointer's own connection, waited for without the lock (called without it, by the
    // thread of a full reindex between two of its batches): searches go on meanwhile.
    void checkpointBesideReaders();
    std::shared_ptr<Checkpointer> m_checkpointer;

    // The read-only connections of readQuery(); see NoteIndexReaders.cpp. Shutting readers out waits for
    // those reading to finish (they never wait for the index lock meanwhile) and closes their connections.
    struct Readers;
    void shutOutReaders();
    void letReadersIn();
    std::shared_ptr<Readers> m_readers;

    // A full reindex into an index without notes writes only new pages. Through the write-ahead log each of
    // them would be written twice, into the log and then by the checkpoint into the file; with a rollback
    // journal they go straight into the file, and the journal holds just the few pages the file had (a
    // killed pass is rolled back from it when the index is next opened, as the log's would be). Called
    // with the lock held, outside a transaction; false (nothing changed) while another connection has the
    // file open. endDirectWrites() goes back to the log once the pass has committed or rolled back.
    bool beginDirectWrites();
    void endDirectWrites();
    // The secondary indexes of an index that was empty, made at the end of a full reindex's pass.
    void buildIndexes();
};

template <typename Body>
auto NoteIndex::transaction(Body&& body) -> std::invoke_result_t<Body&>
{
    using Result = std::invoke_result_t<Body&>;
    const PendingWrites::Scope pending(m_pendingWrites);
    std::lock_guard guard(m_lock);
    awaitWriteTurn();
    if (m_transactionDepth != 0)
        return body();
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    m_transactionDepth = 1;
    const auto rollback = [this] {
        m_transactionDepth = 0;
        dropNameLookup();
        forgetQueuedSettling();
        try {
            exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // The error that caused the rollback is the one reported.
        }
        recoverIfSafe();
    };
    if constexpr (std::is_void_v<Result>) {
        try {
            body();
        } catch (...) {
            rollback();
            throw;
        }
        m_transactionDepth = 0;
        try {
            exec(QStringLiteral("COMMIT"));
        } catch (...) {
            rollback();
            throw;
        }
    } else {
        std::optional<Result> result;
        try {
            result.emplace(body());
        } catch (...) {
            rollback();
            throw;
        }
        m_transactionDepth = 0;
        try {
            exec(QStringLiteral("COMMIT"));
        } catch (...) {
            rollback();
            throw;
        }
        return std::move(*result);
    }
}

template <typename T>
std::vector<std::vector<T>> NoteIndex::chunks(const std::vector<T>& list, std::size_t size)
{
    std::vector<std::vector<T>> pieces;
    if (size == 0)
        return pieces;
    for (std::size_t start = 0; start < list.size(); start += size)
        pieces.emplace_back(list.begin() + qsizetype(start), list.begin() + qsizetype(std::min(list.size(), start + size)));
    return pieces;
}

} // namespace vesk
