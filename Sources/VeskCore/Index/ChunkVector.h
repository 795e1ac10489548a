#pragma once

// The compact form of a chunk's embedding vector, as the `chunks` table stores it and as semantic search
// holds it in memory: one signed byte per dimension, scaled so that the element of largest magnitude is
// ±127, after the magnitude of that element as a 32-bit float (native byte order, little-endian on every
// supported processor). Element i reads back as peak × byte i / 127.
//
// A quarter of the four-byte floats it replaces. Cosine similarity needs no scale at all (it cancels out),
// so scoring works on the bytes directly; the rounding moves a unit vector's elements by at most
// 1/254 of its largest one.
//
//   bytes 0-3   peak, the largest |element| (0 for a vector of zeros)
//   bytes 4-    one signed byte per dimension
//
// Non-finite elements are stored as 0. An empty vector has no bytes (bound as NULL); a blob of 4 bytes or
// fewer holds no element and reads back as an empty vector.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace vesk::chunkvector {

constexpr qsizetype headerBytes = 4;

QByteArray encode(std::span<const float> vector);
inline QByteArray encode(std::initializer_list<float> vector) { return encode(std::span<const float>(vector.begin(), vector.size())); }
std::vector<float> decode(QByteArrayView bytes);

// The element count of a stored vector (0 when it holds none).
inline qsizetype dimension(QByteArrayView bytes) { return bytes.size() > headerBytes ? bytes.size() - headerBytes : 0; }
// The signed bytes of a stored vector; valid while `bytes` is.
inline std::span<const std::int8_t> elements(QByteArrayView bytes)
{
    // An empty view may have no data pointer at all, and offsetting a null pointer is undefined.
    const qsizetype count = dimension(bytes);
    if (count == 0)
        return {};
    return {reinterpret_cast<const std::int8_t*>(bytes.data()) + headerBytes, std::size_t(count)};
}

} // namespace vesk::chunkvector
