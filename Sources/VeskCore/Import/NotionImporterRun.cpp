// The Notion run, from the scan the plan kept: attachments copied, databases applied (the notes of rows
// without a page and the view files written), then every page converted, given its row's values and its
// links rewritten in memory and written once; file dates carried over last. Every item ends as a file or a
// failure of the report.

#include "Import/NotionImporter.h"

#include "Import/ImportDestination.h"
#include "Import/ImportFolders.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace vesk {

namespace {

QString notionSingleQuoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

QString notionLast(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString notionFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

QString NotionImporter::basesFile(const Database& database, const std::vector<std::pair<QString, QString>>& properties)
{
    QString folder = database.rowFolderDestination;
    folder.replace(u'\\', QStringLiteral("\\\\"));
    folder.replace(u'"', QStringLiteral("\\\""));
    QStringList lines;
    lines << QStringLiteral("filters:") << QStringLiteral("  and:")
          << QStringLiteral("    - ") + notionSingleQuoted(QStringLiteral("file.inFolder(\"") + folder + QStringLiteral("\")"));
    QStringList named;
    for (const auto& [key, display] : properties) {
        if (key != display)
            named << QStringLiteral("  ") + key + u':' << QStringLiteral("    displayName: ") + notionSingleQuoted(display);
    }
    if (!named.isEmpty())
        lines << QStringLiteral("properties:") << named;
    lines << QStringLiteral("views:") << QStringLiteral("  - type: table")
          << QStringLiteral("    name: ") + notionSingleQuoted(database.name) << QStringLiteral("    order:")
          << QStringLiteral("      - file.name");
    for (size_t i = 0; i < properties.size() && i < 12; ++i)
        lines << QStringLiteral("      - note.") + properties[i].first;
    return lines.join(u'\n') + u'\n';
}

void NotionImporter::applyRow(FrontmatterDoc& document, const Database& database, size_t row)
{
    const PlannedRow& planned = *database.rows[row];
    const QStringList& headers = database.table.headers;
    const CSVTable::Row cells = database.table.row(row);
    if (!planned.hasPage)
        document.set(QStringLiteral("title"), YAMLValue::string(planned.title));
    for (qsizetype j = 1; j < headers.size(); ++j) {
        if (headers[j].isEmpty() || cells.size() < j + 1)
            continue;
        const QString cell = unicode::trimmedSpaces(cells[j]);
        if (cell.isEmpty())
            continue;
        document.set(slug(headers[j]), parseProperty(headers[j], cell));
    }
    document.set(QStringLiteral("database"), YAMLValue::string(database.name));
}

void NotionImporter::applyDatabase(size_t index, const Vault& vault, Cache& cache, ImportReport& report, PageRows& pageRows)
{
    const Database& database = cache.databases[index];
    std::vector<std::pair<QString, QString>> properties;
    const QStringList& headers = database.table.headers;
    for (qsizetype j = 1; j < headers.size(); ++j) {
        if (!headers[j].isEmpty())
            properties.emplace_back(slug(headers[j]), headers[j]);
    }
    QStringList ambiguous;
    int fromRows = 0;
    for (size_t i = 0; i < database.table.rowCount(); ++i) {
        if (i >= database.rows.size() || !database.rows[i])
            continue;
        const PlannedRow& planned = *database.rows[i];
        if (planned.ambiguous) {
            ambiguous << planned.title;
            continue;
        }
        if (planned.hasPage) {
            // The page's note takes the values when it is written, once, with its text and its links.
            pageRows[planned.destination].push_back(PageRow{index, i});
            continue;
        }
        FrontmatterDoc document;
        applyRow(document, database, i);
        ImportWriter::writeNote(document.serialized(), planned.destination, vault);
        ++fromRows;
        ++report.notesWritten;
        cache.linkMap.registerPage(planned.destination, planned.destination);
    }
    ImportWriter::writeNote(basesFile(database, properties), database.baseDestination, vault);

    if (!ambiguous.isEmpty()) {
        const QStringList named = ambiguous.mid(0, 5);
        report.issues.emplace_back(ImportIssue::Severity::warning,
                                   QString::number(ambiguous.size()) + QStringLiteral(" rows in \"") + database.name
                                       + QStringLiteral("\" share a title"),
                                   QStringLiteral("Rows named ") + named.join(QStringLiteral(", "))
                                       + (ambiguous.size() > 5 ? QStringLiteral(" and others") : QString())
                                       + QStringLiteral(" couldn't be matched to a single page, so their properties were left "
                                                        "out rather than written onto the wrong note. The pages themselves "
                                                        "imported normally."),
                                   database.sourceRel);
    }
    if (fromRows > 0) {
        report.issues.emplace_back(ImportIssue::Severity::info,
                                   QString::number(fromRows) + QStringLiteral(" notes in \"") + database.name
                                       + QStringLiteral("\" came from rows only"),
                                   database.exportedWithPages
                                       ? QStringLiteral("These rows had no page of their own in the export, so a note was created "
                                                        "for each from the row's properties.")
                                       : QStringLiteral("This database was exported without \"Include subpages\", so its rows have "
                                                        "properties but no body text. Re-export from Notion with subpages included "
                                                        "if you want the page contents too."),
                                   database.sourceRel);
    }
}

ImportReport NotionImporter::run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress)
{
    QElapsedTimer clock;
    clock.start();
    if (!m_cache || m_cache->planID != plan.id)
        throw ImportError::planMismatch();
    if (const ImportIssue* blocking = plan.firstBlockingIssue())
        throw ImportError::notThisFormat(blocking->detail);
    ImportDestination::requireFree(plan.destinationFolder, vault);

    ImportReport report(displayName(), plan.destinationFolder);
    report.issues = plan.issues;
    report.issues.insert(report.issues.end(), plan.unconvertible.begin(), plan.unconvertible.end());
    Cache working = *m_cache;
    // Entries the unpacking passed over never reach the vault: each is a failure of this import.
    report.failures.insert(report.failures.end(), working.skipped.begin(), working.skipped.end());
    // So do the files the scan could not take for their names.
    report.failures.insert(report.failures.end(), plan.leftOut.begin(), plan.leftOut.end());

    // Thousands of new files: one sync of the file system at the end instead of two per file.
    AtomicWrite::SyncBatch batch;
    // The run's folders, each opened once: the new files are made relative to them.
    ImportFolders folders(vault);
    const int total = int(2 * working.pages.size() + working.attachments.size() + working.databases.size());
    int completed = 0;
    const auto step = [&](const QString& item, const QString& phase) {
        ++completed;
        if (progress)
            progress(ImportProgress{completed, total, item, phase});
    };

    // A zip's pages and attachments are unpacked into the importer's own scratch folder, and the run reads
    // each of them once (a second run of the plan is refused): each goes as soon as it has been used, so the
    // sync at the end does not write out what is about to be deleted, and the release has little left to do.
    const QString scratchPrefix = working.scratch ? *working.scratch + u'/' : QString();
    const auto consumed = [&scratchPrefix](const QString& url) {
        if (!scratchPrefix.isEmpty() && url.startsWith(scratchPrefix))
            ::unlink(QFile::encodeName(url).constData());
    };

    const QString copying = QStringLiteral("Copying attachments");
    for (const Attachment& attachment : working.attachments) {
        step(notionLast(attachment.sourceRel), copying);
        try {
            ImportWriter::copyAttachment(attachment.url, attachment.destination, vault);
            ++report.attachmentsCopied;
            consumed(attachment.url);
        } catch (const Error& error) {
            report.failures.emplace_back(attachment.sourceRel, error.description());
        }
    }

    // Before the pages: the notes of rows without a page join the link map the pages' links are resolved
    // with, and the rows with a page are collected for their page's note.
    const QString databases = QStringLiteral("Databases");
    PageRows pageRows;
    for (size_t index = 0; index < working.databases.size(); ++index) {
        const Database& database = working.databases[index];
        step(database.name, databases);
        try {
            applyDatabase(index, vault, working, report, pageRows);
            ++report.databasesWritten;
        } catch (const Error& error) {
            report.failures.emplace_back(database.sourceRel, error.description());
        }
    }

    // Each page's note is made whole in memory (text, row values, links) and written once.
    const QString converting = QStringLiteral("Converting");
    const QString fixing = QStringLiteral("Fixing links");
    QSet<QString> unresolved;
    for (const Page& page : working.pages) {
        step(page.title, converting);
        std::optional<FrontmatterDoc> document;
        try {
            const std::optional<QString> read = AtomicWrite::read(page.url);
            if (!read) {
                // The export changed since the plan (or its scratch copy was discarded): an empty note would
                // pass the loss off as an import.
                throw FileSystemError(QStringLiteral("read"), page.url, ENOENT);
            }
            consumed(page.url);
            document.emplace(stripTitleHeading(*read, page.title));
            document->set(QStringLiteral("title"), YAMLValue::string(page.title));
            if (page.hash)
                document->set(QStringLiteral("notion-id"), YAMLValue::string(*page.hash));
            for (const Property& property : liftProperties(*document))
                document->set(property.first, property.second);
        } catch (const Error& error) {
            report.failures.emplace_back(page.sourceRel, error.description());
        }
        const bool converted = document.has_value();
        const auto rows = pageRows.constFind(page.destination);
        if (rows != pageRows.constEnd()) {
            // A page that could not be read still gets a note holding its row's values.
            if (!document)
                document.emplace();
            for (const PageRow& row : *rows)
                applyRow(*document, working.databases[row.database], row.row);
        }

        step(page.title, fixing);
        if (!document)
            continue;
        const RewriteResult rewrite = rewriteLinks(document->body, notionFolderOf(page.sourceRel), working);
        for (const QString& target : rewrite.unresolved)
            unresolved.insert(target);
        if (rewrite.rewritten > 0)
            document->body = rewrite.text;
        try {
            ImportWriter::writeNote(document->serialized(), page.destination, vault);
            if (converted)
                ++report.notesWritten;
            // Only links that reached the disk count.
            report.linksRewritten += rewrite.rewritten;
        } catch (const Error& error) {
            // A page that failed to convert is listed once.
            if (converted)
                report.failures.emplace_back(page.sourceRel, error.description());
        }
    }
    report.unresolvedLinks = QStringList(unresolved.begin(), unresolved.end());
    std::sort(report.unresolvedLinks.begin(), report.unresolvedLinks.end());

    for (const Page& page : working.pages)
        ImportWriter::applyTimestamps(page.created, page.modified, page.destination, vault);
    try {
        batch.finish();
    } catch (const Error&) {
        // The files are written; a failed sync only leaves them to the system's own flush.
    }

    m_cache = std::move(working);
    report.duration = double(clock.nsecsElapsed()) / 1e9;
    return report;
}

} // namespace vesk
