// Small read-only questions to the index. None of them fails: a closed index or a failing statement gives
// what was read before the failure.

#include "Index/NoteIndex.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

namespace vesk {

namespace {

// Answers lookups about notes, tags, links and totals, each by running one SQL statement whose row
// callback fills a local result that is then returned. Most go through this helper, which runs the
// statement with query and swallows Error; other exceptions still reach the caller. The chunk read
// calls readQuery instead and catches Error itself. Callers cannot tell a failed read from an
// empty answer.
template <typename Read>
void quietly(const NoteIndex& index, const QString& sql, const SQLValues& values, Read&& read)
{
    try {
        index.query(sql, values, read);
    } catch (const Error&) {
    }
}

} // namespace

// Gives nullopt when no row matches or the read fails before one; a stored empty text comes back
// as an engaged, empty string.
std::optional<QString> NoteIndex::singleText(const QString& sql, const QString& path) const
{
    std::optional<QString> text;
    quietly(*this, sql, {SQLValue::text(path)}, [&](const Row& row) { text = row.text(0); });
    return text;
}

qint64 NoteIndex::count(const QString& sql) const
{
    qint64 value = 0;
    quietly(*this, sql, {}, [&](const Row& row) { value = row.integer(0); });
    return value;
}

std::optional<QString> NoteIndex::title(const QString& path) const
{
    return singleText(QStringLiteral("SELECT title FROM notes WHERE relative_path = ?"), path);
}

std::optional<QString> NoteIndex::body(const QString& path) const
{
    return singleText(QStringLiteral("SELECT body FROM note_text WHERE note_path = ?"), path);
}

std::vector<IndexedChunk> NoteIndex::chunks(const QString& path) const
{
    // Read for the passages of a search, which waits for it: on a reading connection (see readQuery), so a
    // full reindex's batch or a save never holds it up, and only committed chunks are seen.
    std::vector<IndexedChunk> result;
    static const QString sql = QStringLiteral("SELECT c.ordinal, ") + QLatin1String(chunkTextSQL) + QStringLiteral(" FROM ")
        + QLatin1String(chunkRowsWithText) + QStringLiteral(" WHERE c.note_path = ? ORDER BY c.ordinal");
    try {
        // A failure midway keeps a prefix in ordinal order. No chunk is added twice: readQuery
        // reruns the statement on the index's connection only if the first try delivered no row.
        readQuery(sql, {SQLValue::text(path)}, {}, [&](const Row& row) { result.push_back({path, row.integer(0), row.text(1)}); });
    } catch (const Error&) {
    }
    return result;
}

std::vector<NoteIndex::TagCount> NoteIndex::allTags() const
{
    std::vector<TagCount> result;
    // DISTINCT counts notes, not tag rows. Counts of 3 for "beta", 5 for "idea" and 3 for "alpha"
    // come back as idea, alpha, beta.
    quietly(*this, QStringLiteral("SELECT tag, COUNT(DISTINCT note_path) FROM tags GROUP BY tag ORDER BY 2 DESC, 1 ASC"), {},
            [&](const Row& row) { result.push_back({row.text(0), row.integer(1)}); });
    return result;
}

QStringList NoteIndex::backlinks(const QString& path) const
{
    QStringList result;
    // A note linking here several times is listed once. Links are inserted with a NULL target, so
    // they appear only after being resolved.
    quietly(*this, QStringLiteral("SELECT DISTINCT source_path FROM links WHERE target_resolved_path = ? ORDER BY source_path"),
            {SQLValue::text(path)}, [&](const Row& row) { result << row.text(0); });
    return result;
}

std::vector<NoteIndex::OutgoingLink> NoteIndex::outgoingLinks(const QString& path) const
{
    std::vector<OutgoingLink> result;
    quietly(*this, QStringLiteral("SELECT target_name, target_resolved_path FROM links WHERE source_path = ?"), {SQLValue::text(path)},
            [&](const Row& row) {
                // NULL means no note answers the link yet, and becomes nullopt rather than an
                // empty path.
                result.push_back({row.text(0), row.isNull(1) ? std::nullopt : std::optional(row.text(1))});
            });
    return result;
}

std::vector<NoteIndex::UnresolvedTarget> NoteIndex::unresolvedLinks() const
{
    std::vector<UnresolvedTarget> result;
    // Counts links, not notes: two unresolved links to one name in a single note count as 2.
    quietly(*this,
            QStringLiteral("SELECT target_name, COUNT(*) FROM links\nWHERE target_resolved_path IS NULL\n"
                           "GROUP BY target_name ORDER BY 2 DESC, 1 ASC"),
            {}, [&](const Row& row) { result.push_back({row.text(0), row.integer(1)}); });
    return result;
}

qint64 NoteIndex::noteCount() const
{
    return count(QStringLiteral("SELECT COUNT(*) FROM notes WHERE ") + Vault::sqlIsNote(u"relative_path"));
}

qint64 NoteIndex::chunkCount() const
{
    // Only stylesheet chunks are left out, so this total can include chunks of files that
    // noteCount skips.
    return count(QStringLiteral("SELECT COUNT(*) FROM chunks WHERE NOT ") + Vault::sqlIsStylesheet(u"note_path"));
}

qint64 NoteIndex::documentCount() const
{
    return count(QStringLiteral("SELECT COUNT(*) FROM notes WHERE (") + Vault::sqlIsPage(u"relative_path") + QStringLiteral(" OR ")
                 + Vault::sqlIsStylesheet(u"relative_path") + u')');
}

QHash<QString, QString> NoteIndex::excerpts() const
{
    QHash<QString, QString> result;
    quietly(*this, QStringLiteral("SELECT relative_path, excerpt FROM notes WHERE ") + Vault::sqlIsNote(u"relative_path"), {},
            [&](const Row& row) {
                // Trimming follows embed removal because that can leave only whitespace: "\n"
                // becomes empty, and the note then gets no entry.
                const QString cleaned = unicode::trimmedWhitespaceAndNewlines(MarkdownScanner::withoutEmbeds(row.text(1)));
                if (!cleaned.isEmpty())
                    result.insert(row.text(0), cleaned);
            });
    return result;
}

} // namespace vesk
