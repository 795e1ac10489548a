#include "Import/UnreadableNames.h"

#include "Import/ImportModel.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace vesk::UnreadableNames {

QString shown(const QByteArray& name)
{
    // Every character, a leading U+FEFF included; a byte that is not UTF-8 as U+FFFD.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(name);
}

void record(ImportPlan& plan, const QString& shownPath, bool isFolder)
{
    const QString quoted = u'"' + shownPath + u'"';
    plan.unconvertible.emplace_back(
        ImportIssue::Severity::warning, quoted + QStringLiteral(" can't be imported"),
        isFolder ? QStringLiteral("The name of this folder isn't valid UTF-8, so Vesk can't read it or anything in it. "
                                  "Rename it and try again.")
                 : QStringLiteral("The name of this file isn't valid UTF-8, so Vesk can't read it. Rename it and try again."),
        shownPath);
    plan.leftOut.emplace_back(shownPath, isFolder ? QStringLiteral("Left out with everything in it: its name isn't valid UTF-8.")
                                                  : QStringLiteral("Left out: its name isn't valid UTF-8."));
}

void recordPassedOver(ImportPlan& plan, const QString& root, const QString& folder, const QByteArray& name)
{
    if (name.startsWith('.'))
        return;
    struct stat info {};
    if (::lstat((QFile::encodeName(folder) + '/' + name).constData(), &info) != 0)
        return;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return;
    const QString relativeFolder = QDir(root).relativeFilePath(folder);
    const QString shownName = shown(name);
    const QString path = relativeFolder.isEmpty() || relativeFolder == u"." ? shownName : relativeFolder + u'/' + shownName;
    record(plan, path, S_ISDIR(info.st_mode));
}

} // namespace vesk::UnreadableNames
