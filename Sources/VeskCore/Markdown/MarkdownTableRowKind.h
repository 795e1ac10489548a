#pragma once

namespace vesk::MarkdownTable {

// The three kinds of row of a pipe table; the `table` span style carries one.
enum class RowKind { header, delimiter, body };

} // namespace vesk::MarkdownTable
