/*
 * Collects one day's notes from the vault and words the request that asks a model to review them.
 * gather lists the vault, picks the day's notes, reads them in parallel and packs them into a
 * DailyReviewContext under a token budget. coverageLine and userMessage then only read that
 * context, one for the person in the chat and one for the model. Notes that couldn't be read and
 * notes that didn't fit are tracked apart, because both texts must say what the model has not
 * seen.
 */
#include "Brain/DailyReview.h"

#include "Brain/ParallelNoteReads.h"
#include "Brain/VaultContext.h"
#include "Brain/VaultPlanner.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"
#include "Vault/VaultTree.h"

#include <QFile>

#include <algorithm>
#include <exception>

namespace vesk {

namespace {

// The date is moved into the given time zone before its day is taken: 23:30 UTC already belongs to
// the next day at UTC+2. An invalid date falls on no day.
bool fallsOnDay(const QDateTime& date, const QDate& day, const QTimeZone& timeZone)
{
    return date.isValid() && date.toTimeZone(timeZone).date() == day;
}

// The note's text, or nothing when it cannot be read.
std::optional<QString> readDailyReviewNote(const QString& path)
{
    try {
        return CoordinatedIO::read(path);
    } catch (const std::exception&) {
        // Catching here limits a failed read to its own entry; gather lists that path in
        // undelivered and carries on.
        return std::nullopt;
    }
}

} // namespace

QString DailyReviewContext::coverageLine() const
{
    if (chunks.empty())
        return QStringLiteral("Nothing from today yet");
    const qsizetype sent = qsizetype(chunks.size());
    QString line;
    if (!omitted.isEmpty()) {
        // The total is sent plus omitted: 3 sent and 2 left out read as "3 of 5". Unreadable notes
        // are not in that total and are counted separately at the end of the line.
        line = QStringLiteral("Reading ") + QString::number(sent) + QStringLiteral(" of ")
            + QString::number(sent + omitted.size()) + QStringLiteral(" notes from today \u2014 too much for one request");
    } else {
        line = QStringLiteral("Reading ") + QString::number(sent) + QStringLiteral(" note")
            + (sent == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" from today");
    }
    // On this system a note that cannot be delivered is one that could not be read (no file is waiting
    // for a sync service to download it).
    if (!undelivered.isEmpty())
        line += QStringLiteral(" \u00B7 ") + QString::number(undelivered.size()) + QStringLiteral(" couldn't be read");
    return line;
}

namespace DailyReview {

DailyReviewContext gather(const Vault& vault, const std::optional<QString>& dailyNotePath, const QDateTime& now,
                          const QTimeZone& timeZone, qint64 budgetTokens)
{
    DailyReviewContext context;
    context.dailyNotePath = dailyNotePath;

    Vault::NotesAndDocuments listing = vault.enumerateNotesAndDocuments();
    const VaultTree tree(listing.notes, vault.emptyFolderPaths(), vault.enumerateAttachments(), listing.documents);
    context.folderPaths = tree.noteDestinations();

    const QDate today = now.toTimeZone(timeZone).date();
    // These pointers refer into listing.notes, so the listing must stay alive and unchanged until
    // the last loop is done.
    std::vector<const Note*> todays;
    for (const Note& note : listing.notes) {
        // The daily note is taken out whatever its dates, so it is neither sent twice nor listed
        // in touchedToday.
        if (dailyNotePath && note.relativePath == *dailyNotePath) {
            context.dailyNoteExists = true;
            continue;
        }
        if (fallsOnDay(note.modified, today, timeZone) || fallsOnDay(note.created, today, timeZone))
            todays.push_back(&note);
    }
    // Sorted by modification date even for notes that qualify only through their creation date.
    // The order decides who gets the budget first.
    std::stable_sort(todays.begin(), todays.end(),
                     [](const Note* a, const Note* b) { return a->modified > b->modified; });

    // Every file is read at once; the budget walk below keeps the order.
    QStringList paths;
    // The daily note must be first in paths: the results are matched to notes purely by position.
    if (context.dailyNoteExists)
        paths.append(*dailyNotePath);
    for (const Note* note : todays)
        paths.append(note->relativePath);
    const auto texts = readInParallel(paths.size(), [&](qsizetype i) { return readDailyReviewNote(vault.url(paths.at(i))); });

    qint64 used = 0;
    // Walks through texts in step with paths. It has to advance for unreadable notes too, or every
    // later note would get another note's text.
    std::size_t next = 0;
    if (context.dailyNoteExists) {
        const std::optional<QString>& text = texts[next++];
        if (!text) {
            context.undelivered.append(*dailyNotePath);
        } else {
            // The daily note is never refused but does use up budget, so one larger than the
            // budget leaves every other readable note omitted.
            used = VaultContextPacker::estimatedTokens(*text);
            // For a path without a slash lastIndexOf gives -1, so mid starts at 0 and the whole
            // path is the name.
            const QString name = dailyNotePath->mid(dailyNotePath->lastIndexOf(u'/') + 1);
            context.chunks.push_back({*dailyNotePath, name, 0, *text, 1.0});
        }
    }
    for (const Note* note : todays) {
        const std::optional<QString>& text = texts[next++];
        // Recorded before the read result is looked at, so touchedToday also holds notes that end
        // up undelivered or omitted.
        context.touchedToday.append(note->relativePath);
        if (!text) {
            context.undelivered.append(note->relativePath);
            continue;
        }
        const qint64 tokens = VaultContextPacker::estimatedTokens(*text);
        // A note that is too large doesn't end the walk. With a budget of 1000, 300 used and notes
        // of 500, 400 and 150, the first fits (800), the second would reach 1200 and is omitted,
        // and the third still fits (950).
        if (used + tokens <= budgetTokens) {
            context.chunks.push_back({note->relativePath, note->title, 0, *text, 1.0});
            used += tokens;
        } else {
            context.omitted.append(note->relativePath);
        }
    }
    return context;
}

const QString& instructions()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QString text = [] {
        QFile file(QStringLiteral(":/vesk/Brain/DailyReviewInstructions.txt"));
        // A review can't be asked for without its prompt, so a missing resource ends the process
        // instead of sending half a prompt.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("The daily review prompt is missing from the core library.");
        // The two texts are joined with nothing between them; any line break needed there has to
        // be at the end of the resource.
        return QString::fromUtf8(file.readAll()) + VaultPlanner::planningInstructions();
    }();
    return text;
}

// Each fact becomes a paragraph of its own. Setup and folders are stated even when there are none,
// while the unread and omitted lists appear only when they have entries.
QString userMessage(const DailyReviewContext& context)
{
    QStringList paragraphs{QStringLiteral("Review my day and close it out.")};
    if (context.dailyNotePath) {
        paragraphs.append(context.dailyNoteExists
                              ? QStringLiteral("Today's daily note: ") + *context.dailyNotePath
                              : QStringLiteral("Today's daily note does not exist yet. Its path would be: ")
                                    + *context.dailyNotePath);
    } else {
        paragraphs.append(QStringLiteral("Daily notes are not set up in this vault."));
    }
    if (context.folderPaths.isEmpty()) {
        paragraphs.append(QStringLiteral("The vault has no folders yet."));
    } else {
        QStringList lines;
        for (const QString& folder : context.folderPaths)
            lines.append(QStringLiteral("- ") + folder + u'/');
        paragraphs.append(QStringLiteral("The vault's folders:\n") + lines.join(u'\n'));
    }
    if (!context.undelivered.isEmpty()) {
        paragraphs.append(QStringLiteral("These notes couldn't be read, so leave them alone: ")
                          + context.undelivered.join(QStringLiteral(", ")));
    }
    // The count covers all omitted notes but at most 50 are named, which bounds the message: for
    // 70 it says 70 and lists the 50 most recently changed.
    if (!context.omitted.isEmpty()) {
        paragraphs.append(QStringLiteral("Also touched today but too much to send (")
                          + QString::number(context.omitted.size())
                          + QStringLiteral(" more notes) \u2014 you have NOT read these, so do not file or rewrite them: ")
                          + context.omitted.mid(0, 50).join(QStringLiteral(", ")));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace DailyReview
} // namespace vesk
