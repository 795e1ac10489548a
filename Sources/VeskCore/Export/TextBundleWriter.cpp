// One note as a TextBundle: the rewritten Markdown, the bundle description and copies of the vault files
// the note links to.

#include "Export/Exporter.h"

#include "Export/ExportFiles.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Brackets in a label would otherwise be read as part of the link's own syntax: "a[1]" becomes
// "a\[1\]".
QString bracketsEscaped(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == u'[' || c == u']')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

// Creates the file and writes all bytes, going on after short or interrupted writes. O_EXCL makes
// an existing file an error, so nothing is overwritten; O_NOFOLLOW refuses a symbolic link at that
// name.
void writeBundlePart(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("save"), path, errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // The code is saved before close(), which may change errno. A write that returns 0
            // sets no errno, so it is reported as EIO.
            const int code = put < 0 ? errno : EIO;
            ::close(fd);
            throw FileSystemError(QStringLiteral("save"), path, code);
        }
        written += put;
    }
    ::close(fd);
}

// Gives false for folders, devices and pipes, and also when stat() fails, for example on a missing
// file.
bool isRegularFileAt(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

QByteArray Exporter::textBundleInfo()
{
    return QByteArrayLiteral("{\n  \"creatorIdentifier\" : \"com.harlund.vesk\",\n  \"transient\" : false,\n"
                             "  \"type\" : \"net.daringfireball.markdown\",\n  \"version\" : 2\n}");
}

// The assets folder has to exist before the body is rewritten, because the rewriting itself copies
// the files through the callbacks below. The text is written after that, when its links are final.
// The target must not yet hold text.md or info.json, since writeBundlePart() refuses existing
// files.
void Exporter::writeTextBundle(const LoadedNote& loaded, const QString& target, const LinkResolver& resolver) const
{
    const QString assets = target + QStringLiteral("/assets");
    FileSystem::createDirectories(assets);
    const QString notePath = loaded.note.relativePath;
    // Keyed by canonical path, so that different spellings of a link to one file share a single
    // copy.
    QHash<QString, QString> copied; // canonical source path -> link to its copy
    // Names that differ only in case or in Unicode composition count as equal, as they would
    // collide on a file system that ignores such differences.
    QSet<QString> usedNames;         // lower-cased, composed

    // Copies the vault file a link names into "assets" once and gives the link to the copy. Only a regular
    // file inside the vault is copied: a folder (a link to ".", to a folder) or anything outside never is.
    const auto adopt = [&](const QString& reference) -> std::optional<QString> {
        const std::optional<QString> located = resolver.fileURL(reference, notePath);
        if (!located)
            return std::nullopt;
        const QString name = FileSystem::fileName(*located);
        const qsizetype dot = name.lastIndexOf(u'.');
        // Links to other notes are not adopted. Requiring dot > 0 keeps a name such as ".md" from
        // counting as an extension.
        if (dot > 0 && Vault::noteExtensions().contains(name.mid(dot + 1).toLower()))
            return std::nullopt;
        const std::optional<QString> canonical = ExportFiles::canonicalInside(*located, resolver.canonicalRoot());
        if (!canonical || !isRegularFileAt(*canonical))
            return std::nullopt;
        if (const auto known = copied.constFind(*canonical); known != copied.cend())
            return *known;
        const QString safe = Vault::sanitiseFilename(name);
        const qsizetype safeDot = safe.lastIndexOf(u'.');
        // The name is split only where text stands on both sides of the last dot: "photo.jpg"
        // gives "photo" and "jpg", while ".env" and "name." stay whole.
        const QString stem = safeDot > 0 && safeDot < safe.size() - 1 ? safe.left(safeDot) : safe;
        const QString extension = safeDot > 0 && safeDot < safe.size() - 1 ? safe.mid(safeDot + 1) : QString();
        QString candidate = safe;
        // Each attempt starts again from the stem: a second "photo.jpg" becomes "photo 2.jpg", a
        // third "photo 3.jpg".
        for (int n = 2; usedNames.contains(candidate.toLower().normalized(QString::NormalizationForm_C)); ++n)
            candidate = stem + u' ' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension);
        // Reserved before copying, so the name stays taken even if the copy fails, and no later
        // file is given it.
        usedNames.insert(candidate.toLower().normalized(QString::NormalizationForm_C));
        if (!ExportFiles::copyInside(*canonical, assets + u'/' + candidate, resolver.canonicalRoot()))
            return std::nullopt;
        // The link is relative to text.md, which lies beside the assets folder.
        const QString link = LinkResolver::encodePath(QStringLiteral("assets/") + candidate);
        copied.insert(*canonical, link);
        return link;
    };

    // Returns the whole Markdown link, unlike the resource callback, which returns just the new
    // target. The label is the alias or else the last part of the target, "photo.png" for
    // "img/photo.png". A target that does not resolve or cannot be adopted falls back to
    // markdownLink().
    const auto wikilink = [&](const WikilinkParts& parts, bool isEmbed) -> std::optional<QString> {
        if (const auto file = resolver.file(parts.target)) {
            if (const auto link = adopt(*file)) {
                const QStringList pieces = parts.target.split(u'/', Qt::SkipEmptyParts);
                const QString label = bracketsEscaped(parts.alias ? *parts.alias : pieces.value(pieces.size() - 1));
                return (isEmbed ? QStringLiteral("!") : QString()) + u'[' + label + QStringLiteral("](") + *link + u')';
            }
        }
        return markdownLink(parts, isEmbed, notePath, resolver);
    };
    const auto resource = [&](const QString& url, bool) { return adopt(url); };

    const QString body = LinkRewriter::rewrite(loaded.doc.body, wikilink, resource);
    QString text = body;
    if (m_options.includeFrontmatter) {
        // The loaded note is const, so a copy receives the rewritten body and is serialised with
        // its frontmatter.
        FrontmatterDoc doc = loaded.doc;
        doc.body = body;
        text = doc.serialized();
    }
    writeBundlePart(target + QStringLiteral("/text.md"), text.toUtf8());
    writeBundlePart(target + QStringLiteral("/info.json"), textBundleInfo());
    // No file was adopted, so the folder goes. rmdir() removes only an empty directory, and its
    // result is ignored because a leftover folder does no harm to the text.
    if (copied.isEmpty())
        ::rmdir(QFile::encodeName(assets).constData());
}

} // namespace vesk
