#pragma once

// The text of a stylesheet for the index and the stylesheet pane: one rule per line, comments on lines of
// their own, data URLs shortened to "url(data:…)", lines shaped as safe Markdown. Pure; any thread.

#include <QString>
#include <QStringView>

namespace vesk::CSSText {

// Byte cap (UTF-8) of a stylesheet's text.
inline constexpr qsizetype maxStylesheetTextBytes = 64'000;

QString indexable(QStringView css);

} // namespace vesk::CSSText
