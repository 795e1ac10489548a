#pragma once

// Texts of frontmatter values as the exported documents show them. Pure; any thread.

#include "Markdown/YAMLValue.h"

#include <QString>

#include <optional>

namespace vesk::ExportText {

// A whole number when the value is integral and fits a signed 64-bit integer, else the shortest decimal
// text that reads back as the same double.
QString numberText(double value);
// One item of a list value: strings and raw text as written, numbers as numberText, booleans as
// "true"/"false", dates as "yyyy-MM-dd"; absent for nested lists and nulls.
std::optional<QString> listItemText(const YAMLValue& item);

} // namespace vesk::ExportText
