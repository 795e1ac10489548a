/*
 * Settles a save against whatever the disk holds by comparing three texts: the baseline, the
 * disk's and the editor's. save() reads the disk, lets decide() pick a case without side effects,
 * and carries it out through the caller's callbacks. A vanished note is looked up in the
 * departures, and a move can lead to a second save() at the new path with the same baseline. The
 * functions that name kept copies and the pattern that recognises them depend on the same marker
 * words, so they must change together.
 */
#include "Watch/ForeignEdit.h"

#include "Vault/VaultFileTypes.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace vesk::ForeignEdit {

namespace {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

// The marker has no closing bracket, so a number can go inside it: "Notes/Idea.md" becomes
// "Notes/Idea (recovered).md", then "Notes/Idea (recovered 2).md".
QString keptCopyPath(const QString& path, const QString& marker, const Exists& exists)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A name's extension follows its last dot; a name that starts with its only dot has none.
    const bool hasExtension = dot > slash + 1;
    const QString base = hasExtension ? path.left(dot) : path;
    const QString extension = hasExtension ? path.mid(dot + 1) : QString();
    const QString kept = VaultFileTypes::isNoteExtension(extension) ? extension : QStringLiteral("md");
    const QString first = base + u' ' + marker + QStringLiteral(").") + kept;
    if (!exists(first))
        return first;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u' ' + marker + u' ' + QString::number(n) + QStringLiteral(").") + kept;
        if (!exists(candidate))
            return candidate;
    }
}

const QRegularExpression& keptCopyPattern()
{
    // Unicode digits, as the pattern's \d means to ICU.
    static const QRegularExpression pattern(QStringLiteral(R"( \((recovered( \d+)?|conflict from .+)\)( \d+)*$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// If the first write throws, its error leaves unchanged and the note has not been written. If the
// second throws, the copy already exists, so the exception carries its path and text along with
// the cause.
Outcome keepBoth(const QString& text, const QString& path, const QString& onDisk, const Write& write,
                 const Exists& exists)
{
    const QString copy = conflictCopyPath(path, exists);
    write(onDisk, copy); // the disk's version is safe before the note is overwritten
    try {
        write(text, path);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        throw CopyKeptButSaveFailed(copy, onDisk, error, describe(error));
    }
    return Outcome::keptBoth(copy);
}

} // namespace

const QString& conflictMarker()
{
    static const QString marker = QStringLiteral("(conflict from another device");
    return marker;
}

const QString& recoveredMarker()
{
    static const QString marker = QStringLiteral("(recovered");
    return marker;
}

CopyKeptButSaveFailed::CopyKeptButSaveFailed(QString copyPath, QString preservedText, std::exception_ptr underlying,
                                             const QString& underlyingDescription)
    : Error(QStringLiteral("The other device's version was kept as \"") + copyPath.section(u'/', -1)
            + QStringLiteral("\", but your text couldn't be saved: ") + underlyingDescription)
    , m_copyPath(std::move(copyPath))
    , m_preservedText(std::move(preservedText))
    , m_underlying(std::move(underlying))
{
}

Decision decide(const std::optional<QString>& baseline, const Disk& onDisk, const QString& incoming)
{
    using Kind = Decision::Kind;
    switch (onDisk.kind) {
    case Disk::Kind::unreadable:
        return {Kind::write, {}};
    case Disk::Kind::gone:
        // Without a baseline the editor never read the note, so a missing file is simply created.
        return {baseline ? Kind::noteGone : Kind::write, {}};
    case Disk::Kind::text:
        break;
    }
    const QString& disk = onDisk.content;
    // From here the order of the tests matters. With baseline "a", disk "a" and editor "b", only
    // the editor changed, so the result is write; disk "b" and editor "a" gives diskWins; disk "b"
    // and editor "c" means both changed, and keepBoth follows unless foldReminderKeys can merge
    // them.
    if (sameText(disk, incoming))
        return {Kind::alreadyOnDisk, {}};
    if (!baseline)
        return {Kind::keepBoth, {}};
    if (sameText(disk, *baseline))
        return {Kind::write, {}};
    if (sameText(incoming, *baseline))
        return {Kind::diskWins, {}};
    if (std::optional<QString> folded = foldReminderKeys(*baseline, disk, incoming))
        return {Kind::merged, *folded};
    return {Kind::keepBoth, {}};
}

Outcome save(const QString& text, const QString& path, const std::optional<QString>& baseline,
             const ReadDisk& readDisk, const Write& write, const Exists& exists, const Departures& departures)
{
    const Disk onDisk = readDisk(path);
    const Decision decision = decide(baseline, onDisk, text);
    switch (decision.kind) {
    case Decision::Kind::write:
        write(text, path);
        return Outcome::wrote();
    case Decision::Kind::alreadyOnDisk:
        return Outcome::alreadyOnDisk();
    case Decision::Kind::diskWins:
        return Outcome::diskWins(onDisk.content);
    case Decision::Kind::merged:
        // The merge can equal the disk's text, and then the file is left alone.
        if (!sameText(decision.text, onDisk.content))
            write(decision.text, path);
        return Outcome::merged(decision.text);
    case Decision::Kind::keepBoth:
        return keepBoth(text, path, onDisk.content, write, exists);
    case Decision::Kind::noteGone:
        break;
    }

    // The note is gone: follow it, or learn it was trashed, or keep the text beside where it was.
    if (std::optional<Departures::Route> route = departures.route(path)) {
        if (exists(route->path)) {
            // The nested save gets its own copy with follows off, and the caller's departures stay
            // as they are. It decides afresh against the text at the new path, so edits made there
            // are weighed too.
            Departures once = departures;
            once.follows = false;
            Outcome inner = save(text, route->path, baseline, readDisk, write, exists, once);
            return Outcome::followedMove(route->path, std::move(inner));
        }
        if (departures.wasTrashed(route->path, route->at))
            return Outcome::noteTrashed();
    }
    // Also reached when a route was found but its target neither exists nor was trashed.
    if (departures.wasTrashed(path, departures.since(path)))
        return Outcome::noteTrashed();
    // The text goes under a new name, so the path the note left is not created again.
    const QString copy = recoveredCopyPath(path, exists);
    write(text, copy);
    return Outcome::keptAsCopy(copy);
}

namespace {

// The lines of `text` with something in them, trimmed.
QStringList filledLines(const QString& text)
{
    // Trimming makes indentation and a carriage return at the line's end irrelevant to the
    // whole-line matches in mayReplaceBurstCopy.
    QStringList lines;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed.toString());
    }
    return lines;
}

QSet<QString> lineSet(const QString& text)
{
    const QStringList lines = filledLines(text);
    return QSet<QString>(lines.begin(), lines.end());
}

} // namespace

// First looks for a copy line found in neither text, then asks whether the disk still shows lines
// only the editor had. Take a copy of the lines "tea" and "old", with baseline and editor both
// "tea" and "mine". A disk of "tea" and "new" loses "old" but lacks "mine", so the copy may be
// replaced; a disk of "tea", "mine" and "new" holds it, so the copy stays.
bool mayReplaceBurstCopy(const QString& copyText, const QString& diskNow, const QString& incoming,
                         const std::optional<QString>& baseline)
{
    // Lines are matched whole first; one that is not may still be inside a longer line (an append written
    // right after a line with no line end joins the two).
    const QSet<QString> disk = lineSet(diskNow);
    const QSet<QString> editor = lineSet(incoming);
    const QSet<QString> copy = lineSet(copyText);
    const auto within = [](const QString& line, const QSet<QString>& lines, const QString& text) {
        return lines.contains(line) || text.contains(line);
    };
    bool loses = false;
    for (const QString& line : copy) {
        if (!within(line, disk, diskNow) && !within(line, editor, incoming)) {
            loses = true;
            break;
        }
    }
    if (!loses)
        return true;
    if (!baseline)
        return false;
    bool editorOnly = false;
    for (const QString& line : filledLines(*baseline)) {
        if (copy.contains(line) || copyText.contains(line))
            continue;
        editorOnly = true;
        if (within(line, disk, diskNow))
            return false; // the other program wrote over the editor's text: its earlier version is not in it
    }
    // With no line of the editor's own to tell the two apart, the copy stays.
    return editorOnly;
}

QString conflictCopyPath(const QString& path, const Exists& exists)
{
    return keptCopyPath(path, conflictMarker(), exists);
}

QString recoveredCopyPath(const QString& path, const Exists& exists)
{
    return keptCopyPath(path, recoveredMarker(), exists);
}

// The match begins at the space before the bracket, so "Idea (recovered 2) 3" gives "Idea".
std::optional<QString> originalStem(const QString& keptCopyStem)
{
    const QRegularExpressionMatch match = keptCopyPattern().match(keptCopyStem);
    if (!match.hasMatch())
        return std::nullopt;
    return keptCopyStem.left(match.capturedStart());
}

bool isKeptCopy(const QString& stem)
{
    return originalStem(stem).has_value();
}

// Looks for the exact conflictMarker() text anywhere in the stem, while isKeptCopy takes any
// "(conflict from ...)" but only at the end.
bool isConflictCopy(const QString& stem)
{
    return stem.contains(conflictMarker());
}

} // namespace vesk::ForeignEdit
