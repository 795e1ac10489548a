/*
 * Turns one snapshot of the export window's state into the wording, switches, notices and buttons
 * the window shows. `ExportSheetState::of` copies what is needed from the controller and the
 * workspace. The functions after it read only that snapshot, or a format passed to them, and keep
 * no state between calls. The phase picks the header and the footer, while format and scope pick
 * the option switches, the summaries and the finished notice. Because nothing is cached, a changed
 * controller or selection shows up only after a new snapshot is taken and the functions are called
 * again.
 */
#include "Model/Export/ExportSheetTexts.h"

#include "Markdown/CountText.h"
#include "Markdown/UnicodeText.h"
#include "Model/Workspace/Workspace.h"

#include <algorithm>

namespace vesk {

namespace {

using Phase = ExportController::Phase;

// Returns the last part of a path, ignoring one trailing slash: "/home/Work/" and "/home/Work"
// both give "Work". A path without a slash comes back whole, and "/" gives an empty string.
QString lastComponent(const QString& path)
{
    // A negative start counts back from the end of the string. With a trailing slash the search
    // begins one character earlier (-2), otherwise it would find that slash and leave an empty
    // name. When nothing is found the index is -1, so the `mid(0)` below keeps the whole string.
    const qsizetype slash = path.lastIndexOf(u'/', path.endsWith(u'/') ? -2 : -1);
    QString last = path.mid(slash + 1);
    // The search skipped a trailing slash but did not remove it, so "/home/Work/" is still "Work/"
    // here.
    if (last.endsWith(u'/'))
        last.chop(1);
    return last;
}

// Shared by the scope detail and the footer summary, so both word the count the same way.
QString notesCounted(const ExportSheetState& state) { return counttext::counted(state.noteCount, u"note", u"notes"); }

} // namespace

// Everything is stored by value, so the snapshot does not follow later changes in the controller
// or the workspace. A field added to the struct must be filled here too, or the texts will see its
// default.
ExportSheetState ExportSheetState::of(const ExportController& controller, const Workspace& workspace)
{
    ExportSheetState state;
    state.phase = controller.phase();
    state.scope = controller.scope();
    state.format = controller.format();
    state.resolveWikilinks = controller.resolveWikilinks();
    state.includeFrontmatter = controller.includeFrontmatter();
    state.includeAttachments = controller.includeAttachments();
    state.progress = controller.progress();
    state.result = controller.result();
    state.failure = controller.failure();
    state.cancelled = controller.cancelled();
    state.stopping = controller.stopping();
    // Without an open vault the name stays absent rather than empty. `canExport` relies on that
    // absence, and the summaries replace it with a general word.
    if (workspace.vault())
        state.vaultName = lastComponent(workspace.vault()->root());
    state.noteCount = qsizetype(workspace.notes().size());
    state.selectedNote = workspace.selectedNote();
    return state;
}

namespace ExportSheetTexts {

QString headerTitle(const ExportSheetState& state)
{
    // The switch has no default case, so a compiler that checks enum switches can point out a
    // phase added later. The empty return after it covers a value outside the listed ones.
    switch (state.phase) {
    case Phase::configure: return QStringLiteral("Export");
    case Phase::running: return QStringLiteral("Exporting\u2026");
    case Phase::finished: return state.cancelled ? QStringLiteral("Export cancelled") : QStringLiteral("Export finished");
    case Phase::failed: return QStringLiteral("Export didn't finish");
    }
    return {};
}

QString headerSubtitle(const ExportSheetState& state)
{
    switch (state.phase) {
    case Phase::configure: return QStringLiteral("Your notes belong to you. This window is here to prove it.");
    case Phase::running: return QStringLiteral("Nothing lands in the destination until the whole export is built.");
    // One phase covers both a completed and a cancelled export, so `cancelled` has to choose the
    // wording here, as it does in the title.
    case Phase::finished:
        return state.cancelled ? QStringLiteral("Nothing was written \u2014 the export is built aside and only moved "
                                                "into place when it's complete.")
                               : QStringLiteral("Everything asked for is on disk.");
    case Phase::failed: return QStringLiteral("Nothing partial was left behind.");
    }
    return {};
}

QString noteScopeLabel(const ExportSheetState& state)
{
    // An untitled note gets the same plain label as no selection, which avoids a dangling dash
    // with nothing after it.
    if (!state.selectedNote || state.selectedNote->title.isEmpty())
        return QStringLiteral("This note");
    const QString& title = state.selectedNote->title;
    // The length is counted in grapheme clusters, not UTF-16 units, so an accented letter or emoji
    // built from several code points counts once and is never cut in half. A title of 40 is shown
    // whole; one of 41 becomes its first 39 plus the ellipsis, which is 40 again.
    if (unicode::graphemeCount(title) <= 40)
        return QStringLiteral("This note \u2014 ") + title;
    return QStringLiteral("This note \u2014 ") + unicode::graphemePrefix(title, 39).toString() + u'\u2026';
}

QString scopeDetail(const ExportSheetState& state)
{
    if (state.scope == ExportScope::note) {
        // The note scope can be chosen while nothing is selected, so the optional is checked
        // before it is read and the empty case explains what to do instead.
        if (state.selectedNote)
            return QStringLiteral("One file, written from ") + state.selectedNote->relativePath + u'.';
        return QStringLiteral("No note is selected, so there's nothing to export on its own. Choose one in the "
                              "sidebar, or export the whole vault.");
    }
    // Only the vault scope gets this far. The format decides between one file and a mirrored
    // folder, and `pendingSummary` and `destinationMessage` ask the same question so that the
    // three texts agree.
    const QString where = ExportFormats::producesSingleFileForVault(state.format)
        ? QStringLiteral("as a single ") + ExportFormats::displayName(state.format) + QStringLiteral(" file")
        : QStringLiteral("into a folder that mirrors your vault's own structure");
    return notesCounted(state) + QStringLiteral(", ") + where + u'.';
}

QString formatSymbol(ExportFormat format)
{
    switch (format) {
    case ExportFormat::markdown: return QStringLiteral("doc.plaintext");
    case ExportFormat::html: return QStringLiteral("safari");
    case ExportFormat::pdf: return QStringLiteral("doc.richtext");
    case ExportFormat::docx: return QStringLiteral("doc.text");
    case ExportFormat::textBundle: return QStringLiteral("shippingbox");
    case ExportFormat::json: return QStringLiteral("curlybraces");
    }
    return {};
}

std::optional<QString> formatBadge(ExportFormat format)
{
    if (format == ExportFormat::markdown)
        return QStringLiteral("No loss");
    return std::nullopt;
}

// Builds the list from format and scope. Markdown gives three switches for the vault and two for a
// single note, a text bundle gives two, HTML, PDF and DOCX give one, and JSON gives an empty list.
// The order of the blocks is the order of the switches.
std::vector<OptionSwitch> optionSwitches(const ExportSheetState& state)
{
    std::vector<OptionSwitch> switches;
    const bool markdown = state.format == ExportFormat::markdown;
    if (markdown || state.format == ExportFormat::textBundle) {
        switches.push_back(
            {Option::resolveWikilinks, QStringLiteral("Rewrite [[wikilinks]] as standard Markdown links"),
             state.resolveWikilinks
                 ? QStringLiteral("For editors that have never heard of wikilinks. Links that resolve to nothing are "
                                  "left exactly as they are \u2014 inventing a path would look like precision and be "
                                  "a lie.")
                 : QStringLiteral("Off, so the export is a byte-for-byte copy of the files on disk. That is the "
                                  "strongest form of \"your notes are yours\" Vesk can offer."),
             state.resolveWikilinks});
    }
    if (state.format != ExportFormat::json) {
        switches.push_back({Option::includeFrontmatter, QStringLiteral("Include note properties"),
                            markdown ? QStringLiteral("The YAML block at the top of each note. Turning this off drops "
                                                      "tags, dates and anything else you've put there.")
                                     : QStringLiteral("Shown as a table at the top of each exported note."),
                            state.includeFrontmatter});
    }
    // The only switch that depends on scope as well as format: a single-note export does not offer
    // it.
    if (markdown && state.scope == ExportScope::vault) {
        switches.push_back({Option::includeAttachments, QStringLiteral("Copy images and attachments"),
                            QStringLiteral("Leave this on. A Markdown tree whose image links point at files that "
                                           "stayed behind isn't a copy of anything."),
                            state.includeAttachments});
    }
    return switches;
}

ProgressLine progressLine(const ExportSheetState& state)
{
    ProgressLine line;
    const QString name = ExportFormats::displayName(state.format);
    // A total below 1 counts as no measurable progress. That keeps the division below from
    // dividing by zero, and it gives `std::clamp` a valid range, since its upper bound must not be
    // below its lower one.
    if (state.progress && state.progress->total >= 1) {
        const ExportProgress& progress = *state.progress;
        // Keeps the bar within 0 to 1 whatever count is reported: 12 completed of 10 shows "10 of
        // 10" and a fraction of 1, and a negative count shows 0.
        const int done = std::clamp(progress.completed, 0, progress.total);
        line.determinate = true;
        line.fraction = double(done) / double(progress.total);
        line.title = QStringLiteral("Writing ") + name;
        line.value = QString::number(done) + QStringLiteral(" of ") + QString::number(progress.total);
        line.currentPath = progress.currentPath.isEmpty() ? QStringLiteral(" ") : progress.currentPath;
        return line;
    }
    // `determinate` keeps its default of false here, and title, value and path stay empty, so only
    // `building` carries text.
    line.building = QStringLiteral("Building the ") + name.toLower() + u'.';
    return line;
}

Notice runningNotice(const ExportSheetState& state)
{
    if (!state.stopping) {
        return {QStringLiteral("shield.lefthalf.filled"), Tint::accent, QStringLiteral("Stopping now costs you nothing"),
                QStringLiteral("The export is assembled somewhere else and moved into your chosen folder in one step "
                               "at the very end. Cancel it and there is no half-written file left sitting there "
                               "looking finished.")};
    }
    return {QStringLiteral("hand.raised.fill"), Tint::orange, QStringLiteral("Stopping"),
            QStringLiteral("Vesk finishes the note it is on and then stops \u2014 a moment for Markdown, longer for a "
                           "PDF. Nothing reaches your destination folder either way, so there is nothing to clean "
                           "up. The Cancel button is off because the stop is already on its way.")};
}

FinishedCase finishedCase(const ExportSheetState& state)
{
    // Cancellation is tested first, so a cancelled export counts as cancelled even if a result is
    // present. After that only the presence of a result matters: a finished export without one is
    // `lostTrack`.
    if (state.cancelled)
        return FinishedCase::cancelled;
    return state.result ? FinishedCase::written : FinishedCase::lostTrack;
}

// Meant for the two cases without a written result. Every case other than cancelled falls through
// to the lost-track text, so callers must check `finishedCase` first and use `finishedNotice` for
// a written export.
Notice finishedHeadline(const ExportSheetState& state)
{
    if (finishedCase(state) == FinishedCase::cancelled) {
        return {QStringLiteral("xmark.circle.fill"), Tint::orange, QStringLiteral("Export cancelled"),
                QStringLiteral("Nothing was written to the destination folder. Your notes are untouched \u2014 export "
                               "only ever reads them.")};
    }
    return {QStringLiteral("questionmark.circle.fill"), Tint::orange, QStringLiteral("Vesk lost track of this export"),
            QStringLiteral("It finished without reporting where it put anything. Look in the folder you chose before "
                           "running it again. Nothing in your vault changed either way \u2014 export only ever reads "
                           "from it.")};
}

QString resultName(const ExportSheetState& state) { return state.result ? lastComponent(*state.result) : QString(); }

// Removes the last component from the result by length. For "/out/Work/" the name is "Work": the
// trailing slash goes, then four characters, leaving "/out/", and the final step gives "/out".
QString resultFolder(const ExportSheetState& state)
{
    if (!state.result)
        return {};
    const QString name = lastComponent(*state.result);
    QString folder = *state.result;
    // `lastComponent` leaves out a trailing slash, so it must go here before the name's length is
    // cut off. Otherwise the cut would be one character short and leave the first letter of the
    // name behind.
    if (folder.endsWith(u'/'))
        folder.chop(1);
    folder.chop(name.size());
    // The size check keeps the root: for "/note.pdf" the remaining "/" is the folder itself and
    // must not become an empty string.
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

Notice finishedNotice(const ExportSheetState& state)
{
    // The Markdown wording below talks about copies of the files, so every other format leaves
    // here with its own fidelity note.
    if (state.format != ExportFormat::markdown) {
        return {QStringLiteral("info.circle"), Tint::accent, QStringLiteral("What this format carries"),
                ExportFormats::fidelityNote(state.format)
                    + QStringLiteral(" Your original Markdown is still in your vault, unchanged.")};
    }
    // A Markdown export is a copy of the files only while nothing was rewritten and nothing left out: without
    // the properties it is not byte for byte, and says so.
    if (state.resolveWikilinks) {
        QString detail = QStringLiteral("Everything is here, with [[wikilinks]] turned into ordinary Markdown links so "
                                        "any editor follows them. Unresolvable links were left as they were.");
        // Both changes can apply at once. Rewritten links decide the title, and the missing
        // properties are added as a further sentence.
        if (!state.includeFrontmatter)
            detail += QStringLiteral(" The properties block at the top of each note was left out, as you asked.");
        return {QStringLiteral("checkmark.seal"), Tint::green, QStringLiteral("Your notes, with links rewritten"), detail};
    }
    if (!state.includeFrontmatter) {
        return {QStringLiteral("checkmark.seal"), Tint::green, QStringLiteral("Your notes, without their properties"),
                QStringLiteral("The YAML block at the top of each note was left out, as you asked, so these files "
                               "are not byte-for-byte copies. Everything below that block is exactly what Vesk was "
                               "reading.")};
    }
    // Reached only for Markdown with links left alone and properties kept. A new option that
    // alters the written files needs its own branch above, or this text would claim too much.
    return {QStringLiteral("checkmark.seal"), Tint::green, QStringLiteral("Your notes, byte for byte"),
            QStringLiteral("Nothing was reformatted, re-wrapped or re-ordered. Open this folder in any editor and it is "
                           "exactly what Vesk was reading.")};
}

QString pendingSummary(const ExportSheetState& state)
{
    if (state.scope == ExportScope::note) {
        // Mirrors the note case of `canExport`: without a selection the line becomes an
        // instruction, while the export button is disabled.
        if (state.selectedNote)
            return state.selectedNote->title + u'.' + ExportFormats::fileExtension(state.format);
        return QStringLiteral("Select a note, or export the whole vault");
    }
    const QString vault = state.vaultName.value_or(QStringLiteral("Vault"));
    if (ExportFormats::producesSingleFileForVault(state.format))
        return notesCounted(state) + QStringLiteral(" \u2192 ") + vault + u'.' + ExportFormats::fileExtension(state.format);
    return notesCounted(state) + QStringLiteral(" \u2192 ") + vault + QStringLiteral("/ as ")
        + ExportFormats::displayName(state.format);
}

// Decides whether the destination button is enabled. An open vault is required for both scopes;
// then the vault scope needs at least one note and the note scope needs a selection.
bool canExport(const ExportSheetState& state)
{
    if (!state.vaultName)
        return false;
    if (state.scope == ExportScope::vault)
        return state.noteCount >= 1;
    return state.selectedNote.has_value();
}

QString destinationMessage(const ExportSheetState& state)
{
    // The note scope is settled before the vault name is looked up, because its message names
    // neither the vault nor the format.
    if (state.scope == ExportScope::note) {
        return QStringLiteral("Choose where to put the exported note. Vesk names the file after the note and never "
                              "overwrites anything already there.");
    }
    const QString vault = state.vaultName.value_or(QStringLiteral("your vault"));
    if (ExportFormats::producesSingleFileForVault(state.format)) {
        return QStringLiteral("Choose where to put \"") + vault + u'.' + ExportFormats::fileExtension(state.format)
            + QStringLiteral("\". Nothing already in that folder is overwritten.");
    }
    return QStringLiteral("Choose where to put the \"") + vault
        + QStringLiteral("\" folder. Nothing already in that folder is overwritten.");
}

std::vector<FooterButton> footerButtons(const ExportSheetState& state)
{
    switch (state.phase) {
    case Phase::configure:
        // The values are positional and follow the fields of `FooterButton`: label, action,
        // Escape, Return, prominent, borderless, enabled, shortcut. The four flags after the
        // action are all bool, so swapping two of them still compiles and silently changes what a
        // key does.
        return {
            {QStringLiteral("Cancel"), FooterAction::close, true, false, false, false, true, {}},
            {QStringLiteral("Choose Destination\u2026"), FooterAction::chooseDestination, false, true, true, false,
             canExport(state), {}},
        };
    case Phase::running:
        // Once stopping, the same button stays in place with a new label but disabled, so a second
        // cancel request cannot be sent from it.
        return {{state.stopping ? QStringLiteral("Stopping") : QStringLiteral("Cancel"), FooterAction::cancelExport, true,
                 false, false, false, !state.stopping, {}}};
    case Phase::finished: {
        std::vector<FooterButton> buttons;
        // There is only something to show when a path was reported, so cancelled and lost-track
        // exports normally get just the last two buttons.
        if (state.result) {
            buttons.push_back({QStringLiteral("Show in File Manager"), FooterAction::showInFileManager, false, false,
                               false, false, true, QStringLiteral("Ctrl+Shift+R")});
        }
        buttons.push_back({QStringLiteral("Start Over"), FooterAction::startOver, false, false, false, true, true, {}});
        buttons.push_back({QStringLiteral("Done"), FooterAction::close, false, true, true, false, true, {}});
        return buttons;
    }
    case Phase::failed:
        // Here Escape starts over and Return closes, whereas in the configure step Escape is the
        // key that closes.
        return {
            {QStringLiteral("Start Over"), FooterAction::startOver, true, false, false, false, true, {}},
            {QStringLiteral("Done"), FooterAction::close, false, true, true, false, true, {}},
        };
    }
    return {};
}

QString noteGoneMessage()
{
    return QStringLiteral("The note you were exporting is no longer in the vault, so there was nothing to write. Pick "
                          "another note, or export the whole vault.");
}

} // namespace ExportSheetTexts
} // namespace vesk
