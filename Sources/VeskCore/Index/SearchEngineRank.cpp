// vesk_bm25(): the full-text ranking, the same value as FTS5's bm25() for the same arguments, without a
// look-up of the row's length on every row.
//
// bm25() needs each matching row's length in tokens, which FTS5 reads by running a statement against the
// table's docsize rows once per matching row: for a one-letter prefix that matches nearly every note this
// costs more than the rest of the ranking. The lengths are kept here per rowid for the connection's life,
// each read once through FTS5 itself, as the sizes of the row's columns, which vesk_snippet() needs too. A
// row's sizes are dropped as soon as its docsize row is written or deleted by this connection (the update
// hook; rows emptied all at once are never read again before they are written anew), and all of them when
// another connection has committed (PRAGMA data_version). Sizes read inside an open transaction are used
// but not kept: a rollback could take them back.
//
// The score follows bm25() step by step, in the same floating-point operations, so that both give the
// same double: for each phrase i, idf(i) = ln((N - n(i) + 0.5) / (n(i) + 0.5)), at least 1e-6, where N is
// the number of rows and n(i) the rows holding phrase i; then
//   score = -sum over i of idf(i) * (f(i) * (k1 + 1)) / (f(i) + k1 * (1 - b + b * D / avgdl))
// with k1 = 1.2, b = 0.75, f(i) the matches of phrase i weighted by the column weights given as arguments
// (1.0 for a column without one), D the row's length and avgdl the table's mean length.

#include "Index/TopRows.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vesk {

namespace {

// The only full-text table of the index: its docsize rows are the ones watched.
constexpr const char* docsizeTable = "notes_fts_docsize";

struct RowLengths {
    // Rowids above this are looked up each time rather than kept (the index's rowids count up from 1).
    static constexpr qint64 keptRowids = qint64(1) << 22;
    static constexpr int unknown = -1;
    // The columns of the full-text table (title and body): each row's size of each is kept.
    static constexpr int columns = 2;

    sqlite3* db = nullptr;
    std::vector<std::array<int, columns>> sizes; // by rowid, the first `unknown` where not read yet
    qint64 dataVersion = -1;

    const std::array<int, columns>* find(qint64 rowid) const
    {
        return rowid >= 0 && rowid < qint64(sizes.size()) && sizes[std::size_t(rowid)][0] != unknown
            ? &sizes[std::size_t(rowid)]
            : nullptr;
    }
    void keep(qint64 rowid, const std::array<int, columns>& row)
    {
        if (rowid < 0 || rowid >= keptRowids)
            return;
        if (rowid >= qint64(sizes.size()))
            sizes.resize(std::min(std::max(std::size_t(rowid) + 1, sizes.size() * 2), std::size_t(keptRowids)),
                         {unknown, unknown});
        sizes[std::size_t(rowid)] = row;
    }
    void forget(qint64 rowid)
    {
        if (rowid >= 0 && rowid < qint64(sizes.size()))
            sizes[std::size_t(rowid)][0] = unknown;
    }

    // Drops every size when another connection has committed since they were read.
    void checkVersion()
    {
        sqlite3_stmt* statement = nullptr;
        qint64 version = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        if (version < 0 || version != dataVersion)
            sizes.clear();
        dataVersion = version;
    }
};

void rowChanged(void* context, int, const char* database, const char* table, sqlite3_int64 rowid)
{
    auto* rows = static_cast<RowLengths*>(context);
    if (std::strcmp(table, docsizeTable) == 0 && std::strcmp(database, "main") == 0)
        rows->forget(rowid);
}

// Called as the connection closes: nothing fires the hook after that.
void destroyRowLengths(void* context) { delete static_cast<RowLengths*>(context); }

// What a query computes once: the inverse document frequency of each phrase and the mean row length.
struct QueryFigures {
    std::vector<double> idf;
    std::vector<double> frequency; // per row, reset for each
    double averageLength = 0;
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* context)
{
    ++*static_cast<sqlite3_int64*>(context);
    return SQLITE_OK;
}

void freeFigures(void* figures) { delete static_cast<QueryFigures*>(figures); }

int queryFigures(const Fts5ExtensionApi* api, Fts5Context* fts, QueryFigures*& out)
{
    out = static_cast<QueryFigures*>(api->xGetAuxdata(fts, 0));
    if (out)
        return SQLITE_OK;
    auto figures = std::make_unique<QueryFigures>();
    const int phrases = api->xPhraseCount(fts);
    figures->idf.assign(std::size_t(phrases), 0.0);
    figures->frequency.assign(std::size_t(phrases), 0.0);
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc == SQLITE_OK)
        figures->averageLength = double(tokens) / double(rows);
    for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
        sqlite3_int64 holding = 0;
        rc = api->xQueryPhrase(fts, i, &holding, countRow);
        if (rc == SQLITE_OK) {
            double idf = std::log((double(rows - holding) + 0.5) / (double(holding) + 0.5));
            if (idf <= 0.0)
                idf = 1e-6;
            figures->idf[std::size_t(i)] = idf;
        }
    }
    if (rc != SQLITE_OK)
        return rc;
    rc = api->xSetAuxdata(fts, figures.get(), freeFigures);
    if (rc != SQLITE_OK)
        return rc; // xSetAuxdata has freed it
    out = figures.release();
    if (auto* rows = static_cast<RowLengths*>(api->xUserData(fts)))
        rows->checkVersion();
    return SQLITE_OK;
}

// The sizes in tokens of the current row's columns: kept ones, or read through FTS5 (and kept outside a
// transaction). Null when the table has other columns than the kept ones.
int rowSizes(const Fts5ExtensionApi* api, Fts5Context* fts, RowLengths* rows, std::array<int, RowLengths::columns>& out)
{
    const sqlite3_int64 rowid = api->xRowid(fts);
    if (rows)
        if (const auto* kept = rows->find(rowid)) {
            out = *kept;
            return SQLITE_OK;
        }
    int rc = SQLITE_OK;
    for (int column = 0; rc == SQLITE_OK && column < RowLengths::columns; ++column)
        rc = api->xColumnSize(fts, column, &out[std::size_t(column)]);
    if (rc == SQLITE_OK && rows && sqlite3_get_autocommit(rows->db))
        rows->keep(rowid, out);
    return rc;
}

int rowLength(const Fts5ExtensionApi* api, Fts5Context* fts, RowLengths* rows, int& length)
{
    if (api->xColumnCount(fts) != RowLengths::columns)
        return api->xColumnSize(fts, -1, &length);
    std::array<int, RowLengths::columns> sizes {};
    const int rc = rowSizes(api, fts, rows, sizes);
    // FTS5's length of a row is the sum of its columns' sizes.
    length = 0;
    for (const int size : sizes)
        length += size;
    return rc;
}

void rankFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argumentCount,
                  sqlite3_value** arguments)
{
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    QueryFigures* figures = nullptr;
    int rc = queryFigures(api, fts, figures);
    // The weight of each column, read once for the row.
    std::array<double, 8> weights;
    const int columns = std::min(api->xColumnCount(fts), int(weights.size()));
    for (int column = 0; column < columns; ++column)
        weights[std::size_t(column)] = argumentCount > column ? sqlite3_value_double(arguments[column]) : 1.0;
    const auto weight = [&](int column) {
        if (column < columns)
            return weights[std::size_t(column)];
        return argumentCount > column ? sqlite3_value_double(arguments[column]) : 1.0;
    };
    // Each phrase's matches in column then offset order: the order bm25() adds them up in.
    for (std::size_t i = 0; rc == SQLITE_OK && i < figures->frequency.size(); ++i) {
        double& frequency = figures->frequency[i];
        frequency = 0.0;
        Fts5PhraseIter match;
        int column = -1;
        int offset = 0;
        rc = api->xPhraseFirst(fts, int(i), &match, &column, &offset);
        for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &match, &column, &offset))
            frequency += weight(column);
    }
    int length = 0;
    if (rc == SQLITE_OK)
        rc = rowLength(api, fts, static_cast<RowLengths*>(api->xUserData(fts)), length);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    const double rowTokens = double(length);
    double score = 0.0;
    for (std::size_t i = 0; i < figures->idf.size(); ++i) {
        const double f = figures->frequency[i];
        score += figures->idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * rowTokens / figures->averageLength)));
    }
    sqlite3_result_double(context, -1.0 * score);
}

// vesk_title_exact(notes_fts): 1 when the row's title holds exactly as many tokens as the query's first
// phrase, else 0. The exact-title query anchors that phrase at the start of the title ({title} : ^"..."), so
// a matching row whose title is no longer than the phrase has the phrase for its whole title.
void titleExactFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
{
    int size = 0;
    const int rc = keptColumnSize(api, fts, 0, &size);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    sqlite3_result_int(context, api->xPhraseCount(fts) > 0 && size == api->xPhraseSize(fts, 0) ? 1 : 0);
}

} // namespace

int keptColumnSize(const Fts5ExtensionApi* api, Fts5Context* fts, int column, int* size)
{
    if (column < 0 || column >= RowLengths::columns || api->xColumnCount(fts) != RowLengths::columns)
        return api->xColumnSize(fts, column, size);
    std::array<int, RowLengths::columns> sizes {};
    const int rc = rowSizes(api, fts, static_cast<RowLengths*>(api->xUserData(fts)), sizes);
    *size = sizes[std::size_t(column)];
    return rc;
}

void* registerRankFunction(sqlite3* db, fts5_api* fts)
{
    auto* rows = new RowLengths;
    rows->db = db;
    if (fts->xCreateFunction(fts, "vesk_bm25", rows, rankFunction, destroyRowLengths) != SQLITE_OK) {
        delete rows;
        return nullptr;
    }
    sqlite3_update_hook(db, rowChanged, rows);
    fts->xCreateFunction(fts, "vesk_title_exact", rows, titleExactFunction, nullptr);
    return rows;
}

} // namespace vesk
