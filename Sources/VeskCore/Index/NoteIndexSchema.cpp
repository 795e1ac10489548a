// Opening, the schema, the discarding of unusable files, the full-text probe and closing.

#include "Index/IndexLog.h"
#include "Index/IndexSchema.h"
#include "Index/NoteIndex.h"
#include "Index/NoteTokenizer.h"
#include "Index/TopRows.h"
#include "Platform/FileSystem.h"
#include "Vault/Vault.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <unistd.h>

namespace vesk {

namespace {

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

} // namespace

NoteIndex::NoteIndex(const QString& fileURL) : m_fileURL(fileURL)
{
    try {
        open();
        if (storedSchemaVersion() != schemaVersion || fullTextMismatch())
            rebuildFromScratch();
        createSchema();
        // A read of the checks above that found the file damaged (they answer without failing) makes it
        // unusable too.
        if (!m_damaged.exchange(false)) {
            m_constructed = true;
            return;
        }
        qCInfo(indexLog).noquote() << "Index" << QFileInfo(m_fileURL).fileName()
                                   << "damaged; discarding and rebuilding.";
    } catch (const Error& error) {
        // A full disk is no damage: the file is kept and serves what it holds.
        const auto* failure = dynamic_cast<const IndexError*>(&error);
        if (failure && failure->isDiskFull() && openOnFullDisk()) {
            m_constructed = true;
            return;
        }
        // Another process holding the file past the busy timeout (a second instance, a backup tool) says
        // nothing about the file: it is left as it is and the index is unavailable for this opening.
        if (failure && failure->isBusy()) {
            qCWarning(indexLog).noquote() << "Index" << QFileInfo(m_fileURL).fileName()
                                          << "held by another process; not opened.";
            closeConnection();
            throw;
        }
        m_diskFull = false;
        qCInfo(indexLog).noquote() << "Index" << QFileInfo(m_fileURL).fileName()
                                   << "unusable; discarding and rebuilding.";
        qCDebug(indexLog).noquote() << "Index unusable:" << error.description();
    }
    discardDatabaseFile();
    try {
        open();
        createSchema();
    } catch (...) {
        // No destructor runs for an object whose constructor throws: the connection is closed here.
        closeConnection();
        throw;
    }
    m_damaged = false;
    m_constructed = true;
}

NoteIndex::NoteIndex(const Vault& vault) : NoteIndex((vault.ensureSupportDirectory(), indexLocation(vault.root())))
{
}

NoteIndex::~NoteIndex() { closeConnection(); }

QString NoteIndex::indexLocation(const QString& vaultRoot)
{
    return Vault(vaultRoot).perDeviceDirectory() + QStringLiteral("/index.sqlite");
}

void NoteIndex::close()
{
    std::lock_guard guard(m_lock);
    closeConnection();
}

void NoteIndex::closeConnection()
{
    shutOutReaders();
    // Every cached statement is finalized before the connection closes.
    m_writeCache.clear();
    m_rowStatements.clear();
    m_readCache.clear();
    stopCheckpointing();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void NoteIndex::open(bool exclusive)
{
    QDir().mkpath(QFileInfo(m_fileURL).absolutePath()); // a failure shows up as the open's own
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(m_fileURL).constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK || !handle) {
        const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
        const QString detail = message && *message ? QString::fromUtf8(message) : QStringLiteral("unknown SQLite error");
        sqlite3_close_v2(handle);
        throw IndexError::cannotOpen(m_fileURL, detail);
    }
    m_db = handle;
    sqlite3_busy_timeout(m_db, s_busyTimeoutMilliseconds.load());
    NoteTokenizer::registerOn(m_db);
    registerSearchFunctions(m_db);
    m_exclusiveConnection = exclusive;
    if (exclusive)
        exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    // Another connection could not reach an exclusive one's log: SQLite checkpoints it itself.
    if (!exclusive) {
        startCheckpointing();
        letReadersIn();
    }
    excludeFromBackup();
}

int NoteIndex::storedSchemaVersion()
{
    int version = schemaVersion;
    try {
        bool read = false;
        query(QStringLiteral("SELECT version FROM schema_version ORDER BY version DESC LIMIT 1"), {},
              [&](const Row& row) {
                  if (!read)
                      version = int(row.integer(0));
                  read = true;
              });
    } catch (const Error&) {
        // No table, no connection, a file that is no database: a new or half-made file counts as current and
        // is completed (or found unusable) by createSchema().
    }
    return version;
}

bool NoteIndex::fullTextMismatch()
{
    // A file made where the full-text module existed, opened where it does not (or where the test switch
    // forbids it): every write to note_text would fail in its trigger. Such a file is rebuilt. The reverse
    // (no full-text table yet, module present) is mended by createFullTextIndex(), which fills the new table.
    bool hasTable = false;
    try {
        query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'notes_fts'"), {},
              [&](const Row&) { hasTable = true; });
    } catch (const Error&) {
        return false; // createSchema() reports what is wrong with the file
    }
    if (!hasTable)
        return false;
    if (!s_fullTextAllowed)
        return true;
    try {
        query(QStringLiteral("SELECT rowid FROM notes_fts LIMIT 0"), {}, [](const Row&) {});
    } catch (const IndexError& error) {
        if (error.isBusy())
            throw; // held by another process: no sign of a missing module
        return true;
    } catch (const Error&) {
        return true;
    }
    return false;
}

void NoteIndex::rebuildFromScratch()
{
    discardDatabaseFile();
    open();
    qCInfo(indexLog) << "Index schema mismatch; rebuilt an empty index.";
}

void NoteIndex::discardDatabaseFile()
{
    closeConnection();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString path = m_fileURL + suffix;
        if (!FileSystem::itemExists(path))
            continue;
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            throw FileSystemError(QStringLiteral("remove"), path, errno);
    }
}

void NoteIndex::createSchema()
{
    dropNameLookup();
    const bool fullText = transaction([&] {
        // An index that held notes before it recorded the links a file of their name answers: the next full
        // reindex reads every note once to record them (see NoteIndexFullReindex.cpp).
        bool fileLinksKnown = true;
        query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'notes' "
                             "AND NOT EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'file_links')"),
              {}, [&](const Row&) { fileLinksKnown = false; });
        run(IndexSchema::tableStatements().at(0));
        run(QStringLiteral("INSERT OR IGNORE INTO schema_version (id, version, created) VALUES (1, ?, ?)"),
            {SQLValue::integer(schemaVersion), SQLValue::real(nowSeconds())});
        for (qsizetype i = 1; i < IndexSchema::tableStatements().size(); ++i)
            exec(IndexSchema::tableStatements().at(i));
        for (const QString& statement : IndexSchema::indexStatements())
            exec(statement);
        if (!fileLinksKnown)
            run(QStringLiteral("INSERT OR REPLACE INTO index_marks (name, value) "
                               "SELECT 'file_links_unknown', 1 WHERE EXISTS (SELECT 1 FROM notes)"));
        const bool created = createFullTextIndex();
        std::lock_guard backendGuard(m_backendLock);
        m_storedKeywordBackend = created ? KeywordBackend::fts5 : KeywordBackend::likeScan;
        return created;
    });
    qCInfo(indexLog).noquote() << "Index open, keyword backend:"
                               << rawValue(fullText ? KeywordBackend::fts5 : KeywordBackend::likeScan);
}

bool NoteIndex::createFullTextIndex()
{
    bool existed = false;
    try {
        query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'notes_fts'"), {},
              [&](const Row&) { existed = true; });
    } catch (const Error&) {
    }
    bool created = false;
    if (s_fullTextAllowed) {
        // The note tokenizer over unicode61 first; plain unicode61 only where it could not be registered.
        for (const QString& tokenizer :
             {QStringLiteral("vesk_cjk unicode61 remove_diacritics 2"), QStringLiteral("vesk_cjk unicode61"),
              QStringLiteral("unicode61 remove_diacritics 2"), QStringLiteral("unicode61")}) {
            try {
                exec(IndexSchema::fullTextStatement(tokenizer));
                created = true;
                break;
            } catch (const Error&) {
            }
        }
    }
    if (!created) {
        qCInfo(indexLog).nospace() << "FTS5 unavailable (compile option reported " << sqlite3_compileoption_used("ENABLE_FTS5")
                                   << "); using LIKE search.";
        return false;
    }
    try {
        for (const QString& statement : IndexSchema::triggerStatements())
            exec(statement);
        // A file that was made without the full-text table may already hold note text: fill the new table
        // from it, so that it never falls out of step (the delete trigger would otherwise remove entries
        // that were never added, which damages an external-content index).
        if (!existed)
            exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('rebuild')"));
    } catch (const Error&) {
        return false;
    }
    return true;
}

void NoteIndex::excludeFromBackup()
{
    // Linux has no per-file backup exclusion flag; the index lives in the per-device data folder, which is
    // the user's to include or not.
}

} // namespace vesk
