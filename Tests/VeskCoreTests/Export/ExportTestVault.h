#pragma once

// A small vault in a temporary folder for the export tests, with a destination folder beside it.

#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::exporttest {

class ExportVaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath(QStringLiteral("Vault"));
        QDir(temp.path()).mkpath(QStringLiteral("Out"));
    }

    QString root() const { return temp.path() + QStringLiteral("/Vault"); }
    QString out() const { return temp.path() + QStringLiteral("/Out"); }
    QString vaultPath(const QString& relative) const { return root() + u'/' + relative; }
    void put(const QString& relative, const QByteArray& bytes) const { testsupport::writeFile(vaultPath(relative), bytes); }
    Vault vault() const { return Vault(root(), SyncProvider::none); }

    QTemporaryDir temp;
};

// Runs an outside program; the test is skipped when it is not installed.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline std::optional<QString> findTool(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
              const QString& workingDirectory = {});

// The system's python3 (the one scripts/setup installs the modules into; a python3 earlier on PATH may lack
// them) when it can import every module named; absent otherwise.
inline std::optional<QString> findPython(const QStringList& modules)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        return std::nullopt;
    const QString imports = QStringLiteral("import ") + modules.join(QStringLiteral(", "));
    if (runTool(python, {QStringLiteral("-c"), imports}).exitCode != 0)
        return std::nullopt;
    return python;
}

inline ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                       const QString& workingDirectory)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    process.waitForStarted();
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    // No deadline of its own: a cold LibreOffice on two loaded cores has taken over two minutes, and CTest's
    // timeout still ends a tool that never returns.
    process.waitForFinished(-1);
    return ToolRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace vesk::exporttest
