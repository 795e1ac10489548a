#pragma once

// Files and folders of an import's source whose names are not valid UTF-8 (what unzip makes of a Mac
// archive's names, say). Such a name cannot be read as text and named to the file system again, so the
// file cannot be imported; it is listed by name instead, on the plan and as a failure of the run, never
// left out without a word.
//
// Pure functions; any thread may call them.

#include <QByteArray>
#include <QString>

namespace vesk {

struct ImportPlan;

namespace UnreadableNames {

// The name as shown to the user: every character it has (a leading U+FEFF too), and every sequence of bytes
// that is not UTF-8 as U+FFFD.
QString shown(const QByteArray& name);

// Records on the plan an entry left out for its name: a warning among `unconvertible` and a failure in
// `leftOut`. `shownPath` is source-relative, as `shown` gives its last component.
void record(ImportPlan& plan, const QString& shownPath, bool isFolder);

// For a walk that passed over `name` in `folder` (below the source's `root`): records it when it is a file
// or a folder the walk would have taken. Hidden names (leading ".") and links are passed over as the walk
// passes them over when they are named in UTF-8.
void recordPassedOver(ImportPlan& plan, const QString& root, const QString& folder, const QByteArray& name);

} // namespace UnreadableNames

} // namespace vesk
