/*
 * Reduces four file tests to at most one problem, worded for the user. The first three failures
 * block the flow; a read-only folder is only a warning.
 */
#include "Model/Onboarding/FolderCheck.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vesk {

FolderFileTests FolderFileTests::system()
{
    FolderFileTests tests;
    tests.exists = [](const QString& path) { return QFileInfo::exists(path); };
    tests.isDirectory = [](const QString& path) { return QFileInfo(path).isDir(); };
    // access() asks the kernel, so it covers more than the mode bits, and encodeName() gives it
    // the path in the file system's own encoding.
    tests.isReadable = [](const QString& path) { return ::access(QFile::encodeName(path).constData(), R_OK) == 0; };
    tests.isWritable = [](const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
    return tests;
}

// The order picks the most accurate message: a missing path would fail the later tests too. A
// folder that is neither readable nor writable is reported as unreadable, which blocks.
std::optional<FolderProblem> checkFolder(const QString& path, const FolderFileTests& tests)
{
    if (!tests.exists(path))
        return FolderProblem{QStringLiteral("That folder no longer exists. Choose another one."), true};
    if (!tests.isDirectory(path))
        return FolderProblem{QStringLiteral("That's a file, not a folder. Choose the folder your notes live in."), true};
    if (!tests.isReadable(path))
        return FolderProblem{QStringLiteral("Vesk can't read this folder. Your system may be withholding access "
                                            "\u2014 check the folder's permissions, or choose a different folder."),
                             true};
    if (!tests.isWritable(path))
        return FolderProblem{QStringLiteral("This folder is read-only. Vesk can open the notes in it but can't save "
                                            "changes or create new ones."),
                             false};
    return std::nullopt;
}

} // namespace vesk
