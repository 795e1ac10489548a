/*
 * Converts vectors between floats and the one-byte form: encode takes one pass to find the peak
 * and a second to scale by it, and decode multiplies each byte back by peak / 127.
 */
#include "Index/ChunkVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::chunkvector {

QByteArray encode(std::span<const float> vector)
{
    if (vector.empty())
        return {};
    float peak = 0;
    for (float v : vector)
        if (std::isfinite(v))
            peak = std::max(peak, std::fabs(v));
    QByteArray bytes(headerBytes + qsizetype(vector.size()), Qt::Uninitialized);
    std::memcpy(bytes.data(), &peak, sizeof peak);
    auto* out = reinterpret_cast<std::int8_t*>(bytes.data() + headerBytes);
    // In double: the quotient of a tiny element by a tiny peak stays exact where a float one would not.
    const double scale = peak > 0 ? 127.0 / double(peak) : 0.0;
    for (std::size_t i = 0; i < vector.size(); ++i) {
        // With a peak of 0.5 the scale is 254, so 0.25 becomes 63.5 and is stored as 64.
        const double v = std::isfinite(vector[i]) ? double(vector[i]) * scale : 0.0;
        out[i] = std::int8_t(std::lround(std::clamp(v, -127.0, 127.0)));
    }
    return bytes;
}

std::vector<float> decode(QByteArrayView bytes)
{
    const std::span<const std::int8_t> values = elements(bytes);
    std::vector<float> vector(values.size());
    if (values.empty())
        return vector;
    float peak = 0;
    std::memcpy(&peak, bytes.data(), sizeof peak);
    // A stored peak that is not finite makes the whole vector read back as zeros, with its element
    // count kept.
    const double scale = std::isfinite(peak) ? double(peak) / 127.0 : 0.0;
    for (std::size_t i = 0; i < values.size(); ++i)
        vector[i] = float(double(values[i]) * scale);
    return vector;
}

} // namespace vesk::chunkvector
