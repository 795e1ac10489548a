#pragma once

// Texts of the sidebar's modal pieces: the empty-trash confirmation and the build stamp in the
// sidebar's footer. The name sheet is NameSheet.

#include "Vault/TrashedNote.h"
#include "Views/Sheets/NameSheet.h"

#include <QString>

#include <vector>

namespace vesk {

// "Delete 2 notes, 1 web page and 4 other items forever?"
QString emptyTrashPrompt(const std::vector<TrashedNote>& trashed, int otherItems);

// "0.1.0 (dev)": the application's version, else 0.1.0, and the build number, else dev.
QString buildStamp();

} // namespace vesk
