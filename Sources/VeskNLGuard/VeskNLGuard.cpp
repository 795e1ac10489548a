#include "VeskNLGuard.h"

namespace vesk {

std::optional<std::vector<double>> VeskNLSafeVector(const std::shared_ptr<const SentenceModel>& model,
                                                    const QString* text, bool* failed) noexcept
{
    if (failed)
        *failed = false;
    if (!model || !text || text->isEmpty())
        return std::nullopt;
    // Local copies keep both alive even if the caller's references are dropped by another thread.
    const std::shared_ptr<const SentenceModel> held = model;
    try {
        const QString heldText = *text;
        return held->vector(heldText);
    } catch (...) {
        if (failed)
            *failed = true;
        return std::nullopt;
    }
}

} // namespace vesk
