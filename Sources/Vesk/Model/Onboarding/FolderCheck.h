#pragma once

// The check of a vault folder that the first-run flow makes when a folder is opened: is it there, is it a
// folder, can Vesk read it, can Vesk write it. The first failing test gives the problem; an absent result
// means nothing is wrong. The file tests are a seam (tests run as root, where permissions never refuse).

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

struct FolderProblem {
    QString message;       // the finished sentence shown to the user
    bool blocksContinue = false; // the flow must not move on with this folder
    friend bool operator==(const FolderProblem&, const FolderProblem&) = default;
};

struct FolderFileTests {
    std::function<bool(const QString&)> exists;
    std::function<bool(const QString&)> isDirectory;
    std::function<bool(const QString&)> isReadable;
    std::function<bool(const QString&)> isWritable;

    // The file system as this process sees it (access(2) for reading and writing).
    static FolderFileTests system();
};

// Runs the tests in order on `path`. Blocks on the file system: call it off the GUI thread.
std::optional<FolderProblem> checkFolder(const QString& path, const FolderFileTests& tests);

} // namespace vesk
