// The plan and run of the Apple Notes importer.

#include "Import/AppleNotesImporter.h"

#include "Import/DataURIImages.h"
#include "Import/FinderOrder.h"
#include "Import/HTMLToMarkdown.h"
#include "Import/ImportDestination.h"
#include "Import/ImportFolders.h"
#include "Import/Unarchive.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Markdown/YAMLValue.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <set>

namespace vesk {

// Turns a listing of Notes into a plan and carries that plan out. plan() gives each readable note
// a destination path and keeps the notes in m_cache under the plan's id. run() accepts just that
// plan and makes four passes in a fixed order, each on the files the previous one left: bodies
// become Markdown files, attachments are appended, links are rewritten, timestamps are set.
// Returned records are matched to notes by id, since positions can shift while Notes is in use.
// Once the opening checks have passed, a failed script or note doesn't stop the others.
AppleNotesImporter::AppleNotesImporter(QDateTime now, std::shared_ptr<AppleScriptRunner> runner)
    : m_now(std::move(now))
    , m_runner(std::move(runner))
{
}

QString AppleNotesImporter::displayName() const
{
    // plan() builds the destination folder's name from this text too, so changing it changes where
    // new imports land.
    return QStringLiteral("Apple Notes");
}

QString AppleNotesImporter::sourceHint() const
{
    return QStringLiteral("Nothing to choose \u2014 Vesk reads Apple Notes directly. macOS will ask your permission the "
                          "first time.");
}

bool AppleNotesImporter::matches(const QString&) const
{
    return false;
}

ImportPlan AppleNotesImporter::plan(const QString& source)
{
    QString output = runScript(listingScript());
    // The tool ends what the script returned with a line break of its own.
    if (output.endsWith(u'\n'))
        output.chop(1);
    const QString destination = ImportDestination::folderName(displayName(), m_now);
    Listing listing = parseListing(output);
    // Gathered from all entries, locked and repeated ones included, before any are skipped. A
    // second account adds a folder level below.
    QSet<QString> accounts;
    for (const ListingEntry& entry : listing.entries) {
        if (!entry.account.isEmpty())
            accounts.insert(entry.account);
    }
    // Sorted before names are reserved, so that notes with clashing titles reserve theirs in title
    // order and not in Notes' order. Each entry carries its position, which sorting leaves alone.
    FinderOrder::sort(listing.entries, [](const ListingEntry& entry) -> const QString& { return entry.title; });

    NameReserver reserver;
    QSet<QString> seen;
    std::vector<NoteMeta> notes;
    int attachmentTotal = 0;
    int locked = 0;
    for (const ListingEntry& entry : listing.entries) {
        // An id listed twice would give two files for one note. The first in sorted order is used
        // and the repeat adds nothing to the totals.
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        attachmentTotal += entry.attachments;
        if (entry.locked) {
            ++locked;
            continue;
        }
        QString folder = destination;
        // With two accounts, a note of iCloud in Work and then 2024 goes to iCloud/Work/2024 under
        // the destination; with one account that level is left out. Each name is sanitised by
        // itself, before the slashes between levels are added.
        if (accounts.size() >= 2 && !entry.account.isEmpty())
            folder += u'/' + Vault::sanitiseFilename(entry.account);
        for (const QString& name : entry.folderPath)
            folder += u'/' + Vault::sanitiseFilename(name);
        NoteMeta note;
        note.id = entry.id;
        note.title = entry.title;
        note.folderPath = entry.folderPath;
        note.account = entry.account;
        note.created = entry.created;
        note.modified = entry.modified;
        note.attachments = entry.attachments;
        note.destination = reserver.reserve(entry.title, folder, QStringLiteral("md"));
        note.position = entry.position;
        notes.push_back(std::move(note));
    }

    ImportPlan plan;
    // A library of nothing but locked notes isn't blocked: its plan has no items but carries the
    // warning below. A blocking issue makes run() refuse the plan.
    const bool blocked = notes.empty() && locked == 0;
    if (blocked) {
        plan.issues.emplace_back(ImportIssue::Severity::blocking, QStringLiteral("No notes found in Apple Notes"),
                                 QStringLiteral("Vesk could talk to Apple Notes but it reported no notes. If your notes are "
                                                "in an account that isn't enabled on this Mac, turn it on in System "
                                                "Settings \u2192 Internet Accounts first."));
    }
    if (attachmentTotal >= 1) {
        plan.issues.emplace_back(
            ImportIssue::Severity::info,
            QString::number(attachmentTotal) + (attachmentTotal == 1 ? QStringLiteral(" attachment") : QStringLiteral(" attachments"))
                + QStringLiteral(" will be imported"),
            QStringLiteral("Photos, scans and files come across into the vault's Attachments folder. Pictures pasted into "
                           "the note text keep their place; attached files land at the end of their note, because Apple "
                           "Notes doesn't say where they sat. Kinds AppleScript can't export (some drawings and link "
                           "previews) are listed per note afterwards."));
    }
    plan.issues.emplace_back(ImportIssue::Severity::info, QStringLiteral("Apple Notes is left untouched"),
                             QStringLiteral("Vesk only reads. Nothing in Apple Notes is changed, moved or deleted, so you can "
                                            "keep using it."));
    if (!blocked && locked >= 1) {
        plan.unconvertible.emplace_back(
            ImportIssue::Severity::warning,
            QString::number(locked) + (locked == 1 ? QStringLiteral(" locked note") : QStringLiteral(" locked notes"))
                + QStringLiteral(" can't be read"),
            QStringLiteral("Password-protected notes stay locked to AppleScript even while Notes is unlocked on screen. "
                           "Remove the lock in Apple Notes (Note \u2192 Remove Lock) and import again if you want them."));
    }
    for (const NoteMeta& note : notes) {
        ImportItem item;
        item.sourceID = note.id;
        item.title = note.title;
        item.destinationPath = note.destination;
        item.kind = ImportItem::Kind::note;
        item.created = note.created;
        item.modified = note.modified;
        plan.items.push_back(std::move(item));
    }
    plan.id = QUuid::createUuid();
    // Another call to plan() replaces the cache, so run() takes just the latest plan. The notes
    // are moved away here, after the loop that copies them into items. sourceCount is kept beside
    // them because the batches must also cover the positions of locked notes and of records
    // without an id.
    m_cache = Cache{plan.id, std::move(notes), listing.sourceCount};
    plan.importerName = displayName();
    plan.detectedFormat = QStringLiteral("Apple Notes via AppleScript");
    if (accounts.size() >= 2)
        plan.detectedFormat += QStringLiteral(" (") + QString::number(accounts.size()) + QStringLiteral(" accounts)");
    plan.source = source;
    plan.destinationFolder = destination;
    plan.copiesFiles = true;
    return plan;
}

ImportReport AppleNotesImporter::run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress)
{
    QElapsedTimer clock;
    clock.start();
    // The refusals stand together ahead of the first write, so a rejected plan leaves no half-made
    // import behind.
    if (!m_cache || m_cache->planID != plan.id)
        throw ImportError::planMismatch();
    if (const ImportIssue* blocking = plan.firstBlockingIssue())
        throw ImportError::unreadableSource(blocking->detail);
    ImportDestination::requireFree(plan.destinationFolder, vault);

    ImportReport report(displayName(), plan.destinationFolder);
    report.issues = plan.issues;
    report.issues.insert(report.issues.end(), plan.unconvertible.begin(), plan.unconvertible.end());
    AtomicWrite::SyncBatch batch;
    // The run's folders, each opened once: the new files are made relative to them.
    ImportFolders folders(vault);

    const Cache& scan = *m_cache;
    // The pointers here and in written lead into the cached vector, which must stay unchanged
    // until the run ends. A progress callback that called plan() on this importer would replace
    // it.
    QHash<QString, const NoteMeta*> byID;
    for (const NoteMeta& note : scan.notes) {
        if (!byID.contains(note.id))
            byID.insert(note.id, &note);
    }
    // The last part of the path: Imports/Notes gives Notes. Without a slash lastIndexOf() returns
    // -1, and the whole text is taken.
    const QString subfolder = plan.destinationFolder.mid(plan.destinationFolder.lastIndexOf(u'/') + 1);
    const int withAttachments = int(std::count_if(scan.notes.begin(), scan.notes.end(), [](const NoteMeta& n) { return n.attachments >= 1; }));
    // One step for reading each note, one for its links and one more for a note with attachments:
    // 10 notes, 3 of them with attachments, make 23. A note that isn't written skips its later
    // steps.
    const int total = 2 * int(scan.notes.size()) + withAttachments;
    int completed = 0;
    QSet<QString> fetched;
    std::vector<const NoteMeta*> written; // in writing order
    int notesWithLists = 0;
    // Reads completed by reference, so callers raise it first and then report.
    const auto report_ = [&](const QString& title, const QString& phase) {
        if (progress)
            progress(ImportProgress{completed, total, title, phase});
    };
    // Cuts the same added line break as plan(). Left in, it would become part of the batch's last
    // body, or of its last attachment path, which then wouldn't name the saved file.
    const auto runAndTrim = [this](const QString& script) {
        QString output = runScript(script);
        if (output.endsWith(u'\n'))
            output.chop(1);
        return output;
    };

    // Bodies.
    for (const auto& [from, to] : batches(scan.sourceCount)) {
        QString output;
        try {
            output = runAndTrim(bodyScript(from, to));
        } catch (const std::exception& error) {
            completed += to - from + 1;
            const QString reason = describeError(error);
            // A failed script returns no ids, so its notes are found by position: if the batch 26
            // to 50 fails, each cached note in that range is reported with the same reason and the
            // next batch goes on.
            for (const NoteMeta& note : scan.notes) {
                if (note.position >= from && note.position <= to)
                    report.failures.emplace_back(note.title, reason);
            }
            continue;
        }
        for (const auto& [id, body] : parseBodies(output)) {
            const auto found = byID.constFind(id);
            // Unknown ids come from notes such as locked ones or those created since the listing.
            // If Notes' list shifts between two scripts, an id can come back twice; the first
            // record is used.
            if (found == byID.constEnd() || fetched.contains(id))
                continue;
            fetched.insert(id);
            const NoteMeta& note = **found;
            ++completed;
            report_(note.title, QStringLiteral("Reading notes"));
            if (body.startsWith(errorMarker)) {
                report.failures.emplace_back(note.title, body.mid(errorMarker.size()).trimmed());
                continue;
            }
            const HTMLToMarkdown::Result converted = HTMLToMarkdown::convertDetailed(body);
            if (converted.containsList)
                ++notesWithLists;
            const QString stripped = stripTitleHeading(converted.markdown, note.title);
            const DataURIImages::Result images = DataURIImages::rewrite(
                stripped, note.title, [&](const QByteArray& bytes, const QString& extension, const std::optional<QString>& stem) {
                    return vault.saveAttachment(bytes, extension, stem, QDateTime::currentDateTime(), subfolder);
                });
            report.attachmentsWritten += images.saved;
            // One failure per note, whatever the number of images: three of them read "3 inline
            // images". The note itself is still written.
            if (images.failed >= 1) {
                report.failures.emplace_back(note.title, QString::number(images.failed)
                                                             + (images.failed == 1 ? QStringLiteral(" inline image")
                                                                                   : QStringLiteral(" inline images"))
                                                             + QStringLiteral(" couldn't be decoded and stayed as text"));
            }
            FrontmatterDoc document(images.markdown.isEmpty() ? QString() : images.markdown + u'\n');
            // The title and the folder names are stored as Notes gave them, because the file's
            // path holds their sanitised forms.
            document.set(QStringLiteral("title"), YAMLValue::string(note.title));
            if (note.created)
                document.set(QStringLiteral("created"), YAMLValue::date(*note.created));
            if (note.modified)
                document.set(QStringLiteral("modified"), YAMLValue::date(*note.modified));
            if (!note.folderPath.isEmpty())
                document.set(QStringLiteral("apple-notes-folder"), YAMLValue::string(note.folderPath.join(u'/')));
            if (!note.account.isEmpty())
                document.set(QStringLiteral("apple-notes-account"), YAMLValue::string(note.account));
            try {
                ImportWriter::writeNote(document.serialized(), note.destination, vault);
            } catch (const std::exception& error) {
                // Later passes go through written, so a note that fails here gets no attachments
                // and no link fixes.
                report.failures.emplace_back(note.title, describeError(error));
                continue;
            }
            ++report.notesWritten;
            written.push_back(&note);
        }
    }

    // Attachments.
    if (withAttachments > 0) {
        // The random part gives each run its own folder, since exported names such as att-3-2
        // repeat from run to run. The guard below removes the folder however this block is left.
        const QString folder = QDir::tempPath() + QStringLiteral("/vesk-notes-att-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QDir().mkpath(folder);
        const auto removeFolder = qScopeGuard([&folder] { Unarchive::removeScratch(folder); });
        QHash<QString, std::vector<SavedAttachment>> savedByNote;
        for (const auto& [from, to] : batches(scan.sourceCount)) {
            try {
                // All batches are exported before the first file is stored in the vault. Records
                // gather by note id in export order, which becomes the order of the embeds.
                for (SavedAttachment& saved : parseAttachmentRecords(runAndTrim(attachmentScript(from, to, folder))))
                    savedByNote[saved.noteID].push_back(std::move(saved));
            } catch (const std::exception&) {
                // The notes of a failed batch count their attachments as not imported.
            }
        }
        for (const NoteMeta* note : written) {
            if (note->attachments < 1)
                continue;
            ++completed;
            report_(note->title, QStringLiteral("Saving attachments"));
            const std::vector<SavedAttachment> saved = savedByNote.value(note->id);
            // If 5 attachments were listed and 3 records came back, this starts at 2; should one
            // of the 3 have no data, it rises to 3 and at most two embeds remain. The max covers a
            // note that gained attachments after the listing.
            int missing = std::max(0, note->attachments - int(saved.size()));
            QStringList embeds;
            for (const SavedAttachment& attachment : saved) {
                QByteArray data;
                if (attachment.path) {
                    try {
                        data = FileSystem::readAll(*attachment.path);
                    } catch (const std::exception&) {
                        data.clear();
                    }
                }
                // Three cases meet here: a record with an error, a file that can't be read and a
                // file of zero bytes. The message from Notes is used as the reason where there is
                // one.
                if (data.isEmpty()) {
                    ++missing;
                    report.failures.emplace_back(
                        note->title + QStringLiteral(" \u2014 ") + (attachment.name.isEmpty() ? QStringLiteral("attachment") : attachment.name),
                        attachment.error.value_or(QStringLiteral("Apple Notes exported nothing for it")));
                    continue;
                }
                const QString extension = attachmentExtension(attachment.name, data);
                QString stem = attachment.name;
                // scan.pdf gives scan, and archive.tar.gz gives archive.tar. A dot in first place
                // doesn't start an extension, so .plan keeps its whole name.
                if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0)
                    stem.truncate(dot);
                try {
                    const QString path = vault.saveAttachment(data, extension, stem.isEmpty() ? std::nullopt : std::optional<QString>(stem),
                                                              QDateTime::currentDateTime(), subfolder);
                    embeds.append(QStringLiteral("![](") + path + u')');
                    ++report.attachmentsWritten;
                } catch (const std::exception& error) {
                    ++missing;
                    report.failures.emplace_back(note->title + QStringLiteral(" \u2014 ") + attachment.name, describeError(error));
                }
            }
            // Attachments Notes reported but never exported are failures too, one each.
            for (int k = int(saved.size()); k < note->attachments; ++k) {
                report.failures.emplace_back(note->title + QStringLiteral(" \u2014 attachment"),
                                             QStringLiteral("Apple Notes exported nothing for it"));
            }
            if (embeds.isEmpty() && missing < 1)
                continue;
            // Stored attachments that never reach their note would be lost from view: a failure to add them is
            // reported, not passed over.
            try {
                // Works on the file from the first pass: embeds go into the body, the count of
                // missing attachments into the frontmatter. A note whose attachments are all
                // missing is rewritten too, to carry that count.
                const std::optional<QString> text = AtomicWrite::read(vault.url(note->destination));
                if (!text)
                    throw ImportError::unreadableSource(QStringLiteral("The note couldn't be read back."));
                FrontmatterDoc document(*text);
                document.body = appendAttachments(document.body, embeds);
                if (missing >= 1)
                    document.set(QStringLiteral("attachments-not-imported"), YAMLValue::number(missing));
                ImportWriter::writeNote(document.serialized(), note->destination, vault);
            } catch (const std::exception& error) {
                report.failures.emplace_back(note->title,
                                             QStringLiteral("Its attachments were saved but couldn't be added to the note: ")
                                                 + describeError(error));
            }
        }
    }

    // Links.
    QHash<QString, QStringList> titles;
    // Built once all bodies are written, since a note may link to one that comes later. Keys are
    // lower-case titles, and notes that share one keep their paths in one list. Locked and failed
    // notes aren't in it, as they have no file to link to.
    for (const NoteMeta* note : written)
        titles[unicode::lowercased(note->title)].append(note->destination);
    // A set, so a label left unresolved in several notes is reported once, and the labels come out
    // sorted.
    std::set<QString> unresolved;
    for (const NoteMeta* note : written) {
        ++completed;
        report_(note->title, QStringLiteral("Fixing links"));
        std::optional<QString> text;
        try {
            text = AtomicWrite::read(vault.url(note->destination));
        } catch (const std::exception&) {
            continue;
        }
        if (!text)
            continue;
        FrontmatterDoc document(*text);
        const RewriteResult rewritten = rewriteNoteLinks(document.body, titles);
        // Gathered before the exit below, because a note in which nothing was rewritten can still
        // have unresolved links.
        for (const QString& label : rewritten.unresolved)
            unresolved.insert(label);
        if (rewritten.rewritten < 1)
            continue;
        document.body = rewritten.text;
        try {
            CoordinatedIO::write(document.serialized(), vault.url(note->destination));
        } catch (const std::exception&) {
            continue; // the note keeps its links as they were; they are not counted
        }
        report.linksRewritten += rewritten.rewritten;
    }
    for (const QString& label : unresolved)
        report.unresolvedLinks.append(label);

    if (notesWithLists >= 1) {
        report.issues.emplace_back(
            ImportIssue::Severity::info, QStringLiteral("Checklist ticks don't survive"),
            QString::number(notesWithLists) + QStringLiteral(" imported ")
                + (notesWithLists == 1 ? QStringLiteral("note has a list") : QStringLiteral("notes have lists"))
                + QStringLiteral(". Apple Notes doesn't mark checklist items in the text it gives Vesk, so a checklist "
                                 "arrives as an ordinary bullet list and which items were ticked is lost. Turning a bullet "
                                 "into a task in Vesk is a matter of typing \"- [ ] \" in front of it."));
    }

    // Looks for notes with neither a file nor a failure, such as one deleted after the listing,
    // for which the body script sent no record. A note whose body or write failed is already among
    // the failures under its title.
    QSet<QString> writtenIDs;
    for (const NoteMeta* note : written)
        writtenIDs.insert(note->id);
    QSet<QString> failedTitles;
    for (const ImportFailure& failure : report.failures)
        failedTitles.insert(failure.sourcePath);
    for (const NoteMeta& note : scan.notes) {
        if (writtenIDs.contains(note.id) || failedTitles.contains(note.title))
            continue;
        report.failures.emplace_back(note.title, QStringLiteral("Apple Notes didn't return this note's contents. It may have "
                                                                "been deleted while the import was running."));
    }

    // Done after the last rewrite, since writing a file gives it a new modification time that
    // would replace the dates from Notes.
    for (const NoteMeta* note : written)
        ImportWriter::applyTimestamps(note->created, note->modified, note->destination, vault);
    try {
        batch.finish();
    } catch (const std::exception&) {
        // Every note is in place; a sync that failed leaves them as the system keeps them.
    }
    report.duration = double(clock.nsecsElapsed()) / 1e9;
    return report;
}

} // namespace vesk
