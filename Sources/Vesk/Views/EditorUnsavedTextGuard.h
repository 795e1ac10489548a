#pragma once

// The editors' answer to the workspace before another vault opens: write every pending save, then ask the
// user about text that still could not be written (see EditorBridge). Main thread only.

#include "Workspace.h"

namespace vesk {

class EditorUnsavedTextGuard final : public UnsavedTextGuard {
public:
    void flushAllPendingSaves() override;
    bool confirmLeavingUnsavedText(const QString& reason) override;
};

} // namespace vesk
