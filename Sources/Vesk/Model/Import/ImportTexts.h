#pragma once

// The texts of the import sheet that depend on state: header lines, button titles, notices and report
// lines, each a pure function of the values it names, so the sheet only lays them out.

#include "Model/Import/ImportController.h"

#include <QString>

#include <optional>

namespace vesk::importtexts {

// "1 note", "0 notes": the count in decimal digits and the singular for exactly one.
QString counted(qint64 count, const QString& singular, const QString& plural);
// The word alone: the singular for exactly one.
QString noun(qint64 count, const QString& singular, const QString& plural);
// A byte count as the sheet writes it: decimal units ("1 byte", "12 kB", "3.4 MB").
QString byteSize(qint64 bytes);

// A report's duration: "under a second", "{n} seconds" (rounded, always plural), "{m} minute(s)" with
// " {rest}s" when the minutes are not whole. No hours form.
QString duration(double seconds);

QString headerTitle(ImportController::Phase phase, ImportSourceKind kind, bool stopRequested);
QString headerSubtitle(ImportController::Phase phase, bool stopRequested);

// The hint under a source's name: the importer's own, except for a source this computer cannot read.
QString sourceHint(ImportSourceKind kind);
// "{name} notes have to be written somewhere. Choose a vault folder first — …".
QString noVaultDetail(ImportSourceKind kind);
QString scanningText(ImportSourceKind kind);

// "Import" without a plan, "Import 1 Note" / "Import {n} Notes" for a plan that copies, "Open in Place"
// for one that does not.
QString confirmTitle(const ImportPlan* plan);
// The detail of the destination notice; `vaultRoot` is the open vault's root, when one is open.
QString destinationTitle(const ImportPlan& plan);
QString destinationDetail(const ImportPlan& plan, const std::optional<QString>& vaultRoot);
QString modeExplanation(ObsidianImporter::Mode mode);

// The running step's stop notice.
QString runningStopDetail(const std::optional<QString>& quarantineFolder);
// The text under "You asked Vesk to stop" in the report.
QString stopExplanation(bool didBeginWriting, bool hasQuarantineFolder, bool cleanupDone);
QString failuresLabel(qsizetype count);
QString unresolvedLabel(qsizetype count);
QString rewrittenLine(int count);

} // namespace vesk::importtexts
