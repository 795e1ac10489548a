#include "Index/IndexSchema.h"

namespace vesk::IndexSchema {

const QStringList& tableStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (\n"
                       "    id      INTEGER PRIMARY KEY CHECK (id = 1),\n"
                       "    version INTEGER NOT NULL,\n"
                       "    created REAL NOT NULL,\n"
                       "    last_full_reindex REAL\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS notes (\n"
                       "    relative_path TEXT PRIMARY KEY,\n"
                       "    name          TEXT NOT NULL,\n"
                       "    title         TEXT NOT NULL,\n"
                       "    folder        TEXT NOT NULL,\n"
                       "    modified      REAL NOT NULL,\n"
                       "    created       REAL NOT NULL,\n"
                       "    size          INTEGER NOT NULL,\n"
                       "    content_hash  TEXT NOT NULL,\n"
                       "    word_count    INTEGER NOT NULL,\n"
                       "    excerpt       TEXT NOT NULL\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS note_text (\n"
                       "    note_path TEXT PRIMARY KEY,\n"
                       "    title     TEXT NOT NULL,\n"
                       "    body      TEXT NOT NULL\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS properties (\n"
                       "    note_path  TEXT NOT NULL,\n"
                       "    key        TEXT NOT NULL,\n"
                       "    value_text TEXT,\n"
                       "    value_num  REAL,\n"
                       "    value_kind TEXT NOT NULL\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS links (\n"
                       "    source_path          TEXT NOT NULL,\n"
                       "    target_name          TEXT NOT NULL,\n"
                       "    target_resolved_path TEXT,\n"
                       "    heading              TEXT,\n"
                       "    block_id             TEXT,\n"
                       "    alias                TEXT,\n"
                       "    is_embed             INTEGER NOT NULL DEFAULT 0\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tags (note_path TEXT NOT NULL, tag TEXT NOT NULL);"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tasks (\n"
                       "    note_path TEXT NOT NULL,\n"
                       "    line      INTEGER NOT NULL,\n"
                       "    text      TEXT NOT NULL,\n"
                       "    done      INTEGER NOT NULL\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS headings (\n"
                       "    note_path TEXT NOT NULL,\n"
                       "    level     INTEGER NOT NULL,\n"
                       "    text      TEXT NOT NULL,\n"
                       "    line      INTEGER NOT NULL\n"
                       ");"),
        // A chunk's text is not stored: it is the chunk's heading trail (NULL when no heading is above it),
        // a blank line when there is a trail, then `body_length` code points of its note's `note_text` body
        // from code point `body_start` (counted from 0), the unit substr() slices text in.
        QStringLiteral("CREATE TABLE IF NOT EXISTS chunks (\n"
                       "    note_path      TEXT NOT NULL,\n"
                       "    ordinal        INTEGER NOT NULL,\n"
                       "    trail          TEXT,\n"
                       "    body_start     INTEGER NOT NULL,\n"
                       "    body_length    INTEGER NOT NULL,\n"
                       "    vector         BLOB,\n"
                       "    embed_provider TEXT,\n"
                       "    PRIMARY KEY (note_path, ordinal)\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS pending_notes (\n"
                       "    relative_path TEXT PRIMARY KEY,\n"
                       "    reason        TEXT NOT NULL,\n"
                       "    noticed       REAL NOT NULL\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS filing_decisions (\n"
                       "    note_path    TEXT NOT NULL,\n"
                       "    content_hash TEXT NOT NULL,\n"
                       "    targets_hash TEXT NOT NULL,\n"
                       "    model_key    TEXT NOT NULL,\n"
                       "    verdict      TEXT NOT NULL,\n"
                       "    target       TEXT,\n"
                       "    tier         TEXT,\n"
                       "    reason       TEXT,\n"
                       "    decided      REAL NOT NULL,\n"
                       "    applied      REAL,\n"
                       "    PRIMARY KEY (note_path, content_hash, targets_hash, model_key)\n"
                       ");"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS note_vectors (\n"
                       "    note_path      TEXT NOT NULL,\n"
                       "    content_hash   TEXT NOT NULL,\n"
                       "    embed_provider TEXT NOT NULL,\n"
                       "    vector         BLOB NOT NULL,\n"
                       "    PRIMARY KEY (note_path, content_hash, embed_provider)\n"
                       ");"),
        // The file stamp (FileStamp) of the bytes each note's rows were made from, for the full reindex,
        // which does not read a note again while its file still has that stamp. Times in nanoseconds
        // since 1970; the inode as the signed 64-bit value of its bits.
        QStringLiteral("CREATE TABLE IF NOT EXISTS note_stamps (\n"
                       "    relative_path TEXT PRIMARY KEY,\n"
                       "    size          INTEGER NOT NULL,\n"
                       "    mtime_ns      INTEGER NOT NULL,\n"
                       "    ctime_ns      INTEGER NOT NULL,\n"
                       "    inode         INTEGER NOT NULL\n"
                       ") WITHOUT ROWID;"),
        // Facts about the index as a whole that the full reindex keeps between runs: "links_settled" (value
        // 1) while every link is resolved as a resolution of all of them would resolve it, that is from the
        // end of a full reindex until the next write or removal of a note.
        QStringLiteral("CREATE TABLE IF NOT EXISTS index_marks (\n"
                       "    name  TEXT PRIMARY KEY,\n"
                       "    value INTEGER NOT NULL\n"
                       ") WITHOUT ROWID;"),
        // The links of each note that are not rows of `links` only because a file of their name existed when
        // the note was indexed ("[[data.json]]" with a data.json in the vault): the full reindex writes the
        // note again when no file answers such a link any longer, as it does a note one of whose stored
        // links a file now answers, without reading notes whose links depend on no file.
        QStringLiteral("CREATE TABLE IF NOT EXISTS file_links (\n"
                       "    source_path TEXT NOT NULL,\n"
                       "    target_name TEXT NOT NULL,\n"
                       "    PRIMARY KEY (source_path, target_name)\n"
                       ") WITHOUT ROWID;"),
    };
    return statements;
}

const QStringList& indexStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notes_folder ON notes(folder);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notes_name ON notes(name);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_props_key ON properties(key, value_text);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_props_path ON properties(note_path);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tags_tag ON tags(tag);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tags_path ON tags(note_path);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_links_source ON links(source_path);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_links_target ON links(target_name);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_links_resolved ON links(target_resolved_path);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_path ON tasks(note_path);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_headings_path ON headings(note_path);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_chunks_provider ON chunks(embed_provider);"),
        // The rows of one link pair: settling the links of a name updates them pair by pair, and a name that
        // thousands of notes link would otherwise have every one of its rows read for each pair. Made at
        // every opening, so an index made before it gets it then.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_links_target_source ON links(target_name, source_path);"),
    };
    return statements;
}

QString fullTextStatement(const QString& tokenizer)
{
    return QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(\n"
                          "    title, body,\n"
                          "    content='note_text', content_rowid='rowid',\n"
                          "    tokenize='")
        + tokenizer + QStringLiteral("'\n);");
}

const QStringList& triggerStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS note_text_ai AFTER INSERT ON note_text BEGIN\n"
                       "    INSERT INTO notes_fts(rowid, title, body) VALUES (new.rowid, new.title, new.body);\n"
                       "END;"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS note_text_ad AFTER DELETE ON note_text BEGIN\n"
                       "    INSERT INTO notes_fts(notes_fts, rowid, title, body)\n"
                       "    VALUES ('delete', old.rowid, old.title, old.body);\n"
                       "END;"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS note_text_au AFTER UPDATE ON note_text BEGIN\n"
                       "    INSERT INTO notes_fts(notes_fts, rowid, title, body)\n"
                       "    VALUES ('delete', old.rowid, old.title, old.body);\n"
                       "    INSERT INTO notes_fts(rowid, title, body) VALUES (new.rowid, new.title, new.body);\n"
                       "END;"),
    };
    return statements;
}

namespace {

// The name after "IF NOT EXISTS" in each statement.
QStringList createdNames(const QStringList& statements)
{
    QStringList names;
    for (const QString& statement : statements) {
        const QString marker = QStringLiteral("IF NOT EXISTS ");
        const qsizetype start = statement.indexOf(marker) + marker.size();
        names << statement.mid(start, statement.indexOf(u' ', start) - start);
    }
    return names;
}

} // namespace

const QStringList& indexNames()
{
    static const QStringList names = createdNames(indexStatements());
    return names;
}

const QStringList& triggerNames()
{
    static const QStringList names = createdNames(triggerStatements());
    return names;
}

} // namespace vesk::IndexSchema
