/*
 * Finds what a link in a note points to inside the vault, and builds the relative paths,
 * percent-encoded paths and heading anchors for exported links. The constructor indexes notes and
 * attachments once; the const lookups then read those indexes, so a file added later is not found
 * by name. A reference to a file is checked for a scheme, percent-decoded, turned into candidate
 * paths in order of preference, and accepted only if it lies inside the vault both as written and
 * at its real location. The static helpers work on text alone and share no state with the indexes.
 */
#include "Export/LinkResolver.h"

#include "Export/ExportFiles.h"
#include "Markdown/UnicodeText.h"
#include "Vault/FolderWalk.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cctype>

#include <algorithm>
#include <sys/stat.h>

namespace vesk {

namespace {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path; a trailing slash gives
// an empty name.
QString lastComponentOf(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.mid(slash + 1).toString();
}

// A dot at position 0 marks a hidden file, not an extension: ".png" gives nothing, "a.tar.GZ"
// gives "gz".
QString lowerExtension(QStringView path)
{
    const QString last = lastComponentOf(path);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return last.mid(dot + 1).toLower();
}

// Keys are computed once per path instead of in the comparison. std::move is only a cast here, so
// orderKey still reads the path before the pair takes it. Paths with equal keys keep their order.
void sortCanonically(QStringList& paths)
{
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(size_t(paths.size()));
    for (QString& path : paths)
        keyed.emplace_back(ExportFiles::orderKey(path), std::move(path));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    paths.clear();
    for (auto& entry : keyed)
        paths.append(std::move(entry.second));
}

// A ":" in a first segment could read as a scheme, and a ")" could end a Markdown link, so these
// get encoded.
bool isUrlPathByte(uchar c)
{
    // The URL path set (unreserved, sub-delims, ":" and "@", "/"), less "(", ")" and ":".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '*': case '+':
    case ',': case ';': case '=': case '@': case '/':
        return true;
    default:
        return false;
    }
}

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return true;
            // Steps over the low half of a valid pair, which the next round would otherwise report
            // as lone.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

} // namespace

LinkResolver::LinkResolver(const Vault& vault)
    : LinkResolver(vault, vault.enumerateNotes())
{
}

// Takes notes the caller has already listed, which saves enumerating them again. If the root has
// no canonical path, the root as given stands in for it.
LinkResolver::LinkResolver(const Vault& vault, const std::vector<Note>& listed)
    : m_vault(vault)
    , m_canonicalRoot(ExportFiles::canonicalPath(vault.root()).value_or(vault.root()))
{
    for (const Note& note : listed)
        m_notes.addNote(note.relativePath, note.name());
    for (const QString& path : attachmentPaths(vault)) {
        m_filesByPath.insert(unicode::lowercased(path), path);
        const QString name = unicode::lowercased(lastComponentOf(path));
        // The first path in canonical order keeps a shared name: of "a/Pic.png" and "b/pic.png",
        // the name "pic.png" finds the former.
        if (!m_filesByName.contains(name))
            m_filesByName.insert(name, path);
    }
}

std::optional<QString> LinkResolver::note(QStringView target, QStringView from) const
{
    return m_notes.resolve(target, from);
}

std::optional<QString> LinkResolver::file(QStringView target) const
{
    const QString key = unicode::lowercased(unicode::trimSpaces(target));
    if (key.isEmpty())
        return std::nullopt;
    if (const auto found = m_filesByPath.constFind(key); found != m_filesByPath.cend())
        return *found;
    // Falls back to the name even when the target gives a folder, so "old/pic.png" still finds
    // "new/pic.png".
    if (const auto found = m_filesByName.constFind(lastComponentOf(key)); found != m_filesByName.cend())
        return *found;
    return std::nullopt;
}

// Accepts a letter followed by letters, digits, "+", "-" or "." up to the first ":", and returns
// it in lower case. "Mailto:x" gives "mailto"; "a/b:c" gives nothing because "/" comes first. An
// empty result means no scheme, which hasScheme relies on.
QString LinkResolver::scheme(QStringView reference)
{
    if (reference.isEmpty() || !((reference[0] >= u'a' && reference[0] <= u'z') || (reference[0] >= u'A' && reference[0] <= u'Z')))
        return {};
    for (qsizetype i = 1; i < reference.size(); ++i) {
        const QChar c = reference[i];
        if (c == u':')
            return reference.left(i).toString().toLower();
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'-' || c == u'.';
        if (!allowed)
            return {};
    }
    return {};
}

bool LinkResolver::hasScheme(QStringView reference)
{
    return !scheme(reference).isEmpty();
}

// Gives nothing for a cut-off escape ("%4"), one that isn't hexadecimal, or bytes that aren't
// UTF-8. Escapes are gathered as bytes first, since one character can span several: "%C3%A9" is a
// single letter.
std::optional<QString> LinkResolver::percentDecoded(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        if (!std::isxdigit(uchar(utf8[i + 1])) || !std::isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        bytes.append(char(utf8.mid(i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString runs the decoding, which is lazy; hasError means nothing
    // before that. Stateless makes a sequence cut off at the end an error.
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> LinkResolver::fileURL(QStringView reference, QStringView notePath) const
{
    if (reference.isEmpty() || hasScheme(reference))
        return std::nullopt;
    // Text that doesn't decode is used as written, so a file named "100%.png" can still be found.
    QString decoded = percentDecoded(reference).value_or(reference.toString());
    if (decoded.contains(QChar(0)))
        return std::nullopt;
    // A reference beginning "./" or "../" is a path from the note's folder and nothing else; any other is
    // looked for there, then from the vault root, then by its name.
    const bool fromFolder = LinkTargets::isRelative(decoded);

    const QString root = QDir::cleanPath(m_vault.root());
    QStringList candidates;
    const qsizetype slash = notePath.lastIndexOf(u'/');
    const QString folder = slash > 0 ? root + u'/' + notePath.left(slash).toString() : root;
    // For a note at the root, a plain reference would give the same path as the root candidate
    // below, so it is added only once.
    if (slash > 0 || fromFolder)
        candidates.append(folder + u'/' + decoded);
    if (fromFolder) {
        // A note the path names without its extension, as the index reads it.
        if (const auto named = note(decoded, notePath))
            candidates.append(root + u'/' + *named);
    } else {
        candidates.append(root + u'/' + decoded);
        // Attachments come before notes here, the reverse of the order used for wikilinks in the
        // JSON export.
        if (const auto attachment = file(decoded))
            candidates.append(root + u'/' + *attachment);
        else if (const auto other = note(decoded, notePath))
            candidates.append(root + u'/' + *other);
    }

    // The first candidate to pass both checks wins, so the order above is the order of preference.
    // With root "/v", note "a/n.md" and reference "p.png", "/v/a/p.png" is tried before
    // "/v/p.png".
    for (const QString& candidate : candidates) {
        // Folds ".." before the comparison: "/v/a/../../x" becomes "/x" and is refused.
        const QString standard = QDir::cleanPath(candidate);
        if (!ExportFiles::isWithin(standard, root))
            continue;
        // Its real location must lie inside the vault too: a link in the vault never leads an export out.
        if (!ExportFiles::canonicalInside(standard, m_canonicalRoot))
            continue;
        // Returns the cleaned path, not the real one, so a symbolic link keeps its own name.
        return standard;
    }
    return std::nullopt;
}

// Leads from the folder of one file to another file, both given from the same root: "a/b/n.md" to
// "a/c/p.png" shares "a" and gives "../c/p.png". Folders are compared without regard to case.
QString LinkResolver::relativePath(QStringView source, QStringView target)
{
    QList<QStringView> from = source.split(u'/', Qt::SkipEmptyParts);
    if (!from.isEmpty())
        from.removeLast();
    // A source written with a trailing "/" names its own folder; the split above already dropped it.
    const QList<QStringView> to = target.split(u'/', Qt::SkipEmptyParts);
    qsizetype common = 0;
    // The target's last component is never counted as shared, so its name stays in the result. The
    // max keeps an empty target from giving -1.
    const qsizetype limit = std::min(from.size(), std::max<qsizetype>(to.size() - 1, 0));
    while (common < limit && unicode::lowercased(from[common]) == unicode::lowercased(to[common]))
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < from.size(); ++i)
        parts.append(QStringLiteral(".."));
    for (qsizetype i = common; i < to.size(); ++i)
        parts.append(to[i].toString());
    if (parts.isEmpty())
        return lastComponentOf(target);
    return parts.join(u'/');
}

// Encodes segment by segment, so slashes, even doubled ones, survive: "a b/c.md" gives
// "a%20b/c.md". A "%" becomes "%25", so a path must not be encoded beforehand.
QString LinkResolver::encodePath(QStringView path)
{
    const QList<QStringView> segments = path.split(u'/');
    QStringList encoded;
    for (QStringView segment : segments) {
        if (hasLoneSurrogate(segment)) {
            encoded.append(segment.toString());
            continue;
        }
        const QByteArray bytes = segment.toUtf8();
        QString out;
        out.reserve(bytes.size());
        static const char hex[] = "0123456789ABCDEF";
        for (char byte : bytes) {
            const uchar c = uchar(byte);
            if (isUrlPathByte(c) && c != '/') {
                out.append(QChar(c));
            } else {
                out.append(u'%');
                out.append(QChar(hex[c >> 4]));
                out.append(QChar(hex[c & 15]));
            }
        }
        encoded.append(out);
    }
    return encoded.join(u'/');
}

// Keeps letters and digits, turns a space, "-" or "_" into "-", drops the rest and trims dashes at
// both ends. Inner runs stay: "A & B" gives "a--b". Text with no letter or digit gives an empty
// slug.
QString LinkResolver::slug(QStringView text)
{
    const QString lower = unicode::lowercased(text);
    QString out;
    out.reserve(lower.size());
    // The ranges index the lowercased text, whose length can differ from the original. A cluster
    // is judged by its first scalar and kept whole, so a letter keeps its combining marks.
    unicode::forEachGrapheme(lower, [&](TextRange range) {
        const QStringView cluster = QStringView(lower).mid(range.location, range.length);
        const char32_t first = unicode::scalarAt(cluster, 0);
        if (first == U' ' || first == U'-' || first == U'_') {
            if (cluster.size() == 1)
                out.append(u'-');
            return;
        }
        if (unicode::isAlphanumeric(first))
            out.append(cluster);
    });
    qsizetype end = out.size();
    while (end > 0 && out[end - 1] == u'-')
        --end;
    qsizetype start = 0;
    while (start < end && out[start] == u'-')
        ++start;
    return out.mid(start, end - start);
}

QStringList LinkResolver::attachmentPaths(const Vault& vault)
{
    QStringList paths;
    const QString canonicalRoot = ExportFiles::canonicalPath(vault.root()).value_or(vault.root());
    const QStringList& ignored = Vault::ignoredDirectories();
    const QStringList& noteExtensions = Vault::noteExtensions();
    FolderWalk::walk(vault.root(), [&](const FolderWalk::Entry& entry) {
        if (!entry.typeKnown)
            return FolderWalk::Next::skip;
        // Skipping a hidden or ignored folder leaves out everything below it.
        if (entry.isDirectory) {
            if (entry.name.startsWith(u'.') || ignored.contains(entry.name))
                return FolderWalk::Next::skip;
            return FolderWalk::Next::enter;
        }
        if (entry.name.startsWith(u'.') || noteExtensions.contains(lowerExtension(entry.name)))
            return FolderWalk::Next::skip;
        if (entry.isSymLink) {
            // A link stands for a file only when its real location is a regular file inside the vault.
            const auto real = ExportFiles::canonicalInside(entry.path, canonicalRoot);
            struct stat info {};
            // The missing path is tested first, because the stat call dereferences it. S_ISREG
            // turns away links to folders.
            if (!real || ::stat(QFile::encodeName(*real).constData(), &info) != 0 || !S_ISREG(info.st_mode))
                return FolderWalk::Next::skip;
        }
        if (const auto relative = vault.relativePath(entry.path))
            paths.append(*relative);
        return FolderWalk::Next::skip;
    });
    // This order decides which file wins a shared name in the constructor.
    sortCanonically(paths);
    return paths;
}

} // namespace vesk
