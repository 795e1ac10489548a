#include "Support/StrictJson.h"

#include <vector>

namespace vesk {

namespace {

class StrictJsonScanner {
public:
    explicit StrictJsonScanner(QByteArrayView text) : m_text(text) {}

    bool scan();

private:
    enum class Expect { value, valueOrClose, key, keyOrClose, commaOrClose };

    bool atEnd() const { return m_at >= m_text.size(); }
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

    QByteArrayView m_text;
    qsizetype m_at = 0;
};

// At an opening quote: through the closing quote.
bool StrictJsonScanner::string()
{
    ++m_at;
    while (!atEnd()) {
        const unsigned char c = static_cast<unsigned char>(peek());
        ++m_at;
        if (c == '"')
            return true;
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
    if (peek() == '-')
        ++m_at;
    if (atEnd() || !isDigit(peek()))
        return false;
    if (peek() == '0') {
        ++m_at;
    } else {
        while (!atEnd() && isDigit(peek()))
            ++m_at;
    }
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
    return true;
}

bool StrictJsonScanner::literal(QByteArrayView word)
{
    if (m_text.sliced(m_at).startsWith(word)) {
        m_at += word.size();
        return true;
    }
    return false;
}

bool StrictJsonScanner::scalar()
{
    const char c = peek();
    if (c == '"')
        return string();
    if (c == '-' || isDigit(c))
        return number();
    return literal("true") || literal("false") || literal("null");
}

bool StrictJsonScanner::scan()
{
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
            } else if (peek() == '{') {
                ++m_at;
                open.push_back('{');
                expect = Expect::keyOrClose;
                continue;
            } else if (peek() == '[') {
                ++m_at;
                open.push_back('[');
                expect = Expect::valueOrClose;
                continue;
            } else if (!scalar()) {
                return false;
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
                expect = Expect::commaOrClose;
                continue;
            }
            if (peek() != '"' || !string())
                return false;
            skipWhiteSpace();
            if (atEnd() || peek() != ':')
                return false;
            ++m_at;
            expect = Expect::value;
            continue;
        case Expect::commaOrClose:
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
    return StrictJsonScanner(utf8).scan();
}

} // namespace vesk
