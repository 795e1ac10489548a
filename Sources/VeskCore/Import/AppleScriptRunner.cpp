/*
 * Supplies a default runner that executes nothing: platformDefault() succeeds and returns a new
 * shared object, and the failure comes only when run() is called, which ignores its script and
 * throws ImportError.
 */
#include "Import/AppleScriptRunner.h"

#include "Import/ImportModel.h"

namespace vesk {

namespace {

class UnavailableAppleScriptRunner final : public AppleScriptRunner {
public:
    QString run(const QString&) override
    {
        throw ImportError::toolFailed(QStringLiteral("Couldn't start AppleScript: reading Apple Notes needs a Mac with the "
                                                     "Notes app, and this computer has neither."));
    }
};

} // namespace

AppleScriptRunner::~AppleScriptRunner() = default;

std::shared_ptr<AppleScriptRunner> AppleScriptRunner::platformDefault()
{
    return std::make_shared<UnavailableAppleScriptRunner>();
}

} // namespace vesk
