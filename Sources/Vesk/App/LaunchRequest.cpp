/*
 * Turns the command line into a folder to open, a note path in a vault, or a problem worded for
 * the user. parseLaunchArguments works on strings alone; checkLaunchRequest then looks at the disk
 * and, for a Markdown file, searches the remembered vaults for the one that holds it.
 * readLaunchArguments runs the two in that order. keepOffAutolaunchedSessionBus stands apart and
 * reads the raw argv.
 */
#include "App/LaunchRequest.h"

#include "Model/Workspace/VaultBookmarks.h"

#include "Vault/Vault.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <string_view>

namespace vesk {

namespace {

QString quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

// Without a slash lastIndexOf gives -1, so the whole text is returned. A path ending in a slash
// gives an empty name, for which cannotOpen shows the full path.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

LaunchRequest::Problem cannotOpen(const QString& path, const QString& detail)
{
    const QString name = lastComponent(path);
    return {QStringLiteral("Vesk couldn't open ") + quoted(name.isEmpty() ? path : name), detail};
}

// `path` joined to `workingFolder` unless it is absolute, then cleaned. Strings only: QDir would take a
// leading ":" for one of Qt's resource paths.
QString absolute(const QString& path, const QString& workingFolder)
{
    // With the working folder "/home/u", "notes/../a" becomes "/home/u/a".
    const QString joined = path.startsWith(u'/') ? path : workingFolder + u'/' + path;
    return QDir::cleanPath(joined);
}

bool isNoteFile(const QString& path)
{
    const auto kind = Vault::indexedKind(path);
    return kind && *kind == Vault::IndexedKind::note;
}

// Where `path` lies relative to `root`, when inside it (both cleaned absolute paths).
std::optional<QString> inside(const QString& path, const QString& root)
{
    // The closing slash keeps "/a/notes2/x.md" from counting as inside "/a/notes", while
    // "/a/notes/x/y.md" gives "x/y.md". The root "/" already ends in one and must not get a
    // second.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return std::nullopt;
    return path.mid(prefix.size());
}

// The vault folders the user opened before that still open, each as written and as the system resolves it
// (a vault reached through a link matches a file given by its real path, and the other way round).
struct KnownVault {
    QString root;
    // Empty when the path cannot be resolved; noteRequest then compares only the written form.
    QString real;
};

std::vector<KnownVault> rememberedVaults(const VaultBookmarks& remembered)
{
    std::vector<KnownVault> vaults;
    for (const VaultBookmarks::Entry& entry : remembered.entries()) {
        const auto resolved = VaultBookmarks::resolve(entry);
        if (!resolved || !QFileInfo(resolved->path).isDir() || VaultBookmarks::isInTrash(resolved->path))
            continue;
        const QString root = QDir::cleanPath(resolved->path);
        vaults.push_back({root, QFileInfo(root).canonicalFilePath()});
    }
    return vaults;
}

// A Markdown file: the innermost remembered vault that holds it, and the note's path in it.
LaunchRequest noteRequest(LaunchRequest request, const QString& file, const VaultBookmarks& remembered)
{
    // The path as written is tried first for each vault, and the resolved one only if that fails
    // and both sides could be resolved.
    const QString real = QFileInfo(file).canonicalFilePath();
    std::optional<QString> bestRoot;
    std::optional<QString> bestPath;
    for (const KnownVault& vault : rememberedVaults(remembered)) {
        std::optional<QString> relative = inside(file, vault.root);
        if (!relative && !vault.real.isEmpty() && !real.isEmpty())
            relative = inside(real, vault.real);
        // The longest root wins: with vaults "/v" and "/v/a", the file "/v/a/b.md" opens "/v/a"
        // with the note "b.md".
        if (relative && (!bestRoot || vault.root.size() > bestRoot->size())) {
            bestRoot = vault.root;
            bestPath = relative;
        }
    }
    // Until now the folder held the file's own path; clearing it first means that a refusal below
    // returns no folder.
    request.folder.reset();
    if (!bestRoot) {
        request.problem = cannotOpen(
            file, quoted(lastComponent(file))
                + QStringLiteral(" is not in a vault you have opened in Vesk. Open its folder with Open Vault\u2026 "
                                 "(Ctrl+Shift+O), then pick the note in the sidebar."));
        return request;
    }
    // Vesk lists no notes inside hidden or ignored folders (".vesk", ".git", the trash).
    for (const QString& part : bestPath->split(u'/').mid(0, bestPath->count(u'/'))) {
        // Only folders are tested, not the note's name: "a/b/c.md" has two slashes, so the first
        // two parts are looked at.
        if (part.startsWith(u'.') || Vault::ignoredDirectories().contains(part.toLower())) {
            request.problem = cannotOpen(
                file, quoted(lastComponent(file)) + QStringLiteral(" is in the folder ") + quoted(part)
                    + QStringLiteral(", which Vesk doesn't show. Move the note out of it to open it."));
            return request;
        }
    }
    // The note found here replaces one that a link on the same command line may have set.
    request.folder = bestRoot;
    request.notePath = bestPath;
    return request;
}

} // namespace

std::optional<QString> vaultRelativePath(const QUrl& url)
{
    // Scheme and host are compared without regard to case; a query, user info or a port makes the
    // address unacceptable.
    if (!url.isValid() || url.scheme().compare(vaultUrlScheme, Qt::CaseInsensitive) != 0
        || url.host().compare(QStringLiteral("vault"), Qt::CaseInsensitive) != 0 || url.hasQuery()
        || !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    // Decoded before the checks, so that an escaped slash or ".." is judged as what it stands for.
    // "/a%20b/c.md" ends up as "a b/c.md".
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/'))
        return std::nullopt;
    path.remove(0, 1);
    if (path.isEmpty() || path.contains(QChar(0)) || path.contains(u'\\'))
        return std::nullopt;
    for (const QString& part : path.split(u'/')) {
        // Refusing empty parts also rules out "a//b" and a trailing slash; refusing ".." keeps the
        // path from climbing out of the vault.
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
            return std::nullopt;
    }
    return path;
}

// Expects the arguments without the program's name, which would be taken for a path. Repeated
// folders, links or problems overwrite earlier ones, so the last of each counts.
LaunchRequest parseLaunchArguments(const QStringList& arguments, const QString& workingFolder)
{
    LaunchRequest request;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // After "--" a name with a leading dash is read as a path; links and file addresses are
        // still recognised.
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument == QStringLiteral("--no-desktop-services")) {
            request.desktopServices = false;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-')) {
            request.problem = LaunchRequest::Problem{QStringLiteral("Vesk didn't understand how it was started"),
                                                     QStringLiteral("Unknown option ") + quoted(argument)
                                                         + QStringLiteral(".")};
            // Reading goes on after a problem, so a later "--no-desktop-services" still takes
            // effect.
            continue;
        }
        // Strict parsing makes a malformed address invalid instead of repairing it, and
        // vaultRelativePath then refuses it.
        if (argument.startsWith(vaultUrlScheme + u':', Qt::CaseInsensitive)) {
            if (const auto path = vaultRelativePath(QUrl(argument, QUrl::StrictMode)))
                request.notePath = *path;
            else
                request.problem = LaunchRequest::Problem{QStringLiteral("Vesk couldn't open a link"),
                                                         QStringLiteral("Vesk can't open the address ")
                                                             + quoted(argument) + QStringLiteral(".")};
            continue;
        }
        QString path = argument;
        if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            // A file on another host is not a local folder, whatever toLocalFile() would make of it.
            const bool local = url.isLocalFile()
                && (url.host().isEmpty() || url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0);
            path = local ? url.toLocalFile() : QString();
            if (path.isEmpty()) {
                request.problem = cannotOpen(argument, QStringLiteral("Vesk can't open the address ")
                                                           + quoted(argument) + QStringLiteral("."));
                continue;
            }
        }
        // An empty argument would otherwise resolve to the working folder itself and open that.
        if (path.isEmpty() || path.contains(QChar(0)))
            continue;
        request.folder = absolute(path, workingFolder);
    }
    return request;
}

LaunchRequest checkLaunchRequest(LaunchRequest request, const VaultBookmarks& remembered)
{
    // A problem outranks a folder. A request with only a link passes through with its note path
    // untouched.
    if (request.problem || !request.folder) {
        request.folder.reset();
        return request;
    }
    const QString path = *request.folder;
    const QFileInfo info(path);
    if (info.isDir())
        return request;
    // A link whose target is gone also counts as missing.
    if (!info.exists()) {
        request.folder.reset();
        request.problem = cannotOpen(path, QStringLiteral("There is no folder or note at ") + quoted(path)
                                               + QStringLiteral(". It may have been moved, renamed or deleted."));
        return request;
    }
    if (info.isFile() && isNoteFile(path))
        return noteRequest(std::move(request), path, remembered);
    request.folder.reset();
    request.problem = cannotOpen(path, quoted(path) + QStringLiteral(" is neither a folder of notes nor a Markdown "
                                                                    "note, so Vesk can't open it."));
    return request;
}

LaunchRequest readLaunchArguments(const QStringList& arguments, const QString& workingFolder,
                                  const VaultBookmarks& remembered)
{
    return checkLaunchRequest(parseLaunchArguments(arguments, workingFolder), remembered);
}

// Has to run before anything connects to the session bus, because the address is read from the
// environment at that point. It scans argv itself, skips the program's name and stops at "--" as
// the parser does. Returns true only when it changed the environment.
bool keepOffAutolaunchedSessionBus(int argc, const char* const* argv)
{
    bool quiet = false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "--no-desktop-services")
            quiet = true;
    }
    // An address that is already set is left alone. Only without one would the D-Bus library look
    // for a bus or launch its own.
    if (!quiet || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    return qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("disabled:"));
}

} // namespace vesk
