#pragma once

// What the import controller hands to work on the thread pool: self-contained values, so that the work
// never reaches back into the controller (which may be gone when it ends) or into the workspace.

#include "Import/ImportModel.h"
#include "Vault/Vault.h"

#include <memory>

namespace vesk {

// Planning: the importer made for this scan and the chosen source. The importer is shared with the
// controller, which uses it again for the run; nothing else touches it while the plan is made.
struct ImportJob {
    std::shared_ptr<NoteImporter> importer;
    QString source;
};

// Running: the importer that made the plan, the plan, the vault to write into and the progress callback,
// which the importer calls on its own thread.
struct ImportRunJob {
    std::shared_ptr<NoteImporter> importer;
    std::shared_ptr<const ImportPlan> plan;
    Vault vault;
    NoteImporter::ProgressCallback progress;
};

} // namespace vesk
