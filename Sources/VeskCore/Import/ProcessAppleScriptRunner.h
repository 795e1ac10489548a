#pragma once

// Runs a script through a script tool as a child process: the script is written to
// "vesk-notes-<UUID>.applescript" in the temporary folder and its path is the tool's only argument (no shell
// between); standard error goes to "vesk-notes-<UUID>.err" beside it, standard output is read to its end
// before the process is awaited, so neither stream can fill up and stall the tool. Both files are deleted
// on every way out. A non-zero exit throws what AppleNotesImporter::translate makes of the error text.
// There is no time limit: the scripts limit each wait for Notes themselves. Synchronous on the caller's
// thread.

#include "Import/AppleScriptRunner.h"

namespace vesk {

class ProcessAppleScriptRunner final : public AppleScriptRunner {
public:
    explicit ProcessAppleScriptRunner(QString program = QStringLiteral("/usr/bin/osascript"));
    QString run(const QString& script) override;

private:
    QString m_program;
};

} // namespace vesk
