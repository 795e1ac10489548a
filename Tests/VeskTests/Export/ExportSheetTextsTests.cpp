// What the export window says and offers, as functions of its state: tables of cases per text.

#include "Model/Export/ExportSheetTexts.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::ExportSheetTexts;
using Phase = ExportController::Phase;

namespace {

// Only the two fields these tests vary are set. The title feeds the label of the note segment, the
// relative path the sentence saying which file is exported.
Note selected(const QString& title, const QString& path)
{
    Note note;
    note.title = title;
    note.relativePath = path;
    return note;
}

// A state with a vault open; each test then changes only the fields it is about, so the others
// keep their defaults. The name matters: the state built without one further down cannot export,
// although it has notes and a selected note.
ExportSheetState openVault(qsizetype notes = 12, const QString& name = QStringLiteral("Notes"))
{
    ExportSheetState state;
    state.vaultName = name;
    state.noteCount = notes;
    return state;
}

} // namespace

TEST(ExportSheetTexts, HeaderFollowsThePhase)
{
    struct Row {
        Phase phase;
        // Tells the two finished rows apart: a cancelled export also ends in the finished phase,
        // so the header has to look at both values.
        bool cancelled;
        const char* title;
        const char* subtitle;
    };
    const Row rows[] = {
        {Phase::configure, false, "Export", "Your notes belong to you. This window is here to prove it."},
        {Phase::running, false, "Exporting…", "Nothing lands in the destination until the whole export is built."},
        {Phase::finished, true, "Export cancelled",
         "Nothing was written — the export is built aside and only moved into place when it's complete."},
        {Phase::finished, false, "Export finished", "Everything asked for is on disk."},
        {Phase::failed, false, "Export didn't finish", "Nothing partial was left behind."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ExportSheetState state = openVault();
        state.phase = row.phase;
        state.cancelled = row.cancelled;
        // The expected texts hold characters outside ASCII, such as the ellipsis and the dash, so
        // the narrow literals are decoded explicitly as UTF-8 before comparing.
        EXPECT_EQ(headerTitle(state), QString::fromUtf8(row.title));
        EXPECT_EQ(headerSubtitle(state), QString::fromUtf8(row.subtitle));
    }
}

TEST(ExportSheetTexts, NoteSegmentCutsTitlesPastFortyCharacters)
{
    const QString forty(40, u'a');
    const QString fortyOne(41, u'b');
    // 41 user-perceived characters, each an "e" with a combining acute: cut between clusters, never inside one.
    QString decomposed;
    // Each round appends two UTF-16 units that a reader sees as one character, so the title is 82
    // units long but counts as 41 characters. A limit measured in units would give a different cut
    // from the one expected below.
    for (int i = 0; i < 41; ++i)
        decomposed += QStringLiteral("e\u0301");
    struct Row {
        const char* name;
        std::optional<Note> note;
        QString expected;
    };
    // Forty characters fit whole. From 41 on, 39 are kept and the ellipsis takes the fortieth
    // place. For the clusters that is 39 times 2, or 78 units; cutting at 39 units would leave 19
    // whole characters and a bare "e" without its accent. An empty title is treated like no note,
    // so the label never ends in a dangling dash.
    const Row rows[] = {
        {"no note selected", std::nullopt, QStringLiteral("This note")},
        {"an empty title", selected(QString(), QStringLiteral(".md")), QStringLiteral("This note")},
        {"40 characters, whole", selected(forty, QStringLiteral("a.md")), QStringLiteral("This note — ") + forty},
        {"41 characters, cut", selected(fortyOne, QStringLiteral("b.md")),
         QStringLiteral("This note — ") + QString(39, u'b') + u'…'},
        {"41 clusters of two units", selected(decomposed, QStringLiteral("e.md")),
         QStringLiteral("This note — ") + decomposed.left(78) + u'…'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExportSheetState state = openVault();
        state.selectedNote = row.note;
        EXPECT_EQ(noteScopeLabel(state), row.expected);
    }
}

// Four functions are asked about the same state in each row, so that the detail, the summary, the
// panel's message and whether export is possible cannot drift apart for one combination of scope,
// format and count.
TEST(ExportSheetTexts, ScopeDetailSummaryAndPanelMessageFollowScopeFormatAndCount)
{
    struct Row {
        const char* name;
        ExportScope scope;
        ExportFormat format;
        // Only the vault texts use the count. The note rows have 12 notes as well, yet speak of
        // one file.
        qsizetype notes;
        std::optional<Note> note;
        const char* detail;
        const char* summary;
        const char* message;
        bool canExport;
    };
    const Note groceries = selected(QStringLiteral("Groceries"), QStringLiteral("Home/Groceries.md"));
    // Only a count of 1 takes the singular; 0 is plural and also disables the export. JSON is
    // named as one file, "Notes.json", where the other vault rows name a folder, "Notes/", and the
    // format. In note scope the summary is the file name with the format's extension,
    // "Groceries.md" or "Groceries.pdf". Without a note the detail and summary change and export
    // is disabled, but the panel's message stays the same.
    const Row rows[] = {
        {"twelve notes as Markdown", ExportScope::vault, ExportFormat::markdown, 12, std::nullopt,
         "12 notes, into a folder that mirrors your vault's own structure.", "12 notes → Notes/ as Markdown",
         "Choose where to put the \"Notes\" folder. Nothing already in that folder is overwritten.", true},
        {"one note, singular", ExportScope::vault, ExportFormat::docx, 1, std::nullopt,
         "1 note, into a folder that mirrors your vault's own structure.", "1 note → Notes/ as Word document",
         "Choose where to put the \"Notes\" folder. Nothing already in that folder is overwritten.", true},
        {"no notes, plural and disabled", ExportScope::vault, ExportFormat::markdown, 0, std::nullopt,
         "0 notes, into a folder that mirrors your vault's own structure.", "0 notes → Notes/ as Markdown",
         "Choose where to put the \"Notes\" folder. Nothing already in that folder is overwritten.", false},
        {"the vault as one JSON file", ExportScope::vault, ExportFormat::json, 12, std::nullopt,
         "12 notes, as a single JSON file.", "12 notes → Notes.json",
         "Choose where to put \"Notes.json\". Nothing already in that folder is overwritten.", true},
        {"a selected note", ExportScope::note, ExportFormat::markdown, 12, groceries,
         "One file, written from Home/Groceries.md.", "Groceries.md",
         "Choose where to put the exported note. Vesk names the file after the note and never overwrites anything "
         "already there.",
         true},
        {"a selected note as PDF", ExportScope::note, ExportFormat::pdf, 12, groceries,
         "One file, written from Home/Groceries.md.", "Groceries.pdf",
         "Choose where to put the exported note. Vesk names the file after the note and never overwrites anything "
         "already there.",
         true},
        {"note scope without a note", ExportScope::note, ExportFormat::markdown, 12, std::nullopt,
         "No note is selected, so there's nothing to export on its own. Choose one in the sidebar, or export the "
         "whole vault.",
         "Select a note, or export the whole vault",
         "Choose where to put the exported note. Vesk names the file after the note and never overwrites anything "
         "already there.",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExportSheetState state = openVault(row.notes);
        state.scope = row.scope;
        state.format = row.format;
        state.selectedNote = row.note;
        EXPECT_EQ(scopeDetail(state), QString::fromUtf8(row.detail));
        EXPECT_EQ(pendingSummary(state), QString::fromUtf8(row.summary));
        EXPECT_EQ(destinationMessage(state), QString::fromUtf8(row.message));
        EXPECT_EQ(canExport(state), row.canExport);
    }

    ExportSheetState none; // no vault open: nothing can be exported, and the texts fall back
    // Notes and a selected note are both present, so the missing vault is the only reason left for
    // canExport() to refuse, in either scope.
    none.noteCount = 3;
    none.selectedNote = groceries;
    EXPECT_FALSE(canExport(none));
    none.scope = ExportScope::note;
    EXPECT_FALSE(canExport(none));
    none.scope = ExportScope::vault;
    // The two fallbacks differ: the summary uses "Vault" as a folder name, the message the phrase
    // "your vault". The format was never set, so this also shows that a fresh state starts with
    // Markdown.
    EXPECT_EQ(pendingSummary(none), QStringLiteral("3 notes → Vault/ as Markdown"));
    EXPECT_EQ(destinationMessage(none),
              QStringLiteral("Choose where to put the \"your vault\" folder. Nothing already in that folder is overwritten."));
}

// Compares the list of switches itself, then the help texts, which depend on the format and on
// whether a switch is on.
TEST(ExportSheetTexts, OptionSwitchesShownPerFormatAndScope)
{
    using O = Option;
    struct Row {
        ExportFormat format;
        ExportScope scope;
        std::vector<Option> shown;
    };
    // Order counts as well, since whole vectors are compared. Going from vault to note scope in
    // Markdown drops only the attachments switch. TextBundle offers wikilinks but no attachments
    // switch, and JSON offers nothing, so for JSON the list is empty and must not be indexed.
    const Row rows[] = {
        {ExportFormat::markdown, ExportScope::vault, {O::resolveWikilinks, O::includeFrontmatter, O::includeAttachments}},
        {ExportFormat::markdown, ExportScope::note, {O::resolveWikilinks, O::includeFrontmatter}},
        {ExportFormat::html, ExportScope::vault, {O::includeFrontmatter}},
        {ExportFormat::pdf, ExportScope::vault, {O::includeFrontmatter}},
        {ExportFormat::docx, ExportScope::vault, {O::includeFrontmatter}},
        {ExportFormat::textBundle, ExportScope::vault, {O::resolveWikilinks, O::includeFrontmatter}},
        {ExportFormat::json, ExportScope::vault, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(qPrintable(ExportFormats::displayName(row.format)));
        ExportSheetState state = openVault();
        state.format = row.format;
        state.scope = row.scope;
        std::vector<Option> shown;
        // Only the identity of each switch is collected. The help texts vary with the state and
        // are checked separately below.
        for (const OptionSwitch& item : optionSwitches(state))
            shown.push_back(item.option);
        EXPECT_EQ(shown, row.shown);
    }

    ExportSheetState state = openVault();
    state.resolveWikilinks = true;
    // The indexes rely on the order checked above: wikilinks first, frontmatter second. The help
    // of the wikilinks switch describes what its present setting does, so it changes with
    // resolveWikilinks.
    EXPECT_TRUE(optionSwitches(state)[0].help.startsWith(QStringLiteral("For editors that have never heard")));
    state.resolveWikilinks = false;
    EXPECT_TRUE(optionSwitches(state)[0].help.startsWith(QStringLiteral("Off, so the export is a byte-for-byte copy")));
    EXPECT_TRUE(optionSwitches(state)[1].help.startsWith(QStringLiteral("The YAML block")));
    state.format = ExportFormat::html;
    // HTML has no wikilinks switch, so frontmatter moves up to index 0. Its help differs from the
    // Markdown one because there the properties are shown as a table, not kept as a YAML block.
    EXPECT_EQ(optionSwitches(state)[0].help, QStringLiteral("Shown as a table at the top of each exported note."));
}

TEST(ExportSheetTexts, ProgressLineForEachKindOfReport)
{
    struct Row {
        const char* name;
        ExportFormat format;
        std::optional<ExportProgress> progress;
        // Decides which of the other fields are filled. When false, the fraction is 0, value and
        // path are empty and `building` holds a sentence; when true, `building` is empty and the
        // count is shown.
        bool determinate;
        double fraction;
        const char* value;
        const char* currentPath;
        const char* building;
    };
    // A total of 0 gives nothing to divide by, so it is handled like no report at all. 2 of 4
    // gives 0.5. A count past the total is held to it: 5 of 3 reads "3 of 3" with a fraction of
    // 1.0 and not 1.67. A report without a path yields a single space, not an empty string, so a
    // comparison with empty would fail there.
    const Row rows[] = {
        {"no report yet", ExportFormat::pdf, std::nullopt, false, 0, "", "", "Building the pdf."},
        {"a total of 0", ExportFormat::docx, ExportProgress{0, 0, {}}, false, 0, "", "", "Building the word document."},
        {"half way", ExportFormat::markdown, ExportProgress{2, 4, QStringLiteral("A/B.md")}, true, 0.5, "2 of 4",
         "A/B.md", ""},
        {"completed past the total", ExportFormat::markdown, ExportProgress{5, 3, {}}, true, 1.0, "3 of 3", " ", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExportSheetState state = openVault();
        state.phase = Phase::running;
        state.format = row.format;
        state.progress = row.progress;
        const ProgressLine line = progressLine(state);
        EXPECT_EQ(line.determinate, row.determinate);
        EXPECT_DOUBLE_EQ(line.fraction, row.fraction);
        EXPECT_EQ(line.value, QString::fromUtf8(row.value));
        EXPECT_EQ(line.currentPath, QString::fromUtf8(row.currentPath));
        EXPECT_EQ(line.building, QString::fromUtf8(row.building));
        // The title is compared only for counted progress. The table has no column for it, because
        // it can be built from the format's display name.
        if (row.determinate) {
            EXPECT_EQ(line.title, QStringLiteral("Writing ") + ExportFormats::displayName(row.format));
        }
    }
}

// The promise of an exact copy may be made only for Markdown with links untouched and properties
// kept; changing either of the two switches, or the format, must take it away.
TEST(ExportSheetTexts, FinishedStepSaysByteForByteOnlyWhenItIs)
{
    struct Row {
        const char* name;
        ExportFormat format;
        bool resolveWikilinks;
        bool includeFrontmatter;
        const char* title;
        // Only a fragment that has to occur somewhere in the detail, not the whole text, so the
        // wording around it can change without breaking the row.
        const char* detailMentions;
        bool saysByteForByte;
    };
    // When both switches alter the notes, the rewritten links decide the title and the missing
    // properties are mentioned in the detail. Word takes neither title: its notice tells what the
    // format leaves behind and that the original Markdown in the vault is unchanged.
    const Row rows[] = {
        {"Markdown as it is", ExportFormat::markdown, false, true, "Your notes, byte for byte", "Nothing was reformatted",
         true},
        {"Markdown without properties", ExportFormat::markdown, false, false, "Your notes, without their properties",
         "left out", false},
        {"Markdown with links rewritten", ExportFormat::markdown, true, true, "Your notes, with links rewritten",
         "Unresolvable links were left as they were.", false},
        {"links rewritten and no properties", ExportFormat::markdown, true, false, "Your notes, with links rewritten",
         "was left out", false},
        {"Word", ExportFormat::docx, false, true, "What this format carries",
         "Images and embeds are not carried across. Your original Markdown is still in your vault, unchanged.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExportSheetState state = openVault();
        state.phase = Phase::finished;
        // Together with the finished phase and no cancellation this makes it an export that was
        // written, not one whose result is unknown.
        state.result = QStringLiteral("/home/me/Downloads/Notes");
        state.format = row.format;
        state.resolveWikilinks = row.resolveWikilinks;
        state.includeFrontmatter = row.includeFrontmatter;
        const Notice notice = finishedNotice(state);
        EXPECT_EQ(notice.title, QString::fromUtf8(row.title));
        EXPECT_TRUE(notice.detail.contains(QString::fromUtf8(row.detailMentions))) << notice.detail.toStdString();
        // Title and detail are joined so that the phrase is found in either one. Comparing with
        // the flag checks both directions: it must be there in the first row and absent from the
        // others.
        EXPECT_EQ((notice.title + u' ' + notice.detail).contains(QStringLiteral("byte for byte")), row.saysByteForByte);
    }
}

TEST(ExportSheetTexts, FinishedCasesAndWhereTheResultIs)
{
    // One state is changed step by step, so the order of the checks matters: each relies on what
    // was set before it.
    ExportSheetState state = openVault();
    state.phase = Phase::finished;
    state.cancelled = true;
    EXPECT_EQ(finishedCase(state), FinishedCase::cancelled);
    EXPECT_EQ(finishedHeadline(state).title, QStringLiteral("Export cancelled"));
    // Finished, not cancelled and still without a result: the controller ends like this when the
    // engine returns an empty path. The window must then not claim that something was written.
    state.cancelled = false;
    EXPECT_EQ(finishedCase(state), FinishedCase::lostTrack);
    EXPECT_EQ(finishedHeadline(state).title, QStringLiteral("Vesk lost track of this export"));
    // Only the headline admits the missing result. The header goes by phase and cancellation, so
    // it reads the same as after a successful export.
    EXPECT_EQ(headerTitle(state), QStringLiteral("Export finished"));
    state.result = QStringLiteral("/home/me/Downloads/Notes 2");
    EXPECT_EQ(finishedCase(state), FinishedCase::written);
    EXPECT_EQ(resultName(state), QStringLiteral("Notes 2"));
    EXPECT_EQ(resultFolder(state), QStringLiteral("/home/me/Downloads"));
    // A file directly below the root: its folder is "/" and not the empty string that remains when
    // the text is simply cut at the last slash.
    state.result = QStringLiteral("/Notes.json");
    EXPECT_EQ(resultName(state), QStringLiteral("Notes.json"));
    EXPECT_EQ(resultFolder(state), QStringLiteral("/"));
}

TEST(ExportSheetTexts, FooterButtonsOfEachPhase)
{
    using A = FooterAction;
    struct Row {
        const char* name;
        Phase phase;
        bool stopping;
        std::optional<QString> result;
        // Becomes a count of 3 or 0 notes when the state is built, so a row says what it needs
        // without naming a number.
        bool canExport;
        std::vector<FooterButton> buttons;
    };
    // The values of a button are given by position, so a new field in FooterButton shifts or
    // extends every entry here. The seventh is what changes for "Choose Destination…" when there
    // is nothing to export, and for the cancel button once the export is stopping. "Start Over" is
    // in the finished and failed rows, but its flags are not the same in the two.
    const Row rows[] = {
        {"configure", Phase::configure, false, std::nullopt, true,
         {{QStringLiteral("Cancel"), A::close, true, false, false, false, true, {}},
          {QStringLiteral("Choose Destination…"), A::chooseDestination, false, true, true, false, true, {}}}},
        {"configure with nothing to export", Phase::configure, false, std::nullopt, false,
         {{QStringLiteral("Cancel"), A::close, true, false, false, false, true, {}},
          {QStringLiteral("Choose Destination…"), A::chooseDestination, false, true, true, false, false, {}}}},
        {"running", Phase::running, false, std::nullopt, true,
         {{QStringLiteral("Cancel"), A::cancelExport, true, false, false, false, true, {}}}},
        {"stopping", Phase::running, true, std::nullopt, true,
         {{QStringLiteral("Stopping"), A::cancelExport, true, false, false, false, false, {}}}},
        {"finished with a result", Phase::finished, false, QStringLiteral("/out/Notes"), true,
         {{QStringLiteral("Show in File Manager"), A::showInFileManager, false, false, false, false, true,
           QStringLiteral("Ctrl+Shift+R")},
          {QStringLiteral("Start Over"), A::startOver, false, false, false, true, true, {}},
          {QStringLiteral("Done"), A::close, false, true, true, false, true, {}}}},
        {"finished without a result", Phase::finished, false, std::nullopt, true,
         {{QStringLiteral("Start Over"), A::startOver, false, false, false, true, true, {}},
          {QStringLiteral("Done"), A::close, false, true, true, false, true, {}}}},
        {"failed", Phase::failed, false, std::nullopt, true,
         {{QStringLiteral("Start Over"), A::startOver, true, false, false, false, true, {}},
          {QStringLiteral("Done"), A::close, false, true, true, false, true, {}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The name stays "Notes" and no note is selected, so whether an export is possible depends
        // here on the count alone.
        ExportSheetState state = openVault(row.canExport ? 3 : 0);
        state.phase = row.phase;
        state.stopping = row.stopping;
        state.result = row.result;
        // Comparing whole vectors also fixes how many buttons there are and their order. "Show in
        // File Manager" may therefore appear only when there is a result to show, and a second
        // button during a running export would fail the row.
        EXPECT_EQ(footerButtons(state), row.buttons);
    }
}

TEST(ExportSheetTexts, RunningNoticeExplainsTheStop)
{
    ExportSheetState state = openVault();
    state.phase = Phase::running;
    EXPECT_EQ(runningNotice(state).title, QStringLiteral("Stopping now costs you nothing"));
    EXPECT_EQ(runningNotice(state).tint, Tint::accent);
    // The phase stays at running, just as the controller keeps it between cancel() and the end of
    // the export; this flag alone switches the notice, its symbol and its tint.
    state.stopping = true;
    EXPECT_EQ(runningNotice(state).title, QStringLiteral("Stopping"));
    EXPECT_EQ(runningNotice(state).symbol, QStringLiteral("hand.raised.fill"));
    EXPECT_EQ(runningNotice(state).tint, Tint::orange);
}
