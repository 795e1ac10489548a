#include "Index/TopRows.h"

#include "Vault/Vault.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <vector>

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

bool TopRows::isStylesheetPath(const char* path, int size)
{
    static const std::vector<QByteArray> endings = [] {
        std::vector<QByteArray> made;
        for (const QString& extension : Vault::stylesheetExtensions())
            made.push_back('.' + extension.toLower().toUtf8());
        return made;
    }();
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const QByteArray& ending : endings) {
        if (size < ending.size())
            continue;
        const char* tail = path + (size - ending.size());
        bool same = true;
        for (qsizetype i = 0; i < ending.size() && same; ++i)
            same = lower(tail[i]) == lower(ending[i]);
        if (same)
            return true;
    }
    return false;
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

void pathGroupFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[2]));
    const auto size = std::size_t(std::max(sqlite3_value_bytes(values[2]), 0));
    const std::string_view whole = text ? std::string_view(text, size) : std::string_view();
    const std::size_t nul = whole.find('\0');
    const std::string_view path = whole.substr(0, nul);
    const qint64 group = text && !TopRows::isStylesheetPath(path.data(), int(path.size())) ? 0 : 1;
    if (TopRows* top = state(values[0])) {
        const qint64 rowid = sqlite3_value_int64(values[1]);
        top->group(rowid, group);
        top->pathRowid = rowid;
        top->pathKnown = text != nullptr && nul != std::string_view::npos;
        if (top->pathKnown) {
            top->kept.assign(whole);
            top->path = std::string_view(top->kept).substr(0, nul);
            top->body = std::string_view(top->kept).substr(nul + 1);
        }
    }
    sqlite3_result_int64(context, group);
}

void keptPathFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const TopRows* top = state(values[0]);
    if (top && top->pathKnown && top->pathRowid == sqlite3_value_int64(values[1]))
        sqlite3_result_text(context, top->path.data(), int(top->path.size()), SQLITE_TRANSIENT);
    else
        sqlite3_result_null(context);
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
    sqlite3_create_function_v2(db, "vesk_path_group", 3, flags, nullptr, pathGroupFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_kept_path", 2, flags, nullptr, keptPathFunction, nullptr, nullptr, nullptr);
    registerSnippetFunction(db);
}

} // namespace vesk
