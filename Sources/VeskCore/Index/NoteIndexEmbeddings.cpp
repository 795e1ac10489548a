// Chunk vectors: which chunks still need one, storing and clearing them, and the in-memory matrix that the
// semantic scan reads.
//
// The matrix follows the chunks table by itself, whoever writes it: temporary triggers on the connection
// call a function of ours with the key of every chunk whose vector appears, changes or goes away, together
// with the vector and provider the row now holds. Those changes are applied to the matrix before the next
// scan (outside any open transaction, so that a rolled-back change is never applied), without reading the
// rows again. A rollback, a failed write, a new connection, a rebuilt table (which drops the triggers) or
// more pending changes than the budget holds makes the next scan load the whole matrix again.

#include "Index/ChunkVector.h"
#include "Index/IndexLog.h"
#include "Index/NoteIndex.h"
#include "Platform/ProcessMemory.h"
#include "Vault/Vault.h"

#include <QHash>

#include <sqlite3.h>

#include <mutex>

namespace vesk {

struct NoteIndex::VectorMirror {
    sqlite3* connection = nullptr; // the connection the matrix was loaded from; null until loaded
    // Held to change or scan the matrix, taken inside the index's lock: a scan may then go on after the
    // index's lock is released, and the matrix changes only while both are held.
    std::mutex matrixLock;
    ChunkVectorMatrix matrix;
    // What a chunk's row holds now, for every chunk changed since the last scan (the last change wins): a
    // vector with its provider, or nothing when the vector went away. Written by the triggers under the
    // index's lock.
    struct Change {
        QByteArray vector; // empty: removed
        QString provider;
    };
    QHash<std::pair<QString, qint64>, Change> touched;
    bool stale = true;
    // Pending changes beyond this make the next scan reload the matrix instead (they hold whole vectors).
    static constexpr qsizetype pendingBudget = 4096;
};

namespace {

constexpr const char* touchedFunction = "vesk_chunk_vector_touched";

// (note path, ordinal, vector or NULL, provider)
void chunkTouched(sqlite3_context* context, int count, sqlite3_value** values)
{
    auto* mirror = static_cast<NoteIndex::VectorMirror*>(sqlite3_user_data(context));
    if (count == 4 && mirror && !mirror->stale) {
        if (mirror->touched.size() >= NoteIndex::VectorMirror::pendingBudget) {
            mirror->touched.clear();
            mirror->stale = true;
        } else {
            const auto* path = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
            const int pathBytes = sqlite3_value_bytes(values[0]);
            NoteIndex::VectorMirror::Change change;
            if (sqlite3_value_type(values[2]) != SQLITE_NULL) {
                const void* blob = sqlite3_value_blob(values[2]);
                const int blobBytes = sqlite3_value_bytes(values[2]);
                change.vector = QByteArray(static_cast<const char*>(blob), blobBytes);
                const auto* provider = reinterpret_cast<const char*>(sqlite3_value_text(values[3]));
                change.provider = QString::fromUtf8(provider, sqlite3_value_bytes(values[3]));
            }
            mirror->touched.insert({QString::fromUtf8(path, pathBytes), sqlite3_value_int64(values[1])},
                                   std::move(change));
        }
    }
    sqlite3_result_null(context);
}

void rolledBack(void* data)
{
    static_cast<NoteIndex::VectorMirror*>(data)->stale = true;
}

// An update that moves a vector away reports its old key as removed first, then its new key as it is now
// (the two statements run in order, so the same key changed in place ends as the new row).
const char* const triggerStatements[] = {
    "CREATE TEMP TRIGGER IF NOT EXISTS vesk_chunk_vector_inserted AFTER INSERT ON main.chunks\n"
    "WHEN NEW.vector IS NOT NULL BEGIN\n"
    "  SELECT vesk_chunk_vector_touched(NEW.note_path, NEW.ordinal, NEW.vector, NEW.embed_provider); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS vesk_chunk_vector_deleted AFTER DELETE ON main.chunks\n"
    "WHEN OLD.vector IS NOT NULL BEGIN SELECT vesk_chunk_vector_touched(OLD.note_path, OLD.ordinal, NULL, NULL); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS vesk_chunk_vector_updated AFTER UPDATE ON main.chunks\n"
    "WHEN OLD.vector IS NOT NEW.vector OR OLD.embed_provider IS NOT NEW.embed_provider\n"
    "  OR OLD.note_path IS NOT NEW.note_path OR OLD.ordinal IS NOT NEW.ordinal\n"
    "BEGIN\n"
    "  SELECT vesk_chunk_vector_touched(OLD.note_path, OLD.ordinal, NULL, NULL);\n"
    "  SELECT vesk_chunk_vector_touched(NEW.note_path, NEW.ordinal, NEW.vector, NEW.embed_provider);\n"
    "END",
};

QString documentsCondition()
{
    return QStringLiteral("NOT ") + Vault::sqlIsNote(u"c.note_path") +
           QStringLiteral(" AND NOT ") + Vault::sqlIsStylesheet(u"c.note_path");
}

} // namespace

std::vector<IndexedChunk> NoteIndex::chunksNeedingEmbedding(const QString& provider, int limit,
                                                            const std::optional<IndexedChunk>& after) const
{
    std::vector<IndexedChunk> result;
    if (limit <= 0)
        return result;
    // A walk from the start first asks the provider index whether any chunk lacks this provider's vector
    // (a chunk has a vector exactly when it has a provider), stepping over the stylesheets' chunks, which
    // are never embedded: when every chunk is embedded, as at most starts, the answer costs a few index
    // steps instead of a scan of every chunk.
    if (!after) {
        bool any = false;
        query(QStringLiteral("SELECT 1 FROM chunks\n"
                             "WHERE (embed_provider IS NULL OR embed_provider < ?1 OR embed_provider > ?1) AND NOT ")
                  + Vault::sqlIsStylesheet(u"note_path") + QStringLiteral(" LIMIT 1"),
              {SQLValue::text(provider)}, [&](const Row&) { any = true; });
        if (!any)
            return result;
    }
    // Notes come first: a cursor on a saved page has passed every note.
    const std::optional<Vault::IndexedKind> afterKind = after ? Vault::indexedKind(after->notePath) : std::nullopt;
    const bool afterDocument = afterKind && *afterKind != Vault::IndexedKind::note;
    const QString conditions[] = {Vault::sqlIsNote(u"c.note_path"), documentsCondition()};
    for (int pass = 0; pass < 2; ++pass) {
        if (qsizetype(result.size()) >= limit)
            break;
        if (pass == 0 && afterDocument)
            continue;
        // The cursor applies in its own pass; (note_path, ordinal) is the primary key, so the row value
        // comparison starts the walk at the cursor instead of at the first chunk.
        const bool fromCursor = after && (pass == 1) == afterDocument;
        SQLValues values{SQLValue::text(provider)};
        if (fromCursor) {
            values.push_back(SQLValue::text(after->notePath));
            values.push_back(SQLValue::integer(after->ordinal));
        }
        values.push_back(SQLValue::integer(limit - qint64(result.size())));
        query(QStringLiteral("SELECT c.note_path, c.ordinal, ") + QLatin1String(chunkTextSQL) + QStringLiteral(" FROM ")
                  + QLatin1String(chunkRowsWithText)
                  + QStringLiteral("\nWHERE (c.vector IS NULL OR c.embed_provider IS NOT ?) AND ")
                  + (fromCursor ? QStringLiteral("(c.note_path, c.ordinal) > (?, ?) AND ") : QString())
                  + conditions[pass] + QStringLiteral("\nORDER BY c.note_path, c.ordinal LIMIT ?"),
              values,
              [&](const Row& row) { result.push_back(IndexedChunk{row.text(0), row.integer(1), row.text(2)}); });
    }
    return result;
}

qint64 NoteIndex::storeEmbeddings(const std::vector<ChunkEmbedding>& embeddings, const QString& provider)
{
    qint64 dropped = 0;
    qint64 stored = 0;
    // Vectors change no note's names or links: the name lookup of link resolution stays as it is.
    InternalWrites writes(*this);
    transaction([&] {
        for (const ChunkEmbedding& embedding : embeddings) {
            if (embedding.vector.empty()) {
                ++dropped;
                continue;
            }
            // The text condition keeps a vector off a chunk that was rewritten while it was being embedded.
            run(QStringLiteral("UPDATE chunks SET vector = ?, embed_provider = ?\n"
                               "WHERE note_path = ?3 AND ordinal = ?4 AND (SELECT ")
                    + QLatin1String(chunkTextSQL) + QStringLiteral(" FROM ") + QLatin1String(chunkRowsWithText)
                    + QStringLiteral(" WHERE c.note_path = ?3 AND c.ordinal = ?4) = ?5"),
                {SQLValue::blob(chunkvector::encode(embedding.vector)), SQLValue::text(provider),
                 SQLValue::text(embedding.notePath), SQLValue::integer(embedding.ordinal),
                 SQLValue::text(embedding.text)});
            stored += sqlite3_changes(m_db);
        }
    });
    if (dropped > 0)
        qCInfo(indexLog, "Dropped %lld empty vector(s) from %s; those chunks stay unembedded.",
               static_cast<long long>(dropped), qUtf8Printable(provider));
    return stored;
}

bool NoteIndex::embeddingProviderChanged(const QString& provider) const
{
    bool changed = false;
    try {
        // Through the provider index: a vector always comes with its provider, so the chunks of other
        // providers are the entries before and after this provider's.
        query(QStringLiteral("SELECT 1 FROM chunks WHERE (embed_provider < ?1 OR embed_provider > ?1) AND vector IS NOT NULL LIMIT 1"),
              {SQLValue::text(provider)}, [&](const Row&) { changed = true; });
    } catch (const IndexError&) {
        // Answers from what was read.
    }
    return changed;
}

qint64 NoteIndex::invalidateEmbeddings(const QString& keeping)
{
    qint64 cleared = 0;
    query(QStringLiteral("SELECT COUNT(*) FROM chunks WHERE vector IS NOT NULL AND embed_provider IS NOT ?"),
          {SQLValue::text(keeping)}, [&](const Row& row) { cleared = row.integer(0); });
    run(QStringLiteral("UPDATE chunks SET vector = NULL, embed_provider = NULL WHERE embed_provider IS NOT ?"),
        {SQLValue::text(keeping)});
    return cleared;
}

qint64 NoteIndex::embeddedChunkCount() const
{
    qint64 total = 0;
    try {
        query(QStringLiteral("SELECT COUNT(*) FROM chunks WHERE vector IS NOT NULL"), {},
              [&](const Row& row) { total = row.integer(0); });
    } catch (const IndexError&) {
    }
    return total;
}

void NoteIndex::returnFreedMemory() { processmemory::returnFreedWhenQuiet(); }

NoteIndex::VectorMirror& NoteIndex::vectorMirror() const
{
    if (!m_vectorMirror)
        m_vectorMirror = std::make_shared<VectorMirror>();
    return *m_vectorMirror;
}

void NoteIndex::forgetVectorChanges() const
{
    std::lock_guard guard(m_lock);
    if (m_vectorMirror) {
        m_vectorMirror->touched.clear();
        m_vectorMirror->stale = true;
    }
}

std::vector<ChunkVectorMatrix::Candidate> NoteIndex::nearestChunks(const std::vector<float>& queryVector,
                                                                   const std::optional<QString>& provider,
                                                                   int limit, double minimumScore,
                                                                   const std::function<void()>& caughtUp) const
{
    std::unique_lock guard(m_lock);
    if (!m_db)
        throwClosed();
    vectorMirror();
    const std::shared_ptr<VectorMirror> held = m_vectorMirror;
    VectorMirror& mirror = *held;
    std::unique_lock matrixGuard(mirror.matrixLock);
    auto* self = const_cast<NoteIndex*>(this);

    bool triggersInPlace = false;
    if (mirror.connection == m_db && !mirror.stale) {
        qint64 triggers = 0;
        queryCached(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'trigger'\n"
                                   "AND name LIKE 'vesk_chunk_vector_%'"),
                    {}, {}, [&](const Row& row) { triggers = row.integer(0); });
        triggersInPlace = triggers == qint64(std::size(triggerStatements));
    }
    const bool outsideTransaction = sqlite3_get_autocommit(m_db) != 0;
    const bool reload = !triggersInPlace;

    if (reload) {
        // Registered again on every load: a new connection may reuse the address of a closed one.
        const int result = sqlite3_create_function_v2(m_db, touchedFunction, 4, SQLITE_UTF8, &mirror,
                                                      chunkTouched, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            throw IndexError::sql(QString::fromLatin1(touchedFunction), lastError());
        sqlite3_rollback_hook(m_db, rolledBack, &mirror);
        mirror.connection = m_db;
        for (const char* sql : triggerStatements)
            self->exec(QString::fromLatin1(sql));
        mirror.matrix.clear();
        mirror.touched.clear();
        qint64 rows = 0;
        query(QStringLiteral("SELECT COUNT(*) FROM chunks WHERE vector IS NOT NULL"), {},
              [&](const Row& row) { rows = row.integer(0); });
        mirror.matrix.reserve(rows);
        query(QStringLiteral("SELECT note_path, ordinal, vector, embed_provider FROM chunks WHERE vector IS NOT NULL"),
              {}, [&](const Row& row) {
                  mirror.matrix.put(row.text(0), row.integer(1), row.text(3), QByteArrayView(row.blob(2)));
              });
        mirror.stale = false;
        // The rows' texts and blobs read on the way were freed again.
        returnFreedMemory();
    } else if (outsideTransaction && !mirror.touched.isEmpty()) {
        const auto changes = std::exchange(mirror.touched, {});
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it->vector.isEmpty())
                mirror.matrix.remove(it.key().first, it.key().second);
            else
                mirror.matrix.put(it.key().first, it.key().second, it->provider, QByteArrayView(it->vector));
        }
    }
    guard.unlock();
    if (caughtUp)
        caughtUp();
    return mirror.matrix.nearest(queryVector, provider, limit, minimumScore);
}

} // namespace vesk
