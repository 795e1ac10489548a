// Attachments: saving pasted and imported files under free names, the Markdown that embeds or links them,
// and the list of every attachment in the vault.

#include "Vault/Vault.h"

#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/AttachmentNaming.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultFileTypes.h"
#include "Vault/VaultWriteError.h"

#include <QFile>
#include <QUuid>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace vesk {

namespace {

QString trimmedExtension(QStringView ext)
{
    qsizetype start = 0;
    qsizetype end = ext.size();
    while (start < end && (ext[start] == u'.' || ext[start] == u' '))
        ++start;
    while (end > start && (ext[end - 1] == u'.' || ext[end - 1] == u' '))
        --end;
    // The extension ends up in a file name: a "/" would lead into another folder, a NUL would cut the name.
    QString extension = unicode::lowercased(ext.mid(start, end - start));
    extension.replace(u'/', u'-');
    extension.replace(QChar(0), u'-');
    return extension;
}

QString hyphenated(QString text)
{
    text.replace(u' ', u'-');
    return text;
}

} // namespace

QString Vault::saveAttachment(const QByteArray& data, QStringView ext, const std::optional<QString>& preferredStem,
                              const QDateTime& now, const std::optional<QString>& subfolder) const
{
    AttachmentNaming naming;
    return saveAttachment(data, ext, preferredStem, now, subfolder, naming);
}

QString Vault::saveAttachment(const QByteArray& data, QStringView ext, const std::optional<QString>& preferredStem,
                              const QDateTime& now, const std::optional<QString>& subfolder,
                              AttachmentNaming& naming) const
{
    const QString extension = trimmedExtension(ext);
    const QString stem = (!preferredStem || preferredStem->isEmpty())
        ? QStringLiteral("pasted-") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"))
        : hyphenated(sanitiseFilename(*preferredStem));
    QString folder = attachmentsFolder();
    if (subfolder && !subfolder->isEmpty())
        folder += u'/' + hyphenated(sanitiseFilename(*subfolder));
    const QString folderPath = url(folder);
    if (!naming.knows(folderPath)) {
        requireSafePath(folder, true);
        FileSystem::createDirectories(folderPath);
    }

    const QString dotExtension = u'.' + extension;
    const auto nameFor = [&](int number) {
        return fittedName(stem, number < 2 ? dotExtension : u' ' + QString::number(number) + dotExtension);
    };

    // The run's listing and counter give the first name not known taken; the disk has the last word: a name
    // found taken when the file is created is counted taken and the next one tried.
    AttachmentNaming::Folder& known = naming.folder(folderPath);
    int& next = known.next[stem + QChar(0) + dotExtension];
    // Through the open folder a look-up is of the name alone; iCloud's placeholders of absent files are
    // looked for by their own path.
    const bool throughFolder = !known.coordinated && known.fd >= 0;
    const auto taken = [&](const QString& name) {
        if (!throughFolder || m_provider == SyncProvider::iCloudDrive)
            return isNameTaken(folderPath + u'/' + name);
        struct stat info;
        return ::fstatat(known.fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const auto candidate = [&]() -> QString {
        for (int number = std::max(next, 1);; ++number) {
            const QString name = nameFor(number);
            if (known.taken.contains(name))
                continue;
            next = number + 1;
            if (taken(name)) {
                known.taken.insert(name);
                continue;
            }
            runFreeNameHook(folderPath + u'/' + name);
            return name;
        }
    };

    if (!known.coordinated) {
        // Each name is tried by a rename that never replaces; the bytes are written once whatever it takes.
        QString tried;
        const auto nextName = [&] {
            if (!tried.isEmpty())
                known.taken.insert(tried);
            tried = candidate();
            return tried;
        };
        const QString name = throughFolder ? AtomicWrite::writeNewFileIn(known.fd, known.device, folderPath, data, nextName)
                                           : AtomicWrite::writeNewFile(data, folderPath, nextName);
        known.taken.insert(name);
        return folder + u'/' + name;
    }

    const auto kind = indexedKind(nameFor(1));
    if (kind == IndexedKind::page || kind == IndexedKind::stylesheet) {
        // Pages and stylesheets are never written in place: the bytes go to a hidden temporary file that is
        // then moved onto a free name. The move refuses to replace, so a name taken meanwhile means the next.
        const QString temporary = folderPath + QStringLiteral("/.vesk-tmp-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AtomicWrite::write(data, temporary);
        for (;;) {
            const QString name = candidate();
            const QString path = folderPath + u'/' + name;
            try {
                CoordinatedIO::move(temporary, path, true);
            } catch (const VaultWriteError& error) {
                if (error.kind() == VaultWriteError::Kind::alreadyExists) {
                    known.taken.insert(name);
                    continue;
                }
                QFile::remove(temporary);
                throw;
            } catch (...) {
                QFile::remove(temporary);
                throw;
            }
            known.taken.insert(name);
            return folder + u'/' + name;
        }
    }

    for (;;) {
        const QString name = candidate();
        const QString path = folderPath + u'/' + name;
        known.taken.insert(name);
        if (!claimNewFile(path))
            continue;
        try {
            CoordinatedIO::write(data, path);
        } catch (...) {
            releaseClaim(path);
            throw;
        }
        return folder + u'/' + name;
    }
}

QString Vault::attachmentEmbed(QStringView relativePath) { return QStringLiteral("![](") + relativePath.toString() + u')'; }

QString Vault::recordingLink(QStringView relativePath, QStringView label)
{
    return u'[' + label.toString() + QStringLiteral("](") + relativePath.toString() + u')';
}

std::optional<QString> Vault::noteWithTranscript(QStringView transcript, QStringView recordingPath, QStringView label,
                                                 QStringView noteText)
{
    const QList<QStringView> lines = lines::splitOnLineFeed(noteText);
    const QString target = QStringLiteral("](") + recordingPath.toString() + u')';
    qsizetype linkLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(target)) {
            linkLine = i;
            break;
        }
    }
    if (linkLine < 0)
        return std::nullopt;
    const QString trimmed = unicode::trimmedWhitespaceAndNewlines(transcript);

    bool otherText = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i != linkLine && !unicode::trimWhitespaceAndNewlines(lines[i]).isEmpty()) {
            otherText = true;
            break;
        }
    }
    if (!otherText)
        return trimmed + QStringLiteral("\n\n") + recordingLink(recordingPath, label) + u'\n';

    QStringList result;
    result.reserve(lines.size() + 2);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == linkLine) {
            result.append(trimmed);
            result.append(QString());
        }
        result.append(lines[i].toString());
    }
    return result.join(u'\n');
}

QStringList Vault::enumerateAttachments() const
{
    QStringList paths;
    const auto wants = [](QStringView name) {
        return !name.startsWith(u'.') && VaultFileTypes::isAttachmentExtension(VaultFileTypes::pathExtension(name));
    };
    walk(wants, false, [&](const WalkedFile& file) { paths.append(file.relativePath); });

    // Code-point order of the composed forms (UTF-16 order differs above U+FFFF).
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(paths.size());
    for (QString& path : paths)
        keyed.emplace_back(path.normalized(QString::NormalizationForm_C).toUcs4(), std::move(path));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(qsizetype(keyed.size()));
    for (auto& entry : keyed)
        sorted.append(std::move(entry.second));
    return sorted;
}

bool Vault::isNonNoteFileTarget(QStringView target)
{
    const QStringView extension = VaultFileTypes::pathExtension(target);
    if (extension.isEmpty())
        return false;
    return !VaultFileTypes::isNoteExtension(extension);
}

} // namespace vesk
