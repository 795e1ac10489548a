#include "Capture/CapturePath.h"

#include "Vault/Vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vesk {

namespace {

QString quoted(QStringView text)
{
    return u'"' + text.toString() + u'"';
}

} // namespace

CaptureError CaptureError::outsideVault(const QString& path)
{
    return {Kind::outsideVault, quoted(path) + QStringLiteral(" isn't inside the vault.")};
}

CaptureError CaptureError::unusablePath(const QString& message)
{
    return {Kind::unusablePath, message};
}

CaptureError CaptureError::noVault()
{
    return {Kind::noVault, QStringLiteral("No vault is open. Open Vesk and choose a vault folder.")};
}

CaptureError CaptureError::noChosenNote()
{
    return {Kind::noChosenNote, QStringLiteral("No note picked yet. Choose one in Settings \u25B8 Capture.")};
}

CaptureError CaptureError::notANote(const QString& path)
{
    return {Kind::notANote,
        quoted(path)
            + QStringLiteral(" isn't a note. Choose a Markdown or text note in Settings \u25B8 Capture.")};
}

namespace CapturePath {

std::optional<QString> problem(QStringView relativePath)
{
    if (relativePath.isEmpty())
        return QStringLiteral("The path is empty.");
    // Component by component without making a list (the footer asks on every keystroke).
    for (qsizetype start = 0; start <= relativePath.size();) {
        qsizetype end = relativePath.indexOf(u'/', start);
        if (end < 0)
            end = relativePath.size();
        const QStringView component = relativePath.sliced(start, end - start);
        if (component.isEmpty())
            return quoted(relativePath) + QStringLiteral(" has an empty folder or file name.");
        if (component == u"." || component == u"..")
            return quoted(relativePath) + QStringLiteral(" points outside the vault.");
        if (component.startsWith(u'.'))
            return quoted(component)
                + QStringLiteral(" starts with a dot, so the file manager hides it and it never appears in "
                                 "Vesk's note list.");
        if (component.contains(u':'))
            return quoted(component)
                + QStringLiteral(" contains a colon, which other systems show as a slash or cannot store.");
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<QString> url(const QString& relativePath, const Vault& vault)
{
    if (problem(relativePath))
        return std::nullopt;
    // A usable path has no empty, "." or ".." component, and the vault's root is kept standardised (absolute,
    // cleaned, no trailing "/" but for "/" itself): the joined path is already clean and inside the vault.
    const QString& root = vault.root();
    QString joined;
    joined.reserve(root.size() + 1 + relativePath.size());
    joined += root;
    if (!root.endsWith(u'/'))
        joined += u'/';
    joined += relativePath;
    return joined;
}

QStringList existingSpellings(const QString& root, QStringView relativePath)
{
    // The path as written, its empty components dropped ("a//b/" is "a/b"), joined to the root in one string.
    qsizetype componentCount = 0;
    QString exact;
    exact.reserve(root.size() + 1 + relativePath.size());
    exact += root;
    for (qsizetype start = 0; start < relativePath.size();) {
        qsizetype end = relativePath.indexOf(u'/', start);
        if (end < 0)
            end = relativePath.size();
        if (end > start) {
            exact += u'/';
            exact += relativePath.sliced(start, end - start);
            ++componentCount;
        }
        start = end + 1;
    }
    if (componentCount == 0)
        return {};

    // The spelling as written, when it is there all the way, without reading any folder: one lstat a
    // component (the footer asks this on every keystroke), a folder on the way being a real folder, not a link.
    QByteArray native = QFile::encodeName(exact);
    // Where the root ends: before the slash that starts the first of the components, counted from the end.
    qsizetype end = native.size();
    for (qsizetype i = 0; i < componentCount; ++i)
        end = native.lastIndexOf('/', end - 1);
    bool found = true;
    for (qsizetype i = 0; i < componentCount && found; ++i) {
        end = native.indexOf('/', end + 1);
        const bool last = end < 0;
        if (!last)
            native[end] = '\0'; // the folder so far, ended where its next slash is
        struct stat info {};
        found = ::lstat(native.constData(), &info) == 0 && (last || S_ISDIR(info.st_mode));
        if (last)
            break;
        native[end] = '/';
    }
    if (found)
        return {exact};

    // Otherwise every spelling: each folder on the way is read for names equivalent to the component.
    const QList<QStringView> components = relativePath.split(u'/', Qt::SkipEmptyParts);
    auto usable = [](const QFileInfo& info, bool last) {
        return last ? info.exists() || info.isSymLink() : info.isDir() && !info.isSymLink();
    };
    QStringList candidates {root};
    for (qsizetype i = 0; i < components.size() && !candidates.isEmpty(); ++i) {
        const bool last = i + 1 == components.size();
        const QString wanted = components[i].toString().normalized(QString::NormalizationForm_C);
        QStringList next;
        for (const QString& folder : std::as_const(candidates)) {
            const QStringList names = QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& name : names) {
                if (name.normalized(QString::NormalizationForm_C) == wanted
                    && usable(QFileInfo(folder + u'/' + name), last))
                    next << folder + u'/' + name;
            }
        }
        candidates = next;
    }
    return candidates;
}

} // namespace CapturePath

} // namespace vesk
