/*
 * Writes a vault of small Markdown files to disk and returns their paths. The folders are made
 * first, then the ordinary notes are dealt out to them in turn, and last each folder gets its
 * index.md. Paths are kept relative to the vault, and the root is put in front only for writing.
 * The first failure returns empty lists and leaves what was already written in place.
 */
#include "Generators/LinkHubVaultGen.h"

#include "Generators/BenchData.h"

#include <algorithm>

#include <QDir>
#include <QFile>

namespace vesk::bench {

namespace {

bool linkHubWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Comparing the count makes a short write a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

LinkHubVault generateLinkHubVault(const QString& root, const LinkHubShape& shape, std::uint64_t seed)
{
    LinkHubVault vault;
    Random random(seed);
    const int others = shape.notes - shape.folders;
    const auto folderName = [](int folder) { return QStringLiteral("Area %1").arg(folder, 3, 10, QLatin1Char('0')); };
    const auto noteName = [](int n) { return QStringLiteral("Note %1").arg(n); };
    for (int folder = 0; folder < shape.folders; ++folder)
        if (!QDir().mkpath(root + u'/' + folderName(folder)))
            return {};
    // Note n lies in folder n % folders; every other note up to `linkingIndex` of them links its index.
    const int everyNth = std::max(1, others / std::max(1, shape.linkingIndex));
    // By default 9700 other notes and 5000 links give a step of 1, so notes 0 to 4999 link the
    // index and the later ones do not; the counter enforces the limit.
    int linking = 0;
    for (int n = 0; n < others; ++n) {
        const QString path = folderName(n % shape.folders) + u'/' + noteName(n) + QStringLiteral(".md");
        QByteArray text = "# " + noteName(n).toUtf8() + "\n\n";
        for (int w = 0; w < 40; ++w)
            text += word(random).toUtf8() + ' ';
        text += "\n\n";
        if (n % everyNth == 0 && linking < shape.linkingIndex) {
            text += "Back to [[index]].\n";
            ++linking;
        }
        // The target is drawn from all the other notes, so a note can link itself or name the same
        // note twice.
        for (int l = 0; l < shape.otherLinks; ++l)
            text += "See [[" + noteName(random.below(others)).toUtf8() + "]].\n";
        if (!linkHubWrite(root + u'/' + path, text))
            return {};
        vault.notes << path;
    }
    for (int folder = 0; folder < shape.folders; ++folder) {
        const QString path = folderName(folder) + QStringLiteral("/index.md");
        QByteArray text = "# " + folderName(folder).toUtf8() + "\n\n";
        // Adding multiples of the folder count stays within the folder: for folder 5 of 300 the
        // candidates are notes 5, 305, 605 and so on.
        for (int l = 0; l < 3; ++l)
            text += "- [[" + noteName(folder + shape.folders * random.below(std::max(1, others / shape.folders))).toUtf8() + "]]\n";
        if (!linkHubWrite(root + u'/' + path, text))
            return {};
        vault.notes << path;
        vault.hubs << path;
    }
    return vault;
}

} // namespace vesk::bench
