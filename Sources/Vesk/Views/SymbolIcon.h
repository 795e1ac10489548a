#pragma once

// The symbol names the design uses ("bell.fill", "sidebar.right", a charm's id) as icons of the desktop's
// theme. A name the theme cannot draw gives a null icon, which callers treat as "no symbol".

#include <QIcon>
#include <QString>

namespace vesk::SymbolIcon {

QIcon icon(const QString& symbol);
bool available(const QString& symbol);

} // namespace vesk::SymbolIcon
