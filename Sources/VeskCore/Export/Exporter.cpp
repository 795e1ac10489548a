// Exporting a note and the vault: destination check, staging, planning output names, the per-format render
// step, attachments and the final move.

#include "Export/Exporter.h"

#include "Export/DOCXBuilder.h"
#include "Export/ExportFiles.h"
#include "Export/MarkupParser.h"
#include "Export/ZipFileWriter.h"
#include "Markdown/MarkdownScanner.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/VaultWriteError.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vesk {

namespace {

// Removes the staging folder however the export ends.
struct StagingGuard {
    QString path;
    ~StagingGuard()
    {
        if (!path.isEmpty())
            ExportFiles::removeTree(path);
    }
};

// A new file in the staging folder, written with plain system calls; the error of the call is thrown.
class ExportFile {
public:
    explicit ExportFile(const QString& path)
        : m_path(path)
        , m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644))
    {
        if (m_fd < 0)
            throw FileSystemError(QStringLiteral("save"), path, errno);
    }
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;
    ~ExportFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void write(const char* data, qsizetype size)
    {
        qsizetype written = 0;
        while (written < size) {
            const ssize_t put = ::write(m_fd, data + written, size_t(size - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                throw FileSystemError(QStringLiteral("save"), m_path, put < 0 ? errno : EIO);
            written += put;
        }
    }

    void close()
    {
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            throw FileSystemError(QStringLiteral("save"), m_path, errno);
    }

private:
    QString m_path;
    int m_fd;
};

void writeExportBytes(const QString& path, const QByteArray& bytes)
{
    ExportFile file(path);
    file.write(bytes.constData(), bytes.size());
    file.close();
}

// A text written to a new file as UTF-8 while it is made: the writer hands over what it has written so far
// and the part that has grown large enough is encoded and written in slices, so neither the whole text nor
// its encoding is ever held. The bytes are those of the whole text's toUtf8().
class Utf8ExportFile {
public:
    explicit Utf8ExportFile(const QString& path)
        : m_file(path)
    {
    }

    // Takes the text out of `written` once it is large, or all of it when `last`.
    void take(QString& written, bool last)
    {
        if (!last && written.size() < sliceUnits)
            return;
        QStringView rest(written);
        while (!rest.isEmpty()) {
            qsizetype size = std::min(rest.size(), sliceUnits);
            // A surrogate pair is never cut: a high surrogate at the end of a slice waits for the next one.
            if (rest[size - 1].isHighSurrogate() && (size < rest.size() || !last))
                --size;
            if (size == 0)
                break;
            const QByteArray bytes = rest.first(size).toUtf8();
            m_file.write(bytes.constData(), bytes.size());
            rest = rest.sliced(size);
        }
        // What is left is at most one high surrogate; the text keeps its buffer for the next part.
        const QString left = rest.toString();
        written.resize(0);
        written += left;
    }

    void close() { m_file.close(); }

private:
    static constexpr qsizetype sliceUnits = 16384;
    ExportFile m_file;
};

// The extension by the path-extension rule: the part after the last dot of a name that does not start
// with that dot; empty without one.
std::pair<QString, QString> stemAndExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

// The path as it would be once every existing part is resolved: the canonical form of the nearest existing
// ancestor followed by the parts that do not exist yet.
QString resolvedDestination(const QString& destination)
{
    QString existing = QDir::cleanPath(destination);
    QStringList missing;
    while (!existing.isEmpty() && existing != u"/" && !FileSystem::itemExists(existing)) {
        missing.prepend(FileSystem::fileName(existing));
        existing = QFileInfo(existing).path();
    }
    QString resolved = ExportFiles::canonicalPath(existing).value_or(existing);
    for (const QString& part : missing)
        resolved = QDir::cleanPath(resolved + u'/' + part);
    return resolved;
}

// Whether a listed note's file lies inside the vault. The walks never enter linked folders, so only a note
// that is itself a link needs its real location looked up (realpath costs a readlink per component).
bool noteFileInsideVault(const QString& path, const QString& canonicalRoot)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return true;
    return ExportFiles::canonicalInside(path, canonicalRoot).has_value();
}

// The formats whose renderers read the note scan (the page title, the JSON document).
bool formatReadsScan(ExportFormat format)
{
    return format == ExportFormat::html || format == ExportFormat::pdf || format == ExportFormat::json;
}

} // namespace

Exporter::Exporter(Vault vault, ExportOptions options)
    : m_vault(std::move(vault))
    , m_options(options)
{
}

QDateTime Exporter::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString Exporter::outputBaseName(QStringView relativePath)
{
    QString last = relativePath.mid(relativePath.lastIndexOf(u'/') + 1).toString();
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot >= 0)
        last.truncate(dot);
    return Vault::sanitiseFilename(last);
}

QString Exporter::uniqueURL(const QString& folder, const QString& name)
{
    const auto [stem, extension] = stemAndExtension(name);
    for (int n = 1;; ++n) {
        QString candidate = name;
        if (n > 1) {
            candidate = stem + u' ' + QString::number(n);
            if (!extension.isEmpty())
                candidate += u'.' + extension;
        }
        const QString path = folder + u'/' + candidate;
        if (!FileSystem::itemExists(path))
            return path;
    }
}

void Exporter::checkWritable(const QString& destination) const
{
    // Export never writes into the vault: a destination inside it (directly, or through a link) is refused.
    const QString vaultRoot = QDir::cleanPath(m_vault.root());
    const QString canonicalVault = ExportFiles::canonicalPath(vaultRoot).value_or(vaultRoot);
    const QString plain = QDir::cleanPath(destination);
    if (ExportFiles::isWithin(plain, vaultRoot) || ExportFiles::isWithin(resolvedDestination(destination), canonicalVault))
        throw ExportError::destinationInsideVault(destination);

    const QByteArray bytes = QFile::encodeName(plain);
    struct stat info {};
    if (::stat(bytes.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode) || ::access(bytes.constData(), W_OK) != 0)
            throw ExportError::destinationUnwritable(destination);
        return;
    }
    if (!QDir().mkpath(plain) || !FileSystem::isDirectory(plain))
        throw ExportError::destinationUnwritable(destination);
}

QString Exporter::stagingDirectory(const QString& destination)
{
    // Linux has no item-replacement folder: a hidden folder inside the destination is on the same volume, so
    // the result is published with one rename.
    const QString path = QDir::cleanPath(destination) + QStringLiteral("/.vesk-export-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw ExportError::destinationUnwritable(destination);
    return path;
}

QString Exporter::publish(const QString& staged, const QString& destination, const QString& name)
{
    const QString folder = QDir::cleanPath(destination);
    // A name may be taken between choosing it and the move: the move never replaces, so take the next one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString final = uniqueURL(folder, name);
        try {
            FileSystem::renameNoReplace(staged, final);
            return final;
        } catch (const FileSystemError& error) {
            if (error.errorCode() != EEXIST && error.errorCode() != ENOTEMPTY)
                throw ExportError::destinationUnwritable(destination);
        }
    }
    throw ExportError::destinationUnwritable(destination);
}

QString Exporter::canonicalVaultRoot() const
{
    const QString root = QDir::cleanPath(m_vault.root());
    return ExportFiles::canonicalPath(root).value_or(root);
}

std::vector<Note> Exporter::exportableNotes() const
{
    const QString canonicalRoot = canonicalVaultRoot();
    std::vector<std::pair<QList<uint>, Note>> keyed;
    for (Note& note : m_vault.enumerateNotes()) {
        // A note that is a link to a file outside the vault is not part of it.
        if (!noteFileInsideVault(note.url, canonicalRoot))
            continue;
        keyed.emplace_back(ExportFiles::orderKey(note.relativePath), std::move(note));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Note> notes;
    notes.reserve(keyed.size());
    for (auto& entry : keyed)
        notes.push_back(std::move(entry.second));
    return notes;
}

LoadedNote Exporter::load(const Note& note, bool withScan) const
{
    if (!noteFileInsideVault(note.url, canonicalVaultRoot()))
        throw ExportError::noteUnreadable(note.relativePath);
    std::optional<QString> text;
    try {
        text = AtomicWrite::read(note.url);
    } catch (const VaultWriteError&) {
        throw;
    } catch (const std::exception&) {
        throw ExportError::noteUnreadable(note.relativePath);
    }
    if (!text)
        throw ExportError::noteUnreadable(note.relativePath);
    // The body keeps the text's buffer: a large note is held once.
    LoadedNote loaded{note, FrontmatterDoc::reading(std::move(*text)), {}};
    if (withScan)
        loaded.scan = MarkdownScanner::scan(loaded.doc.body, true);
    return loaded;
}

void Exporter::render(const LoadedNote& loaded, ExportFormat format, const QString& target,
                      const LinkResolver& resolver, const WikilinkRendering& wikilinks,
                      const VaultPathMap* outputs) const
{
    switch (format) {
    case ExportFormat::markdown:
        writeExportBytes(target, markdownDocument(loaded, resolver, outputs).toUtf8());
        return;
    case ExportFormat::html: {
        Utf8ExportFile file(target);
        QString pending;
        writeHTMLDocument(pending, loaded, resolver, HTMLAppearance::page, wikilinks,
                          [&file](QString& written) { file.take(written, false); });
        file.take(pending, true);
        file.close();
        return;
    }
    case ExportFormat::docx: {
        // The package goes to the file as it is made: a large note's document part is never held whole.
        // A failure leaves a partial file in the staging folder, which goes with the folder.
        ZipFileWriter zip(target, now());
        DOCXBuilder builder;
        builder.stream(zip);
        builder.title(outputBaseName(loaded.note.relativePath));
        if (m_options.includeFrontmatter)
            builder.properties(loaded.doc);
        // Block by block: a large note's tree is never held whole.
        MarkupParser::forEachBlock(loaded.doc.body, [&builder](MarkupBlock&& block) {
            std::vector<MarkupBlock> one;
            one.push_back(std::move(block));
            builder.append(one, 0);
        });
        builder.finishStream();
        return;
    }
    case ExportFormat::textBundle:
        writeTextBundle(loaded, target, resolver);
        return;
    case ExportFormat::json:
        writeExportBytes(target, jsonData({loaded}, resolver));
        return;
    case ExportFormat::pdf: {
        if (!m_pdfRenderer)
            break;
        const QString page = htmlDocument(loaded, resolver, HTMLAppearance::pdf, WikilinkRendering::plain());
        writeExportBytes(target, m_pdfRenderer(page, m_options.pageSize));
        return;
    }
    default:
        break;
    }
    throw ExportError::renderFailed(format, QStringLiteral("this format is not available in this build."));
}

QString Exporter::exportNote(const Note& note, ExportFormat format, const QString& destination,
                             std::stop_token stop) const
{
    checkWritable(destination);
    const LoadedNote loaded = load(note, formatReadsScan(format));
    const LinkResolver resolver(m_vault);
    StagingGuard staging{stagingDirectory(destination)};
    const QString name = outputBaseName(note.relativePath) + u'.' + ExportFormats::fileExtension(format);
    const QString staged = staging.path + u'/' + name;
    render(loaded, format, staged, resolver, WikilinkRendering::plain(), nullptr);
    if (stop.stop_requested())
        throw ExportError::cancelled();
    return publish(staged, destination, name);
}

QString Exporter::exportVault(ExportFormat format, const QString& destination, const ProgressCallback& progress,
                              std::stop_token stop) const
{
    checkWritable(destination);
    const std::vector<Note> notes = exportableNotes();
    if (notes.empty())
        throw ExportError::nothingToExport();
    const LinkResolver resolver(m_vault, notes);
    StagingGuard staging{stagingDirectory(destination)};
    const QString vaultName = Vault::sanitiseFilename(FileSystem::fileName(m_vault.root()));
    const int total = int(notes.size());
    const auto report = [&](int completed, const QString& path) {
        if (progress)
            progress(ExportProgress{completed, total, path});
    };

    if (ExportFormats::producesSingleFileForVault(format)) {
        const QString name = vaultName + QStringLiteral(".json");
        const QString staged = staging.path + u'/' + name;
        std::vector<LoadedNote> loaded;
        loaded.reserve(notes.size());
        for (int i = 0; i < total; ++i) {
            if (stop.stop_requested())
                throw ExportError::cancelled();
            report(i, notes[size_t(i)].relativePath);
            loaded.push_back(load(notes[size_t(i)]));
        }
        if (stop.stop_requested())
            throw ExportError::cancelled();
        writeExportBytes(staged, jsonData(loaded, resolver));
        report(total, QString());
        return publish(staged, destination, name);
    }

    const QString root = staging.path + u'/' + vaultName;
    FileSystem::createDirectories(root);

    struct Planned {
        const Note* note;
        QString folder;
        QString name;
    };
    std::vector<Planned> plan;
    plan.reserve(notes.size());
    QSet<QString> used;
    VaultPathMap outputs;
    const QString extension = ExportFormats::fileExtension(format);
    for (const Note& note : notes) {
        const qsizetype slash = note.relativePath.lastIndexOf(u'/');
        QString folder = slash > 0 ? note.relativePath.left(slash) : QString();
        if (folder == u"/")
            folder.clear();
        const QString base = outputBaseName(note.relativePath);
        QString candidate = base + u'.' + extension;
        for (int n = 2; used.contains(folder + u'/' + candidate.toLower()); ++n)
            candidate = base + u' ' + QString::number(n) + u'.' + extension;
        used.insert(folder + u'/' + candidate.toLower());
        outputs.insert(note.relativePath.toLower(), folder.isEmpty() ? candidate : folder + u'/' + candidate);
        plan.push_back(Planned{&note, folder, candidate});
    }

    const WikilinkRendering linked = format == ExportFormat::html ? WikilinkRendering::withMap(outputs)
                                                                  : WikilinkRendering::plain();
    QSet<QString> madeFolders; // each folder is created once, not once per note
    for (int i = 0; i < total; ++i) {
        const Planned& entry = plan[size_t(i)];
        if (stop.stop_requested())
            throw ExportError::cancelled();
        report(i, entry.note->relativePath);
        const QString dir = entry.folder.isEmpty() ? root : root + u'/' + entry.folder;
        if (!madeFolders.contains(dir)) {
            FileSystem::createDirectories(dir);
            madeFolders.insert(dir);
        }
        const LoadedNote loaded = load(*entry.note, formatReadsScan(format));
        render(loaded, format, dir + u'/' + entry.name, resolver, linked, &outputs);
    }
    if (format == ExportFormat::markdown && m_options.includeAttachments)
        copyAttachments(root, resolver, stop);
    if (stop.stop_requested())
        throw ExportError::cancelled();
    report(total, QString());
    return publish(root, destination, vaultName);
}

void Exporter::copyAttachments(const QString& root, const LinkResolver& resolver, const std::stop_token& stop) const
{
    for (const QString& path : LinkResolver::attachmentPaths(m_vault)) {
        if (stop.stop_requested())
            throw ExportError::cancelled();
        const QString source = m_vault.url(path);
        const QString target = root + u'/' + path;
        FileSystem::createDirectories(QFileInfo(target).path());
        if (!FileSystem::itemExists(target))
            ExportFiles::copyInside(source, target, resolver.canonicalRoot()); // a failed copy is left out
    }
}

} // namespace vesk
