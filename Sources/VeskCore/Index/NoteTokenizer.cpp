#include "Index/NoteTokenizer.h"

#include <sqlite3.h>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstring>
#include <string>
#include <vector>

namespace vesk::NoteTokenizer {

namespace {

constexpr char unigramMark = '\x01';
// A unit's text stops taking combining marks at this many bytes (its offsets still cover them all): a
// character piled with marks makes one bounded token.
constexpr std::size_t unitTextLimit = 64;

// One tokenizer instance: the unicode61 instance it hands every other text to.
struct Instance {
    fts5_tokenizer parent{};
    Fts5Tokenizer* parentInstance = nullptr;
};

// A character of a run, with its combining marks: bytes [start, end) of the text; `text` is what it is
// indexed as.
struct Unit {
    int start = 0;
    int end = 0;
    std::string text;
};

bool isRunCharacter(UChar32 c)
{
    // Below U+3005 nothing is a Han, Hiragana or Katakana letter or number (the radicals are symbols).
    if (c < 0x3005)
        return false;
    if (!(U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)))
        return false;
    return uscript_hasScript(c, USCRIPT_HAN) || uscript_hasScript(c, USCRIPT_HIRAGANA)
        || uscript_hasScript(c, USCRIPT_KATAKANA);
}

bool isMark(UChar32 c) { return c >= 0x300 && (U_GET_GC_MASK(c) & U_GC_M_MASK); }

bool isVariationSelector(UChar32 c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }

// The character at `i` when it starts a run, else a negative value; `next` is where it ends. Bytes below
// 0xE3 cannot start one (U+3005 is E3 80 85), so most text never reaches ICU.
UChar32 runCharacterAt(const char* text, int size, int i, int& next)
{
    next = i + 1;
    if (static_cast<unsigned char>(text[i]) < 0xE3)
        return -1;
    int cursor = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text), cursor, size, c);
    next = cursor;
    return c >= 0 && isRunCharacter(c) ? c : -1;
}

// Passes the tokens of unicode61 over text[start, end) on, with their offsets in the whole text.
struct Shifted {
    void* context;
    int (*token)(void*, int, const char*, int, int, int);
    int shift;
};

int shiftedToken(void* context, int flags, const char* token, int size, int start, int end)
{
    auto* shifted = static_cast<Shifted*>(context);
    return shifted->token(shifted->context, flags, token, size, start + shifted->shift, end + shifted->shift);
}

int tokenizeOther(Instance* instance, void* context, int flags, const char* text, int start, int end,
                  int (*token)(void*, int, const char*, int, int, int))
{
    if (end <= start)
        return SQLITE_OK;
    Shifted shifted{context, token, start};
    return instance->parent.xTokenize(instance->parentInstance, &shifted, flags, text + start, end - start,
                                      shiftedToken);
}

// The run starting at `start`: its units, and where it ends.
int readRun(const char* text, int size, int start, std::vector<Unit>& units)
{
    units.clear();
    int i = start;
    while (i < size) {
        int next = i;
        if (runCharacterAt(text, size, i, next) < 0)
            break;
        Unit unit;
        unit.start = i;
        unit.text.assign(text + i, std::size_t(next - i));
        i = next;
        // Its combining marks and variation selectors.
        while (i < size && static_cast<unsigned char>(text[i]) >= 0x80) {
            int cursor = i;
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const uint8_t*>(text), cursor, size, c);
            if (c < 0 || !isMark(c))
                break;
            if (!isVariationSelector(c) && unit.text.size() + std::size_t(cursor - i) <= unitTextLimit)
                unit.text.append(text + i, std::size_t(cursor - i));
            i = cursor;
        }
        unit.end = i;
        units.push_back(std::move(unit));
    }
    return i;
}

int emitRun(const std::vector<Unit>& units, void* context, int flags,
            int (*token)(void*, int, const char*, int, int, int))
{
    std::string buffer;
    const auto unigram = [&](const Unit& unit) {
        buffer.assign(1, unigramMark);
        buffer += unit.text;
        return token(context, 0, buffer.data(), int(buffer.size()), unit.start, unit.end);
    };
    const auto bigram = [&](const Unit& first, const Unit& second, int tokenFlags) {
        buffer = first.text;
        buffer += second.text;
        return token(context, tokenFlags, buffer.data(), int(buffer.size()), first.start, second.end);
    };
    const std::size_t count = units.size();
    if (flags & FTS5_TOKENIZE_QUERY) {
        for (std::size_t i = 0; i + 1 < count; ++i)
            if (const int rc = bigram(units[i], units[i + 1], 0); rc != SQLITE_OK)
                return rc;
        return unigram(units[count - 1]);
    }
    // Documents (and the auxiliary functions, which must see the same positions and offsets).
    for (std::size_t i = 0; i < count; ++i) {
        if (const int rc = unigram(units[i]); rc != SQLITE_OK)
            return rc;
        if (i + 1 < count)
            if (const int rc = bigram(units[i], units[i + 1], FTS5_TOKEN_COLOCATED); rc != SQLITE_OK)
                return rc;
    }
    return SQLITE_OK;
}

int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size,
             int (*token)(void*, int, const char*, int, int, int))
{
    auto* instance = reinterpret_cast<Instance*>(tokenizer);
    if (!text || size <= 0)
        return instance->parent.xTokenize(instance->parentInstance, context, flags, text, size, token);
    std::vector<Unit> units;
    int otherStart = 0;
    int i = 0;
    while (i < size) {
        int next = i;
        if (runCharacterAt(text, size, i, next) < 0) {
            i = next;
            continue;
        }
        if (const int rc = tokenizeOther(instance, context, flags, text, otherStart, i, token); rc != SQLITE_OK)
            return rc;
        i = readRun(text, size, i, units);
        if (const int rc = emitRun(units, context, flags, token); rc != SQLITE_OK)
            return rc;
        otherStart = i;
    }
    if (otherStart == 0)
        return instance->parent.xTokenize(instance->parentInstance, context, flags, text, size, token);
    return tokenizeOther(instance, context, flags, text, otherStart, size, token);
}

void destroy(Fts5Tokenizer* tokenizer)
{
    auto* instance = reinterpret_cast<Instance*>(tokenizer);
    if (instance->parentInstance)
        instance->parent.xDelete(instance->parentInstance);
    delete instance;
}

// Arguments: the tokenizer to hand other text to (unicode61 when none is named) and its own arguments.
int create(void* apiPointer, const char** arguments, int count, Fts5Tokenizer** out)
{
    auto* api = static_cast<fts5_api*>(apiPointer);
    const char* parentName = count > 0 ? arguments[0] : "unicode61";
    if (std::strcmp(parentName, name) == 0)
        return SQLITE_ERROR;
    auto* instance = new Instance;
    void* parentContext = nullptr;
    int rc = api->xFindTokenizer(api, parentName, &parentContext, &instance->parent);
    if (rc == SQLITE_OK)
        rc = instance->parent.xCreate(parentContext, count > 0 ? arguments + 1 : nullptr, count > 0 ? count - 1 : 0,
                                      &instance->parentInstance);
    if (rc != SQLITE_OK) {
        delete instance;
        return rc;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(instance);
    return SQLITE_OK;
}

} // namespace

bool registerOn(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (!api)
        return false;
    fts5_tokenizer tokenizer{create, destroy, tokenize};
    return api->xCreateTokenizer(api, name, api, &tokenizer, nullptr) == SQLITE_OK;
}

} // namespace vesk::NoteTokenizer
