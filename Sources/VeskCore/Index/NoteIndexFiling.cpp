// The index as the durable filing ledger (table filing_decisions), and the note vectors, chunk vectors and
// note excerpts that filing's similar-note hints read.

#include "Index/ChunkVector.h"
#include "Index/FilingLedger.h"
#include "Index/NoteIndex.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QDateTime>

namespace vesk {

namespace {

// Stores filing decisions per path, content hash, targets hash and model key, and reads the
// vectors and excerpts used to compare notes. A decision starts in record with no applied time;
// lookup reads it back, markApplied carries it to the note's new path and stamps it, and
// userPlaced finds stamped rows whose content hash still fits. The reads catch IndexError and
// return what they have so far, while the writes run in transactions. Long path lists are split
// into batches of this size, which bounds the parameters of one statement.
constexpr std::size_t filingBatchSize = 500;

double filingNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A count of 3 gives "?, ?, ?". The count must equal the number of paths bound after the fixed
// parameters, so callers take both from the same batch.
QString placeholders(std::size_t count)
{
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

// Columns: note_path, content_hash, verdict, target, tier, reason, applied.
std::optional<FilingDecision> decodeDecision(const Row& row)
{
    // The declined verdict is a mere starting value: each branch below replaces it or returns
    // nothing.
    FilingDecision decision{FilingDecision::Declined{}, true, std::nullopt};
    // Set apart from the verdict, because markApplied also writes a target and a time on declined
    // rows. Such a row decodes as declined and still tells where the note went.
    if (!row.isNull(6) && !row.isNull(3))
        decision.appliedTo = row.text(3);
    const QString verdict = row.text(2);
    if (verdict == u"filed") {
        if (row.isNull(3))
            return std::nullopt;
        // A tier is "confident" or "unsure"; a row holding anything else (or none) is no decision, as a stored
        // tier of another text does not decode.
        const std::optional<FilingTier> tier = row.isNull(4) ? std::nullopt : filingTierFromRawValue(row.text(4));
        if (!tier)
            return std::nullopt;
        decision.verdict = FilingDecision::Filed{row.text(3), *tier};
    } else if (verdict == u"declined") {
        decision.verdict = FilingDecision::Declined{row.text(5)};
    } else {
        return std::nullopt;
    }
    return decision;
}

} // namespace

// Groups the keys by targets hash and model, so that each statement binds those two once and lists
// many paths. Keys without a readable decision are simply absent from the result.
QHash<FilingLedgerKey, FilingDecision> NoteIndex::lookup(const std::vector<FilingLedgerKey>& keys) const
{
    QHash<FilingLedgerKey, FilingDecision> result;
    // The statement selects by path, not by content hash, so it can return decisions on other
    // contents of a note. This set of full keys filters them out.
    QSet<FilingLedgerKey> wanted(keys.begin(), keys.end());
    // targets hash → model key → paths (without duplicates, in first-seen order)
    QMap<QString, QMap<QString, std::vector<QString>>> groups;
    QHash<QString, QSet<QString>> seenPaths;
    // The same path with hashes h1 and h2 in one group is queried once; both rows come back, and
    // both pass the check against the wanted keys.
    for (const FilingLedgerKey& key : keys) {
        const QString group = key.targetsHash + u'\n' + key.modelKey;
        if (seenPaths[group].contains(key.path))
            continue;
        seenPaths[group].insert(key.path);
        groups[key.targetsHash][key.modelKey].push_back(key.path);
    }
    for (auto targets = groups.cbegin(); targets != groups.cend(); ++targets) {
        for (auto model = targets->cbegin(); model != targets->cend(); ++model) {
            for (const std::vector<QString>& batch : chunks(*model, filingBatchSize)) {
                // The order follows the question marks in the statement: targets hash, model key,
                // then the paths.
                SQLValues values{SQLValue::text(targets.key()), SQLValue::text(model.key())};
                for (const QString& path : batch)
                    values.push_back(SQLValue::text(path));
                try {
                    query(QStringLiteral("SELECT note_path, content_hash, verdict, target, tier, reason, applied\n"
                                         "FROM filing_decisions\n"
                                         "WHERE targets_hash = ? AND model_key = ? AND note_path IN (") +
                              placeholders(batch.size()) + u')',
                          values, [&](const Row& row) {
                              const FilingLedgerKey key{row.text(0), row.text(1), targets.key(), model.key()};
                              if (!wanted.contains(key))
                                  return;
                              // A row that does not decode is left out, so the caller sees it as
                              // if no decision had been recorded.
                              if (std::optional<FilingDecision> decision = decodeDecision(row))
                                  result.insert(key, *decision);
                          });
                } catch (const IndexError&) {
                    // The batch is skipped; the result holds what was read.
                }
            }
        }
    }
    return result;
}

// All entries share one decision time and one transaction. Replacing a row also clears its applied
// time, because NULL is written there; userPlaced then no longer counts that row.
void NoteIndex::record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>& entries)
{
    const double decided = filingNow();
    transaction([&] {
        for (const auto& [key, decision] : entries) {
            SQLValue verdict, target, tier, reason;
            if (const auto* filed = std::get_if<FilingDecision::Filed>(&decision.verdict)) {
                verdict = SQLValue::text(QStringLiteral("filed"));
                target = SQLValue::text(filed->folder);
                // decodeDecision accepts just these two words, so a change of spelling here would
                // make stored rows unreadable as decisions.
                tier = SQLValue::text(filed->tier == FilingTier::confident ? QStringLiteral("confident")
                                                                            : QStringLiteral("unsure"));
            } else {
                verdict = SQLValue::text(QStringLiteral("declined"));
                reason = SQLValue::text(std::get<FilingDecision::Declined>(decision.verdict).reason);
            }
            run(QStringLiteral("INSERT OR REPLACE INTO filing_decisions\n"
                               "    (note_path, content_hash, targets_hash, model_key, verdict, target, tier, reason, "
                               "decided, applied)\n"
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)"),
                {SQLValue::text(key.path), SQLValue::text(key.contentHash), SQLValue::text(key.targetsHash),
                 SQLValue::text(key.modelKey), verdict, target, tier, reason, SQLValue::real(decided)});
        }
    });
}

// Moves map the old path to the new one. The rows of this model for the old path follow the note
// whatever their content or targets hash; rows of other models stay under the old path.
void NoteIndex::markApplied(const QMap<QString, QString>& moves, const QString& modelKey)
{
    const double applied = filingNow();
    transaction([&] {
        for (auto move = moves.cbegin(); move != moves.cend(); ++move) {
            const QString& from = move.key();
            const QString& to = move.value();
            // Without this skip, the DELETE below would remove the very rows that the UPDATE is
            // meant to change.
            if (from == to)
                continue;
            // "Work/Plans/a.md" has its last slash at index 10, which gives the folder
            // "Work/Plans".
            const qsizetype slash = to.lastIndexOf(u'/');
            const QString folder = slash < 0 ? QString(u""_qs) : to.left(slash);
            // Clears what was recorded under the destination path first, so that it neither mixes
            // nor clashes with the rows moved there.
            run(QStringLiteral("DELETE FROM filing_decisions WHERE note_path = ? AND model_key = ?"),
                {SQLValue::text(to), SQLValue::text(modelKey)});
            // The target becomes the folder the note really went to. If "Work" was suggested and
            // the note went to "Work/Plans", lookup afterwards gives "Work/Plans" as both the
            // filed folder and the applied one.
            run(QStringLiteral("UPDATE filing_decisions SET note_path = ?, target = ?, applied = ?\n"
                               "WHERE note_path = ? AND model_key = ?"),
                {SQLValue::text(to), SQLValue::text(folder), SQLValue::real(applied), SQLValue::text(from),
                 SQLValue::text(modelKey)});
        }
    });
}

// Deletes this model's decisions for the paths, for every content and targets hash. One
// transaction spans the batches, so a failure in a later batch does not leave the earlier ones
// deleted.
void NoteIndex::forgetDecisions(const QStringList& paths, const QString& modelKey)
{
    const std::vector<QString> list(paths.cbegin(), paths.cend());
    transaction([&] {
        for (const std::vector<QString>& batch : chunks(list, filingBatchSize)) {
            SQLValues values{SQLValue::text(modelKey)};
            for (const QString& path : batch)
                values.push_back(SQLValue::text(path));
            run(QStringLiteral("DELETE FROM filing_decisions WHERE model_key = ? AND note_path IN (") +
                    placeholders(batch.size()) + u')',
                values);
        }
    });
}

// Gives up instead of waiting when the lock is taken or another thread has a pass running. False
// means nothing was written, and the caller has to keep the moves if they still matter. An error
// from markApplied is not turned into false.
bool NoteIndex::tryMarkApplied(const QMap<QString, QString>& moves, const QString& modelKey)
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    // Ownership is tested first, so the question about another thread's pass is asked with the
    // lock held.
    if (!lock.owns_lock() || passOfAnotherThread())
        return false;
    markApplied(moves, modelKey);
    return true;
}

// Same terms as tryMarkApplied: false means the decisions are still there, and the lock is held
// until forgetDecisions has returned.
bool NoteIndex::tryForgetDecisions(const QStringList& paths, const QString& modelKey)
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || passOfAnotherThread())
        return false;
    forgetDecisions(paths, modelKey);
    return true;
}

// An applied row counts whichever model or targets it was recorded for, but its content hash must
// be among those given for the path. A note applied with hash h1 and asked about with h2, after an
// edit, is not returned.
QSet<QString> NoteIndex::userPlaced(const std::vector<FilingLedgerKey>& keys) const
{
    QSet<QString> result;
    QHash<QString, QSet<QString>> hashesOf;
    std::vector<QString> paths;
    for (const FilingLedgerKey& key : keys) {
        // Has to come before the insertion below, which creates the entry; the other way round, no
        // path would ever be listed.
        if (!hashesOf.contains(key.path))
            paths.push_back(key.path);
        hashesOf[key.path].insert(key.contentHash);
    }
    for (const std::vector<QString>& batch : chunks(paths, filingBatchSize)) {
        SQLValues values;
        for (const QString& path : batch)
            values.push_back(SQLValue::text(path));
        try {
            query(QStringLiteral("SELECT note_path, content_hash FROM filing_decisions\n"
                                 "WHERE applied IS NOT NULL AND note_path IN (") +
                      placeholders(batch.size()) + u')',
                  values, [&](const Row& row) {
                      const QString path = row.text(0);
                      if (hashesOf.value(path).contains(row.text(1)))
                          result.insert(path);
                  });
        } catch (const IndexError&) {
        }
    }
    return result;
}

// Path, content hash and provider must all match, so an edited note has no vector here until a new
// one is stored. A failed query also gives nothing, unless a row was already read.
std::optional<std::vector<float>> NoteIndex::noteVector(const QString& path, const QString& hash,
                                                        const QString& provider) const
{
    std::optional<std::vector<float>> result;
    try {
        query(QStringLiteral("SELECT vector FROM note_vectors WHERE note_path = ? AND content_hash = ? AND embed_provider = ?"),
              {SQLValue::text(path), SQLValue::text(hash), SQLValue::text(provider)}, [&](const Row& row) {
                  const QByteArray bytes = row.blob(0);
                  // A blob shorter than one float holds no vector. This decode pairs with the
                  // encode in storeNoteVectors, not with the compact form that chunk vectors use.
                  if (bytes.size() >= qsizetype(sizeof(float)))
                      result = decode(bytes);
                  else
                      result.reset();
              });
    } catch (const IndexError&) {
    }
    return result;
}

// An empty vector is skipped before the DELETE, so what is stored for that note stays.
void NoteIndex::storeNoteVectors(const std::vector<NoteVector>& items, const QString& provider)
{
    transaction([&] {
        for (const NoteVector& item : items) {
            if (item.vector.empty())
                continue;
            // Drops this provider's vectors for older contents of the note, which would otherwise
            // pile up with each edit. Vectors of other providers are kept.
            run(QStringLiteral("DELETE FROM note_vectors WHERE note_path = ? AND embed_provider = ? AND content_hash != ?"),
                {SQLValue::text(item.path), SQLValue::text(provider), SQLValue::text(item.contentHash)});
            run(QStringLiteral("INSERT OR REPLACE INTO note_vectors (note_path, content_hash, embed_provider, vector) "
                               "VALUES (?, ?, ?, ?)"),
                {SQLValue::text(item.path), SQLValue::text(item.contentHash), SQLValue::text(provider),
                 SQLValue::blob(encode(item.vector))});
        }
    });
}

// Positions in the result are not ordinals: if chunk 1 of 0, 1 and 2 has no vector, two vectors
// come back. A blob that decodes to nothing is left out as well.
std::vector<std::vector<float>> NoteIndex::chunkVectors(const QString& path) const
{
    std::vector<std::vector<float>> vectors;
    try {
        query(QStringLiteral("SELECT vector FROM chunks WHERE note_path = ? AND vector IS NOT NULL ORDER BY ordinal"),
              {SQLValue::text(path)}, [&](const Row& row) {
                  // Chunk vectors are stored in their compact form (ChunkVector.h).
                  std::vector<float> vector = chunkvector::decode(row.blob(0));
                  if (!vector.empty())
                      vectors.push_back(std::move(vector));
              });
    } catch (const IndexError&) {
    }
    return vectors;
}

// The notes table also holds saved pages and stylesheets, hence the condition on the path. The
// join leaves out notes without a note_text row, and exclusion is tested row by row, so the set
// needs no bound parameters.
std::vector<FilingSubject> NoteIndex::filedSubjects(const QSet<QString>& excluding) const
{
    std::vector<FilingSubject> subjects;
    try {
        query(QStringLiteral("SELECT n.relative_path, n.name, n.content_hash, t.body\n"
                             "FROM notes n JOIN note_text t ON t.note_path = n.relative_path\nWHERE ") +
                  Vault::sqlIsNote(u"n.relative_path") +
                  QStringLiteral("\nORDER BY n.relative_path"),
              {}, [&](const Row& row) {
                  const QString path = row.text(0);
                  if (excluding.contains(path))
                      return;
                  const QString body = unicode::trimmedWhitespaceAndNewlines(row.text(3));
                  QString excerpt;
                  // Length is counted in graphemes, so the cut never splits a visible character. A
                  // body of 1200 is kept whole; one of 1201 becomes its first 1200 and an
                  // ellipsis.
                  if (body.isEmpty())
                      excerpt = QStringLiteral("(empty note)");
                  else if (unicode::graphemeCount(body) <= 1200)
                      excerpt = body;
                  else
                      excerpt = unicode::graphemePrefix(body, 1200).toString() + u'\u2026';
                  subjects.push_back(FilingSubject{path, row.text(1), excerpt, row.text(2)});
              });
    } catch (const IndexError&) {
    }
    return subjects;
}

} // namespace vesk
