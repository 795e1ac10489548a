// vesk_snippet(): the marked snippet of a full-text hit, the same text that FTS5's snippet() gives for the
// same arguments, at a fraction of the cost. A seventh argument, when true, keeps whole the matches that
// snippet() cuts at the window's edges.
//
// snippet() tokenises the whole column twice per row: once to find the sentence starts, once to copy the
// chosen window. This function splits only the part of the column it can use: from the start through the
// last match and one window after it, or, when the matches lie nearer the end, backwards from the end
// (the column's size in tokens numbers the tokens from there) down to one window before the first match
// and the start of its sentence. The split is done here when the table's tokenizer splits text by classes
// of single characters (unicode61, confirmed once per query with a probe), each character's class learnt
// from the tokenizer the first time the query meets it; otherwise, or on malformed UTF-8, the tokenizer
// splits the column from its start.
//
// The window choice follows snippet(): every match in the column proposes the window centred on the
// matches it holds (1000 for each phrase seen first, 1 for each repeat), and the sentence that holds the
// match proposes its own start with a bonus of 100 (120 for the first sentence) when the column is longer
// than the window; the first best proposal wins. A sentence starts at the first token and at every token
// that follows white space after a "." or ":". With the seventh argument true, the chosen window then grows
// to hold whole every run of overlapping matches that it cuts. It is copied with each run of overlapping
// matches inside it enclosed in the marks, an ellipsis before it unless it starts the column, and an ellipsis after it
// unless it reaches the column's last token (then the rest of the text follows).

#include "Index/TopRows.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk {

namespace {

struct Token {
    int start;
    int end;
};

constexpr int stopCode = SQLITE_DONE; // ends a tokenisation early; not an error

// Collects the offsets of tokens through `stopAfter` (a token index) from the tokenizer.
struct Collector {
    std::vector<Token>* tokens;
    int stopAfter;
};

int collectToken(void* context, int flags, const char*, int, int start, int end)
{
    auto* collector = static_cast<Collector*>(context);
    if (flags & FTS5_TOKEN_COLOCATED)
        return SQLITE_OK;
    collector->tokens->push_back({start, end});
    return int(collector->tokens->size()) > collector->stopAfter ? stopCode : SQLITE_OK;
}

bool tokenize(const Fts5ExtensionApi* api, Fts5Context* fts, const char* text, int size, int stopAfter,
              std::vector<Token>& tokens)
{
    tokens.clear();
    Collector collector{&tokens, stopAfter};
    const int rc = api->xTokenize(fts, text, size, &collector, collectToken);
    return rc == SQLITE_OK || rc == stopCode;
}

// How the table's tokenizer treats characters, learnt once per query from the tokenizer itself. A tokenizer
// of the unicode61 kind splits text by classes of single characters: a token begins at a letter or digit
// and goes on through letters, digits and combining marks. The ASCII probe confirms that kind (and that its
// ASCII token characters are exactly the letters and digits); each other character met is probed alone
// ("does it begin a token?") and after an "a" ("does it go on with one?").
class CharacterClasses {
public:
    static constexpr unsigned char begins = 1;
    static constexpr unsigned char continues = 2;
    static constexpr unsigned char unknown = 4;

    CharacterClasses() = default; // not usable: every text goes through the tokenizer
    CharacterClasses(const Fts5ExtensionApi* api, Fts5Context* fts) : m_usable(probeAscii(api, fts)) {}

    bool usable() const { return m_usable; }

    static constexpr std::array<unsigned char, 128> ascii = [] {
        std::array<unsigned char, 128> table{};
        for (int c = 0; c < 128; ++c)
            table[std::size_t(c)] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                ? begins | continues
                : 0;
        return table;
    }();

    // The class of a character outside ASCII.
    unsigned char classOf(const Fts5ExtensionApi* api, Fts5Context* fts, char32_t code)
    {
        Recent& recent = m_recent[code % m_recent.size()];
        if (recent.code == code)
            return recent.kind;
        const auto found = m_classes.find(code);
        unsigned char kind = 0;
        if (found != m_classes.end()) {
            kind = found->second;
        } else {
            kind = probe(api, fts, code);
            m_classes.emplace(code, kind);
        }
        recent = {code, kind};
        return kind;
    }

private:
    // Every ASCII character from 1 to 127 in order gives exactly three tokens: "0-9", "A-Z" and "a-z".
    static bool probeAscii(const Fts5ExtensionApi* api, Fts5Context* fts)
    {
        std::array<char, 127> text{};
        for (int c = 1; c <= 127; ++c)
            text[std::size_t(c - 1)] = char(c);
        std::vector<Token> tokens;
        if (!tokenize(api, fts, text.data(), int(text.size()), 1 << 30, tokens))
            return false;
        const std::array<Token, 3> expected{{{'0' - 1, '9'}, {'A' - 1, 'Z'}, {'a' - 1, 'z'}}};
        if (tokens.size() != expected.size())
            return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (tokens[i].start != expected[i].start || tokens[i].end != expected[i].end)
                return false;
        return true;
    }

    static unsigned char probe(const Fts5ExtensionApi* api, Fts5Context* fts, char32_t code)
    {
        char text[5] = {'a'};
        const int size = encode(code, text + 1);
        std::vector<Token> tokens;
        unsigned char result = 0;
        if (!tokenize(api, fts, text + 1, size, 4, tokens))
            return unknown;
        if (tokens.size() == 1 && tokens[0].start == 0 && tokens[0].end == size)
            result |= begins;
        else if (!tokens.empty())
            return unknown;
        if (!tokenize(api, fts, text, size + 1, 4, tokens) || tokens.size() != 1 || tokens[0].start != 0)
            return unknown;
        if (tokens[0].end == size + 1)
            result |= continues;
        else if (tokens[0].end != 1)
            return unknown;
        if ((result & begins) && !(result & continues))
            return unknown;
        return result;
    }

    static int encode(char32_t code, char* out)
    {
        if (code < 0x800) {
            out[0] = char(0xC0 | (code >> 6));
            out[1] = char(0x80 | (code & 0x3F));
            return 2;
        }
        if (code < 0x10000) {
            out[0] = char(0xE0 | (code >> 12));
            out[1] = char(0x80 | ((code >> 6) & 0x3F));
            out[2] = char(0x80 | (code & 0x3F));
            return 3;
        }
        out[0] = char(0xF0 | (code >> 18));
        out[1] = char(0x80 | ((code >> 12) & 0x3F));
        out[2] = char(0x80 | ((code >> 6) & 0x3F));
        out[3] = char(0x80 | (code & 0x3F));
        return 4;
    }

    struct Recent {
        char32_t code = 0; // 0 is ASCII, so an empty slot never matches
        unsigned char kind = 0;
    };
    bool m_usable = false;
    std::unordered_map<char32_t, unsigned char> m_classes;
    std::array<Recent, 256> m_recent{};
};

struct Instance {
    int phrase;
    int column;
    int offset;
};

// Per-query state kept with the cursor: the character classes and buffers reused from row to row.
struct SnippetState {
    explicit SnippetState(const Fts5ExtensionApi* api, Fts5Context* fts) : classes(api, fts) {}
    SnippetState() = default;

    CharacterClasses classes;
    std::vector<int> phraseSizes;
    std::vector<unsigned char> seen;
    std::vector<Instance> instances;
    std::vector<Token> tokens; // token `first + k` at k
    int first = 0;
    int tokensColumn = -1;
    std::vector<int> sentenceStarts;
    std::string out;
};

SnippetState* snippetState(const Fts5ExtensionApi* api, Fts5Context* fts)
{
    if (auto* state = static_cast<SnippetState*>(api->xGetAuxdata(fts, 0)))
        return state;
    auto* state = new SnippetState(api, fts);
    if (api->xSetAuxdata(fts, state, [](void* p) { delete static_cast<SnippetState*>(p); }) != SQLITE_OK)
        return nullptr; // the destructor has run already
    return state;
}

// Decodes one well-formed UTF-8 character at `i`; 0 on a malformed one.
int decode(const unsigned char* bytes, int size, int i, char32_t& code)
{
    const unsigned char c = bytes[i];
    int length = 0;
    char32_t minimum = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
        minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
        minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Splits `text` from its start through token `stopAfter`, by the classes when they are usable.
bool tokensForward(const Fts5ExtensionApi* api, Fts5Context* fts, CharacterClasses& classes, const char* text, int size,
                   int stopAfter, std::vector<Token>& tokens)
{
    tokens.clear();
    if (classes.usable()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        bool inToken = false;
        int start = 0;
        int i = 0;
        bool complete = true;
        while (i < size) {
            const unsigned char c = bytes[i];
            unsigned char kind;
            int length = 1;
            if (c < 0x80) {
                kind = CharacterClasses::ascii[c];
            } else {
                char32_t code = 0;
                length = decode(bytes, size, i, code);
                kind = length ? classes.classOf(api, fts, code) : CharacterClasses::unknown;
                if (kind & CharacterClasses::unknown) {
                    complete = false;
                    break;
                }
            }
            if (inToken && !(kind & CharacterClasses::continues)) {
                tokens.push_back({start, i});
                inToken = false;
                if (int(tokens.size()) > stopAfter)
                    return true;
            }
            if (!inToken && (kind & CharacterClasses::begins)) {
                inToken = true;
                start = i;
            }
            i += length;
        }
        if (complete) {
            if (inToken)
                tokens.push_back({start, size});
            return true;
        }
    }
    return tokenize(api, fts, text, size, stopAfter, tokens);
}

// Whether the token starting at byte `start` (not the first token) follows white space after "." or ":".
bool startsSentence(const char* text, int start)
{
    int i = start - 1;
    char c = 0;
    for (; i >= 0; --i) {
        c = text[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
    }
    return i != start - 1 && (c == '.' || c == ':');
}

// Splits `text` backwards from its end, numbering the last token `count - 1`, until the tokens reach down to
// `below`. Fills `tokens` in order from token `first`. False when it cannot (classes unusable, malformed
// UTF-8, or a count that does not add up).
bool tokensBackward(const Fts5ExtensionApi* api, Fts5Context* fts, CharacterClasses& classes, const char* text,
                    int size, int count, int below, std::vector<Token>& tokens, int& first)
{
    tokens.clear();
    if (!classes.usable())
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The class of the character ending just before `end`, and where it starts; false if malformed.
    const auto previous = [&](int end, int& start, unsigned char& kind) {
        const unsigned char c = bytes[end - 1];
        if (c < 0x80) {
            start = end - 1;
            kind = CharacterClasses::ascii[c];
            return true;
        }
        int lead = end - 1;
        while (lead > 0 && end - lead < 4 && (bytes[lead] & 0xC0) == 0x80)
            --lead;
        char32_t code = 0;
        if (decode(bytes, size, lead, code) != end - lead)
            return false;
        start = lead;
        kind = classes.classOf(api, fts, code);
        return !(kind & CharacterClasses::unknown);
    };
    int index = count - 1;
    bool reached = false;
    int i = size;
    while (i > 0) {
        // Skip characters that cannot be in a token, then take the run of characters that go on with one;
        // its token begins at the run's first character that can begin one.
        int start = 0;
        unsigned char kind = 0;
        if (!previous(i, start, kind))
            return false;
        if (!(kind & CharacterClasses::continues)) {
            i = start;
            continue;
        }
        const int end = i;
        int tokenStart = -1;
        while (i > 0) {
            if (!previous(i, start, kind))
                return false;
            if (!(kind & CharacterClasses::continues))
                break;
            if (kind & CharacterClasses::begins)
                tokenStart = start;
            i = start;
        }
        if (tokenStart < 0)
            continue; // combining marks alone make no token
        if (index < 0)
            return false;
        tokens.push_back({tokenStart, end});
        if (index <= below) {
            reached = true;
            break;
        }
        --index;
        i = tokenStart;
    }
    if (!reached)
        return false; // the text does not hold the counted tokens
    std::reverse(tokens.begin(), tokens.end());
    first = index;
    return true;
}

// The score of the window of `width` tokens from `from`, and its start moved to centre the matches in it.
struct WindowScore {
    int score = 0;
    int centred = 0;
};

WindowScore scoreWindow(const SnippetState& state, std::vector<unsigned char>& seen, int column, int from, int width,
                        int columnSize)
{
    std::fill(seen.begin(), seen.end(), 0);
    WindowScore result;
    int first = -1;
    int last = 0;
    const qint64 end = qint64(from) + width;
    for (const Instance& instance : state.instances) {
        if (instance.column != column || instance.offset < from || instance.offset >= end)
            continue;
        result.score += seen[std::size_t(instance.phrase)] ? 1 : 1000;
        seen[std::size_t(instance.phrase)] = 1;
        if (first < 0)
            first = instance.offset;
        last = instance.offset + state.phraseSizes[std::size_t(instance.phrase)];
    }
    qint64 centred = first - (width - (last - first)) / 2;
    if (centred + width > columnSize)
        centred = qint64(columnSize) - width;
    result.centred = int(std::max<qint64>(centred, 0));
    return result;
}

// Tokens of `column` covering what the window choice needs: the tokens of any window it may choose, and
// the sentence starts that may win. Split backwards, the tokens reach one window before the first match: the
// window of a sentence that starts further back holds no match, scores at most 120, and loses to the
// window centred on the match (at least 1000) that is always proposed before it.
bool splitColumn(const Fts5ExtensionApi* api, Fts5Context* fts, SnippetState& state, int column, const char* text,
                 int size, int columnSize, int width)
{
    int firstMatch = -1;
    qint64 reach = 0;
    for (const Instance& instance : state.instances)
        if (instance.column == column) {
            if (firstMatch < 0 || instance.offset < firstMatch)
                firstMatch = instance.offset;
            reach = std::max(reach, qint64(instance.offset) + state.phraseSizes[std::size_t(instance.phrase)]);
        }
    state.tokensColumn = column;
    state.first = 0;
    const qint64 forwardCost = reach + width;
    const qint64 backwardCost = qint64(columnSize) - firstMatch + 2 * qint64(width);
    if (firstMatch >= 0 && backwardCost < forwardCost && firstMatch <= columnSize) {
        const int below = int(std::max<qint64>(0, qint64(firstMatch) - width));
        if (tokensBackward(api, fts, state.classes, text, size, columnSize, below, state.tokens, state.first))
            return true;
        state.first = 0;
    }
    return tokensForward(api, fts, state.classes, text, size, int(std::min<qint64>(forwardCost + 1, 1 << 30)),
                         state.tokens);
}

void snippetFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argumentCount,
                     sqlite3_value** arguments)
{
    if (argumentCount < 5 || argumentCount > 7) {
        sqlite3_result_error(context, "wrong number of arguments to function vesk_snippet()", -1);
        return;
    }
    // The ranked query's state, when given, may already hold the row's body (read with its path).
    const TopRows* top = argumentCount >= 6
        ? static_cast<const TopRows*>(sqlite3_value_pointer(arguments[5], TopRows::pointerType))
        : nullptr;
    const bool keepWhole = argumentCount == 7 && sqlite3_value_int(arguments[6]) != 0;
    const std::string_view* keptBody = top ? top->keptBody(api->xRowid(fts)) : nullptr;
    const auto columnText = [&](int column, const char** text, int* size) {
        if (keptBody && column == 1) {
            *text = keptBody->data();
            *size = int(keptBody->size());
            return SQLITE_OK;
        }
        return api->xColumnText(fts, column, text, size);
    };
    SnippetState* state = snippetState(api, fts);
    if (!state) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const auto textOf = [](sqlite3_value* value) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return text ? text : "";
    };
    const int wantedColumn = sqlite3_value_int(arguments[0]);
    const char* open = textOf(arguments[1]);
    const char* close = textOf(arguments[2]);
    const char* ellipsis = textOf(arguments[3]);
    const int width = sqlite3_value_int(arguments[4]);
    if (width < 2) {
        // snippet() of a one-token window copies the whole column in some SQLite versions.
        sqlite3_result_error(context, "vesk_snippet() needs a window of at least 2 tokens", -1);
        return;
    }

    int rc = SQLITE_OK;
    const int columnCount = api->xColumnCount(fts);
    const int phraseCount = std::max(api->xPhraseCount(fts), 0);
    state->phraseSizes.resize(std::size_t(phraseCount));
    for (int p = 0; p < phraseCount; ++p)
        state->phraseSizes[std::size_t(p)] = api->xPhraseSize(fts, p);
    state->seen.resize(std::size_t(phraseCount));
    int instanceCount = 0;
    rc = api->xInstCount(fts, &instanceCount);
    state->instances.clear();
    for (int i = 0; rc == SQLITE_OK && i < instanceCount; ++i) {
        Instance instance{};
        rc = api->xInst(fts, i, &instance.phrase, &instance.column, &instance.offset);
        if (rc == SQLITE_OK)
            state->instances.push_back(instance);
    }
    state->tokensColumn = -1;

    int bestColumn = wantedColumn >= 0 ? wantedColumn : 0;
    int bestStart = 0;
    int bestScore = 0;
    int bestColumnSize = 0;
    const char* text = nullptr;
    int textSize = 0;
    for (int column = 0; rc == SQLITE_OK && column < columnCount; ++column) {
        if (wantedColumn >= 0 && column != wantedColumn)
            continue;
        const bool matched = std::any_of(state->instances.begin(), state->instances.end(),
                                         [&](const Instance& instance) { return instance.column == column; });
        if (!matched)
            continue;
        rc = columnText(column, &text, &textSize);
        if (rc != SQLITE_OK)
            break;
        int columnSize = 0;
        rc = keptColumnSize(api, fts, column, &columnSize);
        if (rc != SQLITE_OK)
            break;
        if (!splitColumn(api, fts, *state, column, text ? text : "", text ? textSize : 0, columnSize, width)) {
            rc = SQLITE_ERROR;
            break;
        }
        state->sentenceStarts.clear();
        for (std::size_t k = 0; k < state->tokens.size(); ++k) {
            const int index = state->first + int(k);
            if (index == 0 || startsSentence(text, state->tokens[k].start))
                state->sentenceStarts.push_back(index);
        }
        for (const Instance& instance : state->instances) {
            if (instance.column != column)
                continue;
            if (instance.offset > columnSize) {
                rc = SQLITE_CORRUPT_VTAB;
                break;
            }
            const WindowScore around = scoreWindow(*state, state->seen, column, instance.offset, width, columnSize);
            if (around.score > bestScore) {
                bestScore = around.score;
                bestColumn = column;
                bestStart = around.centred;
                bestColumnSize = columnSize;
            }
            if (!state->sentenceStarts.empty() && columnSize > width) {
                // The last sentence start at or before the match; when none was split (it lies before the
                // split tokens), the first split one, which is past the match and so proposes nothing.
                std::size_t s = 0;
                while (s + 1 < state->sentenceStarts.size() && state->sentenceStarts[s + 1] <= instance.offset)
                    ++s;
                const int sentence = state->sentenceStarts[s];
                if (sentence < instance.offset) {
                    const int score = scoreWindow(*state, state->seen, column, sentence, width, columnSize).score
                        + (sentence == 0 ? 120 : 100);
                    if (score > bestScore) {
                        bestScore = score;
                        bestColumn = column;
                        bestStart = sentence;
                        bestColumnSize = columnSize;
                    }
                }
            }
        }
    }

    if (rc == SQLITE_OK)
        rc = columnText(bestColumn, &text, &textSize);
    if (rc == SQLITE_OK && bestColumnSize == 0)
        rc = keptColumnSize(api, fts, bestColumn, &bestColumnSize);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    // Asked to, a run of matches that the window cuts is kept whole, where snippet() marks only its part
    // inside: the window starts no later than a run that reaches into it, and ends no earlier than a run
    // that starts inside it. In Chinese and Japanese every character is a token, so a 14-token window often
    // ends (or, for a long phrase centred on, starts) inside the words searched for.
    int rangeEnd = bestStart + width - 1;
    if (keepWhole) {
        int runFirst = -1;
        int runLast = -1;
        const auto fit = [&] {
            if (runFirst < 0)
                return;
            if (runFirst < bestStart && runLast >= bestStart)
                bestStart = runFirst;
            if (runFirst <= rangeEnd && runLast > rangeEnd)
                rangeEnd = runLast;
        };
        for (const Instance& instance : state->instances) {
            if (instance.column != bestColumn)
                continue;
            const int last = instance.offset - 1 + state->phraseSizes[std::size_t(instance.phrase)];
            if (runFirst >= 0 && instance.offset <= runLast) {
                runLast = std::max(runLast, last);
                continue;
            }
            fit();
            runFirst = instance.offset;
            runLast = last;
        }
        fit();
    }
    const int lastToken = std::min(rangeEnd, bestColumnSize - 1);
    const bool covered = state->tokensColumn == bestColumn && state->first <= bestStart
        && state->first + int(state->tokens.size()) > lastToken;
    if (!covered) {
        state->first = 0;
        if (!tokensForward(api, fts, state->classes, text, textSize, std::max(rangeEnd, 0), state->tokens)) {
            sqlite3_result_error_code(context, SQLITE_ERROR);
            return;
        }
    }

    // Runs of overlapping matches in the column, from the first that starts inside the window.
    std::string& out = state->out;
    out.clear();
    if (bestStart > 0)
        out += ellipsis;
    std::size_t next = 0; // the next instance to fold into a run
    int runStart = -1;
    int runEnd = -1;
    const auto nextRun = [&] {
        runStart = runEnd = -1;
        for (; next < state->instances.size(); ++next) {
            const Instance& instance = state->instances[next];
            if (instance.column != bestColumn)
                continue;
            const int end = instance.offset - 1 + state->phraseSizes[std::size_t(instance.phrase)];
            if (runStart < 0) {
                runStart = instance.offset;
                runEnd = end;
            } else if (instance.offset <= runEnd) {
                runEnd = std::max(runEnd, end);
            } else {
                break;
            }
        }
    };
    nextRun();
    while (runStart >= 0 && runStart < bestStart)
        nextRun();
    int copied = 0; // bytes of the text already handled
    bool marked = false;
    const auto copyTo = [&](int end) {
        if (end > copied)
            out.append(text + copied, std::size_t(end - copied));
        copied = std::max(copied, end);
    };
    const int tokenCount = state->first + int(state->tokens.size());
    for (int t = std::max(bestStart, state->first); t <= rangeEnd && t < tokenCount; ++t) {
        const Token& token = state->tokens[std::size_t(t - state->first)];
        if (t == bestStart && bestStart > 0)
            copied = token.start;
        if (runStart >= 0 && t == runStart && !marked) {
            copyTo(token.start);
            out += open;
            marked = true;
        }
        if (runStart >= 0 && t == runEnd) {
            if (!marked)
                out += open;
            copyTo(token.end);
            out += close;
            marked = false;
            nextRun();
        }
        if (t == rangeEnd) {
            copyTo(token.end);
            if (marked) {
                out += close;
                marked = false;
            }
        }
    }
    if (marked)
        out += close;
    if (rangeEnd >= bestColumnSize - 1)
        copyTo(textSize);
    else
        out += ellipsis;
    sqlite3_result_text(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

} // namespace

void registerSnippetFunction(sqlite3* db)
{
    fts5_api* fts = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&fts), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (fts && fts->iVersion >= 2) {
        // The snippet reads the row sizes the ranking keeps, rather than FTS5's docsize row each time.
        void* sizes = registerRankFunction(db, fts);
        fts->xCreateFunction(fts, "vesk_snippet", sizes, snippetFunction, nullptr);
    }
}

} // namespace vesk
