#pragma once

// The workspace's and the delegate's way to the editors: pending saves and the question about unsaved text
// go through the editor bridge, which finds every editor in the application's windows. Main thread only.

#include "Model/Workspace/Workspace.h"

namespace vesk {

class EditorGuard final : public UnsavedTextGuard {
public:
    inline static const QString quitting = QStringLiteral("quit");
    inline static const QString openingAnotherVault = QStringLiteral("open another vault");

    void flushAllPendingSaves() override;
    bool confirmLeavingUnsavedText(const QString& reason) override;
};

} // namespace vesk
