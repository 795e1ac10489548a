/*
 * Finds notes that a sync service left with several unresolved versions, and settles them. scan()
 * walks the vault and calls conflict() for each note, which reads the current file and the store's
 * versions into plain values that can be shown and compared. resolve() does not rely on those
 * values for content: it asks the store for the versions again, puts the chosen content on disk,
 * and only then marks the versions resolved and removes them. That order is what protects content,
 * because a throw or an early return before the marking leaves the versions listed for another
 * attempt.
 */
#include "Watch/NoteConflict.h"

#include "Markdown/CountText.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Note.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QStringDecoder>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace vesk {

namespace {

// Absent text with a size of 0 means the file could not be read; absent text with a larger size
// means its bytes are not UTF-8. An empty file gives a text that is present but empty.
struct ReadVersion {
    std::optional<QString> text;
    qint64 byteSize = 0;
};

// The whole file decoded as UTF-8 (a byte-order mark is kept as part of the text, so no byte is lost).
ReadVersion readVersion(const QString& path)
{
    ReadVersion result;
    if (path.isEmpty())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a partly read file
    // would pass for a complete version.
    if (file.error() != QFileDevice::NoError)
        return result;
    result.byteSize = bytes.size();
    // Stateless makes a multi-byte sequence cut off at the end of the file an error instead of
    // input held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    // The decoder's error state means something only after the conversion to QString above has
    // run.
    if (!utf8.hasError())
        result.text = std::move(text);
    return result;
}

// The fallback path matters only for the current version, when the store has no record of it.
// Conflict versions come with a record, so conflict() passes an empty path for them.
NoteConflict::Version makeVersion(const std::optional<FileVersionStore::Version>& version, const QString& fallbackPath)
{
    NoteConflict::Version result;
    const ReadVersion read = readVersion(version ? version->path : fallbackPath);
    result.text = read.text;
    result.byteSize = read.byteSize;
    if (version) {
        result.identifier = version->identifier;
        result.modified = version->modified.isValid() ? version->modified : distantPast();
        result.deviceName = version->savingComputerName;
    } else {
        result.identifier = QStringLiteral("current");
        result.modified = distantPast();
    }
    return result;
}

QString fromIcu(const icu::UnicodeString& text)
{
    // Both string types hold UTF-16, so the code units are copied as they are. The length is
    // passed because ICU's buffer need not be null-terminated.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

ConflictVersionGone::ConflictVersionGone(const QString& notePath)
    : Error(QStringLiteral("The version of \"%1\" you chose is no longer there. It may have been resolved on "
                           "another device.")
                .arg(FileSystem::fileName(notePath)))
    , m_path(notePath)
{
}

bool NoteConflict::Version::looksEmpty() const
{
    return !text || unicode::trimWhitespaceAndNewlines(*text).isEmpty() || byteSize == 0;
}

QString NoteConflict::Version::summary(const QLocale& locale, const QTimeZone& zone) const
{
    QString result;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    // ICU returns null when it cannot build a format for the locale; Qt's short format then stands
    // in.
    if (format) {
        const QByteArray zoneId = zone.id();
        // The format takes ownership of the zone, so it must not be deleted here.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
        icu::UnicodeString text;
        format->format(UDate(modified.toMSecsSinceEpoch()), text);
        result = fromIcu(text);
    } else {
        result = locale.toString(modified.toTimeZone(zone), QLocale::ShortFormat);
    }
    const QString separator = QStringLiteral(" \u00B7 ");
    if (deviceName)
        result += separator + *deviceName;
    if (looksEmpty())
        result += separator + QStringLiteral("empty");
    else
        result += separator + counttext::counted(byteSize, u"byte", u"bytes");
    return result;
}

bool NoteConflict::hasEmptyVersionRisk() const
{
    // With an empty current version and one other holding words, both flags end up true and the
    // answer is true. If all versions look empty, anyFull stays false and there is nothing to lose
    // by a wrong choice.
    bool anyEmpty = current.looksEmpty();
    bool anyFull = !anyEmpty;
    for (const Version& version : others) {
        if (version.looksEmpty())
            anyEmpty = true;
        else
            anyFull = true;
    }
    return anyEmpty && anyFull;
}

namespace ConflictResolver {

std::vector<NoteConflict> scan(const Vault& vault, FileVersionStore& store)
{
    std::vector<NoteConflict> result;
    if (vault.provider() == SyncProvider::none)
        return result;
    for (const Note& note : vault.enumerateNotes()) {
        if (auto found = conflict(note.url, note.relativePath, store))
            result.push_back(std::move(*found));
    }
    return result;
}

std::optional<NoteConflict> conflict(const QString& url, const QString& relativePath, FileVersionStore& store)
{
    const auto versions = store.unresolvedConflictVersions(url);
    if (!versions || versions->empty())
        return std::nullopt;
    NoteConflict result;
    result.relativePath = relativePath;
    result.url = url;
    result.current = makeVersion(store.currentVersion(url), url);
    for (const auto& version : *versions)
        result.others.push_back(makeVersion(version, QString()));
    return result;
}

ResolveOutcome resolve(const NoteConflict& conflict, const ConflictResolution& resolution, const Vault& vault,
                       FileVersionStore& store)
{
    // Asked afresh because the versions may have changed since the conflict was scanned;
    // conflict.others is not consulted.
    const auto versions = store.unresolvedConflictVersions(conflict.url);
    if (!versions)
        return ResolveOutcome::settled;

    switch (resolution.kind) {
    case ConflictResolution::Kind::keepOther: {
        const auto chosen = std::find_if(versions->begin(), versions->end(), [&](const FileVersionStore::Version& v) {
            return v.identifier == resolution.identifier;
        });
        if (chosen == versions->end())
            throw ConflictVersionGone(conflict.url);
        // When the store does not do the replacement itself, the version's raw bytes are written
        // over the note. They are not decoded, so a version that is not UTF-8 keeps its exact
        // content.
        if (!store.replaceItem(conflict.url, *chosen))
            AtomicWrite::write(FileSystem::readAll(chosen->path), conflict.url);
        break;
    }
    case ConflictResolution::Kind::keepCurrent:
        break;
    case ConflictResolution::Kind::keepBoth: {
        // Every version must be readable text before anything is written: marking a version resolved
        // without a copy of it would lose its content.
        QStringList texts;
        for (const auto& version : *versions) {
            const ReadVersion read = readVersion(version.path);
            if (!read.text)
                return ResolveOutcome::waiting;
            texts.append(*read.text);
        }
        const QString relativePath = conflict.relativePath;
        for (size_t i = 0; i < versions->size(); ++i) {
            // Each copy is written before the next path is chosen, so the name check runs with the
            // earlier copies already in place. This matters when two versions come from the same
            // computer.
            const QString copy = keepBothCopyPath(relativePath, (*versions)[i].savingComputerName, int(i),
                                                  [&](const QString& candidate) {
                                                      return vault.isNameTaken(vault.url(candidate));
                                                  });
            CoordinatedIO::write(texts[qsizetype(i)], vault.url(copy));
        }
        break;
    }
    }

    // Reached only when the chosen content is in place. The list marked is the one read at the
    // top, the same one the copies were made from.
    store.markResolved(conflict.url, *versions);
    try {
        store.removeOtherVersions(conflict.url);
    } catch (const std::exception&) {
        // The versions are resolved already; leftovers only take space.
    }
    return ResolveOutcome::resolved;
}

} // namespace ConflictResolver
} // namespace vesk
