// The full reindex: the whole vault in one pass, vanished files pruned, pending rows for files that cannot be
// read yet, links resolved once, then saved pages and stylesheets in batches.
//
// Reading, parsing, hashing and chunking the notes needs no connection: it runs on worker threads without
// the index lock, a batch ahead of the writes of the notes that changed, which hold the lock one batch at a
// time inside the pass's one transaction. A search from the window therefore waits for at most one batch's
// writes, never for the whole pass, and the progress callback never runs with the lock held.

#include "Index/IndexLog.h"
#include "Index/IndexSchema.h"
#include "Index/LinkedFiles.h"
#include "Index/NoteIndex.h"

#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Platform/LowPriority.h"
#include "Platform/UbiquityService.h"
#include "Vault/AtomicWrite.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <numeric>
#include <thread>

namespace vesk {

namespace {

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Runs `work(i)` for every i in [begin, end) on up to `threads` threads (the caller's among them).
template <typename Work> void parallelFor(qsizetype begin, qsizetype end, int threads, const Work& work)
{
    std::atomic<qsizetype> next {begin};
    const auto loop = [&] {
        for (qsizetype i = next++; i < end; i = next++)
            work(i);
    };
    std::vector<std::thread> workers;
    const qsizetype helpers = std::min<qsizetype>(threads - 1, end - begin - 1);
    for (qsizetype t = 0; t < helpers; ++t)
        workers.emplace_back(loop);
    loop();
    for (std::thread& worker : workers)
        worker.join();
}

int workerCount()
{
    const unsigned hardware = std::thread::hardware_concurrency();
    return int(std::clamp(hardware, 1u, 8u));
}

// The wall clock in nanoseconds since 1970, as file times count.
qint64 wallClockNanoseconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What the index holds about one listed note, read before the pass reads any file.
struct StoredNote {
    bool known = false;        // the note has rows
    bool stampMatches = false; // and its recorded stamp is the listed file's
    QString hash;              // its content hash, when the file is to be read
};

// What the reading phase found out about one note.
struct NoteOutcome {
    enum class Kind { unchanged, changed, pending } kind = Kind::unchanged;
    QString reason;
    bool stale = false;
    bool isNew = false;
    bool read = false;                // the file was read (else its stamp matched)
    std::optional<FileStamp> stamp; // of the bytes read, when they may be trusted
    std::optional<NoteIndex::PreparedNote> prepared;
};

const QString& linksSettledMark()
{
    static const QString name = QStringLiteral("links_settled");
    return name;
}

// Set in an index that held notes before it recorded the links that a file of their name answers (see
// `file_links`): the next full reindex reads every note once and writes again each one whose links may name
// such a file.
const QString& fileLinksUnknownMark()
{
    static const QString name = QStringLiteral("file_links_unknown");
    return name;
}

const QString& pendingInsert()
{
    static const QString sql = QStringLiteral(
        "INSERT OR REPLACE INTO pending_notes (relative_path, reason, noticed) VALUES (?, ?, ?)");
    return sql;
}

// The indexes keyed by the path of a row's note. The pass writes the notes in path order, so these grow at
// their right end like the tables do, and keeping them up row by row costs less than sorting all their rows
// at the end, whose cost per row grows with the vault. The other indexes get their keys in no useful order
// and are made at the end.
bool keptUpDuringPass(const QString& index)
{
    static const QSet<QString> kept = {QStringLiteral("idx_props_path"), QStringLiteral("idx_tags_path"),
        QStringLiteral("idx_links_source"), QStringLiteral("idx_tasks_path"), QStringLiteral("idx_headings_path")};
    return kept.contains(index);
}

// A page cache of its own size on the connection for the scope (SQLite's default is 2 MB) for the sorts that
// make the secondary indexes and the pages the writes touch again and again; what does not fit is written
// out before the commit. The former size is set back at the end, which frees the pages above it. The pass
// writes its rows in key order, so a few megabytes hold the pages it touches again: a larger cache costs
// its size in memory during the pass and gains no speed.
struct ScopedCacheSize {
    NoteIndex& index;
    qint64 former = -2000;
    ScopedCacheSize(NoteIndex& owner, int kibibytes)
        : index(owner)
    {
        index.query(QStringLiteral("PRAGMA cache_size"), {}, [&](const Row& row) { former = row.integer(0); });
        index.exec(QStringLiteral("PRAGMA cache_size = -") + QString::number(kibibytes));
    }
    ~ScopedCacheSize()
    {
        try {
            index.exec(QStringLiteral("PRAGMA cache_size = ") + QString::number(former));
        } catch (...) {
        }
    }
};

} // namespace

std::atomic<qint64> NoteIndex::s_stampSettleNanoseconds{defaultStampSettleNanoseconds};

void NoteIndex::setStampSettleTimeForTesting(qint64 nanoseconds) { s_stampSettleNanoseconds = nanoseconds; }

void NoteIndex::recordStamp(const QString& path, const std::optional<FileStamp>& stamp)
{
    if (!stamp) {
        run(QStringLiteral("DELETE FROM note_stamps WHERE relative_path = ?"), {SQLValue::text(path)});
        return;
    }
    run(QStringLiteral("INSERT OR REPLACE INTO note_stamps (relative_path, size, mtime_ns, ctime_ns, inode) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {SQLValue::text(path), SQLValue::integer(stamp->size), SQLValue::integer(stamp->modifiedNanoseconds),
         SQLValue::integer(stamp->changedNanoseconds), SQLValue::integer(qint64(stamp->inode))});
}

void NoteIndex::linksUnsettled()
{
    run(QStringLiteral("DELETE FROM index_marks WHERE name = ?"), {SQLValue::text(linksSettledMark())});
}

std::optional<QString> NoteIndex::pendingReason(UbiquityStatus status)
{
    switch (status) {
    case UbiquityStatus::stale:
        return staleReason();
    case UbiquityStatus::placeholder:
        return placeholderReason();
    case UbiquityStatus::downloading:
        return downloadingReason();
    default:
        return std::nullopt;
    }
}

bool NoteIndex::beginDirectWrites()
{
    // The mode can change only while no other connection has the file open (a checkpoint's and the
    // searches' among them). Searches meanwhile read on the index's connection, between the pass's holds.
    shutOutReaders();
    stopCheckpointing();
    QString mode;
    try {
        query(QStringLiteral("PRAGMA journal_mode=DELETE"), {}, [&](const Row& row) { mode = row.text(0); });
    } catch (const IndexError&) {
        mode.clear();
    }
    if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0)
        return true;
    startCheckpointing();
    letReadersIn();
    return false;
}

void NoteIndex::endDirectWrites()
{
    try {
        QString mode;
        query(QStringLiteral("PRAGMA journal_mode=WAL"), {}, [&](const Row& row) { mode = row.text(0); });
        // Without the log, other connections would block the index's writes: searches stay on its own.
        if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
            letReadersIn();
    } catch (const IndexError& error) {
        // The index stays whole with its rollback journal; the next open asks for the log again.
        qCWarning(indexLog).noquote() << "Index left without its write-ahead log:" << error.description();
    }
    startCheckpointing();
}

void NoteIndex::buildIndexes()
{
    // With temporary storage in memory, SQLite's sorter gives every record of a sort an allocation of its
    // own; otherwise it packs them into one growing block (and writes a temporary file only for a sort
    // larger than the page cache). Hundreds of thousands of small allocations and frees cost more than the
    // sorts themselves, so the indexes are built with the second. The setting is changed only inside a
    // transaction, where it fails once the connection has temporary objects (the vector triggers: the sorts
    // then stay as they are); outside one, the change would delete those objects.
    struct PackedSorts {
        NoteIndex& index;
        bool packed = false;
        explicit PackedSorts(NoteIndex& owner) : index(owner)
        {
            try {
                index.exec(QStringLiteral("PRAGMA temp_store = DEFAULT"));
                packed = true;
            } catch (const IndexError&) {
            }
        }
        ~PackedSorts()
        {
            if (!packed)
                return;
            try {
                index.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
            } catch (const IndexError& error) {
                qCWarning(indexLog).noquote() << "Index temporary storage left on disk:" << error.description();
            }
        }
        PackedSorts(const PackedSorts&) = delete;
        PackedSorts& operator=(const PackedSorts&) = delete;
    };
    // One index at a time, each in a transaction and a hold of the lock of its own (see the end of
    // fullReindexPass); inside the pass's transaction when called there.
    for (const QString& statement : IndexSchema::indexStatements()) {
        InternalWrites writes(*this);
        transaction([&] {
            const PackedSorts sorts(*this);
            run(statement);
        });
    }
}

ReindexSummary NoteIndex::fullReindexPass(const Vault& vault, const ProgressCallback& progress)
{
    QElapsedTimer timer;
    timer.start();
    ReindexSummary summary;
    Vault::NotesAndDocuments listing = vault.enumerateNotesAndDocuments(Vault::NoteFields::withoutURLAndTitle);
    // The pass goes through the notes in path order: the rows then arrive in the order of the tables' path
    // keys, so each insert extends the right end of those b-trees instead of landing somewhere inside them.
    // A note's absolute path and file name are not kept (the walk makes neither, but for placeholders): the
    // pass holds its relative path beside the one root (see `read` below) and takes the name from the path,
    // which halves what it holds per note. The listing
    // is sorted where it lies, cycle by cycle through the sorted order, rather than copied in order: a
    // second list of every note would be held beside the first while it is made.
    std::vector<Note> notes = std::move(listing.notes);
    std::vector<std::optional<FileStamp>> fileStamps = std::move(listing.noteStamps);
    fileStamps.resize(notes.size()); // a note past the stamps' end has none
    for (Note& note : notes) {
        note.url = QString();
        note.title = QString();
    }
    {
        std::vector<std::size_t> order(notes.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return notes[a].relativePath < notes[b].relativePath;
        });
        // Position i takes the note that was at order[i]: each cycle of the order moves its notes one step.
        std::vector<bool> placed(order.size());
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (placed[start])
                continue;
            Note held = std::move(notes[start]);
            std::optional<FileStamp> heldStamp = fileStamps[start];
            std::size_t at = start;
            while (true) {
                placed[at] = true;
                const std::size_t from = order[at];
                if (from == start) {
                    notes[at] = std::move(held);
                    fileStamps[at] = heldStamp;
                    break;
                }
                notes[at] = std::move(notes[from]);
                fileStamps[at] = fileStamps[from];
                at = from;
            }
        }
    }
    // The walk grows its lists by doubling: up to half of each is room no note takes.
    notes.shrink_to_fit();
    fileStamps.shrink_to_fit();
    const qint64 total = qint64(notes.size() + listing.documents.size());
    // The stored stamps of the listed documents, read with the notes' below.
    QHash<QString, DocumentStamp> stamps;

    // Every listed path: a note's position in `notes`, -1 for a document.
    QHash<QString, qsizetype> listed;
    listed.reserve(qsizetype(total));
    for (const VaultDocument& document : listing.documents)
        listed.insert(document.relativePath, -1);
    for (std::size_t i = 0; i < notes.size(); ++i)
        listed.insert(notes[i].relativePath, qsizetype(i));

    // What the index holds of every listed note, read once inside the pass's transaction: a note whose
    // stamp matches is not read, a note whose text hashes the same is not written. The rows of paths no
    // longer listed are collected on the way, to be pruned.
    std::vector<StoredNote> stored(notes.size());
    QStringList gone;
    bool storedReadFailed = false;
    const qint64 settle = s_stampSettleNanoseconds.load();
    const bool nothingSynchronised = ubiquityService().synchronisesNothing();

    // The files links may name by a file of their name existing, looked at once in the pass when a note read
    // needs them (and kept for the notes re-indexed after it): the same answers a note's own re-index gets.
    std::once_flag linkedFilesOnce;
    std::shared_ptr<const LinkedFiles> linkedFiles;
    const std::function<const LinkedFiles*()> filesForLinks = [&] {
        std::call_once(linkedFilesOnce, [&] { linkedFiles = currentLinkedFiles(vault.root()); });
        return linkedFiles.get();
    };

    // Whether every note is read once, to record the links a file of their name answers (see
    // fileLinksUnknownMark); and the stored links whose answer depends on a file of their name existing,
    // read with the stored notes below: (source, target) of `file_links`, and of `links` whose target may
    // name such a file.
    bool recheckFileLinks = false;
    std::vector<std::pair<QString, QString>> storedFileLinks;
    std::vector<std::pair<QString, QString>> storedDottedLinks;

    // Reading and preparing, outside the lock, on worker threads.
    const auto read = [&](std::vector<NoteOutcome>& outcomes, qsizetype first, qsizetype i) {
        const Note& note = notes[std::size_t(i)];
        NoteOutcome& outcome = outcomes[std::size_t(i - first)];
        const StoredNote& known = stored[std::size_t(i)];
        // Where nothing is synchronised, a file the walk has just measured can only read as not
        // synchronised: an unchanged note then costs no call at all.
        if (known.stampMatches && nothingSynchronised) {
            outcome.kind = NoteOutcome::Kind::unchanged;
            return;
        }
        const QString url = vault.url(note.relativePath);
        const UbiquityStatus status = ubiquity::of(url);
        if (const std::optional<QString> reason = pendingReason(status)) {
            if (status == UbiquityStatus::stale) {
                try {
                    ubiquity::startDownload(url);
                } catch (...) {
                }
                outcome.stale = true;
            }
            outcome.kind = NoteOutcome::Kind::pending;
            outcome.reason = *reason;
            return;
        }
        if (known.stampMatches) {
            outcome.kind = NoteOutcome::Kind::unchanged;
            return;
        }
        // A stamp is trusted only for a file that had been still for the settle time when the read began:
        // a later write within the same tick of the change time's clock would not change the stamp.
        const qint64 readBegins = wallClockNanoseconds();
        std::optional<AtomicWrite::StampedText> file;
        try {
            file = AtomicWrite::readStamped(url);
        } catch (...) {
            file.reset();
        }
        if (!file) {
            outcome.kind = NoteOutcome::Kind::pending;
            outcome.reason = unreadableReason();
            return;
        }
        outcome.read = true;
        if (file->stamp && file->stamp->changedNanoseconds <= readBegins - settle)
            outcome.stamp = file->stamp;
        const FrontmatterDoc doc(file->text);
        file.reset();
        QString hash = contentHash(doc.serialized());
        if (known.known && known.hash == hash && !recheckFileLinks) {
            outcome.kind = NoteOutcome::Kind::unchanged;
            return;
        }
        // One reading of the body serves the scan and the passages.
        const CommonMarkTree tree(doc.body);
        const NoteScan scan = MarkdownScanner::scan(tree, true);
        if (known.known && known.hash == hash && !linksAskForFiles(scan)) {
            outcome.kind = NoteOutcome::Kind::unchanged;
            return;
        }
        outcome.kind = NoteOutcome::Kind::changed;
        outcome.isNew = !known.known;
        outcome.prepared = prepareNote(note, scan, doc, std::move(hash), filesForLinks, &tree);
    };

    // The notes go through in batches: while one batch is written under the lock, the next is read on the
    // other threads, so the pass takes about the longer of reading and writing, and only two batches of
    // prepared notes are in memory at a time. All of them are written in one transaction, which stays open
    // between batches while the lock is let go: searches get in then (and see the rows written so far);
    // other writers wait for the end of the pass (awaitWriteTurn), so none of their writes lands inside it.
    //
    // A batch holds at most 256 notes to read and, by their listed sizes, 1 MiB of them (the texts and
    // prepared rows of two batches are what the pass holds besides its page cache: a vault of long notes
    // goes in batches of fewer notes, never more bytes), and at most 8,192 notes in all: a note whose stamp
    // matches costs only a look at its download state, so a vault of unchanged notes goes through in a few
    // batches (each of which starts its threads anew) instead of hundreds.
    constexpr qsizetype readsPerBatch = 256;
    const qint64 readBytesPerBatch = s_passReadBytesPerBatch.load();
    constexpr qsizetype notesPerBatch = 8192;
    const qsizetype noteCount = qsizetype(notes.size());
    const int threads = workerCount();
    std::vector<qsizetype> bounds; // batch k is [bounds[k], bounds[k + 1])
    // The reading threads run at the lowest CPU and I/O priorities (the threads parallelFor starts inherit
    // them): searches, saves and the window get the processor before them, while the writes, which every
    // reader waits for, keep the pass thread's own.
    const auto reportAndRead = [&](std::vector<NoteOutcome>& outcomes, qsizetype first, qsizetype end, int readers) {
        outcomes.assign(std::size_t(end - first), NoteOutcome());
        lowpriority::run([&] { parallelFor(first, end, readers, [&](qsizetype i) { read(outcomes, first, i); }); });
    };
    const auto report = [&](qsizetype first, qsizetype end) {
        if (progress)
            for (qsizetype i = first; i < end; ++i)
                progress(IndexProgress {i, total, notes[std::size_t(i)].relativePath});
    };

    std::vector<NoteOutcome> current;
    std::vector<NoteOutcome> next;
    // The pass's transaction, open before the first file is read: a save's reindex from another thread then
    // always lands after the pass, never between its reading of that file and its writing of it. The name
    // lookup is read afresh once, for the final resolution of every link.
    struct Pass {
        NoteIndex& index;
        bool open = false;
        std::optional<ScopedCacheSize> cache;
        bool direct = false; // writing through a rollback journal, see beginDirectWrites()
        bool committed = false; // batches committed before the end, see commitBatch below
        ~Pass()
        {
            // A pass that ended cleanly has reset all of this. One that failed anywhere (also in a batch's
            // commit, or between a batch's commit and the next begin) still resolves the committed notes'
            // links, and in every case lets other writers go on: nothing is left marked as running.
            const bool running = index.m_passThread.load() == std::this_thread::get_id();
            if (!open && !direct && !running)
                return;
            // Left by an error: everything the pass wrote is undone (back to its last committed batch),
            // then other writers may go on. A commit that failed may have left its transaction open.
            std::lock_guard guard(index.m_lock);
            if (open || (index.m_db && sqlite3_get_autocommit(index.m_db) == 0)) {
                index.m_transactionDepth = 0;
                index.dropNameLookup();
                try {
                    index.exec(QStringLiteral("ROLLBACK"));
                } catch (...) {
                    // The error that ended the pass is the one reported.
                }
                cache.reset();
            }
            if (direct)
                index.endDirectWrites();
            if (committed) {
                // The committed batches hold notes whose links the pass was to resolve at its end (and, in an
                // index that was empty, whose secondary indexes it was to make).
                index.m_bulkMode = false;
                try {
                    index.transaction([&] { index.resolveEveryLinkRow(); });
                    index.buildIndexes();
                } catch (...) {
                }
            }
            index.m_bulkMode = false;
            index.m_fullTextByHand = false;
            index.m_passThread = std::thread::id();
        }
    } pass {*this, false, std::nullopt, false, false};
    bool empty = true;
    bool fullText = false;
    bool triggersDropped = false;
    {
        InternalWrites writes(*this);
        if (!m_db)
            throwClosed();
        dropNameLookup();
        bool none = true;
        query(QStringLiteral("SELECT 1 FROM notes LIMIT 1"), {}, [&](const Row&) { none = false; });
        if (none)
            pass.direct = beginDirectWrites();
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        m_transactionDepth = 1;
        m_passThread = std::this_thread::get_id();
        pass.open = true;
        m_bulkMode = true;
        // For the many writes below: a larger page cache, most secondary indexes of an empty index built
        // once at the end instead of row by row (see keptUpDuringPass()), and the full-text rows written by
        // hand (see m_fullTextByHand). Every change is inside the transaction and undone with it.
        pass.cache.emplace(*this, s_passCacheKiB.load());
        query(QStringLiteral("SELECT 1 FROM notes LIMIT 1"), {}, [&](const Row&) { empty = false; });
        fullText = keywordBackend() == KeywordBackend::fts5;
        if (empty) {
            for (const QString& name : IndexSchema::indexNames())
                if (!keptUpDuringPass(name))
                    run(QStringLiteral("DROP INDEX IF EXISTS ") + name);
            // A stamp, like a link a file answered, belongs to a row of `notes`: an index without notes keeps
            // none.
            run(QStringLiteral("DELETE FROM note_stamps"));
            run(QStringLiteral("DELETE FROM file_links"));
        }
        run(QStringLiteral("DELETE FROM pending_notes"));
        try {
            query(QStringLiteral("SELECT n.relative_path, n.content_hash, s.size, s.mtime_ns, s.ctime_ns, s.inode,\n"
                                 "       n.modified, n.size\n"
                                 "FROM notes AS n LEFT JOIN note_stamps AS s ON s.relative_path = n.relative_path"),
                {}, [&](const Row& row) {
                    QString path = row.text(0);
                    const auto found = listed.constFind(path);
                    if (found == listed.constEnd()) {
                        gone << std::move(path);
                        return;
                    }
                    if (*found < 0) {
                        // A document: the documents pass compares its stamp of date, size and hash.
                        stamps.insert(path, DocumentStamp{row.real(6), row.integer(7), row.text(1)});
                        return;
                    }
                    StoredNote& note = stored[std::size_t(*found)];
                    note.known = true;
                    const std::optional<FileStamp>& file = fileStamps[std::size_t(*found)];
                    note.stampMatches = file && !row.isNull(2)
                        && *file == FileStamp{row.integer(2), row.integer(3), row.integer(4), quint64(row.integer(5))};
                    if (!note.stampMatches)
                        note.hash = row.text(1);
                });
        } catch (const IndexError&) {
            // Every note then counts as changed (the writes report what is wrong) and the end prunes by scan.
            std::fill(stored.begin(), stored.end(), StoredNote());
            gone.clear();
            stamps.clear();
            storedReadFailed = true;
        }
        if (!empty && !storedReadFailed) {
            query(QStringLiteral("SELECT value FROM index_marks WHERE name = ?"), {SQLValue::text(fileLinksUnknownMark())},
                  [&](const Row&) { recheckFileLinks = true; });
            query(QStringLiteral("SELECT source_path, target_name FROM file_links"), {},
                  [&](const Row& row) { storedFileLinks.emplace_back(row.text(0), row.text(1)); });
            query(QStringLiteral("SELECT DISTINCT source_path, target_name FROM links WHERE target_name GLOB '*.*'"), {},
                  [&](const Row& row) {
                      QString target = row.text(1);
                      if (LinkTargets::kindOf(target) == LinkTargets::TargetKind::noteUnlessFileExists)
                          storedDottedLinks.emplace_back(row.text(0), std::move(target));
                  });
        }
    }
    // A note whose stored links a file of their name now answers, or one of whose links such a file no
    // longer answers, is written again whatever its stamp and text say: its rows would otherwise stay as
    // the files were when it was last indexed, where a fresh reindex makes them as the files are now.
    if (!storedFileLinks.empty() || !storedDottedLinks.empty()) {
        const LinkedFiles* files = filesForLinks();
        const auto answered = [&](const QString& source, const QString& target) {
            return files && files->find(unicode::trimmedSpaces(target), source).has_value();
        };
        const auto writeAgain = [&](const QString& source) {
            const qsizetype at = listed.value(source, -1);
            if (at < 0 || !stored[std::size_t(at)].known)
                return;
            stored[std::size_t(at)].stampMatches = false;
            stored[std::size_t(at)].hash.clear(); // no text hashes to nothing: the note counts as changed
        };
        for (const auto& [source, target] : storedFileLinks)
            if (!answered(source, target))
                writeAgain(source);
        for (const auto& [source, target] : storedDottedLinks)
            if (answered(source, target))
                writeAgain(source);
    }
    if (recheckFileLinks)
        for (StoredNote& note : stored)
            note.stampMatches = false;

    bounds.push_back(0);
    for (qsizetype i = 0, toRead = 0, bytesToRead = 0; i < noteCount; ++i) {
        if (!stored[std::size_t(i)].stampMatches) {
            ++toRead;
            bytesToRead += std::max<qint64>(notes[std::size_t(i)].size, 0);
        }
        if (toRead == readsPerBatch || bytesToRead >= readBytesPerBatch || i + 1 - bounds.back() == notesPerBatch
            || i + 1 == noteCount) {
            bounds.push_back(i + 1);
            toRead = 0;
            bytesToRead = 0;
        }
    }
    const std::size_t batches = bounds.size() - 1;
    if (batches > 0) {
        report(bounds[0], bounds[1]);
        reportAndRead(current, bounds[0], bounds[1], threads);
    }

    // A batch is written in short holds of the lock, each of at most `changedPerHold` changed notes (or
    // `rowsPerHold` notes in all): the searches waiting for the lock get in between them, in the order they
    // asked (the lock serves in turn), so none waits for more than one hold.
    constexpr std::size_t changedPerHold = 16;
    constexpr std::size_t rowsPerHold = 256;
    const auto writeBatch = [&](std::vector<NoteOutcome>& outcomes, qsizetype first) {
        std::size_t heldFor = 0;
        std::size_t changedInHold = 0;
        std::optional<InternalWrites> writes;
        for (std::size_t j = 0; j < outcomes.size(); ++j) {
            if (writes && (changedInHold == changedPerHold || heldFor == rowsPerHold))
                writes.reset();
            if (!writes) {
                writes.emplace(*this);
                heldFor = 0;
                changedInHold = 0;
            }
            ++heldFor;
            NoteOutcome& outcome = outcomes[j];
            if (outcome.kind == NoteOutcome::Kind::changed)
                ++changedInHold;
            const QString& path = notes[std::size_t(first) + j].relativePath;
            switch (outcome.kind) {
            case NoteOutcome::Kind::pending:
                run(pendingInsert(), {SQLValue::text(path), SQLValue::text(outcome.reason), SQLValue::real(now())});
                summary.pending << path;
                if (outcome.stale)
                    summary.stale << path;
                break;
            case NoteOutcome::Kind::unchanged:
                ++summary.unchanged;
                // Read and found the same: the stamp of these bytes replaces the one that did not match.
                if (outcome.read)
                    recordStamp(path, outcome.stamp);
                break;
            case NoteOutcome::Kind::changed:
                // The full-text triggers are dropped before the first note is written (see
                // m_fullTextByHand), and only then: a pass that writes nothing leaves the schema alone.
                if (fullText && !triggersDropped) {
                    for (const QString& statement : IndexSchema::triggerNames())
                        run(QStringLiteral("DROP TRIGGER IF EXISTS ") + statement);
                    triggersDropped = true;
                }
                m_fullTextByHand = triggersDropped;
                // The written note is freed by the reader that refills this batch's vector, not here: the
                // writer is the one thread every note waits for.
                writePrepared(*outcome.prepared, outcome.isNew);
                m_fullTextByHand = false;
                if (outcome.stamp || !empty)
                    recordStamp(path, outcome.stamp);
                ++summary.indexed;
                break;
            }
        }
    };

    // Over a populated index each batch is committed and the log checkpointed before the next: in one
    // transaction the log would hold every page the pass touched (close to twice the index when the vault's
    // notes all changed) until its end, and keep that size on disk. Every commit leaves a whole index (the
    // full-text triggers are put back for it, and the links count as unresolved until the end), and other
    // writers still wait for the end of the pass. An index that was empty is written through a rollback
    // journal instead (see beginDirectWrites()), and its pass stays one transaction.
    //
    // The log is copied into the file between the commit and the next batch's begin, with the lock let go:
    // the copy runs on the checkpointer's own connection, which searches on this one never wait for.
    const auto commitBatch = [&] {
        {
            InternalWrites writes(*this);
            if (triggersDropped) {
                for (const QString& statement : IndexSchema::triggerStatements())
                    run(statement);
                triggersDropped = false;
            }
            linksUnsettled();
            m_transactionDepth = 0;
            pass.open = false;
            exec(QStringLiteral("COMMIT"));
            pass.committed = true;
        }
        checkpointBesideReaders();
        InternalWrites writes(*this);
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        m_transactionDepth = 1;
        pass.open = true;
    };

    // Written through a rollback journal, the pass's one commit syncs every page it wrote: a search waits
    // for that sync (readers are shut out), which grows with the pages the system still holds unwritten.
    // The reading thread syncs the file after each batch it read, beside the writes and at its low I/O
    // priority, so the commit finds little left to write.
    const bool syncAhead = pass.direct;
    for (std::size_t k = 0; k < batches; ++k) {
        const qsizetype first = bounds[k];
        // The next batch is read while this one is written; its progress is reported first, without the lock.
        std::thread reader;
        if (k + 1 < batches) {
            const qsizetype following = bounds[k + 1];
            const qsizetype end = bounds[k + 2];
            report(following, end);
            reader = std::thread([&, following, end] {
                reportAndRead(next, following, end, std::max(1, threads - 1));
                if (syncAhead)
                    lowpriority::run([&] { FileSystem::syncFileData(m_fileURL); });
            });
        }
        struct Joining {
            std::thread& thread;
            ~Joining()
            {
                if (thread.joinable())
                    thread.join();
            }
        } joining {reader};
        const qint64 writtenBefore = summary.indexed;
        writeBatch(current, first);
        if (!empty && k + 1 < batches && summary.indexed > writtenBefore)
            commitBatch();
        if (reader.joinable())
            reader.join();
        std::swap(current, next);
    }
    current.clear();
    next.clear();

    // The end of the pass goes in steps, each a hold of the lock of its own, so that a search on the
    // index's connection waits for one step at most; other writers still wait for the end of the pass.
    if (triggersDropped) {
        InternalWrites writes(*this);
        for (const QString& statement : IndexSchema::triggerStatements())
            run(statement);
        triggersDropped = false;
    }
    {
        InternalWrites writes(*this);
        if (storedReadFailed) {
            QSet<QString> keep;
            keep.reserve(listed.size());
            for (auto it = listed.cbegin(); it != listed.cend(); ++it)
                keep.insert(it.key());
            summary.removed = prune(keep);
        } else {
            removeNotes(gone);
            summary.removed = gone.size();
        }
    }
    // The listing and what was read beside it are done with: their memory (a few hundred bytes a note) is
    // given up before the links are resolved and the indexes made, which take memory of their own.
    std::vector<Note>().swap(notes);
    std::vector<std::optional<FileStamp>>().swap(fileStamps);
    std::vector<StoredNote>().swap(stored);
    listed = {};
    gone = {};
    // The marks of a pass that resolved every link, in the caller's transaction (or a new one).
    const auto mark = [&] {
        transaction([&] {
            run(QStringLiteral("INSERT OR REPLACE INTO index_marks (name, value) VALUES (?, 1)"), {SQLValue::text(linksSettledMark())});
            run(QStringLiteral("UPDATE schema_version SET last_full_reindex = ? WHERE id = 1"), {SQLValue::real(now())});
            if (recheckFileLinks)
                run(QStringLiteral("DELETE FROM index_marks WHERE name = ?"), {SQLValue::text(fileLinksUnknownMark())});
        });
    };
    const auto commitPass = [&] {
        InternalWrites writes(*this);
        m_transactionDepth = 0;
        pass.open = false;
        exec(QStringLiteral("COMMIT"));
        pass.committed = true;
        if (pass.direct) {
            pass.direct = false;
            endDirectWrites();
        }
    };
    const auto finish = [&] {
        m_bulkMode = false;
        pass.cache.reset();
        m_passThread = std::thread::id();
    };
    if (empty) {
        // An index that was empty commits its notes first, and goes back to the write-ahead log, where
        // searches read on connections of their own: every link is then resolved once, by row, before the
        // secondary indexes are made (it needs none), and the indexes are made one by one, while searches
        // go on beside them. The links count as unresolved until the mark at the end; a process that ends
        // before it leaves a whole index whose missing indexes the next opening makes.
        commitPass();
        {
            InternalWrites writes(*this);
            transaction([&] { resolveEveryLinkRow(); });
        }
        buildIndexes();
        InternalWrites writes(*this);
        mark();
        finish();
    } else {
        // Every link is resolved once, by row, only when something changed the notes the links may lead
        // to: a note written or pruned by this pass, or written or removed by anything else since the last
        // pass (then `index_marks` lacks the mark).
        {
            InternalWrites writes(*this);
            bool settled = false;
            query(QStringLiteral("SELECT value FROM index_marks WHERE name = ?"), {SQLValue::text(linksSettledMark())},
                  [&](const Row& row) { settled = row.integer(0) == 1; });
            if (!settled || summary.indexed > 0 || summary.removed > 0)
                resolveEveryLinkRow();
        }
        InternalWrites writes(*this);
        mark();
        commitPass();
        finish();
    }

    indexDocuments(listing.documents, stamps, qint64(noteCount), total, progress, summary);
    // The pass's writes are over: the log goes into the file and is emptied rather than kept at its largest,
    // and the memory of the batches read on the worker threads goes back to the system at the process's next
    // quiet moment (with this pass's own lists, freed on return).
    truncateLog();
    returnFreedMemory();
    if (progress)
        progress(IndexProgress {total, total, QString()});
    summary.duration = double(timer.nsecsElapsed()) / 1e9;
    qCInfo(indexLog).nospace() << "Full reindex: " << summary.indexed << " changed, " << summary.unchanged
                               << " unchanged, " << summary.removed << " removed, " << summary.pending.size()
                               << " pending; documents: " << summary.documentsIndexed << " changed, "
                               << summary.documentsUnchanged << " unchanged, "
                               << summary.pendingDocuments.size() << " pending.";
    return summary;
}

void NoteIndex::indexDocuments(const std::vector<VaultDocument>& documents,
    const QHash<QString, DocumentStamp>& stamps, qint64 completedBefore, qint64 total,
    const ProgressCallback& progress, ReindexSummary& summary)
{
    std::vector<DocumentWrite> batch;
    for (std::size_t j = 0; j < documents.size(); ++j) {
        const VaultDocument& document = documents[j];
        if (progress)
            progress(IndexProgress {completedBefore + qint64(j), total, document.relativePath});
        const UbiquityStatus status = ubiquity::of(document.url);
        if (const std::optional<QString> reason = pendingReason(status)) {
            if (status == UbiquityStatus::stale) {
                try {
                    ubiquity::startDownload(document.url);
                } catch (...) {
                }
            }
            batch.emplace_back(PendingWrite {document.relativePath, *reason});
            summary.pendingDocuments << document.relativePath;
        } else if (!stamps.isEmpty()
            && stampMatches(stamps.contains(document.relativePath)
                    ? std::optional(stamps.value(document.relativePath))
                    : std::nullopt,
                document)) {
            ++summary.documentsUnchanged;
        } else {
            // Read and prepared outside the lock; only the flush below takes it.
            try {
                const qint64 limit = document.size <= 2'000'000 ? 2'000'000 : 65'536;
                batch.emplace_back(prepared(document, AtomicWrite::readData(document.url, limit)));
            } catch (...) {
                batch.emplace_back(PendingWrite {document.relativePath, unreadableReason()});
                summary.pendingDocuments << document.relativePath;
            }
        }
        if (batch.size() >= 50)
            flushDocuments(batch, summary);
    }
    flushDocuments(batch, summary);
}

void NoteIndex::flushDocuments(std::vector<DocumentWrite>& batch, ReindexSummary& summary)
{
    if (batch.empty())
        return;
    InternalWrites writes(*this);
    const auto [changed, unchanged] = transaction([&] {
        qint64 rewritten = 0;
        qint64 refreshed = 0;
        for (const DocumentWrite& write : batch) {
            if (const auto* pending = std::get_if<PendingWrite>(&write)) {
                run(pendingInsert(),
                    {SQLValue::text(pending->path), SQLValue::text(pending->reason), SQLValue::real(now())});
                continue;
            }
            if (writeDocumentRows(std::get<PreparedDocument>(write)))
                ++rewritten;
            else
                ++refreshed;
        }
        return std::pair {rewritten, refreshed};
    });
    summary.documentsIndexed += changed;
    summary.documentsUnchanged += unchanged;
    batch.clear();
}

void NoteIndex::removeNotes(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    InternalWrites writes(*this);
    transaction([&] {
        for (const QString& path : paths)
            removeNoteRows(path);
    });
}

qint64 NoteIndex::prune(const QSet<QString>& keeping)
{
    std::optional<InternalWrites> writes;
    writes.emplace(*this);
    if (!m_db)
        throwClosed();
    QStringList gone;
    query(QStringLiteral("SELECT relative_path FROM notes"), {}, [&](const Row& row) {
        QString path = row.text(0);
        if (!keeping.contains(path))
            gone << std::move(path);
    });
    transaction([&] {
        for (const QString& path : std::as_const(gone))
            removeNoteRows(path);
    });
    settleQueued(writes);
    return gone.size();
}

std::vector<NoteIndex::PendingRow> NoteIndex::pendingNotes() const
{
    std::vector<PendingRow> rows;
    try {
        const_cast<NoteIndex*>(this)->query(
            QStringLiteral("SELECT relative_path, reason FROM pending_notes\nWHERE ")
                + Vault::sqlIsNote(u"relative_path") + QStringLiteral(" ORDER BY relative_path"),
            {}, [&](const Row& row) {
                rows.push_back({row.text(0), row.text(1)});
            });
    } catch (const Error&) {
    }
    return rows;
}

} // namespace vesk
