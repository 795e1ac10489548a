// The AppleScript exchange of the Apple Notes importer: the three scripts, their output grammar and the
// error text of a failed script.

#include "Import/AppleNotesImporter.h"

#include <QLocale>
#include <QTimeZone>

namespace vesk {

// Builds the AppleScript texts that ask Notes for its data and turns what they return into
// structs. The listing script emits a record per note and parseListing() numbers them; the count
// goes through batches() to bodyScript() and attachmentScript(), whose outputs go to parseBodies()
// and parseAttachmentRecords(). Scripts and parsers share an agreement but no code: the
// separators, the error marker and the order of fields, so a change on one side must be made on
// the other. Nothing here keeps state between calls.
const QString AppleNotesImporter::recordSeparator = QString(QChar(0x1E));
const QString AppleNotesImporter::unitSeparator = QString(QChar(0x1F));
const QString AppleNotesImporter::groupSeparator = QString(QChar(0x1D));
// The scripts spell this marker out in their own text, so a new value must also go into
// bodyScript() and attachmentScript(), or error messages would be read as note bodies and file
// paths.
const QString AppleNotesImporter::errorMarker = QStringLiteral("<!--vesk-error-->");

namespace {

// Lines of a script, each with its nesting level (one tab per level), joined with line feeds.
QString appleScriptLines(std::initializer_list<std::pair<int, QString>> lines)
{
    QStringList joined;
    for (const auto& [level, line] : lines)
        joined.append(QString(level, u'\t') + line);
    return joined.join(u'\n');
}

// Binds US, RS and GS by decimal code: 31, 30 and 29 are 0x1F, 0x1E and 0x1D, the values of the
// constants above. The lines that build records use these names, so the header has to come before
// them.
QString appleScriptHeader()
{
    return QStringLiteral("set US to (character id 31)\nset RS to (character id 30)\nset GS to (character id 29)");
}

// Closes, innermost first, the blocks that appleScriptRangeOpening() opens; the two are used as a
// pair around lines of level 3. With RS as delimiter, turning the list into a string puts one RS
// between records and none at the end.
QString appleScriptClosing()
{
    return appleScriptLines({{2, QStringLiteral("end repeat")},
                             {1, QStringLiteral("end tell")},
                             {0, QStringLiteral("end timeout")},
                             {0, QStringLiteral("set AppleScript's text item delimiters to RS")},
                             {0, QStringLiteral("return out as string")}});
}

// Both bounds are included and count from 1, as AppleScript numbers elements. The timeout is
// raised because AppleScript by default gives up on a command after two minutes.
QString appleScriptRangeOpening(int from, int to)
{
    return appleScriptLines({{0, QStringLiteral("set out to {}")},
                             {0, QStringLiteral("with timeout of 600 seconds")},
                             {1, QStringLiteral("tell application \"Notes\"")},
                             {2, QStringLiteral("repeat with i from %1 to %2").arg(from).arg(to)}});
}

bool isLineBreakOrSpace(QChar c)
{
    return c.isSpace();
}

QString appleTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isLineBreakOrSpace(text[start]))
        ++start;
    while (end > start && isLineBreakOrSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Each record has eight fields: id, title, folders, account, created, modified, lock flag and
// attachment count, the order in which parseListing() indexes them. Separate try blocks let a note
// that refuses one property still send the others, with a default in its place.
QString AppleNotesImporter::listingScript()
{
    // Dates are put together from their numbers because the text AppleScript makes of a date
    // follows the regional settings. 5 March 2024, 9:07:03 becomes 2024-03-05T09:07:03, the form
    // parseDate() expects; an unreadable date becomes an empty string. The handlers are called
    // through "my", since a plain call inside the tell block would go to Notes.
    const QString handlers = appleScriptLines({
        {0, QStringLiteral("on pad2(n)")},
        {1, QStringLiteral("set s to (n as integer) as string")},
        {1, QStringLiteral("if (length of s) < 2 then set s to \"0\" & s")},
        {1, QStringLiteral("return s")},
        {0, QStringLiteral("end pad2")},
        {0, QString()},
        {0, QStringLiteral("on isoDate(d)")},
        {1, QStringLiteral("try")},
        {2, QStringLiteral("set y to (year of d) as integer")},
        {2, QStringLiteral("set mo to (month of d) as integer")},
        {2, QStringLiteral("set dd to (day of d) as integer")},
        {2, QStringLiteral("set hh to (hours of d) as integer")},
        {2, QStringLiteral("set mi to (minutes of d) as integer")},
        {2, QStringLiteral("set ss to (seconds of d) as integer")},
        {2, QStringLiteral("return (y as string) & \"-\" & my pad2(mo) & \"-\" & my pad2(dd) & \"T\" & my pad2(hh) & \":\" & "
                           "my pad2(mi) & \":\" & my pad2(ss)")},
        {1, QStringLiteral("on error")},
        {2, QStringLiteral("return \"\"")},
        {1, QStringLiteral("end try")},
        {0, QStringLiteral("end isoDate")},
    });
    // The folder walk puts each parent's name in front, so a note in B inside A gives A, GS, B. It
    // ends at the account or after 32 steps, and an error on the way up keeps the names gathered
    // so far. A note without a readable id still sends a record, with that field empty: the range
    // scripts address notes by number, and a dropped record would shift all that follow.
    const QString body = appleScriptLines({
        {0, QStringLiteral("set out to {}")},
        {0, QStringLiteral("with timeout of 600 seconds")},
        {1, QStringLiteral("tell application \"Notes\"")},
        {2, QStringLiteral("repeat with n in notes")},
        {3, QStringLiteral("set theID to \"\"")},
        {3, QStringLiteral("try")},
        {4, QStringLiteral("set theID to (id of n) as string")},
        {3, QStringLiteral("end try")},
        {3, QStringLiteral("if theID is not \"\" then")},
        {4, QStringLiteral("set theName to \"Untitled\"")},
        {4, QStringLiteral("try")},
        {5, QStringLiteral("set theName to (name of n) as string")},
        {4, QStringLiteral("end try")},
        {4, QStringLiteral("set theFolder to \"\"")},
        {4, QStringLiteral("set theAccount to \"\"")},
        {4, QStringLiteral("try")},
        {5, QStringLiteral("set theBox to container of n")},
        {5, QStringLiteral("set theFolder to (name of theBox) as string")},
        {5, QStringLiteral("set theUp to theBox")},
        {5, QStringLiteral("repeat 32 times")},
        {6, QStringLiteral("set theUp to container of theUp")},
        {6, QStringLiteral("if (class of theUp) is account then")},
        {7, QStringLiteral("set theAccount to (name of theUp) as string")},
        {7, QStringLiteral("exit repeat")},
        {6, QStringLiteral("end if")},
        {6, QStringLiteral("set theFolder to ((name of theUp) as string) & GS & theFolder")},
        {5, QStringLiteral("end repeat")},
        {4, QStringLiteral("end try")},
        {4, QStringLiteral("set theCD to \"\"")},
        {4, QStringLiteral("set theMD to \"\"")},
        {4, QStringLiteral("try")},
        {5, QStringLiteral("set theCD to my isoDate(creation date of n)")},
        {4, QStringLiteral("end try")},
        {4, QStringLiteral("try")},
        {5, QStringLiteral("set theMD to my isoDate(modification date of n)")},
        {4, QStringLiteral("end try")},
        {4, QStringLiteral("set theLock to \"0\"")},
        {4, QStringLiteral("try")},
        {5, QStringLiteral("if (password protected of n) then set theLock to \"1\"")},
        {4, QStringLiteral("end try")},
        {4, QStringLiteral("set theAtt to \"0\"")},
        {4, QStringLiteral("try")},
        {5, QStringLiteral("set theAtt to ((count of attachments of n) as string)")},
        {4, QStringLiteral("end try")},
        {4, QStringLiteral("set end of out to theID & US & theName & US & theFolder & US & theAccount & US & theCD & US & "
                           "theMD & US & theLock & US & theAtt")},
        {3, QStringLiteral("else")},
        {4, QStringLiteral("set end of out to \"\" & US & \"\" & US & \"\" & US & \"\" & US & \"\" & US & \"\" & US & \"0\" & US & "
                           "\"0\"")},
        {3, QStringLiteral("end if")},
        {2, QStringLiteral("end repeat")},
        {1, QStringLiteral("end tell")},
        {0, QStringLiteral("end timeout")},
        {0, QStringLiteral("set AppleScript's text item delimiters to RS")},
        {0, QStringLiteral("return out as string")},
    });
    return handlers + QStringLiteral("\n\n") + appleScriptHeader() + u'\n' + body;
}

// The outer try skips a note that is gone or has no readable id; it sends no record, and run()
// later reports it as not returned. The inner try keeps the id when just the body fails and sends
// the marker and the message instead of the HTML.
QString AppleNotesImporter::bodyScript(int from, int to)
{
    return appleScriptHeader() + u'\n' + appleScriptRangeOpening(from, to) + u'\n'
        + appleScriptLines({
            {3, QStringLiteral("try")},
            {4, QStringLiteral("set theNote to note i")},
            {4, QStringLiteral("set theID to (id of theNote) as string")},
            {4, QStringLiteral("set theBody to \"\"")},
            {4, QStringLiteral("try")},
            {5, QStringLiteral("set theBody to (body of theNote) as string")},
            {4, QStringLiteral("on error errMsg")},
            {5, QStringLiteral("set theBody to \"<!--vesk-error-->\" & errMsg")},
            {4, QStringLiteral("end try")},
            {4, QStringLiteral("set end of out to theID & US & theBody")},
            {3, QStringLiteral("end try")},
        })
        + u'\n' + appleScriptClosing();
}

// Files are named by note position and attachment number, so the second attachment of note 3 is
// saved as att-3-2 and batches sharing a directory don't collide. The attachment's own name
// travels in the record. The directory is placed in a quoted AppleScript string as it stands, so
// it must be an absolute path without quotes or backslashes.
QString AppleNotesImporter::attachmentScript(int from, int to, const QString& directory)
{
    return appleScriptHeader() + u'\n' + appleScriptRangeOpening(from, to) + u'\n'
        + appleScriptLines({
            {3, QStringLiteral("try")},
            {4, QStringLiteral("set theNote to note i")},
            {4, QStringLiteral("set c to (count of attachments of theNote)")},
            {4, QStringLiteral("if c > 0 then")},
            {5, QStringLiteral("set theID to (id of theNote) as string")},
            {5, QStringLiteral("repeat with j from 1 to c")},
            {6, QStringLiteral("set theName to \"\"")},
            {6, QStringLiteral("try")},
            {7, QStringLiteral("set theName to (name of attachment j of theNote) as string")},
            {6, QStringLiteral("end try")},
            {6, QStringLiteral("set thePath to \"") + directory + QStringLiteral("/att-\" & i & \"-\" & j")},
            {6, QStringLiteral("try")},
            {7, QStringLiteral("save (attachment j of theNote) in (POSIX file thePath)")},
            {7, QStringLiteral("set end of out to theID & US & theName & US & thePath")},
            {6, QStringLiteral("on error errMsg")},
            {7, QStringLiteral("set end of out to theID & US & theName & US & \"<!--vesk-error-->\" & errMsg")},
            {6, QStringLiteral("end try")},
            {5, QStringLiteral("end repeat")},
            {4, QStringLiteral("end if")},
            {3, QStringLiteral("end try")},
        })
        + u'\n' + appleScriptClosing();
}

// A count of 60 gives (1, 25), (26, 50) and (51, 60), the last one cut by std::min. Zero gives no
// ranges.
std::vector<std::pair<int, int>> AppleNotesImporter::batches(int sourceCount)
{
    std::vector<std::pair<int, int>> result;
    for (int start = 0; start < sourceCount; start += 25)
        result.emplace_back(start + 1, std::min(start + 25, sourceCount));
    return result;
}

AppleNotesImporter::Listing AppleNotesImporter::parseListing(const QString& output)
{
    Listing listing;
    for (const QString& record : output.split(recordSeparator)) {
        const QStringList fields = record.split(unitSeparator);
        // Empty output splits into one record with a single field, which is skipped here, so a
        // library without notes has a sourceCount of 0. The eighth field, the attachment count,
        // may be absent.
        if (fields.size() < 7)
            continue;
        // Raised before the id is checked, because a record without an id still takes up a
        // position. If the second of three has none, the entries get positions 1 and 3, matching
        // note 1 and note 3 in the range scripts.
        ++listing.sourceCount;
        if (fields[0].isEmpty())
            continue;
        ListingEntry entry;
        entry.position = listing.sourceCount;
        entry.id = fields[0];
        entry.title = fields[1].isEmpty() ? QStringLiteral("Untitled") : fields[1];
        if (!fields[2].isEmpty()) {
            for (const QString& part : fields[2].split(groupSeparator)) {
                if (!appleTrimmed(part).isEmpty())
                    entry.folderPath.append(part);
            }
        }
        entry.account = appleTrimmed(fields[3]);
        entry.created = parseDate(fields[4]);
        entry.modified = parseDate(fields[5]);
        entry.locked = fields[6] == QLatin1String("1");
        if (fields.size() > 7) {
            bool ok = false;
            const int count = fields[7].toInt(&ok, 10);
            // toInt() accepts a leading plus sign, which is refused here; such a field counts as 0
            // attachments, as does one that isn't a number.
            entry.attachments = ok && !fields[7].startsWith(u'+') ? count : 0;
        }
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

std::vector<std::pair<QString, QString>> AppleNotesImporter::parseBodies(const QString& output)
{
    std::vector<std::pair<QString, QString>> bodies;
    for (const QString& record : output.split(recordSeparator)) {
        // The first separator ends the id and all that follows is the body, later separators
        // included. A record that ends at its separator gives an empty body, not a skipped note.
        const qsizetype cut = record.indexOf(unitSeparator);
        if (cut < 0)
            continue;
        bodies.emplace_back(record.left(cut), record.mid(cut + 1));
    }
    return bodies;
}

std::vector<AppleNotesImporter::SavedAttachment> AppleNotesImporter::parseAttachmentRecords(const QString& output)
{
    std::vector<SavedAttachment> saved;
    for (const QString& record : output.split(recordSeparator)) {
        const QStringList fields = record.split(unitSeparator);
        if (fields.size() < 3)
            continue;
        SavedAttachment attachment;
        attachment.noteID = appleTrimmed(fields[0]);
        if (attachment.noteID.isEmpty())
            continue;
        attachment.name = fields[1];
        // Joined again so that a separator inside a path or message doesn't cut it short. The
        // marker at the start decides whether error or path is set; the other stays without a
        // value.
        const QString rest = fields.mid(2).join(unitSeparator);
        if (rest.startsWith(errorMarker))
            attachment.error = appleTrimmed(rest.mid(errorMarker.size()));
        else
            attachment.path = rest;
        saved.push_back(std::move(attachment));
    }
    return saved;
}

std::optional<QDateTime> AppleNotesImporter::parseDate(const QString& text)
{
    const QString trimmed = appleTrimmed(text);
    // The pattern covers 19 characters: ten for the date, the T and eight for the time. Anything
    // after them is ignored, and the empty string that isoDate returns on an error ends here.
    if (trimmed.size() < 19)
        return std::nullopt;
    QDateTime date = QLocale::c().toDateTime(trimmed.left(19), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!date.isValid())
        return std::nullopt;
    // The text carries no zone, so the clock reading is kept and tied to this machine's zone, not
    // converted.
    date.setTimeZone(QTimeZone::systemTimeZone());
    return date;
}

// The first match wins, and the text alone decides; the exit status isn't consulted. Error numbers
// are matched because they stay the same when the message is in another language. The wording is a
// second way to recognise a denied permission, in both English spellings.
ImportError AppleNotesImporter::translate(const QString& errorText, int /*status*/)
{
    const QString text = appleTrimmed(errorText);
    const QString lower = text.toLower();
    if (text.contains(QLatin1String("-1743")) || lower.contains(QLatin1String("not authorized to send apple events"))
        || lower.contains(QLatin1String("not authorised to send apple events"))) {
        return ImportError::automationDenied(
            QStringLiteral("Vesk doesn't have permission to read Apple Notes.\n\nOpen System Settings \u2192 Privacy & "
                           "Security \u2192 Automation, find Vesk, and turn on Notes. If Vesk isn't listed there, quit Vesk "
                           "and try the import again so macOS asks you."));
    }
    if (text.contains(QLatin1String("-1728"))) {
        return ImportError::unreadableSource(QStringLiteral("Apple Notes couldn't find one of the notes \u2014 it may have "
                                                            "been deleted while the import was running. Try again."));
    }
    if (text.contains(QLatin1String("-600")) || text.contains(QLatin1String("-609"))) {
        return ImportError::unreadableSource(
            QStringLiteral("Apple Notes isn't running and couldn't be started. Open Notes, then try the import again."));
    }
    if (text.contains(QLatin1String("-1712"))) {
        return ImportError::unreadableSource(QStringLiteral("Apple Notes took too long to answer. This usually means a very "
                                                            "large library \u2014 try again, and leave Notes open while it runs."));
    }
    // The text is already trimmed, so this stays empty just when the script gave no error text at
    // all.
    QString firstLine;
    for (const QString& line : text.split(u'\n')) {
        if (!line.isEmpty()) {
            firstLine = line;
            break;
        }
    }
    return ImportError::toolFailed(QStringLiteral("Apple Notes returned an error: ")
                                   + (firstLine.isEmpty() ? QStringLiteral("unknown error") : firstLine.left(300)));
}

} // namespace vesk
