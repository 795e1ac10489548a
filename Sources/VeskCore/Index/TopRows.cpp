#include "Index/TopRows.h"

#include <sqlite3.h>

namespace vesk {

bool TopRows::fits(const Key& key) const
{
    return limit > 0 && (std::cmp_less(best.size(), limit) || !(best.top() < key));
}

void TopRows::score(qint64 rowid, double value)
{
    scoredRowid = rowid;
    currentScore = value;
    scored = true;
}

bool TopRows::contender(qint64 rowid) const
{
    if (!scored || rowid != scoredRowid)
        return true;
    return fits({0, currentScore});
}

void TopRows::group(qint64 rowid, qint64 value)
{
    admittedRowid = rowid;
    if (!scored || rowid != scoredRowid) {
        // No score for this row: it stays out of the kept keys, which only makes the bound looser.
        lastAdmitted = true;
        return;
    }
    const Key key{value, currentScore};
    lastAdmitted = fits(key);
    if (lastAdmitted) {
        best.push(key);
        if (std::cmp_greater(best.size(), limit))
            best.pop();
    }
}

namespace {

TopRows* state(sqlite3_value* value) { return static_cast<TopRows*>(sqlite3_value_pointer(value, TopRows::pointerType)); }

void scoreFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const double score = sqlite3_value_double(values[2]);
    if (TopRows* top = state(values[0]))
        top->score(sqlite3_value_int64(values[1]), score);
    sqlite3_result_double(context, score);
}

void contenderFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const TopRows* top = state(values[0]);
    sqlite3_result_int(context, !top || top->contender(sqlite3_value_int64(values[1])) ? 1 : 0);
}

void groupFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const qint64 group = sqlite3_value_int64(values[2]);
    if (TopRows* top = state(values[0]))
        top->group(sqlite3_value_int64(values[1]), group);
    sqlite3_result_int64(context, group);
}

void admittedFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const TopRows* top = state(values[0]);
    sqlite3_result_int(context, !top || top->admitted(sqlite3_value_int64(values[1])) ? 1 : 0);
}

} // namespace

void registerSearchFunctions(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "vesk_score", 3, flags, nullptr, scoreFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_contender", 2, flags, nullptr, contenderFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_group", 3, flags, nullptr, groupFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_admitted", 2, flags, nullptr, admittedFunction, nullptr, nullptr, nullptr);
    registerSnippetFunction(db);
}

} // namespace vesk
