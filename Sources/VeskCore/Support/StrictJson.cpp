/*
 * Checks bytes against the JSON grammar and, when asked, builds the Qt values in the same pass.
 * Both public functions make one scanner and run scan(), a loop that moves a single read position
 * forward and keeps a stack of open brackets and a note of what may come next instead of
 * recursing. Scalars are scanned into m_value, add() puts them into the innermost open frame, and
 * close() folds a finished frame into its parent until the outermost value lands in m_result. The
 * first breach of the grammar ends the scan with false, and whatever was built by then is not
 * handed out.
 */
#include "Support/StrictJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace vesk {

namespace {

// One scanner serves one scan: the position, the frames and the result are never reset. It holds
// only a view, so the bytes must outlive it.
class StrictJsonScanner {
public:
    // With `build`, the values are made as they are checked (see parseStrictJSON), and nesting deeper than
    // maxStrictJsonDepth fails; without it, only the grammar is checked, to any depth.
    StrictJsonScanner(QByteArrayView text, bool build, StrictJsonOutOfRange outOfRange = StrictJsonOutOfRange::asDouble)
        : m_text(text), m_build(build), m_outOfRange(outOfRange)
    {
    }

    bool scan();
    // Meaningful only after scan() returned true with building on; before that it is a null value,
    // which looks the same as a parsed "null".
    QJsonValue result() const { return m_result; }

private:
    // What the grammar accepts next. The two "OrClose" states for values and keys are entered only
    // right after an opening bracket, so "[]" and "{}" pass while "[1,]" fails: after a comma the
    // plain state no longer takes a closing bracket.
    enum class Expect { value, valueOrClose, key, keyOrClose, commaOrClose };

    bool atEnd() const { return m_at >= m_text.size(); }
    // Does not check the end itself: callers test atEnd() first, or are called where a byte is
    // known to be there.
    char peek() const { return m_text[m_at]; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    void skipWhiteSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    bool string();
    bool number();
    bool literal(QByteArrayView word);
    bool scalar();

    // One open container while values are built, with the key of the member whose value comes next.
    struct Frame {
        bool isObject = false;
        QJsonObject object;
        QJsonArray array;
        // Kept per frame, so the key of an outer member survives while the object or array that is
        // its value is built in frames above it.
        QString key;
    };
    void add(QJsonValue value);
    void close();
    QString decodedString(qsizetype from, qsizetype to) const;

    QByteArrayView m_text;
    qsizetype m_at = 0;
    bool m_build = false;
    StrictJsonOutOfRange m_outOfRange = StrictJsonOutOfRange::asDouble;
    std::vector<Frame> m_frames;
    QJsonValue m_value;  // the scalar just scanned
    QJsonValue m_result;
};

// Puts a finished value into the container that is open, or makes it the result.
void StrictJsonScanner::add(QJsonValue value)
{
    if (m_frames.empty()) {
        m_result = std::move(value);
        return;
    }
    Frame& frame = m_frames.back();
    if (frame.isObject)
        frame.object.insert(frame.key, value); // a repeated key: the last value stands
    else
        frame.array.append(value);
}

// The container that was open is complete: it becomes a value of the one around it.
void StrictJsonScanner::close()
{
    if (!m_build)
        return;
    // The frame is popped before add() runs, so that add() sees the parent as the innermost frame,
    // or no frame at all when this was the outermost container and becomes the result.
    Frame frame = std::move(m_frames.back());
    m_frames.pop_back();
    add(frame.isObject ? QJsonValue(std::move(frame.object)) : QJsonValue(std::move(frame.array)));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 turns 'A' to 'F' into lower case and leaves 'a' to 'f' alone: 'C' (0x43)
    // becomes 'c' (0x63), giving 12. Only digits that isHexDigit() accepted may come here.
    return (c | 0x20) - 'a' + 10;
}

// The text of a string already checked, between its quotes (byte offsets): UTF-8 runs decoded, escapes
// read; a "\u" escape gives its UTF-16 unit as it is, so escaped pairs join and a lone surrogate stays.
QString StrictJsonScanner::decodedString(qsizetype from, qsizetype to) const
{
    QString text;
    qsizetype run = from;
    // No bounds are checked on the bytes after a backslash, since string() has already made sure
    // each escape is complete. Looking for the backslash byte by byte is sound in UTF-8, where the
    // bytes of a multi-byte character are all 0x80 or more, so a run never ends inside a
    // character.
    for (qsizetype at = from; at < to; ++at) {
        if (m_text[at] != '\\')
            continue;
        text += QString::fromUtf8(m_text.sliced(run, at - run));
        const char escape = m_text[at + 1];
        switch (escape) {
        case 'b': text += u'\b'; break;
        case 'f': text += u'\f'; break;
        case 'n': text += u'\n'; break;
        case 'r': text += u'\r'; break;
        case 't': text += u'\t'; break;
        case 'u': {
            char16_t unit = 0;
            for (int digit = 0; digit < 4; ++digit)
                unit = char16_t(unit * 16 + hexValue(m_text[at + 2 + digit]));
            text += QChar(unit);
            at += 4;
            break;
        }
        default: text += QLatin1Char(escape); break; // '"', '\\' or '/'
        }
        ++at;
        run = at + 1;
    }
    text += QString::fromUtf8(m_text.sliced(run, to - run));
    return text;
}

// At an opening quote: through the closing quote.
bool StrictJsonScanner::string()
{
    const qsizetype from = ++m_at;
    while (!atEnd()) {
        // Compared unsigned: where char is signed, bytes of 0x80 and above would be negative and
        // fail the control character test below.
        const unsigned char c = static_cast<unsigned char>(peek());
        ++m_at;
        if (c == '"') {
            // Decoding waits for the closing quote, so it only sees a checked string. Keys arrive
            // here too and pass through m_value on their way to the frame.
            if (m_build)
                m_value = decodedString(from, m_at - 1);
            return true;
        }
        if (c < 0x20)
            return false;
        if (c != '\\')
            continue;
        if (atEnd())
            return false;
        const char escape = peek();
        ++m_at;
        if (escape == 'u') {
            for (int digit = 0; digit < 4; ++digit, ++m_at) {
                if (atEnd() || !isHexDigit(peek()))
                    return false;
            }
        } else if (escape != '"' && escape != '\\' && escape != '/' && escape != 'b' && escape != 'f'
                   && escape != 'n' && escape != 'r' && escape != 't') {
            return false;
        }
    }
    return false;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool StrictJsonScanner::number()
{
    const qsizetype from = m_at;
    if (peek() == '-')
        ++m_at;
    if (atEnd() || !isDigit(peek()))
        return false;
    // A leading zero stands alone. In "01" the scan stops after the "0", and scan() then refuses
    // the "1", which is neither a comma nor a closing bracket.
    if (peek() == '0') {
        ++m_at;
    } else {
        while (!atEnd() && isDigit(peek()))
            ++m_at;
    }
    // At least one digit is required, which is what refuses "1." and "1e+".
    const auto digits = [this] {
        if (atEnd() || !isDigit(peek()))
            return false;
        while (!atEnd() && isDigit(peek()))
            ++m_at;
        return true;
    };
    if (!atEnd() && peek() == '.') {
        ++m_at;
        if (!digits())
            return false;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
        ++m_at;
        if (!atEnd() && (peek() == '+' || peek() == '-'))
            ++m_at;
        if (!digits())
            return false;
    }
    if (m_build) {
        // Beyond the range of a double the number is read as that double's infinity (or zero), as the
        // C library reads it, or kept as written: JSON itself sets no range.
        double number = 0;
        const char* first = m_text.data() + from;
        const char* last = m_text.data() + m_at;
        // Reads straight from the bytes, independent of the locale and without a terminating zero,
        // which a view need not have.
        const auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc::result_out_of_range) {
            const QByteArrayView lexeme(first, last - first);
            if (m_outOfRange == StrictJsonOutOfRange::asWrittenText) {
                m_value = QString::fromLatin1(lexeme);
                return true;
            }
            qsizetype exponent = lexeme.indexOf('e');
            if (exponent < 0)
                exponent = lexeme.indexOf('E');
            const bool tiny = exponent >= 0 && first[exponent + 1] == '-';
            const bool negative = *first == '-';
            number = tiny ? (negative ? -0.0 : 0.0)
                          : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        } else if (error != std::errc() || end != last) {
            return false;
        }
        m_value = number;
    }
    return true;
}

// Moves on only when the whole word matches. What follows the word is left to scan(): "truex"
// passes here and fails there at the "x".
bool StrictJsonScanner::literal(QByteArrayView word)
{
    if (m_text.sliced(m_at).startsWith(word)) {
        m_at += word.size();
        return true;
    }
    return false;
}

// Must be called with a byte left to read. The first byte alone decides the kind, so no branch
// ever has to step back.
bool StrictJsonScanner::scalar()
{
    const char c = peek();
    if (c == '"')
        return string();
    if (c == '-' || isDigit(c))
        return number();
    if (literal("true"))
        m_value = true;
    else if (literal("false"))
        m_value = false;
    else if (literal("null"))
        m_value = QJsonValue(QJsonValue::Null);
    else
        return false;
    return true;
}

bool StrictJsonScanner::scan()
{
    // Kept even without building, when there are no frames, because the kind of the innermost
    // bracket decides which closing bracket fits and whether a key or a value follows a comma.
    std::vector<char> open; // '{' or '[' for each container not yet closed
    Expect expect = Expect::value;
    for (;;) {
        skipWhiteSpace();
        switch (expect) {
        case Expect::value:
        case Expect::valueOrClose:
            if (atEnd())
                return false;
            if (expect == Expect::valueOrClose && peek() == ']') {
                ++m_at;
                open.pop_back();
                close();
            } else if (peek() == '{' || peek() == '[') {
                const bool object = peek() == '{';
                ++m_at;
                open.push_back(object ? '{' : '[');
                if (m_build) {
                    // Tested before the push, so 512 nested containers are accepted and the 513th
                    // fails.
                    if (qsizetype(m_frames.size()) >= maxStrictJsonDepth)
                        return false;
                    m_frames.push_back(Frame{object, {}, {}, {}});
                }
                expect = object ? Expect::keyOrClose : Expect::valueOrClose;
                continue;
            } else if (!scalar()) {
                return false;
            } else if (m_build) {
                add(std::move(m_value));
            }
            expect = Expect::commaOrClose;
            continue;
        case Expect::key:
        case Expect::keyOrClose:
            if (atEnd())
                return false;
            if (expect == Expect::keyOrClose && peek() == '}') {
                ++m_at;
                open.pop_back();
                close();
                expect = Expect::commaOrClose;
                continue;
            }
            if (peek() != '"' || !string())
                return false;
            // Stored before the value is scanned, since a string or number there overwrites
            // m_value.
            if (m_build)
                m_frames.back().key = m_value.toString();
            skipWhiteSpace();
            if (atEnd() || peek() != ':')
                return false;
            ++m_at;
            expect = Expect::value;
            continue;
        case Expect::commaOrClose:
            // The outermost value is complete and the white space after it is skipped, so anything
            // left, as in "1 2", makes the input invalid.
            if (open.empty())
                return atEnd();
            if (atEnd())
                return false;
            if (peek() == ',') {
                ++m_at;
                expect = open.back() == '{' ? Expect::key : Expect::value;
            } else if (peek() == (open.back() == '{' ? '}' : ']')) {
                ++m_at;
                open.pop_back();
                close();
            } else {
                return false;
            }
            continue;
        }
    }
}

} // namespace

bool isStrictJSON(QByteArrayView utf8)
{
    return StrictJsonScanner(utf8, false).scan();
}

std::optional<QJsonValue> parseStrictJSON(QByteArrayView utf8, StrictJsonOutOfRange outOfRange)
{
    StrictJsonScanner scanner(utf8, true, outOfRange);
    // The result is read only after a full success, so half-built containers never reach the
    // caller.
    if (!scanner.scan())
        return std::nullopt;
    return scanner.result();
}

} // namespace vesk
