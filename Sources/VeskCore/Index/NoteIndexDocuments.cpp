// Saved web pages and stylesheets: reduced to index rows, compared by their stamps, written in a transaction.

#include "Index/Chunker.h"
#include "Index/NoteIndex.h"
#include "Markdown/CSSText.h"
#include "Markdown/HTMLText.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/PageDecoding.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

namespace vesk {

namespace {

// Reduces saved web pages and stylesheets to index rows and writes them. prepared does the
// decoding and text extraction without the database; write then opens the transaction in which
// writeDocumentRows replaces the rows, and reindex joins the two. Two checks avoid needless work:
// stampMatches compares a stored time, size and hash prefix with the document, and
// writeDocumentRows compares content hashes once the document has been read.
double epochSeconds(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

// Trims spaces and tabs (horizontal white space), never line breaks.
QString trimmedHorizontal(const QString& text) { return unicode::trimmedSpaces(text); }

} // namespace

// The version is part of every hash, so raising it makes stampMatches fail for rows written before
// and makes writeDocumentRows rewrite them. The colon ends the number: "doc1:" does not match a
// hash that starts with "doc12:".
QString NoteIndex::documentHashPrefix() { return QStringLiteral("doc") + QString::number(HTMLText::version) + u':'; }

NoteIndex::PreparedDocument NoteIndex::prepared(const VaultDocument& document, const QByteArray& data)
{
    PreparedDocument result;
    result.document = document;
    const QString fileName = document.fileName();
    // The recorded size picks the branch, not data.size(). A document of exactly maxRawBytes is
    // still read in full.
    if (document.size <= HTMLText::maxRawBytes) {
        const QString text = HTMLText::decode(data);
        // Hashes the decoded text before extraction and capping, so an edit beyond the cap still
        // gives a new hash.
        result.hash = documentHashPrefix() + contentHash(text);
        if (document.kind == VaultIndexedKind::stylesheet) {
            result.body = HTMLText::capped(CSSText::indexable(text), CSSText::maxStylesheetTextBytes);
            result.title = fileName;
            result.wordCount = 0;
            result.excerpt = unicode::graphemePrefix(result.body, 200).toString();
        } else {
            const HTMLExtract extract = HTMLText::extract(text, true);
            result.body = HTMLText::capped(extract.text, HTMLText::maxPageTextBytes);
            // Scans the capped body, so the word count and excerpt cover just the text that is
            // kept.
            const NoteScan scan = MarkdownScanner::scan(result.body, false);
            result.wordCount = scan.wordCount;
            result.excerpt = scan.excerpt;
            const QString title = extract.title ? trimmedHorizontal(*extract.title) : QString();
            result.title = title.isEmpty() ? fileName : title;
        }
        // Passage offsets point into the capped body. That same string must be stored in
        // note_text, since the chunk rows hold a start and a length but no text.
        result.passages = Chunker::passages(result.body, Chunker::defaultMaxCharacters, 200);
        for (const Chunker::Passage& passage : result.passages)
            result.chunks << passage.text(result.body);
        return result;
    }
    result.title = fileName;
    if (document.kind == VaultIndexedKind::page) {
        // A cut at a fixed byte count can fall inside a multi-byte character, so the broken tail
        // is dropped before decoding.
        const QByteArray prefix = HTMLText::withoutPartialUTF8(data.left(HTMLText::titlePrefixBytes));
        const HTMLExtract extract = HTMLText::extract(HTMLText::decode(prefix), true);
        if (extract.title)
            result.title = *extract.title;
    }
    const double modified = epochSeconds(document.modified);
    // 17 significant digits always read back to the same double, which makes this the fallback for
    // the search below.
    QString modifiedText = QString::number(modified, 'g', 17);
    // The shortest form that reads back to the same double; a whole number keeps ".0".
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(modified, 'g', precision);
        if (candidate.toDouble() == modified) {
            modifiedText = candidate;
            break;
        }
    }
    // 1700000123 seconds is found at precision 10 and becomes "1700000123.0"; 1700000000 is found
    // at precision 2 as "1.7e+09" and stays so.
    if (!modifiedText.contains(u'.') && !modifiedText.contains(u'e'))
        modifiedText += QStringLiteral(".0");
    // The text of an oversized document is not hashed; size, time and title stand in for it. A new
    // modification time alone therefore causes a full rewrite, unlike for a smaller document.
    result.hash = documentHashPrefix()
        + contentHash(QStringLiteral("title only\n") + QString::number(document.size) + u'\n' + modifiedText + u'\n' + result.title);
    result.body = result.title;
    return result;
}

// Gives nothing both for a path without a row and for a failed query. writeDocumentRows then sees
// no equal hash and writes the document in full.
std::optional<QString> NoteIndex::storedHash(const QString& path) const
{
    std::optional<QString> hash;
    try {
        query(QStringLiteral("SELECT content_hash FROM notes WHERE relative_path = ?"), {SQLValue::text(path)},
              [&](const Row& row) { hash = row.text(0); });
    } catch (const Error&) {
    }
    return hash;
}

QHash<QString, NoteIndex::DocumentStamp> NoteIndex::storedDocumentStamps(const std::optional<QString>& path) const
{
    QHash<QString, DocumentStamp> stamps;
    const QString condition = path ? QStringLiteral("relative_path = ?")
                                   : u'(' + Vault::sqlIsPage(u"relative_path") + QStringLiteral(" OR ")
            + Vault::sqlIsStylesheet(u"relative_path") + u')';
    try {
        query(QStringLiteral("SELECT relative_path, modified, size, content_hash FROM notes WHERE ") + condition,
              path ? SQLValues{SQLValue::text(*path)} : SQLValues{},
              [&](const Row& row) { stamps.insert(row.text(0), DocumentStamp{row.real(1), row.integer(2), row.text(3)}); });
    } catch (const Error&) {
    }
    return stamps;
}

// Exact comparison of doubles works because writeDocumentRows stores the result of the same
// epochSeconds conversion. Without a stored stamp the answer is false.
bool NoteIndex::stampMatches(const std::optional<DocumentStamp>& stamp, const VaultDocument& document)
{
    return stamp && stamp->modified == epochSeconds(document.modified) && stamp->size == document.size
        && stamp->hash.startsWith(documentHashPrefix());
}

bool NoteIndex::write(const PreparedDocument& document)
{
    InternalWrites writes(*this);
    return transaction([&] { return writeDocumentRows(document); });
}

// Returns true when the rows were replaced, false when just the stamp was refreshed. Needs the
// transaction that write opens: a failure between the deletes and the inserts would otherwise
// leave the document without its text or chunks.
bool NoteIndex::writeDocumentRows(const PreparedDocument& document)
{
    const QString& path = document.document.relativePath;
    const SQLValue pathValue = SQLValue::text(path);
    // A file that was touched but reads the same gets its new time and size here, so that the next
    // stampMatches succeeds; its chunks and vectors stay.
    if (storedHash(path) == document.hash) {
        run(QStringLiteral("UPDATE notes SET modified = ?, size = ? WHERE relative_path = ?"),
            {SQLValue::real(epochSeconds(document.document.modified)), SQLValue::integer(document.document.size),
             pathValue});
        run(QStringLiteral("DELETE FROM pending_notes WHERE relative_path = ?"), {pathValue});
        return false;
    }
    // Must be read before the chunks are deleted below, or the vectors would be lost. Stylesheet
    // chunks are never embedded, so there is nothing to fetch for them.
    const QHash<QByteArray, std::pair<QByteArray, QString>> vectors =
        document.document.kind == VaultIndexedKind::page ? existingVectors(path) : QHash<QByteArray, std::pair<QByteArray, QString>>();
    for (const char* table : {"properties", "tags", "tasks", "headings", "chunks"})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table) + QStringLiteral(" WHERE note_path = ?"), {pathValue});
    // Goes by source only: links from other notes to this document stay.
    run(QStringLiteral("DELETE FROM links WHERE source_path = ?"), {pathValue});
    run(QStringLiteral("DELETE FROM pending_notes WHERE relative_path = ?"), {pathValue});
    const double modified = epochSeconds(document.document.modified);
    run(QString::fromLatin1(noteRowUpsert),
        {pathValue, SQLValue::text(document.document.fileName()), SQLValue::text(document.title),
         SQLValue::text(document.document.folder()), SQLValue::real(modified), SQLValue::real(modified),
         SQLValue::integer(document.document.size), SQLValue::text(document.hash), SQLValue::integer(document.wordCount),
         SQLValue::text(document.excerpt)});
    run(QStringLiteral("DELETE FROM note_text WHERE note_path = ?"), {pathValue});
    run(QStringLiteral("INSERT INTO note_text (note_path, title, body) VALUES (?, ?, ?)"),
        {pathValue, SQLValue::text(document.title), SQLValue::text(document.body)});
    for (qsizetype i = 0; i < document.chunks.size(); ++i) {
        // Vectors are found by exact passage text, not by ordinal. If one of three passages is
        // edited, the other two keep their vectors even when their positions shift, and the edited
        // one gets NULL and waits for embedding.
        const auto kept = vectors.isEmpty() ? vectors.constEnd() : vectors.constFind(document.chunks[i].toUtf8());
        const bool reuse = kept != vectors.constEnd();
        const Chunker::Passage& passage = document.passages[std::size_t(i)];
        run(QStringLiteral("INSERT INTO chunks (note_path, ordinal, trail, body_start, body_length, vector, embed_provider)\n"
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {pathValue, SQLValue::integer(i), passage.trail.isEmpty() ? SQLValue::null() : SQLValue::text(passage.trail),
             SQLValue::integer(passage.start), SQLValue::integer(passage.length),
             reuse ? SQLValue::blob(kept->first) : SQLValue::null(), reuse ? SQLValue::text(kept->second) : SQLValue::null()});
    }
    return true;
}

// The argument is evaluated first, so decoding and extraction are done before write opens its
// transaction.
bool NoteIndex::reindex(const VaultDocument& document, const QByteArray& data)
{
    const PendingWrites::Scope pending(m_pendingWrites);
    return write(prepared(document, data));
}

// writeDocumentRows deletes this row on both of its branches, so a document indexed later is no
// longer pending.
void NoteIndex::recordPending(const QString& path, const QString& reason)
{
    InternalWrites writes(*this);
    run(QStringLiteral("INSERT OR REPLACE INTO pending_notes (relative_path, reason, noticed) VALUES (?, ?, ?)"),
        {SQLValue::text(path), SQLValue::text(reason), SQLValue::real(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0)});
}

} // namespace vesk
