// One note into the index (every row it has, in one transaction) and out of it again.

#include "Index/Chunker.h"
#include "Index/NoteIndex.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QCryptographicHash>

namespace vesk {

namespace {

const QString& insertLink()
{
    static const QString sql = QStringLiteral(
        "INSERT INTO links (source_path, target_name, target_resolved_path, heading, block_id, alias, is_embed)\n"
        "VALUES (?, ?, NULL, ?, ?, ?, ?)");
    return sql;
}

const QString& insertMarkdownLink()
{
    static const QString sql = QStringLiteral(
        "INSERT INTO links (source_path, target_name, target_resolved_path, heading, block_id, alias, is_embed)\n"
        "VALUES (?, ?, NULL, ?, NULL, ?, ?)");
    return sql;
}

SQLValue optionalText(const std::optional<QString>& text) { return text ? SQLValue::text(*text) : SQLValue::null(); }

double seconds(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The lower-cased extension of the last path component ("" when it has none).
QString extensionOf(QStringView path)
{
    const QStringView last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1).toString().toLower();
}

QString resolvedTitle(const Note& note, const NoteScan& scan, const QMap<QString, YAMLValue>& properties)
{
    if (const auto value = properties.constFind(QStringLiteral("title")); value != properties.constEnd())
        if (const std::optional<QString> text = value->stringValue()) {
            const QString trimmed = unicode::trimmedSpaces(*text);
            if (!trimmed.isEmpty())
                return trimmed;
        }
    if (scan.title) {
        const QString trimmed = unicode::trimmedSpaces(*scan.title);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return note.name();
}

} // namespace

QString NoteIndex::contentHash(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

NoteIndex::PreparedNote NoteIndex::prepareNote(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc)
{
    return prepareNote(note, scan, doc, contentHash(doc.serialized()));
}

NoteIndex::PreparedNote NoteIndex::prepareNote(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc, QString hash)
{
    PreparedNote prepared;
    prepared.note = note;
    prepared.hash = std::move(hash);
    prepared.properties = doc.properties();
    prepared.title = resolvedTitle(note, scan, prepared.properties);
    prepared.body = doc.body;
    prepared.scan = scan;
    prepared.chunks = Chunker::chunks(doc.body, Chunker::defaultMaxCharacters, Chunker::maxChunksPerNote);
    return prepared;
}

bool NoteIndex::reindex(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc)
{
    // Hashing, the title and the chunks are computed before the lock is taken.
    const QString hash = contentHash(doc.serialized());
    const QString path = note.relativePath;
    std::optional<QString> stored;
    try {
        query(QStringLiteral("SELECT content_hash FROM notes WHERE relative_path = ?"), {SQLValue::text(path)},
              [&](const Row& row) { stored = row.text(0); });
    } catch (const IndexError&) {
        stored.reset(); // a failed read counts as a change
    }
    InternalWrites writes(*this);
    if (stored && *stored == hash) {
        run(QStringLiteral("DELETE FROM pending_notes WHERE relative_path = ?"), {SQLValue::text(path)});
        return false;
    }
    const PreparedNote prepared = prepareNote(note, scan, doc, hash);
    transaction([&] { writePrepared(prepared); });
    return true;
}

QHash<QString, std::pair<QByteArray, QString>> NoteIndex::existingVectors(const QString& path)
{
    QHash<QString, std::pair<QByteArray, QString>> vectors;
    query(QStringLiteral("SELECT text, vector, embed_provider FROM chunks WHERE note_path = ? AND vector IS NOT NULL"),
          {SQLValue::text(path)}, [&](const Row& row) {
              const QString provider = row.text(2);
              QByteArray vector = row.blob(1);
              if (!row.isNull(2) && !provider.isEmpty() && !vector.isEmpty())
                  vectors.insert(row.text(0), {std::move(vector), provider});
          });
    return vectors;
}

void NoteIndex::writePrepared(const PreparedNote& prepared, bool isNew)
{
    const QString& path = prepared.note.relativePath;
    const SQLValue pathValue = SQLValue::text(path);
    // A note indexed for the first time has no rows: a full reindex of a new vault skips the vector read and
    // the deletes for it.
    const QHash<QString, std::pair<QByteArray, QString>> vectors = isNew ? QHash<QString, std::pair<QByteArray, QString>>()
                                                                         : existingVectors(path);

    static const char* const deletes[] = {"DELETE FROM properties WHERE note_path = ?", "DELETE FROM links WHERE source_path = ?",
                                          "DELETE FROM tags WHERE note_path = ?",       "DELETE FROM tasks WHERE note_path = ?",
                                          "DELETE FROM headings WHERE note_path = ?",   "DELETE FROM chunks WHERE note_path = ?",
                                          "DELETE FROM pending_notes WHERE relative_path = ?"};
    if (!isNew)
        for (const char* sql : deletes)
            run(QString::fromLatin1(sql), {pathValue});

    const qsizetype slash = path.lastIndexOf(u'/');
    run(QStringLiteral("INSERT INTO notes (relative_path, name, title, folder, modified, created,\n"
                       "                   size, content_hash, word_count, excerpt)\n"
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                       "ON CONFLICT(relative_path) DO UPDATE SET\n"
                       "    name = excluded.name, title = excluded.title, folder = excluded.folder,\n"
                       "    modified = excluded.modified, created = excluded.created, size = excluded.size,\n"
                       "    content_hash = excluded.content_hash, word_count = excluded.word_count,\n"
                       "    excerpt = excluded.excerpt"),
        {pathValue, SQLValue::text(prepared.note.name()), SQLValue::text(prepared.title),
         SQLValue::text(slash < 0 ? QStringLiteral("/") : path.left(slash)), SQLValue::real(seconds(prepared.note.modified)),
         SQLValue::real(seconds(prepared.note.created)), SQLValue::integer(prepared.note.size), SQLValue::text(prepared.hash),
         SQLValue::integer(prepared.scan.wordCount), SQLValue::text(prepared.scan.excerpt)});

    if (!isNew) {
        if (m_fullTextByHand)
            run(QStringLiteral("INSERT INTO notes_fts(notes_fts, rowid, title, body)\n"
                               "SELECT 'delete', rowid, title, body FROM note_text WHERE note_path = ?"),
                {pathValue});
        run(QStringLiteral("DELETE FROM note_text WHERE note_path = ?"), {pathValue});
    }
    run(QStringLiteral("INSERT INTO note_text (note_path, title, body) VALUES (?, ?, ?)"),
        {pathValue, SQLValue::text(prepared.title), SQLValue::text(prepared.body)});
    if (m_fullTextByHand)
        run(QStringLiteral("INSERT INTO notes_fts(rowid, title, body) VALUES (last_insert_rowid(), ?, ?)"),
            {SQLValue::text(prepared.title), SQLValue::text(prepared.body)});

    writeProperties(prepared.properties, path);
    writeTags(prepared.scan, prepared.properties, path);
    writeLinks(prepared.scan, path);

    for (const NoteScan::TaskItem& task : prepared.scan.tasks)
        run(QStringLiteral("INSERT INTO tasks (note_path, line, text, done) VALUES (?, ?, ?, ?)"),
            {pathValue, SQLValue::integer(task.line), SQLValue::text(task.text), SQLValue::integer(task.done ? 1 : 0)});
    for (const NoteScan::Heading& heading : prepared.scan.headings)
        run(QStringLiteral("INSERT INTO headings (note_path, level, text, line) VALUES (?, ?, ?, ?)"),
            {pathValue, SQLValue::integer(heading.level), SQLValue::text(heading.text), SQLValue::integer(heading.line)});

    for (qsizetype i = 0; i < prepared.chunks.size(); ++i) {
        const auto kept = vectors.constFind(prepared.chunks[i]);
        const bool reuse = kept != vectors.constEnd();
        run(QStringLiteral("INSERT INTO chunks (note_path, ordinal, text, vector, embed_provider) VALUES (?, ?, ?, ?, ?)"),
            {pathValue, SQLValue::integer(i), SQLValue::text(prepared.chunks[i]), reuse ? SQLValue::blob(kept->first) : SQLValue::null(),
             reuse ? SQLValue::text(kept->second) : SQLValue::null()});
    }

    noteKeysChanged(path, &prepared);
    if (!m_bulkMode)
        resolveLinks(path);
}

void NoteIndex::writeProperties(const QMap<QString, YAMLValue>& properties, const QString& path)
{
    const QString sql = QStringLiteral(
        "INSERT INTO properties (note_path, key, value_text, value_num, value_kind) VALUES (?, ?, ?, ?, ?)");
    const auto number = [](const YAMLValue& value) -> SQLValue {
        switch (value.kind()) {
        case YAMLValue::Kind::number:
        case YAMLValue::Kind::boolean:
            return SQLValue::real(*value.doubleValue());
        case YAMLValue::Kind::date:
            return SQLValue::real(seconds(*value.dateValue()));
        default:
            return SQLValue::null();
        }
    };
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const YAMLValue& value = it.value();
        const SQLValue key = SQLValue::text(it.key());
        if (value.kind() == YAMLValue::Kind::list) {
            for (const YAMLValue& element : value.items())
                run(sql, {SQLValue::text(path), key, optionalText(element.stringValue()), number(element), SQLValue::text("list")});
            continue;
        }
        static const char* const kinds[] = {"string", "number", "bool", "date", "list", "raw", "null"};
        run(sql, {SQLValue::text(path), key, optionalText(value.stringValue()), number(value),
                  SQLValue::text(QString::fromLatin1(kinds[int(value.kind())]))});
    }
}

void NoteIndex::writeTags(const NoteScan& scan, const QMap<QString, YAMLValue>& properties, const QString& path)
{
    QStringList candidates = scan.tags;
    for (const char* key : {"tags", "tag"})
        if (const auto value = properties.constFind(QString::fromLatin1(key)); value != properties.constEnd())
            candidates += value->asStringList();
    QSet<QString> written;
    for (const QString& candidate : std::as_const(candidates)) {
        QStringView tag = unicode::trimSpaces(candidate);
        while (tag.startsWith(u'#'))
            tag = tag.mid(1);
        while (tag.endsWith(u'/'))
            tag.chop(1);
        if (tag.isEmpty())
            continue;
        const QString lower = unicode::lowercased(tag);
        if (written.contains(lower))
            continue;
        written.insert(lower);
        run(QStringLiteral("INSERT INTO tags (note_path, tag) VALUES (?, ?)"), {SQLValue::text(path), SQLValue::text(tag.toString())});
    }
}

void NoteIndex::writeLinks(const NoteScan& scan, const QString& path)
{
    for (const NoteScan::Wikilink& link : scan.wikilinks) {
        const QString extension = extensionOf(link.target);
        if (!extension.isEmpty() && !Vault::noteExtensions().contains(extension))
            continue; // an embedded image or file is no link
        const QString target = link.target.isEmpty() ? lastComponent(path) : link.target;
        run(insertLink(), {SQLValue::text(path), SQLValue::text(target), optionalText(link.heading), optionalText(link.blockID),
                           optionalText(link.alias), SQLValue::integer(link.isEmbed ? 1 : 0)});
        if (m_targetNames)
            (*m_targetNames)[linkKey(target)].insert(target);
    }
    for (const NoteScan::MarkdownLink& link : scan.markdownLinks) {
        const std::optional<LinkTarget> target = internalLinkTarget(link.url);
        if (!target)
            continue;
        const QString extension = extensionOf(target->name);
        if (!extension.isEmpty() && !Vault::noteExtensions().contains(extension))
            continue;
        run(insertMarkdownLink(), {SQLValue::text(path), SQLValue::text(target->name), optionalText(target->heading),
                                   link.text.isEmpty() ? SQLValue::null() : SQLValue::text(link.text),
                                   SQLValue::integer(link.isImage ? 1 : 0)});
        if (m_targetNames)
            (*m_targetNames)[linkKey(target->name)].insert(target->name);
    }
}

void NoteIndex::removeNote(const QString& path)
{
    InternalWrites writes(*this);
    transaction([&] { removeNoteRows(path); });
}

void NoteIndex::removeNoteRows(const QString& path)
{
    const SQLValue pathValue = SQLValue::text(path);
    for (const auto& [table, column] : {std::pair{"properties", "note_path"}, {"links", "source_path"}, {"tags", "note_path"},
                                        {"tasks", "note_path"}, {"headings", "note_path"}, {"chunks", "note_path"}})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table) + QStringLiteral(" WHERE ") + QLatin1String(column)
                + QStringLiteral(" = ?"),
            {pathValue});
    run(QStringLiteral("DELETE FROM note_text WHERE note_path = ?"), {pathValue});
    run(QStringLiteral("DELETE FROM notes WHERE relative_path = ?"), {pathValue});
    run(QStringLiteral("DELETE FROM pending_notes WHERE relative_path = ?"), {pathValue});
    removeFilingRows(path);
    run(QStringLiteral("UPDATE links SET target_resolved_path = NULL WHERE target_resolved_path = ?"), {pathValue});
    noteKeysChanged(path, nullptr);
}

void NoteIndex::removeFilingRows(const QString& path)
{
    run(QStringLiteral("DELETE FROM filing_decisions WHERE note_path = ?"), {SQLValue::text(path)});
    run(QStringLiteral("DELETE FROM note_vectors WHERE note_path = ?"), {SQLValue::text(path)});
}

} // namespace vesk
