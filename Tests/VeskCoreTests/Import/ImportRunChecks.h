#pragma once

// Checks shared by the importers' end-to-end tests: the files of a folder tree (links listed, never
// followed), file digests by `sha256sum`, and the promise of every run that each planned item ended as a
// file on disk or as a failure of the report.

#include "Import/ImportModel.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <functional>

#include <gtest/gtest.h>

namespace vesk::testsupport {

// Every file and link below `root`, relative, mapped to its SHA-256 (links to "link:" + their target).
inline QMap<QString, QByteArray> treeDigests(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray digest;
        if (info.isSymLink()) {
            digest = "link:" + info.symLinkTarget().toUtf8();
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&file);
                digest = hash.result().toHex();
            }
        }
        files.insert(QDir(root).relativeFilePath(path), digest);
    }
    return files;
}

// The digest `sha256sum` prints for a file: an oracle this code did not write.
inline QByteArray sha256sum(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {path});
    if (!process.waitForFinished(60000))
        return "<sha256sum failed>";
    return process.readAllStandardOutput().left(64);
}

// Files below `root` that are not below one of `allowed` (relative folders).
inline QStringList filesOutside(const QMap<QString, QByteArray>& tree, const QStringList& allowed)
{
    QStringList outside;
    for (auto it = tree.keyBegin(); it != tree.keyEnd(); ++it) {
        const bool inside = std::any_of(allowed.begin(), allowed.end(),
                                        [&](const QString& folder) { return it->startsWith(folder + u'/'); });
        if (!inside)
            outside.append(*it);
    }
    return outside;
}

// Each item of the plan that has a destination is a regular file in the vault, or a failure of the report
// names it (by its source id, unless the importer names failures otherwise).
inline void expectEveryItemWrittenOrFailed(
    const ImportPlan& plan, const ImportReport& report, const QString& vaultRoot,
    const std::function<QString(const ImportItem&)>& failureName = [](const ImportItem& item) { return item.sourceID; })
{
    for (const ImportItem& item : plan.items) {
        const bool failed = std::any_of(report.failures.begin(), report.failures.end(),
                                        [&](const ImportFailure& failure) { return failure.sourcePath == failureName(item); });
        const QFileInfo written(vaultRoot + u'/' + item.destinationPath);
        EXPECT_TRUE(failed != (written.isFile() && !written.isSymLink()))
            << item.sourceID.toStdString() << " -> " << item.destinationPath.toStdString()
            << (failed ? " failed yet was written" : " is neither written nor a failure");
    }
}

} // namespace vesk::testsupport
