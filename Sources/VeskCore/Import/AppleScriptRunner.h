#pragma once

// Runs one AppleScript text and returns what it printed: the only way the Apple Notes importer talks to
// Notes. On Linux there is no Notes app, so the runner the importer gets by default reports itself
// unavailable; ProcessAppleScriptRunner runs a script tool (osascript where it exists) for tests and for
// systems that have one.

#include <QString>

#include <memory>

namespace vesk {

class AppleScriptRunner {
public:
    virtual ~AppleScriptRunner();
    // The script's standard output, unchanged. Throws ImportError (toolFailed when the tool cannot be
    // started; the translated error text when the script fails) or the error of writing the script file.
    virtual QString run(const QString& script) = 0;

    // The runner of this platform: on Linux one that always throws ImportError::toolFailed with
    // "Couldn't start AppleScript: " and the reason, before anything is written.
    static std::shared_ptr<AppleScriptRunner> platformDefault();
};

} // namespace vesk
