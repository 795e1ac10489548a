#pragma once

// The one function through which the on-device embedder calls a sentence model. Whatever the model
// throws is caught here and reported through a flag, so no failure of the model reaches the embedder
// as an exception.

#include "SentenceModel.h"

#include <memory>

namespace vesk {

// Asks `model` for the vector of `text`.
// - `failed`, when not null, is set to false first, and to true when the model threw.
// - A null model, a null text or an empty text gives no vector without calling the model.
// - Otherwise the model's own answer, which may itself be absent.
// The model and the text are held for the whole call, on every path. Never throws.
std::optional<std::vector<double>> VeskNLSafeVector(const std::shared_ptr<const SentenceModel>& model,
                                                    const QString* text, bool* failed) noexcept;

} // namespace vesk
