/*
 * Formats the version line and puts together the licence text. loadLicence reads up to three
 * sources through a single helper, which turns a failed read and invalid UTF-8 alike into an
 * absent value, so the caller only has to choose between texts.
 */
#include "Model/Settings/AboutInfo.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <optional>

#ifndef VESK_SHORT_VERSION
#define VESK_SHORT_VERSION ""
#endif
#ifndef VESK_BUILD_NUMBER
#define VESK_BUILD_NUMBER ""
#endif

namespace vesk::AboutInfo {

QString version(const QString& shortVersion, const QString& build)
{
    return (shortVersion.isEmpty() ? QStringLiteral("0.1.0") : shortVersion) + QStringLiteral(" (")
        + (build.isEmpty() ? QStringLiteral("Dev") : build) + u')';
}

QString buildVersion()
{
    return version(QStringLiteral(VESK_SHORT_VERSION), QStringLiteral(VESK_BUILD_NUMBER));
}

namespace {

// The file's text when it can be read and is UTF-8; absent otherwise.
std::optional<QString> readUtf8Licence(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so only this check tells a broken read from a
    // short file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the file an error instead of a remainder
    // kept for another call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString loadLicence(const QString& resource, const QString& fallbackFile, const QString& notices)
{
    std::optional<QString> licence = readUtf8Licence(resource);
    if (!licence) {
        const QString fallback =
            fallbackFile.isEmpty() ? QDir::current().filePath(QStringLiteral("LICENSE")) : fallbackFile;
        licence = readUtf8Licence(fallback);
    }
    if (!licence || licence->isEmpty())
        return {};
    if (const std::optional<QString> more = readUtf8Licence(notices); more && !more->isEmpty()) {
        // With notices "B", both "A" and "A\n" become "A\n\nB".
        if (!licence->endsWith(u'\n'))
            *licence += u'\n';
        *licence += u'\n' + *more;
    }
    return *licence;
}

} // namespace vesk::AboutInfo
