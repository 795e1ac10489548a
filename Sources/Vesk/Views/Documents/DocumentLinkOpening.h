#pragma once

// Following a link from a saved page in the application: `DocumentLinks` with the main window's safe-open rule
// as its desktop. An attachment opens in its default application unless it could run as a program (an execute
// bit, a launcher, a script or binary that a sync delivered): then, like anything that is not a vault document,
// note or attachment, it is shown in the file manager and never run. Main thread only.

#include <QString>

namespace vesk {

class Workspace;

namespace DocumentLinkOpening {

void open(const QString& path, Workspace& workspace);

} // namespace DocumentLinkOpening
} // namespace vesk
