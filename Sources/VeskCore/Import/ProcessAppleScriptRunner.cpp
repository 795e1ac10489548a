/*
 * Turns one script into text by handing it to a child process and blocking until that process
 * ends. Script and error output travel through two temporary files sharing one stem, while the
 * result comes back over a pipe. Exit code 0 yields decoded text; failures to start and other
 * exits leave as exceptions.
 */
#include "Import/ProcessAppleScriptRunner.h"

#include "Import/AppleNotesImporter.h"
#include "Import/ImportModel.h"
#include "Vault/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QUuid>

namespace vesk {

ProcessAppleScriptRunner::ProcessAppleScriptRunner(QString program)
    : m_program(std::move(program))
{
}

QString ProcessAppleScriptRunner::run(const QString& script)
{
    const QString stem = QDir::tempPath() + QStringLiteral("/vesk-notes-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString scriptPath = stem + QStringLiteral(".applescript");
    const QString errorPath = stem + QStringLiteral(".err");
    AtomicWrite::write(script.toUtf8(), scriptPath);
    const auto removeScript = qScopeGuard([&scriptPath] { QFile::remove(scriptPath); });

    {
        // Creating the file up front makes an unwritable folder fail here, before the tool starts;
        // the block closes it again before the process writes to it.
        QFile errorFile(errorPath);
        if (!errorFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ImportError::toolFailed(QStringLiteral("Couldn't create a temporary file to talk to Apple Notes."));
    }
    const auto removeErrors = qScopeGuard([&errorPath] { QFile::remove(errorPath); });

    // Declared after both guards, so it is destroyed before they delete the files.
    QProcess process;
    process.setProgram(m_program);
    process.setArguments({scriptPath});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorPath);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        throw ImportError::toolFailed(QStringLiteral("Couldn't start AppleScript: ") + process.errorString());

    // Everything printed is read before the exit is awaited: a full pipe would otherwise stall the tool.
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(-1);
        output += process.readAllStandardOutput();
    }
    process.waitForFinished(-1);
    // Picks up whatever arrived between the loop's last read and the exit.
    output += process.readAllStandardOutput();

    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        // Stateless makes a character cut off at the end count as an error instead of being kept
        // for a later call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Conversion happens on assignment to QString, so hasError is meaningful only afterwards.
        // Invalid UTF-8 gives a null string, not an exception.
        const QString text = decoder.decode(output);
        return decoder.hasError() ? QString() : text;
    }
    QString errorText;
    QFile errorFile(errorPath);
    if (errorFile.open(QIODevice::ReadOnly))
        errorText = QString::fromUtf8(errorFile.readAll());
    // After a crash exitCode is not meaningful, so -1 is passed; a normal exit with 1 passes 1. If
    // the error file can't be opened, the text is empty.
    throw AppleNotesImporter::translate(errorText, process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
}

} // namespace vesk
