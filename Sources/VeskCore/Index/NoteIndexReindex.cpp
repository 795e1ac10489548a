// One note into the index (every row it has, in one transaction) and out of it again.

#include "Index/Chunker.h"
#include "Index/LinkedFiles.h"
#include "Index/NoteIndex.h"
#include "Markdown/UnicodeText.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <sqlite3.h>

namespace vesk {

namespace {

double seconds(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The UTF-8 of a long text that a prepared note keeps until it is written. The conversion reserves three
// bytes for every character; a full reindex holds two batches of prepared notes, whose bodies and chunks
// would otherwise take about three times their size until written.
QByteArray keptUtf8(QStringView text)
{
    QByteArray utf8 = text.toUtf8();
    utf8.squeeze();
    return utf8;
}

// Whether a link from `note` to `target` names a file other than a note (an embedded picture, a PDF, a
// page): by its extension when it is a file type Vesk knows; by a file of exactly that name that the link
// rule finds in the vault (`files`), when its extension is some other text ("Dr. Smith", "data.json"),
// which otherwise names a note. `byFile` tells the second case.
bool namesFile(const Note& note, const QString& target, const std::function<const LinkedFiles*()>& files, bool& byFile)
{
    byFile = false;
    switch (LinkTargets::kindOf(target)) {
    case LinkTargets::TargetKind::note:
        return false;
    case LinkTargets::TargetKind::file:
        return true;
    case LinkTargets::TargetKind::noteUnlessFileExists:
        break;
    }
    const LinkedFiles* found = files ? files() : nullptr;
    byFile = found && found->find(unicode::trimmedSpaces(target), note.relativePath).has_value();
    return byFile;
}

} // namespace

bool NoteIndex::linksAskForFiles(const NoteScan& scan)
{
    const auto asks = [](const QString& target) {
        return LinkTargets::kindOf(target) == LinkTargets::TargetKind::noteUnlessFileExists;
    };
    for (const NoteScan::Wikilink& link : scan.wikilinks)
        if (asks(link.target))
            return true;
    for (const NoteScan::MarkdownLink& link : scan.markdownLinks)
        if (const std::optional<NoteIndex::LinkTarget> target = NoteIndex::internalLinkTarget(link.url))
            if (asks(target->name))
                return true;
    return false;
}

namespace {

// The vault root of a note whose absolute path is known; empty otherwise.
QString vaultRootOf(const Note& note)
{
    if (!note.url.endsWith(note.relativePath) || note.url.size() == note.relativePath.size())
        return {};
    return note.url.left(note.url.size() - note.relativePath.size());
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
    std::optional<LinkedFiles> files;
    if (const QString root = vaultRootOf(note); !root.isEmpty() && linksAskForFiles(scan))
        files = LinkedFiles::read(root);
    return prepareNote(note, scan, doc, contentHash(doc.serialized()),
                       [&]() -> const LinkedFiles* { return files ? &*files : nullptr; });
}

NoteIndex::PreparedNote NoteIndex::prepareNote(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc, QString hash,
                                               const std::function<const LinkedFiles*()>& files,
                                               const CommonMarkTree* tree)
{
    PreparedNote prepared;
    prepared.note = note;
    prepared.hash = std::move(hash);
    prepared.properties = doc.properties();
    prepared.title = resolvedTitle(note, scan, prepared.properties);

    PreparedNote::Rows& rows = prepared.rows;
    const QString& path = note.relativePath;
    const qsizetype slash = path.lastIndexOf(u'/');
    rows.path = path.toUtf8();
    rows.name = note.name().toUtf8();
    rows.title = prepared.title.toUtf8();
    rows.folder = slash < 0 ? QByteArrayLiteral("/") : path.left(slash).toUtf8();
    rows.modified = seconds(note.modified);
    rows.created = seconds(note.created);
    rows.size = note.size;
    rows.hash = prepared.hash.toUtf8();
    rows.wordCount = scan.wordCount;
    rows.excerpt = keptUtf8(scan.excerpt);
    rows.body = keptUtf8(doc.body);

    // Properties: a list gives one row per element.
    const auto number = [](const YAMLValue& value) -> std::optional<double> {
        switch (value.kind()) {
        case YAMLValue::Kind::number:
        case YAMLValue::Kind::boolean:
            return *value.doubleValue();
        case YAMLValue::Kind::date:
            return seconds(*value.dateValue());
        default:
            return std::nullopt;
        }
    };
    const auto optionalUtf8 = [](const std::optional<QString>& text) -> std::optional<QByteArray> {
        return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
    };
    for (auto it = prepared.properties.cbegin(); it != prepared.properties.cend(); ++it) {
        const YAMLValue& value = it.value();
        const QByteArray key = it.key().toUtf8();
        if (value.kind() == YAMLValue::Kind::list) {
            for (const YAMLValue& element : value.items())
                rows.properties.push_back({key, optionalUtf8(element.stringValue()), number(element), "list"});
            continue;
        }
        static const char* const kinds[] = {"string", "number", "bool", "date", "list", "raw", "null"};
        rows.properties.push_back({key, optionalUtf8(value.stringValue()), number(value), kinds[int(value.kind())]});
    }

    // Tags from the text and the "tags"/"tag" properties: without leading '#' and trailing '/', each once
    // whatever its case.
    QStringList candidates = scan.tags;
    for (const char* key : {"tags", "tag"})
        if (const auto value = prepared.properties.constFind(QString::fromLatin1(key)); value != prepared.properties.constEnd())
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
        rows.tags.push_back(tag.toUtf8());
    }

    // Links: wikilinks, then Markdown links into the vault; an embedded image or file is no link.
    bool byFile = false;
    const auto fileLink = [&](const QString& target) {
        const QByteArray utf8 = target.toUtf8();
        if (std::find(rows.fileLinks.begin(), rows.fileLinks.end(), utf8) == rows.fileLinks.end())
            rows.fileLinks.push_back(utf8);
    };
    for (const NoteScan::Wikilink& link : scan.wikilinks) {
        if (namesFile(note, link.target, files, byFile)) {
            if (byFile)
                fileLink(link.target);
            continue;
        }
        const QString target = link.target.isEmpty() ? lastComponent(path) : link.target;
        rows.links.push_back({target.toUtf8(), optionalUtf8(link.heading), optionalUtf8(link.blockID),
                              optionalUtf8(link.alias), link.isEmbed});
        prepared.linkTargets << target;
    }
    for (const NoteScan::MarkdownLink& link : scan.markdownLinks) {
        const std::optional<LinkTarget> target = internalLinkTarget(link.url);
        if (!target)
            continue;
        if (namesFile(note, target->name, files, byFile)) {
            if (byFile)
                fileLink(target->name);
            continue;
        }
        rows.links.push_back({target->name.toUtf8(), optionalUtf8(target->heading), std::nullopt,
                              link.text.isEmpty() ? std::nullopt : std::optional<QByteArray>(link.text.toUtf8()),
                              link.isImage});
        prepared.linkTargets << target->name;
    }

    for (const NoteScan::TaskItem& task : scan.tasks)
        rows.tasks.push_back({task.line, task.text.toUtf8(), task.done});
    for (const NoteScan::Heading& heading : scan.headings)
        rows.headings.push_back({heading.level, heading.text.toUtf8(), heading.line});
    const std::vector<Chunker::Passage> passages =
        tree ? Chunker::passages(*tree, Chunker::defaultMaxCharacters, Chunker::maxChunksPerNote)
             : Chunker::passages(doc.body, Chunker::defaultMaxCharacters, Chunker::maxChunksPerNote);
    for (const Chunker::Passage& passage : passages)
        rows.chunks.push_back({keptUtf8(passage.text(doc.body)),
                               passage.trail.isEmpty() ? QByteArray() : passage.trail.toUtf8(), passage.start,
                               passage.length});
    return prepared;
}

bool NoteIndex::reindex(const Note& note, const NoteScan& scan, const FrontmatterDoc& doc)
{
    // Hashing, the title and the chunks are computed before the lock is taken; the write counts as pending
    // from here on, so that long readers stand aside for all of it.
    const PendingWrites::Scope pending(m_pendingWrites);
    const QString hash = contentHash(doc.serialized());
    const QString path = note.relativePath;
    // The files its links may name, looked at before the lock is taken.
    std::shared_ptr<const LinkedFiles> files;
    if (const QString root = vaultRootOf(note); !root.isEmpty() && linksAskForFiles(scan))
        files = currentLinkedFiles(root);
    // The stored hash is read once this write's turn has come: a full reindex running on another thread has
    // then ended, and what it wrote is committed or rolled back.
    std::optional<InternalWrites> writes;
    writes.emplace(*this);
    QElapsedTimer held;
    held.start();
    std::optional<QString> stored;
    try {
        queryCached(QStringLiteral("SELECT content_hash FROM notes WHERE relative_path = ?"), {SQLValue::text(path)}, {},
                    [&](const Row& row) { stored = row.text(0); });
    } catch (const IndexError&) {
        stored.reset(); // a failed read counts as a change
    }
    if (stored && *stored == hash) {
        run(QStringLiteral("DELETE FROM pending_notes WHERE relative_path = ?"), {SQLValue::text(path)});
        return false;
    }
    const PreparedNote prepared = prepareNote(note, scan, doc, hash, [&] { return files.get(); });
    transaction([&] {
        writePrepared(prepared);
        settleQueuedWithin(held);
    });
    settleQueued(writes);
    return true;
}

QHash<QByteArray, std::pair<QByteArray, QString>> NoteIndex::existingVectors(const QString& path)
{
    QHash<QByteArray, std::pair<QByteArray, QString>> vectors;
    queryCached(QStringLiteral("SELECT ") + QLatin1String(chunkTextSQL) + QStringLiteral(", c.vector, c.embed_provider FROM ")
                    + QLatin1String(chunkRowsWithText) + QStringLiteral(" WHERE c.note_path = ? AND c.vector IS NOT NULL"),
                {SQLValue::text(path)}, {}, [&](const Row& row) {
                    const QString provider = row.text(2);
                    QByteArray vector = row.blob(1);
                    if (!row.isNull(2) && !provider.isEmpty() && !vector.isEmpty())
                        vectors.insert(row.blob(0), {std::move(vector), provider});
                });
    return vectors;
}

namespace {

enum RowWrite {
    insertNote,
    insertNoteText,
    insertFullText,
    insertProperty,
    insertTag,
    insertLink,
    insertTask,
    insertHeading,
    insertChunk,
    rowWriteCount
};

const char* const rowWriteSQL[rowWriteCount] = {
    NoteIndex::noteRowUpsert,
    "INSERT INTO note_text (note_path, title, body) VALUES (?, ?, ?)",
    "INSERT INTO notes_fts(rowid, title, body) VALUES (last_insert_rowid(), ?, ?)",
    "INSERT INTO properties (note_path, key, value_text, value_num, value_kind) VALUES (?, ?, ?, ?, ?)",
    "INSERT INTO tags (note_path, tag) VALUES (?, ?)",
    "INSERT INTO links (source_path, target_name, target_resolved_path, heading, block_id, alias, is_embed)\n"
    "VALUES (?, ?, NULL, ?, ?, ?, ?)",
    "INSERT INTO tasks (note_path, line, text, done) VALUES (?, ?, ?, ?)",
    "INSERT INTO headings (note_path, level, text, line) VALUES (?, ?, ?, ?)",
    "INSERT INTO chunks (note_path, ordinal, trail, body_start, body_length, vector, embed_provider)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?)",
};

// Binds parameters 1, 2, 3 ... of a row statement. The bytes are not copied: they must outlive the step.
struct Bind {
    explicit Bind(sqlite3_stmt* s) : statement(s) {}
    sqlite3_stmt* statement;
    int parameter = 1;
    Bind& text(const QByteArray& bytes)
    {
        // A null QByteArray still gives "" here: an empty text, never NULL.
        sqlite3_bind_text(statement, parameter++, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        return *this;
    }
    Bind& text(const std::optional<QByteArray>& bytes) { return bytes ? text(*bytes) : null(); }
    Bind& integer(qint64 value)
    {
        sqlite3_bind_int64(statement, parameter++, value);
        return *this;
    }
    Bind& real(double value)
    {
        sqlite3_bind_double(statement, parameter++, value);
        return *this;
    }
    Bind& real(const std::optional<double>& value) { return value ? real(*value) : null(); }
    Bind& null()
    {
        sqlite3_bind_null(statement, parameter++);
        return *this;
    }
};

// The row statements insert runs of 1, 2, 4 ... 32 rows: one statement step for many rows spares SQLite
// the per-statement work (opening the table's and its indexes' cursors and finding their ends again) that
// otherwise costs about as much as the insert of a small row itself.
constexpr int rowRunSizes = 6;

// The statement of `which` with `rows` value lists. A statement of several rows is an INSERT OR FAIL: with
// the default conflict resolution SQLite opens a statement savepoint for it (to undo its earlier rows should
// a later one fail), and FTS5 writes its pending entries out as a new segment at every savepoint, which would
// split the full-text index of a full reindex into thousands of small segments. Nothing relies on undoing
// part of a statement: an error in any row undoes the whole transaction.
QString rowsStatementSQL(int which, int rows)
{
    const QString single = QString::fromLatin1(rowWriteSQL[which]);
    if (rows == 1)
        return single;
    const qsizetype values = single.lastIndexOf(QLatin1String("VALUES "));
    const QString tuple = single.mid(values + 7);
    QString sql = single.left(values + 7);
    sql.replace(QLatin1String("INSERT INTO"), QLatin1String("INSERT OR FAIL INTO"));
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            sql += QLatin1String(", ");
        sql += tuple;
    }
    return sql;
}

} // namespace

Statement& NoteIndex::rowStatement(int which, int rowsLog2)
{
    if (!m_db)
        throwClosed();
    if (m_rowStatements.empty())
        m_rowStatements.resize(std::size_t(rowWriteCount) * rowRunSizes);
    std::unique_ptr<Statement>& statement = m_rowStatements[std::size_t(which) * rowRunSizes + std::size_t(rowsLog2)];
    if (!statement) {
        try {
            statement = std::make_unique<Statement>(m_db, rowsStatementSQL(which, 1 << rowsLog2));
        } catch (const IndexError& error) {
            noticeFailure(error);
            throw;
        }
    }
    return *statement;
}

void NoteIndex::step(Statement& statement)
{
    const int result = sqlite3_step(statement.handle());
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        const QString detail = lastError();
        statement.reset();
        forgetVectorChanges();
        const IndexError error = IndexError::sql(statement.sql(), detail, result, sqlite3_system_errno(m_db));
        noticeFailure(error);
        throw error;
    }
    statement.reset();
}

void NoteIndex::writePrepared(const PreparedNote& prepared, bool isNew)
{
    std::lock_guard guard(m_lock);
    const QString& path = prepared.note.relativePath;
    const SQLValue pathValue = SQLValue::text(path);
    const PreparedNote::Rows& rows = prepared.rows;
    // A note indexed for the first time has no rows: a full reindex of a new vault skips the vector read and
    // the deletes for it.
    const QHash<QByteArray, std::pair<QByteArray, QString>> vectors
        = isNew ? QHash<QByteArray, std::pair<QByteArray, QString>>() : existingVectors(path);
    // The names the note answered to before this write (none for a note new to the index).
    QStringList keysBefore;
    QStringList aliasesBefore;
    if (!m_bulkMode) {
        if (nameLookup().keysOf.contains(path))
            keysBefore = answeringKeys(path);
        aliasesBefore = nameLookup().aliasesOf.value(path);
    }

    static const char* const deletes[] = {"DELETE FROM properties WHERE note_path = ?", "DELETE FROM links WHERE source_path = ?",
                                          "DELETE FROM tags WHERE note_path = ?",       "DELETE FROM tasks WHERE note_path = ?",
                                          "DELETE FROM headings WHERE note_path = ?",   "DELETE FROM chunks WHERE note_path = ?",
                                          "DELETE FROM pending_notes WHERE relative_path = ?",
                                          "DELETE FROM file_links WHERE source_path = ?"};
    if (!isNew)
        for (const char* sql : deletes)
            run(QString::fromLatin1(sql), {pathValue});

    {
        Statement& statement = rowStatement(insertNote);
        Bind(statement.handle())
            .text(rows.path).text(rows.name).text(rows.title).text(rows.folder).real(rows.modified).real(rows.created)
            .integer(rows.size).text(rows.hash).integer(rows.wordCount).text(rows.excerpt);
        step(statement);
    }

    if (!isNew) {
        if (m_fullTextByHand)
            run(QStringLiteral("INSERT INTO notes_fts(notes_fts, rowid, title, body)\n"
                               "SELECT 'delete', rowid, title, body FROM note_text WHERE note_path = ?"),
                {pathValue});
        run(QStringLiteral("DELETE FROM note_text WHERE note_path = ?"), {pathValue});
    }
    {
        Statement& statement = rowStatement(insertNoteText);
        Bind(statement.handle()).text(rows.path).text(rows.title).text(rows.body);
        step(statement);
    }
    if (m_fullTextByHand) {
        Statement& statement = rowStatement(insertFullText);
        Bind(statement.handle()).text(rows.title).text(rows.body);
        step(statement);
    }

    // Each table's rows in runs: the largest run that fits of 32, 16 ... 1 rows per statement.
    const auto writeRows = [&](int which, const auto& items, const auto& bindItem) {
        std::size_t next = 0;
        while (next < items.size()) {
            int log2 = rowRunSizes - 1;
            while ((std::size_t(1) << log2) > items.size() - next)
                --log2;
            Statement& statement = rowStatement(which, log2);
            Bind bind(statement.handle());
            for (const std::size_t end = next + (std::size_t(1) << log2); next < end; ++next)
                bindItem(bind, next, items[next]);
            step(statement);
        }
    };
    writeRows(insertProperty, rows.properties, [&](Bind& bind, std::size_t, const PreparedNote::Property& property) {
        bind.text(rows.path).text(property.key).text(property.text).real(property.number)
            .text(QByteArray::fromRawData(property.kind, qsizetype(qstrlen(property.kind))));
    });
    writeRows(insertTag, rows.tags, [&](Bind& bind, std::size_t, const QByteArray& tag) { bind.text(rows.path).text(tag); });
    writeRows(insertLink, rows.links, [&](Bind& bind, std::size_t, const PreparedNote::Link& link) {
        bind.text(rows.path).text(link.target).text(link.heading).text(link.blockID).text(link.alias)
            .integer(link.isEmbed ? 1 : 0);
    });
    for (const QByteArray& target : rows.fileLinks)
        run(QStringLiteral("INSERT OR IGNORE INTO file_links (source_path, target_name) VALUES (?, ?)"),
            {pathValue, SQLValue::text(QString::fromUtf8(target))});
    if (m_targetNames)
        for (const QString& target : prepared.linkTargets)
            (*m_targetNames)[LinkTargets::waitingKey(target)].insert(target);
    writeRows(insertTask, rows.tasks, [&](Bind& bind, std::size_t, const PreparedNote::Task& task) {
        bind.text(rows.path).integer(task.line).text(task.text).integer(task.done ? 1 : 0);
    });
    writeRows(insertHeading, rows.headings, [&](Bind& bind, std::size_t, const PreparedNote::Heading& heading) {
        bind.text(rows.path).integer(heading.level).text(heading.text).integer(heading.line);
    });
    // The providers' UTF-8 outlive the chunk statements' steps.
    std::vector<QByteArray> providers(rows.chunks.size());
    writeRows(insertChunk, rows.chunks, [&](Bind& bind, std::size_t i, const PreparedNote::Rows::Chunk& chunk) {
        bind.text(rows.path).integer(qint64(i));
        if (chunk.trail.isNull())
            bind.null();
        else
            bind.text(chunk.trail);
        bind.integer(chunk.start).integer(chunk.length);
        const auto kept = vectors.isEmpty() ? vectors.constEnd() : vectors.constFind(chunk.text);
        if (kept != vectors.constEnd()) {
            providers[i] = kept->second.toUtf8();
            sqlite3_bind_blob(bind.statement, bind.parameter++, kept->first.constData(), int(kept->first.size()),
                              SQLITE_STATIC);
            bind.text(providers[i]);
        } else {
            bind.null().null();
        }
    });

    noteKeysChanged(path, &prepared);
    if (!m_bulkMode) {
        // The rows no longer come from the bytes the recorded stamp describes (the caller's text need not be
        // the file's): the next full reindex reads the note.
        recordStamp(path, std::nullopt);
        linksUnsettled();
        // A note that arrived, or whose names changed, may answer links of other notes better than the note
        // they went to, or no longer answer links that went to it: whatever order notes arrive in, the links
        // end where a resolution of every link puts them. Those links are settled in this transaction as far
        // as the hold of the lock allows, the rest (thousands, for a common name) once it has committed, in
        // short holds of the lock; the note's own links are resolved here. A note whose names stay as they
        // were changes no other note's link: only links waiting for it are resolved with its own.
        const QStringList keysAfter = answeringKeys(path);
        const QStringList aliasesAfter = m_nameLookup ? m_nameLookup->aliasesOf.value(path) : QStringList();
        if (keysAfter != keysBefore || aliasesAfter != aliasesBefore) {
            resolveLinks(path, false);
            QStringList keys = keysBefore;
            for (const QString& key : keysAfter)
                if (!keys.contains(key))
                    keys << key;
            queueSettling(keys, std::nullopt);
        } else {
            resolveLinks(path, true);
        }
    }
}

void NoteIndex::removeNote(const QString& path)
{
    std::optional<InternalWrites> writes;
    writes.emplace(*this);
    QElapsedTimer held;
    held.start();
    transaction([&] {
        removeNoteRows(path);
        settleQueuedWithin(held);
    });
    settleQueued(writes);
}

void NoteIndex::removeNoteRows(const QString& path)
{
    const SQLValue pathValue = SQLValue::text(path);
    // The links of other notes it answered go to the note that answers them once it has gone, if any.
    const QStringList keys = m_bulkMode ? QStringList() : answeringKeys(path);
    for (const auto& [table, column] : {std::pair{"properties", "note_path"}, {"links", "source_path"}, {"tags", "note_path"},
                                        {"tasks", "note_path"}, {"headings", "note_path"}, {"chunks", "note_path"}})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table) + QStringLiteral(" WHERE ") + QLatin1String(column)
                + QStringLiteral(" = ?"),
            {pathValue});
    run(QStringLiteral("DELETE FROM note_text WHERE note_path = ?"), {pathValue});
    run(QStringLiteral("DELETE FROM notes WHERE relative_path = ?"), {pathValue});
    run(QStringLiteral("DELETE FROM pending_notes WHERE relative_path = ?"), {pathValue});
    run(QStringLiteral("DELETE FROM note_stamps WHERE relative_path = ?"), {pathValue});
    run(QStringLiteral("DELETE FROM file_links WHERE source_path = ?"), {pathValue});
    removeFilingRows(path);
    noteKeysChanged(path, nullptr);
    if (m_bulkMode) {
        // The full reindex resolves every link at its end.
        run(QStringLiteral("UPDATE links SET target_resolved_path = NULL WHERE target_resolved_path = ?"), {pathValue});
    } else {
        // The links that went to it go to the note that answers them now, or nowhere: in this transaction as
        // far as the hold of the lock allows, the rest once it has committed (see settleLinksNamed).
        linksUnsettled();
        queueSettling(keys, path);
    }
}

void NoteIndex::removeFilingRows(const QString& path)
{
    run(QStringLiteral("DELETE FROM filing_decisions WHERE note_path = ?"), {SQLValue::text(path)});
    run(QStringLiteral("DELETE FROM note_vectors WHERE note_path = ?"), {SQLValue::text(path)});
}

} // namespace vesk
