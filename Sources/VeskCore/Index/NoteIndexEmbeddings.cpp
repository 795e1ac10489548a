// Chunk vectors: which chunks still need one, storing and clearing them, and the in-memory matrix that the
// semantic scan reads.
//
// The matrix follows the chunks table by itself, whoever writes it: temporary triggers on the connection
// call a function of ours with the key of every chunk whose vector appears, changes or goes away, and those
// keys are re-read from the table before the next scan (outside any open transaction, so a rolled-back
// change is read back as it stands). A rollback, a new connection or a rebuilt table (which drops the
// triggers) makes the next scan load the whole matrix again.

#include "Index/IndexLog.h"
#include "Index/NoteIndex.h"
#include "Vault/Vault.h"

#include <QSet>

#include <sqlite3.h>

#include <mutex>

namespace vesk {

struct NoteIndex::VectorMirror {
    sqlite3* connection = nullptr; // the connection the matrix was loaded from; null until loaded
    // Held to change or scan the matrix, taken inside the index's lock: a scan may then go on after the
    // index's lock is released, and the matrix changes only while both are held.
    std::mutex matrixLock;
    ChunkVectorMatrix matrix;
    QSet<std::pair<QString, qint64>> touched;
    bool stale = true;
};

namespace {

constexpr const char* touchedFunction = "vesk_chunk_vector_touched";

void chunkTouched(sqlite3_context* context, int count, sqlite3_value** values)
{
    auto* mirror = static_cast<NoteIndex::VectorMirror*>(sqlite3_user_data(context));
    if (count == 2 && mirror && !mirror->stale) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
        const int bytes = sqlite3_value_bytes(values[0]);
        mirror->touched.insert({QString::fromUtf8(text, bytes), sqlite3_value_int64(values[1])});
    }
    sqlite3_result_null(context);
}

void rolledBack(void* data)
{
    static_cast<NoteIndex::VectorMirror*>(data)->stale = true;
}

const char* const triggerStatements[] = {
    "CREATE TEMP TRIGGER IF NOT EXISTS vesk_chunk_vector_inserted AFTER INSERT ON main.chunks\n"
    "WHEN NEW.vector IS NOT NULL BEGIN SELECT vesk_chunk_vector_touched(NEW.note_path, NEW.ordinal); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS vesk_chunk_vector_deleted AFTER DELETE ON main.chunks\n"
    "WHEN OLD.vector IS NOT NULL BEGIN SELECT vesk_chunk_vector_touched(OLD.note_path, OLD.ordinal); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS vesk_chunk_vector_updated AFTER UPDATE ON main.chunks\n"
    "WHEN OLD.vector IS NOT NEW.vector OR OLD.embed_provider IS NOT NEW.embed_provider\n"
    "  OR OLD.note_path IS NOT NEW.note_path OR OLD.ordinal IS NOT NEW.ordinal\n"
    "BEGIN SELECT vesk_chunk_vector_touched(OLD.note_path, OLD.ordinal),\n"
    "             vesk_chunk_vector_touched(NEW.note_path, NEW.ordinal); END",
};

QString documentsCondition()
{
    return QStringLiteral("NOT ") + Vault::sqlIsNote(u"note_path") +
           QStringLiteral(" AND NOT ") + Vault::sqlIsStylesheet(u"note_path");
}

} // namespace

std::vector<IndexedChunk> NoteIndex::chunksNeedingEmbedding(const QString& provider, int limit,
                                                            const std::optional<IndexedChunk>& after) const
{
    std::vector<IndexedChunk> result;
    if (limit <= 0)
        return result;
    // Notes come first: a cursor on a saved page has passed every note.
    const std::optional<Vault::IndexedKind> afterKind = after ? Vault::indexedKind(after->notePath) : std::nullopt;
    const bool afterDocument = afterKind && *afterKind != Vault::IndexedKind::note;
    const QString conditions[] = {Vault::sqlIsNote(u"note_path"), documentsCondition()};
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
        query(QStringLiteral("SELECT note_path, ordinal, text FROM chunks\n"
                             "WHERE (vector IS NULL OR embed_provider IS NOT ?) AND ") +
                  (fromCursor ? QStringLiteral("(note_path, ordinal) > (?, ?) AND ") : QString()) +
                  conditions[pass] + QStringLiteral("\nORDER BY note_path, ordinal LIMIT ?"),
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
                               "WHERE note_path = ? AND ordinal = ? AND text = ?"),
                {SQLValue::blob(encode(embedding.vector)), SQLValue::text(provider),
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
        query(QStringLiteral("SELECT 1 FROM chunks WHERE vector IS NOT NULL AND embed_provider IS NOT ? LIMIT 1"),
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

NoteIndex::VectorMirror& NoteIndex::vectorMirror() const
{
    if (!m_vectorMirror)
        m_vectorMirror = std::make_shared<VectorMirror>();
    return *m_vectorMirror;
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
    const bool reload = !triggersInPlace ||
        (outsideTransaction && mirror.touched.size() > std::max<qsizetype>(4096, mirror.matrix.count() / 4));

    if (reload) {
        // Registered again on every load: a new connection may reuse the address of a closed one.
        const int result = sqlite3_create_function_v2(m_db, touchedFunction, 2, SQLITE_UTF8, &mirror,
                                                      chunkTouched, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            throw IndexError::sql(QString::fromLatin1(touchedFunction), lastError());
        sqlite3_rollback_hook(m_db, rolledBack, &mirror);
        mirror.connection = m_db;
        for (const char* sql : triggerStatements)
            self->exec(QString::fromLatin1(sql));
        mirror.matrix.clear();
        mirror.touched.clear();
        query(QStringLiteral("SELECT note_path, ordinal, vector, embed_provider FROM chunks WHERE vector IS NOT NULL"),
              {}, [&](const Row& row) {
                  const std::vector<float> vector = decode(row.blob(2));
                  mirror.matrix.put(row.text(0), row.integer(1), row.text(3), vector);
              });
        mirror.stale = false;
    } else if (outsideTransaction && !mirror.touched.isEmpty()) {
        const QSet<std::pair<QString, qint64>> keys = std::exchange(mirror.touched, {});
        for (const auto& [path, ordinal] : keys) {
            mirror.matrix.remove(path, ordinal);
            queryCached(QStringLiteral("SELECT vector, embed_provider FROM chunks\n"
                                       "WHERE note_path = ? AND ordinal = ? AND vector IS NOT NULL"),
                        {SQLValue::text(path), SQLValue::integer(ordinal)}, {}, [&](const Row& row) {
                            mirror.matrix.put(path, ordinal, row.text(1), decode(row.blob(0)));
                        });
        }
    }
    guard.unlock();
    if (caughtUp)
        caughtUp();
    return mirror.matrix.nearest(queryVector, provider, limit, minimumScore);
}

} // namespace vesk
