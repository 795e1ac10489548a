/*
 * Builds the import sheet's sentences from the values passed in and keeps no state between calls.
 * counted() joins a number to one of two word forms supplied by the caller, and the source names
 * and hints come from importsource. The switches over the phase have a case for each phase and
 * give an empty string for any other value. Results can still depend on surroundings: byteSize()
 * follows the default locale, and destinationDetail() resolves relative paths against the current
 * directory.
 */
#include "Model/Import/ImportTexts.h"

#include <QFileInfo>
#include <QDir>
#include <QLocale>

#include <cmath>

namespace vesk::importtexts {

QString noun(qint64 count, const QString& singular, const QString& plural)
{
    return count == 1 ? singular : plural;
}

QString counted(qint64 count, const QString& singular, const QString& plural)
{
    return QString::number(count) + u' ' + noun(count, singular, plural);
}

QString byteSize(qint64 bytes)
{
    // Decimal units, as file sizes are shown by the desktop's file managers.
    if (bytes < 1000)
        return counted(bytes, QStringLiteral("byte"), QStringLiteral("bytes"));
    // No decimals below a million bytes and one from there on: 12345 gives "12 kB" and 3400000
    // gives "3.4 MB" in an English locale. The decimal sign is the locale's.
    return QLocale().formattedDataSize(bytes, bytes < 1000 * 1000 ? 0 : 1, QLocale::DataSizeSIFormat);
}

QString duration(double seconds)
{
    // Written as a negation so that NaN ends here too, because comparisons with NaN are false.
    // Zero and negative durations also take this path.
    if (!(seconds >= 1))
        return QStringLiteral("under a second");
    if (seconds < 60)
        return QString::asprintf("%.0f seconds", seconds);
    // Rounding comes before the split into minutes, which keeps the rest between 0 and 59. For
    // example, 119.6 becomes 120 and reads "2 minutes", not "1 minute 60s", and 125.4 reads "2
    // minutes 5s".
    const auto whole = qint64(std::round(seconds)); // halves away from zero
    const qint64 minutes = whole / 60;
    const qint64 rest = whole - 60 * minutes;
    QString text = counted(minutes, QStringLiteral("minute"), QStringLiteral("minutes"));
    if (rest != 0)
        text += u' ' + QString::number(rest) + u's';
    return text;
}

// A requested stop changes the title only in the finished phase. While the import is still running
// the title stays as it was, and headerSubtitle() tells the user about the stop instead.
QString headerTitle(ImportController::Phase phase, ImportSourceKind kind, bool stopRequested)
{
    using Phase = ImportController::Phase;
    switch (phase) {
    case Phase::choose: return QStringLiteral("Import notes");
    case Phase::scanning: return QStringLiteral("Looking at ") + importsource::name(kind) + QStringLiteral("\u2026");
    case Phase::review: return QStringLiteral("Here's what Vesk will do");
    case Phase::running: return QStringLiteral("Importing from ") + importsource::name(kind);
    case Phase::finished: return stopRequested ? QStringLiteral("Import stopped") : QStringLiteral("Import finished");
    case Phase::failed: return QStringLiteral("Import didn't run");
    }
    return {};
}

QString headerSubtitle(ImportController::Phase phase, bool stopRequested)
{
    using Phase = ImportController::Phase;
    switch (phase) {
    case Phase::choose:
        return QStringLiteral("Nothing is written until you've seen exactly what would land, and said yes.");
    case Phase::scanning: return QStringLiteral("Reading the source. Nothing is being written.");
    case Phase::review: return QStringLiteral("Read this before you agree to it \u2014 nothing has been written yet.");
    case Phase::running:
        return stopRequested ? QStringLiteral("Finishing the files it already started.")
                             : QStringLiteral("Writing into your vault.");
    case Phase::finished: return QStringLiteral("What Vesk wrote, and everything it couldn't.");
    case Phase::failed: return QStringLiteral("Your vault is unchanged unless it says otherwise below.");
    }
    return {};
}

QString sourceHint(ImportSourceKind kind)
{
    if (kind == ImportSourceKind::appleNotes)
        return QStringLiteral("Apple Notes can only be read on a Mac with the Notes app.");
    // choices() puts the same hint into each entry of a kind, so the first one serves for all of
    // them.
    return importsource::choices(kind).front().message;
}

QString noVaultDetail(ImportSourceKind kind)
{
    // The sentence fits the other three kinds only: for obsidian it would demand a vault and then
    // say that none is needed.
    return importsource::name(kind)
        + QStringLiteral(" notes have to be written somewhere. Choose a vault folder first \u2014 Obsidian is the one "
                         "source Vesk can open without one.");
}

QString scanningText(ImportSourceKind kind)
{
    if (kind == ImportSourceKind::appleNotes)
        return QStringLiteral("Asking Apple Notes for your notes. Vesk can't continue until it answers.");
    return QStringLiteral("Reading ") + importsource::name(kind)
        + QStringLiteral(" export. Large exports take a moment; nothing is being written to your vault.");
}

QString confirmTitle(const ImportPlan* plan)
{
    if (!plan)
        return QStringLiteral("Import");
    // Tested before the notes are counted, because a plan that copies nothing has no number to
    // promise on the button.
    if (!plan->copiesFiles)
        return QStringLiteral("Open in Place");
    const qsizetype notes = plan->noteCount();
    return QStringLiteral("Import ") + counted(notes, QStringLiteral("Note"), QStringLiteral("Notes"));
}

QString destinationTitle(const ImportPlan& plan)
{
    return plan.copiesFiles ? QStringLiteral("Everything lands in one folder")
                            : QStringLiteral("Vesk will switch to this folder as your vault");
}

QString destinationDetail(const ImportPlan& plan, const std::optional<QString>& vaultRoot)
{
    // Makes a path absolute and removes "." and ".." parts and a trailing slash, so that "/a/b/"
    // and "/a/x/../b" both compare as "/a/b". It works on the text of the path and does not
    // resolve symbolic links.
    const auto standardised = [](const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); };
    if (!plan.copiesFiles) {
        QString replacing;
        // The current vault is mentioned only when a different folder takes its place. With no
        // vault open, or when the source is that same vault, the sentence ends after "reads and
        // writes".
        if (vaultRoot && standardised(*vaultRoot) != standardised(plan.source))
            replacing = QStringLiteral(", in place of ") + QFileInfo(*vaultRoot).fileName();
        // QFileInfo::fileName() is empty for a path that ends in a slash, so the name is taken
        // from the standardised path.
        return QStringLiteral("Nothing is copied. ") + QFileInfo(standardised(plan.source)).fileName()
            + QStringLiteral(" becomes the folder Vesk reads and writes") + replacing + u'.';
    }
    const QString vault = vaultRoot ? QFileInfo(*vaultRoot).fileName() : QStringLiteral("your vault");
    return plan.destinationFolder + QStringLiteral(" \u2014 inside ") + vault
        + QStringLiteral(". Quarantining an import in a single folder means an unwanted one is one folder to delete, "
                         "not a scavenger hunt. Vesk refuses to write there at all if something is already in it.");
}

QString modeExplanation(ObsidianImporter::Mode mode)
{
    if (mode == ObsidianImporter::Mode::openInPlace)
        return QStringLiteral("Vesk makes this folder its vault and reads the files where they are. Nothing is copied, "
                              "moved or rewritten, so there is exactly one copy of every note and no way for the two "
                              "to drift apart. You can keep using Obsidian on the same folder.");
    // Any mode other than openInPlace gets the text about copying.
    return QStringLiteral("Vesk copies the tree into your current vault and leaves the original alone. You end up with "
                          "two independent copies \u2014 edit one and the other goes stale, which is how a trial of a "
                          "new app usually ends in lost work. Pick this only if you want a snapshot.");
}

QString runningStopDetail(const std::optional<QString>& quarantineFolder)
{
    // The folder's presence decides what is promised: with one, the written files can go to the
    // Trash together and the folder is named; without one, the text says there is nothing to undo.
    if (quarantineFolder)
        return QStringLiteral("It's finishing the files it already started. When it's done you can move everything "
                              "it wrote to the Trash in one step \u2014 nothing outside ")
            + *quarantineFolder + QStringLiteral(" is touched.");
    return QStringLiteral("It's finishing what it started. This import doesn't copy anything, so there is nothing to "
                          "undo afterwards.");
}

QString stopExplanation(bool didBeginWriting, bool hasQuarantineFolder, bool cleanupDone)
{
    // Both conditions are needed before the text may speak of written files and the Trash. If
    // either is false the last text is used, and cleanupDone then has no effect.
    if (didBeginWriting && hasQuarantineFolder) {
        if (cleanupDone)
            return QStringLiteral("It couldn't stop mid-write, so what you see below is everything it managed to "
                                  "write \u2014 and you've since moved that folder to the Trash.");
        return QStringLiteral("It couldn't stop mid-write, so what you see below is everything it managed to write. "
                              "Move it all to the Trash if you didn't want it \u2014 that's recoverable, nothing is "
                              "deleted outright.");
    }
    return QStringLiteral("It couldn't stop mid-write, so what you see below is everything it did. Nothing was copied "
                          "into your vault, so there is nothing to undo.");
}

QString failuresLabel(qsizetype count)
{
    // "didn't come across" suits one and many alike, so only the noun changes: "1 file didn't come
    // across", "3 files didn't come across".
    return counted(count, QStringLiteral("file"), QStringLiteral("files")) + QStringLiteral(" didn't come across");
}

QString unresolvedLabel(qsizetype count) { return QString::number(count) + QStringLiteral(" links point at nothing"); }

QString rewrittenLine(int count)
{
    return QString::number(count) + QStringLiteral(" links were rewritten to point at the imported notes.");
}

} // namespace vesk::importtexts
