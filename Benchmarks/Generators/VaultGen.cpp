/*
 * Writes a repeatable vault to disk: first the folder tree, then notes dealt over it in turn, then
 * attachments, a saved page and the folders a listing has to skip. One random generator runs
 * through the folder, name and body steps, so adding, dropping or reordering a draw changes
 * everything generated after it for the same seed. The first failed write ends the run and leaves
 * what was already written.
 */
#include "Generators/VaultGen.h"

#include "Generators/BenchData.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace vesk::bench {

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// Adds words until the text reaches the drawn length, so a body can run past it by part of a word
// and a separator.
QByteArray noteBody(Random& random)
{
    QString text = QStringLiteral("# ") + word(random) + QStringLiteral("\n\n");
    const int length = 200 + random.below(1800);
    while (text.size() < length) {
        text += word(random);
        text += random.below(12) == 0 ? u'\n' : u' ';
    }
    return text.toUtf8();
}

} // namespace

bool generateVault(const QString& root, const VaultShape& shape, std::uint64_t seed)
{
    Random random(seed);
    QDir dir(root);

    // Folders: each new folder goes below the root or below an earlier folder, at most three deep.
    QStringList folders;
    for (int i = 0; i < shape.folders; ++i) {
        QString folder = QStringLiteral("f%1").arg(i);
        if (!folders.isEmpty() && random.below(3) != 0) {
            // The parent's slashes give its depth: "f1/f4" has one, so a child becomes "f1/f4/f9",
            // while below "f1/f4/f9" no child is made and the new folder stays at the root.
            const QString& parent = folders[random.below(int(folders.size()))];
            if (parent.count(u'/') < 2)
                folder = parent + u'/' + folder;
        }
        if (!dir.mkpath(folder))
            return false;
        folders.append(folder);
    }

    for (int i = 0; i < shape.notes; ++i) {
        // Needs at least one folder when there are notes, as the index wraps at the folder count:
        // with 1000 folders, note 1003 goes to folder 3. The number in the name keeps notes apart
        // when their words repeat.
        const QString& folder = folders[i % folders.size()];
        const QString name = word(random) + u' ' + QString::number(i) + (i % 50 == 0 ? QStringLiteral(".markdown")
                                                                                      : QStringLiteral(".md"));
        if (!writeFile(root + u'/' + folder + u'/' + name, noteBody(random)))
            return false;
    }
    for (const QString& folder : folders) {
        for (int a = 0; a < shape.attachmentsPerFolder; ++a) {
            if (!writeFile(root + u'/' + folder + QStringLiteral("/image-%1.png").arg(a), QByteArray(64, 'x')))
                return false;
        }
    }

    if (!dir.mkpath(QStringLiteral("Clip_files")) || !dir.mkpath(QStringLiteral(".git/objects"))
        || !dir.mkpath(QStringLiteral(".vesk")))
        return false;
    if (!writeFile(root + QStringLiteral("/Clip.html"), "<p>page</p>")
        || !writeFile(root + QStringLiteral("/Clip_files/style.css"), "p {}"))
        return false;
    for (int i = 0; i < shape.ignoredFiles; ++i) {
        if (!writeFile(root + QStringLiteral("/.git/objects/o%1.md").arg(i), "x"))
            return false;
    }
    return true;
}

} // namespace vesk::bench
