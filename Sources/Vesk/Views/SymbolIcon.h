#pragma once

// The symbol names the design uses ("bell.fill", "sidebar.right", a charm's id) as icons of the desktop's
// theme. A name the theme cannot draw gives a null icon, which callers treat as "no symbol". Each symbol is
// looked up in the theme once (a lookup walks the theme's folders; lists such as the links pane ask for the
// same few symbols on every row of every rebuild), and again only after the theme changed. GUI thread only.

#include <QIcon>
#include <QString>

namespace vesk::SymbolIcon {

QIcon icon(const QString& symbol);
bool available(const QString& symbol);
// Test seam: how many symbols were looked up in the theme so far.
int themeLookupsForTesting();

} // namespace vesk::SymbolIcon
