#pragma once

// Everything the export window decides, as plain functions of its state: the header, the scope control and
// its detail, the format rows' symbols and badge, which option switches show with which help, the progress
// line, the notices of the running and finished steps, the footer's summary and buttons, and whether an
// export can start. The window only draws these, so they are tested without widgets. Pure; any thread.

#include "Export/ExportTypes.h"
#include "Model/Export/ExportController.h"
#include "Vault/Note.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class Workspace;

// A snapshot of what the window reads from its controller and from the workspace.
struct ExportSheetState {
    ExportController::Phase phase = ExportController::Phase::configure;
    ExportScope scope = ExportScope::vault;
    ExportFormat format = ExportFormat::markdown;
    bool resolveWikilinks = false;
    bool includeFrontmatter = true;
    bool includeAttachments = true;
    std::optional<ExportProgress> progress;
    std::optional<QString> result;
    std::optional<QString> failure;
    bool cancelled = false;
    bool stopping = false;
    std::optional<QString> vaultName; // the open vault folder's name; absent while no vault is open
    qsizetype noteCount = 0;          // the workspace's notes
    std::optional<Note> selectedNote; // the note selected in the sidebar

    static ExportSheetState of(const ExportController& controller, const Workspace& workspace);
};

namespace ExportSheetTexts {

enum class Tint { accent, orange, green, red };

// A boxed notice: a symbol (the design's symbol name), its tint, a title and a detail.
struct Notice {
    QString symbol;
    Tint tint = Tint::accent;
    QString title;
    QString detail;
    friend bool operator==(const Notice&, const Notice&) = default;
};

QString headerTitle(const ExportSheetState& state);
QString headerSubtitle(const ExportSheetState& state);

// ---- Configure step ----
// The first segment of the scope control: "This note", or "This note — {title}" with a title of more than
// 40 characters (grapheme clusters) cut to 39 and "…".
QString noteScopeLabel(const ExportSheetState& state);
QString scopeDetail(const ExportSheetState& state);
QString formatSymbol(ExportFormat format);
// "No loss" for Markdown; absent for every other format.
std::optional<QString> formatBadge(ExportFormat format);

enum class Option { resolveWikilinks, includeFrontmatter, includeAttachments };
struct OptionSwitch {
    Option option;
    QString label;
    QString help;
    bool on = false;
    friend bool operator==(const OptionSwitch&, const OptionSwitch&) = default;
};
// The switches shown for the format and scope, in order; the values of hidden ones stay in the controller.
std::vector<OptionSwitch> optionSwitches(const ExportSheetState& state);

// ---- Running step ----
struct ProgressLine {
    bool determinate = false; // a bar of completed/total; else an indeterminate bar and `building`
    double fraction = 0;      // 0..1
    QString title;            // "Writing {format}"
    QString value;            // "{done} of {total}"
    QString currentPath;      // a single space when empty, so the line keeps its height
    QString building;         // "Building the {format}."
};
ProgressLine progressLine(const ExportSheetState& state);
Notice runningNotice(const ExportSheetState& state);

// ---- Finished step ----
enum class FinishedCase { cancelled, lostTrack, written };
FinishedCase finishedCase(const ExportSheetState& state);
// The symbol, headline and detail of the cancelled and lost-track cases.
Notice finishedHeadline(const ExportSheetState& state);
// The written case: the name of what was written, the folder holding it, and what the format carries.
QString resultName(const ExportSheetState& state);
QString resultFolder(const ExportSheetState& state);
Notice finishedNotice(const ExportSheetState& state);

// ---- Footer ----
// The summary beside the buttons, shown in the configure step while a vault is open.
QString pendingSummary(const ExportSheetState& state);
bool canExport(const ExportSheetState& state);
// The message of the destination folder panel.
QString destinationMessage(const ExportSheetState& state);

enum class FooterAction { close, chooseDestination, cancelExport, showInFileManager, startOver };
struct FooterButton {
    QString label;
    FooterAction action;
    bool cancelAction = false;  // Escape presses it
    bool defaultAction = false; // Return presses it
    bool prominent = false;
    bool borderless = false;
    bool enabled = true;
    QString shortcut; // portable key sequence text, e.g. "Ctrl+Shift+R"; empty for none
    friend bool operator==(const FooterButton&, const FooterButton&) = default;
};
// Left to right.
std::vector<FooterButton> footerButtons(const ExportSheetState& state);

// The sentence shown when the note to export went away while the folder panel was open.
QString noteGoneMessage();

} // namespace ExportSheetTexts
} // namespace vesk
