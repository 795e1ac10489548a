#pragma once

// SQL functions that let a ranked full-text query do its costly per-row work only for the rows that can
// still reach the best `limit`. The query ranks by (group, score), smaller first, where the group (0 or 1)
// costs a look-up and the snippet costs a read of the row's text. For each row:
//   vesk_contender(state, rowid, score)  remembers the score as the current row's and tells whether the row
//                                        could be among the best with group 0; a row that could not gets
//                                        group 1 without the look-up, which leaves it out of the best either
//                                        way (a query with filters checks them only for contenders);
//   vesk_scored(state, rowid)            the score remembered for the row, or NULL (then compute it);
//   vesk_admitted(state, rowid)          tells whether the row's key was at or before the `limit`-th best
//                                        key seen so far, so its snippet is needed.
// The group comes from the row's path, read only for contenders:
//   vesk_path_group(state, rowid, path, body, title)  the group of the row's path (1 for a stylesheet,
//                                        else 0), recorded with the row's score as its key; the path, body
//                                        and title are kept for the row;
//   vesk_path_group(state, rowid, NULL)  group 1 for a missing row, recorded the same way;
//   vesk_kept_fields(state, rowid)       the kept path and title packed as vesk_fields packs them (no
//                                        excerpt), or NULL;
//   vesk_kept_path(state, rowid)         the path given for the row, or NULL (then read it again);
// and vesk_snippet() given the state as a sixth argument takes the kept body instead of reading the row (a
// seventh, true, keeps whole the matches the window would cut).
//   vesk_fields(path, title, excerpt)    the three texts packed into one blob, so that a note row is read
//                                        with one look-up and comes back as one column (see unpackFields).
// A row of the final best `limit` always sorts at or before the `limit`-th best key seen so far (that key
// only improves), so every row the query returns has its exact group and its snippet. Whatever order SQLite
// evaluates the columns in, a function that meets a row it has no answer for answers "compute it". The
// state is bound as a pointer for one execution.

#include <QtGlobal>

#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct fts5_api;
struct Fts5ExtensionApi;
struct Fts5Context;

namespace vesk {

struct TopRows {
    static constexpr const char* pointerType = "vesk-top-rows";
    using Key = std::pair<qint64, double>;

    explicit TopRows(int limit) : limit(limit) {}

    void score(qint64 rowid, double value);
    bool contender(qint64 rowid) const;
    const double* scoreOf(qint64 rowid) const { return scored && rowid == scoredRowid ? &currentScore : nullptr; }
    void group(qint64 rowid, qint64 value);
    bool admitted(qint64 rowid) const { return rowid != admittedRowid || lastAdmitted; }
    // Whether a path (UTF-8) ends in a stylesheet extension, as Vault::sqlIsStylesheet tells in SQL:
    // ASCII letters compared without case, every other byte exactly.
    static bool isStylesheetPath(const char* path, int size);
    // The body kept with the row's path, if the row is the one last given to vesk_path_group.
    const std::string_view* keptBody(qint64 rowid) const
    {
        return pathKnown && rowid == pathRowid ? &body : nullptr;
    }

    // The texts of a blob made by vesk_fields, each ending at its first NUL byte as a text column read
    // through sqlite3_column_text does; absent for NULL or a blob vesk_fields did not make.
    struct Fields {
        std::string_view path;
        std::string_view title;
        std::optional<std::string_view> excerpt; // absent when not packed
    };
    static std::optional<Fields> unpackFields(const char* data, int size);

    // Whether a row of this key may be among the best `limit` seen so far.
    bool fits(const Key& key) const;

    int limit;
    std::priority_queue<Key> best; // the kept keys, worst on top
    qint64 scoredRowid = -1;
    double currentScore = 0;
    bool scored = false;
    qint64 admittedRowid = -1;
    bool lastAdmitted = true;
    qint64 pathRowid = -1;
    bool pathKnown = false; // false: the text given was NULL
    std::string kept;       // the path, a NUL and the body
    std::string_view path;  // views into `kept`
    std::string_view body;
    std::string title;      // kept with the path when given
    bool titleKnown = false;
};

// Registers the functions above on the connection, and vesk_snippet() (see SearchEngineSnippet.cpp).
void registerSearchFunctions(sqlite3* db);
// Registers the full-text auxiliary function vesk_snippet(), which takes the arguments of snippet() and
// gives the same text; given a true seventh argument (after the sixth, which may be NULL), it keeps whole
// the matches that the window would cut.
void registerSnippetFunction(sqlite3* db);
// Registers vesk_bm25(), which takes the arguments of bm25() and gives the same score (see
// SearchEngineRank.cpp), and the update hook that keeps its row sizes current. Returns the kept sizes, the
// user data for other auxiliary functions that call keptColumnSize(); null when it failed.
void* registerRankFunction(sqlite3* db, fts5_api* fts);
// xColumnSize() of the current row, from the sizes vesk_bm25() keeps when the auxiliary function's user data
// is registerRankFunction()'s result.
int keptColumnSize(const Fts5ExtensionApi* api, Fts5Context* fts, int column, int* size);

} // namespace vesk
