/*
 * Holds the running state of one ranked query and offers it to SQL. vesk_contender stores a row's
 * score and tests it, vesk_path_group turns score and path into a key for a bounded heap and
 * copies the row's texts, and the other state functions read these back for the same row. Answers
 * are tied to a rowid; for another row, or without a state, they fall back to 1 or NULL, so the
 * query does the work itself. The packing of texts into one blob and its reverse are here too.
 */
#include "Index/TopRows.h"

#include "Vault/Vault.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vesk {

bool TopRows::fits(const Key& key) const
{
    // The order of the tests keeps top() off an empty heap. Ties fit: with limit 2 and kept keys
    // (0, -5) and (0, -3), the keys (0, -4) and (0, -3) fit, while (1, -9) does not, as the group
    // is compared before the score.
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
    // Group 0 is the best a row can get, so a row that does not fit with it cannot fit with its
    // real group either.
    return fits({0, currentScore});
}

void TopRows::group(qint64 rowid, qint64 value)
{
    // Set before the early return, so that admitted() answers for this row in both cases.
    admittedRowid = rowid;
    if (!scored || rowid != scoredRowid) {
        // No score for this row: it stays out of the kept keys, which only makes the bound looser.
        lastAdmitted = true;
        return;
    }
    const Key key{value, currentScore};
    lastAdmitted = fits(key);
    if (lastAdmitted) {
        // The heap holds one key too many for a moment, then drops the worst, so its top remains
        // the `limit`-th best key once it is full.
        best.push(key);
        if (std::cmp_greater(best.size(), limit))
            best.pop();
    }
}

bool TopRows::isStylesheetPath(const char* path, int size)
{
    // Built once, on the first call, since this runs for each contender row; the extension list is
    // taken as fixed from then on.
    static const std::vector<QByteArray> endings = [] {
        std::vector<QByteArray> made;
        for (const QString& extension : Vault::stylesheetExtensions())
            made.push_back('.' + extension.toLower().toUtf8());
        return made;
    }();
    // Folds A to Z by hand: the bytes of a multi-byte UTF-8 character lie outside that range and
    // stay as they are, and no locale plays a part.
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

std::optional<TopRows::Fields> TopRows::unpackFields(const char* data, int size)
{
    if (!data || size <= 0)
        return std::nullopt;
    std::string_view rest(data, std::size_t(size));
    std::string_view parts[3];
    int count = 0;
    while (!rest.empty()) {
        quint32 length = 0;
        // Bytes left after three fields, or too few for a length, mean that the blob does not have
        // the expected layout.
        if (count == 3 || rest.size() < sizeof length)
            return std::nullopt;
        // Copied rather than read in place, because after a text of odd size the length may stand
        // at an unaligned address.
        std::memcpy(&length, rest.data(), sizeof length);
        rest.remove_prefix(sizeof length);
        if (rest.size() < length)
            return std::nullopt;
        std::string_view part = rest.substr(0, length);
        // The field is cut at its first NUL, but `rest` moves on by the full length, or the next
        // length would be read from the wrong place. The views point into `data`, which must
        // outlive them.
        parts[count++] = part.substr(0, part.find('\0'));
        rest.remove_prefix(length);
    }
    // Two fields are what vesk_kept_fields packs, three what vesk_fields packs. A NULL excerpt
    // given to vesk_fields comes back present but empty, unlike one that was not packed.
    if (count < 2)
        return std::nullopt;
    Fields fields{parts[0], parts[1], std::nullopt};
    if (count == 3)
        fields.excerpt = parts[2];
    return fields;
}

namespace {

// SQLite gives null unless the value was bound as a pointer under this same type name, so the
// callers check for it.
TopRows* state(sqlite3_value* value) { return static_cast<TopRows*>(sqlite3_value_pointer(value, TopRows::pointerType)); }

void contenderFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    TopRows* top = state(values[0]);
    // The score is stored first, so that contender() below judges this row and not the one before.
    if (top)
        top->score(sqlite3_value_int64(values[1]), sqlite3_value_double(values[2]));
    sqlite3_result_int(context, !top || top->contender(sqlite3_value_int64(values[1])) ? 1 : 0);
}

void scoredFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const TopRows* top = state(values[0]);
    if (const double* score = top ? top->scoreOf(sqlite3_value_int64(values[1])) : nullptr)
        sqlite3_result_double(context, *score);
    else
        sqlite3_result_null(context);
}

void pathGroupFunction(sqlite3_context* context, int count, sqlite3_value** values)
{
    // With five arguments the row's path, body and title; with three, NULL: the row is missing.
    const auto* path = count == 5 ? reinterpret_cast<const char*>(sqlite3_value_text(values[2])) : nullptr;
    // The text is asked for before its byte count further down: sqlite3_value_text() may convert
    // the value, and the count then belongs to the converted text.
    const auto* body = count == 5 ? reinterpret_cast<const char*>(sqlite3_value_text(values[3])) : nullptr;
    const auto* title = count == 5 ? reinterpret_cast<const char*>(sqlite3_value_text(values[4])) : nullptr;
    const auto pathSize = path ? std::size_t(std::max(sqlite3_value_bytes(values[2]), 0)) : 0;
    const qint64 group = path && !TopRows::isStylesheetPath(path, int(pathSize)) ? 0 : 1;
    if (TopRows* top = state(values[0])) {
        const qint64 rowid = sqlite3_value_int64(values[1]);
        top->group(rowid, group);
        // The rowid is recorded even when a text is NULL; `pathKnown` then turns false, so the
        // texts of the previous row are not handed out for this one.
        top->pathRowid = rowid;
        top->pathKnown = path && body;
        if (top->pathKnown) {
            const std::string_view bodyText(body, std::size_t(std::max(sqlite3_value_bytes(values[3]), 0)));
            top->kept.reserve(pathSize + 1 + bodyText.size());
            top->kept.assign(path, pathSize);
            top->kept.push_back('\0');
            top->kept.append(bodyText);
            // The views are made after the last append, as growing `kept` may move its buffer. For
            // "a.md" and "Hi" it holds 4 + 1 + 2 = 7 bytes, and the body starts at 5.
            top->path = std::string_view(top->kept).substr(0, pathSize);
            top->body = std::string_view(top->kept).substr(pathSize + 1);
        }
        top->titleKnown = top->pathKnown && title;
        if (top->titleKnown)
            top->title.assign(title, std::size_t(std::max(sqlite3_value_bytes(values[4]), 0)));
    }
    sqlite3_result_int64(context, group);
}

void keptPathFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const TopRows* top = state(values[0]);
    // SQLite has to take its own copy (SQLITE_TRANSIENT), because the next row overwrites `kept`.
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

// Each argument's text as a 32-bit length in native byte order and its bytes; NULL counts as empty.
void appendField(std::string& packed, std::string_view text)
{
    // "ab" takes 6 bytes: 4 for the length and 2 for the text. An empty text still takes its 4, so
    // the fields keep their positions.
    const auto length = quint32(text.size());
    packed.append(reinterpret_cast<const char*>(&length), sizeof length);
    packed.append(text);
}

void fieldsFunction(sqlite3_context* context, int count, sqlite3_value** values)
{
    std::string packed;
    for (int i = 0; i < count; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
        appendField(packed, text ? std::string_view(text, std::size_t(std::max(sqlite3_value_bytes(values[i]), 0)))
                                 : std::string_view());
    }
    sqlite3_result_blob64(context, packed.data(), packed.size(), SQLITE_TRANSIENT);
}

void keptFieldsFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const TopRows* top = state(values[0]);
    // Both flags are needed: the path and body may be known while the title was NULL.
    if (!top || !top->pathKnown || !top->titleKnown || top->pathRowid != sqlite3_value_int64(values[1])) {
        sqlite3_result_null(context);
        return;
    }
    std::string packed;
    appendField(packed, top->path);
    appendField(packed, top->title);
    sqlite3_result_blob64(context, packed.data(), packed.size(), SQLITE_TRANSIENT);
}

} // namespace

void registerSearchFunctions(sqlite3* db)
{
    // SQLITE_DIRECTONLY keeps the functions out of triggers, views and other schema expressions.
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "vesk_contender", 3, flags, nullptr, contenderFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_scored", 2, flags, nullptr, scoredFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_admitted", 2, flags, nullptr, admittedFunction, nullptr, nullptr, nullptr);
    // Registered twice under one name; SQLite picks the entry by the number of arguments.
    sqlite3_create_function_v2(db, "vesk_path_group", 3, flags, nullptr, pathGroupFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_path_group", 5, flags, nullptr, pathGroupFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_kept_fields", 2, flags, nullptr, keptFieldsFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vesk_kept_path", 2, flags, nullptr, keptPathFunction, nullptr, nullptr, nullptr);
    // The one function here marked deterministic, as its result depends on its arguments alone.
    // The others read state that changes from row to row, so SQLite must not reuse their results.
    sqlite3_create_function_v2(db, "vesk_fields", 3, flags | SQLITE_DETERMINISTIC, nullptr, fieldsFunction, nullptr,
                               nullptr, nullptr);
    registerSnippetFunction(db);
}

} // namespace vesk
