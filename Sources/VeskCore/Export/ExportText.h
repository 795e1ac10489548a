#pragma once

// Texts of frontmatter values as the exported documents show them. Pure; any thread.

#include "Markdown/YAMLValue.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vesk::ExportText {

// A whole number when the value is integral and fits a signed 64-bit integer, else the shortest decimal
// text that reads back as the same double.
QString numberText(double value);
// One item of a list value: strings and raw text as written, numbers as numberText, booleans as
// "true"/"false", dates as "yyyy-MM-dd"; absent for nested lists and nulls.
std::optional<QString> listItemText(const YAMLValue& item);

} // namespace vesk::ExportText

namespace vesk {
struct FrontmatterDoc;
}

namespace vesk::ExportText {

// The frontmatter's rows as the exports list them: every entry's key in order, each with the value of the
// first entry of that key (a key written twice is listed twice, with that value). One pass, so a note of
// many keys stays linear. The pointers are into `doc`.
std::vector<std::pair<const QString*, const YAMLValue*>> propertyRows(const FrontmatterDoc& doc);

} // namespace vesk::ExportText
