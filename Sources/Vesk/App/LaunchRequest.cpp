#include "App/LaunchRequest.h"

#include <QDir>
#include <QUrl>

namespace vesk {

std::optional<QString> vaultRelativePath(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(vaultUrlScheme, Qt::CaseInsensitive) != 0
        || url.host().compare(QStringLiteral("vault"), Qt::CaseInsensitive) != 0 || url.hasQuery()
        || !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/'))
        return std::nullopt;
    path.remove(0, 1);
    if (path.isEmpty() || path.contains(QChar(0)) || path.contains(u'\\'))
        return std::nullopt;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
            return std::nullopt;
    }
    return path;
}

LaunchRequest parseLaunchArguments(const QStringList& arguments, const QString& workingFolder)
{
    LaunchRequest request;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument == QStringLiteral("--no-desktop-services")) {
            request.desktopServices = false;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-')) {
            request.problem = QStringLiteral("Unknown option \u201C") + argument + QStringLiteral("\u201D.");
            continue;
        }
        if (argument.startsWith(vaultUrlScheme + u':', Qt::CaseInsensitive)) {
            if (const auto path = vaultRelativePath(QUrl(argument, QUrl::StrictMode)))
                request.notePath = *path;
            else
                request.problem = QStringLiteral("Vesk can't open the address \u201C") + argument
                    + QStringLiteral("\u201D.");
            continue;
        }
        QString folder = argument;
        if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
            folder = QUrl(argument).toLocalFile();
        if (folder.isEmpty())
            continue;
        request.folder = QDir::cleanPath(QDir(workingFolder).absoluteFilePath(folder));
    }
    return request;
}

} // namespace vesk
