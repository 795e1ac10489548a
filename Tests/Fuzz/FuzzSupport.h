#pragma once

// Shared helpers of the libFuzzer harnesses: turning the fuzzer's bytes into text, and checks that stop
// the run with a readable message (libFuzzer then saves the input that broke the invariant).

#include "Markdown/TextRange.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vesk::fuzz {

// The bytes as text: UTF-8 for most inputs; when the first byte is odd, the rest as raw UTF-16 units, so
// lone surrogates and every code unit reach the parsers too.
inline QString textOf(const uint8_t* data, size_t size)
{
    if (size > 0 && (data[0] & 1) && (data[0] & 0x80)) {
        const size_t units = (size - 1) / 2;
        return QString(reinterpret_cast<const QChar*>(data + 1), qsizetype(units));
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

[[noreturn]] inline void fail(const char* file, int line, const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, what, qPrintable(detail));
    std::abort();
}

inline bool inside(const TextRange& range, qsizetype length)
{
    return range.location >= 0 && range.length >= 0 && range.end() <= length;
}

} // namespace vesk::fuzz

#define FUZZ_CHECK(condition, detail)                                                                        \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::vesk::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                    \
    } while (false)
